// Kestrovane focus (GNOME Shell 45 and later, ES modules): tells Kestrovane which application is
// in front, so that its per-application profiles work under Wayland, where other programs cannot
// see it. Exported on the shell's own bus connection, so only the shell can answer for it.
import Gio from 'gi://Gio';
import GLib from 'gi://GLib';
import Shell from 'gi://Shell';

import {Extension} from 'resource:///org/gnome/shell/extensions/extension.js';

const FOCUS_IFACE = `
<node>
  <interface name="app.kestrovane.Focus1">
    <method name="GetFocus">
      <arg type="s" direction="out" name="id"/>
      <arg type="s" direction="out" name="name"/>
    </method>
    <signal name="FocusChanged">
      <arg type="s" name="id"/>
      <arg type="s" name="name"/>
    </signal>
  </interface>
</node>`;

// The desktop-entry identifier (the same as the X11 session's) and the application's name;
// both empty without a focused window.
function focusedApplication() {
    const window = global.display.focus_window;
    if (!window)
        return ['', ''];
    const app = Shell.WindowTracker.get_default().get_window_app(window);
    let id = app ? app.get_id() : '';
    if (id.endsWith('.desktop'))
        id = id.slice(0, -'.desktop'.length);
    else
        id = window.get_gtk_application_id() || window.get_sandboxed_app_id() || window.get_wm_class() || '';
    const name = app && app.get_app_info() ? app.get_name() : '';
    return [id, name || ''];
}

export default class KestrovaneFocus extends Extension {
    enable() {
        this._dbus = Gio.DBusExportedObject.wrapJSObject(FOCUS_IFACE, this);
        this._dbus.export(Gio.DBus.session, '/app/kestrovane/Focus');
        this._focusHandler = global.display.connect('notify::focus-window', () => this._announce());
        this._announce();
    }

    disable() {
        global.display.disconnect(this._focusHandler);
        this._focusHandler = 0;
        this._dbus.unexport();
        this._dbus = null;
    }

    GetFocus() {
        return focusedApplication();
    }

    _announce() {
        this._dbus.emit_signal('FocusChanged', new GLib.Variant('(ss)', focusedApplication()));
    }
}
