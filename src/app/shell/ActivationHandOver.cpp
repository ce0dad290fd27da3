/*
 * Picks one of three ways to show a window for another start: token in the environment on Wayland,
 * startup completion on a helper thread on X11, or a plain show when the platform, token or window
 * does not fit.
 */
#include "app/shell/ActivationHandOver.h"

#include <QGuiApplication>
#include <QPointer>
#include <QThread>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

#include "platform/linux/x11/StartupNotification.h"

namespace kestrovane {

void showWithActivationToken(const ActivationToken &token, QWidget *window, std::function<void()> show) {
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("wayland") && !token.xdgActivationToken.empty()) {
        qputenv("XDG_ACTIVATION_TOKEN", QByteArray::fromStdString(token.xdgActivationToken));
        show();
        return;
    }
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (platform != QLatin1String("xcb") || token.startupId.empty() || x11 == nullptr || window == nullptr) {
        show();
        return;
    }
    xcb_connection_t *connection = x11->connection();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    // Read here, on the GUI thread, because winId() may have to create the native window; the
    // helper thread then gets plain values and never touches the widget.
    const auto id = static_cast<xcb_window_t>(window->winId());
    QThread *completer = QThread::create([connection, root, id, startupId = token.startupId] {
        platform::completeStartup(connection, root, id, startupId);
    });
    // With the window as context, `show` runs on the window's thread, and not at all if the window
    // is destroyed first.
    QObject::connect(completer, &QThread::finished, window, [show = std::move(show)] { show(); });
    QObject::connect(completer, &QThread::finished, completer, &QObject::deleteLater);
    completer->start();
}

} // namespace kestrovane
