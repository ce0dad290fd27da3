/*
 * Answers the shell's questions about window placement, closing, menus and the tray tooltip from
 * the arguments alone, keeping no state, so callers must ask again when an input changes.
 */
#include "app/shell/ShellRules.h"

#include <algorithm>

namespace kestrovane::ShellRules {

// No value means the frame can stay. One screen alone must show at least 160 by 32 of it; parts on
// several screens are not added up. A 900 by 600 window at x 1800 on a 1920 by 1080 screen shows
// only 120, so it goes to 510, 240.
std::optional<QRect> visibleWindowFrame(const QRect &frame, const std::vector<QRect> &screens) {
    if (screens.empty()) return std::nullopt;
    for (const QRect &screen : screens) {
        const QRect overlap = screen.intersected(frame);
        if (overlap.width() >= 160 && overlap.height() >= 32) return std::nullopt;
    }
    const QRect &first = screens.front();
    const int width = std::min(frame.width(), first.width());
    const int height = std::min(frame.height(), first.height());
    return QRect(first.x() + (first.width() - width) / 2, first.y() + (first.height() - height) / 2, width, height);
}

QRect centredFrame(const QSize &size, const QRect &screen) {
    // An oversized window starts at the screen's edge: 800 high on 700 gives offset 0, not -50,
    // which keeps the title bar in view.
    const int x = screen.x() + std::max(0, (screen.width() - size.width()) / 2);
    const int y = screen.y() + std::max(0, (screen.height() - size.height()) / 2);
    return {QPoint(x, y), size};
}

// Hiding needs both finished setup and every permission; lacking either, closing quits.
CloseOutcome closeOutcome(bool completedSetup, const PermissionSnapshot &permissions) {
    return completedSetup && permissions.allGranted() ? CloseOutcome::hide : CloseOutcome::quit;
}

std::vector<MenuItem> applicationMenu() {
    return {
        {msg("关于 Kestrovane"), Command::showAbout, {}},
        MenuItem::separator(),
        {msg("设置…"), Command::showPreferences, QKeySequence(Qt::CTRL | Qt::Key_Comma)},
        {msg("检查更新…"), Command::showUpdates, {}},
        MenuItem::separator(),
        {msg("隐藏 Kestrovane"), Command::hide, QKeySequence(Qt::CTRL | Qt::Key_H)},
        MenuItem::separator(),
        {msg("退出 Kestrovane"), Command::quit, QKeySequence(Qt::CTRL | Qt::Key_Q)},
        {msg("关闭"), Command::closeWindow, QKeySequence(Qt::CTRL | Qt::Key_W)},
    };
}

std::vector<MenuItem> statusMenu(bool paused) {
    return {
        {paused ? msg("恢复映射") : msg("暂停映射"), Command::togglePause, {}},
        {msg("显示 Kestrovane"), Command::showSettings, {}},
        MenuItem::separator(),
        {msg("设置…"), Command::showPreferences, {}},
        {msg("退出 Kestrovane"), Command::quit, QKeySequence(Qt::CTRL | Qt::Key_Q)},
    };
}

// While paused, the pause text replaces the connection title.
QString statusToolTip(bool paused, const std::string &connectionMenuTitle, AppLanguage language) {
    const std::string state = paused ? AppLocalization::render(msg("映射已暂停"), language) : connectionMenuTitle;
    return QStringLiteral("Kestrovane · ") + QString::fromStdString(state);
}

// Qt menus read a single "&" as a shortcut marker, so "A & B" must be passed as "A && B" to appear
// unchanged.
QString menuTitle(const QString &text) {
    QString escaped = text;
    escaped.replace(QLatin1Char('&'), QLatin1String("&&"));
    return escaped;
}

} // namespace kestrovane::ShellRules
