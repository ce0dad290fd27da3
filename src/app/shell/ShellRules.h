#pragma once

#include <optional>
#include <string>
#include <vector>

#include <QKeySequence>
#include <QRect>
#include <QString>

#include "core/LocalizedMessage.h"
#include "core/SetupReadiness.h"

namespace kestrovane {

// The decisions of the application shell, kept apart from windows so they are tested as tables.
namespace ShellRules {

inline constexpr int windowWidth = 960;
inline constexpr int windowHeight = 680;

// Where a window belongs when it barely shows: none while it overlaps some screen's available
// area by at least 160 x 32 px (or there is no screen at all); otherwise its size, shrunk to
// the first screen's area where needed, centred on that area.
std::optional<QRect> visibleWindowFrame(const QRect &frame, const std::vector<QRect> &screens);

// A frame of `size` centred on a screen's available area; one larger than the area keeps its
// top-left corner (and title bar) on it.
QRect centredFrame(const QSize &size, const QRect &screen);

// Closing the settings window hides it once setup is complete and both permissions are
// granted; before that it quits the program.
enum class CloseOutcome { hide, quit };
CloseOutcome closeOutcome(bool completedSetup, const PermissionSnapshot &permissions);

enum class Command {
    showAbout,
    showPreferences,
    showUpdates,
    hide,
    quit,
    closeWindow,
    togglePause,
    showSettings,
};

// One menu entry; no title is a separator.
struct MenuItem {
    std::optional<LocalizedMessage> title;
    Command command = Command::showSettings;
    QKeySequence shortcut;

    static MenuItem separator() { return {}; }
    bool isSeparator() const { return !title.has_value(); }
};

// The application's commands with their shortcuts (Control stands in for Command). Linux
// desktops have no global menu bar: the settings window carries them as actions, so the
// shortcuts work there; undo, redo and the clipboard are the text fields' own.
std::vector<MenuItem> applicationMenu();
// The tray icon's menu; its first entry pauses or resumes mapping.
std::vector<MenuItem> statusMenu(bool paused);
// "Kestrovane · " and what the tray icon's tooltip says of the state.
QString statusToolTip(bool paused, const std::string &connectionMenuTitle, AppLanguage language);
// A text for a menu or button title: a '&' would otherwise mark a mnemonic.
QString menuTitle(const QString &text);

} // namespace ShellRules
} // namespace kestrovane
