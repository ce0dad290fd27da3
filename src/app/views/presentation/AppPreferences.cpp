/*
 * Keeps the preferences in memory, writes changes through to the stored defaults and tells
 * observers about them. Setters pass values through publish(), which raises changed_ only on a
 * real difference, and finish with announce(), which turns any number of raised changes into one
 * notification. The login item is the exception to stored values: its state is read back from the
 * system, which may refuse a change or hold it for approval.
 */
#include "app/views/presentation/AppPreferences.h"

namespace kestrovane {

namespace {
// These strings identify values already stored on users' machines. Renaming one of the first three
// makes its setting read as absent, and so as true.
constexpr const char *showInMenuBarKey = "showInMenuBar";
constexpr const char *showInDockKey = "showInDock";
constexpr const char *automaticChecksKey = "automaticallyChecksForUpdates";
constexpr const char *launchAtLoginKey = "launchAtLogin";
} // namespace

LocalizedMessage AppPreferences::approvalMessage() {
    return msg("请在系统设置的“通用 → 登录项”中批准 Kestrovane，批准后才会在登录时启动。");
}

AppPreferences::AppPreferences(platform::Defaults &defaults, platform::LoginItem &loginItem,
                               std::function<std::vector<std::string>()> preferredLanguages)
    : defaults_(defaults), loginItem_(loginItem), preferredLanguages_(std::move(preferredLanguages)) {
    showInMenuBar_ = storedBool(showInMenuBarKey);
    showInDock_ = storedBool(showInDockKey);
    automaticallyChecksForUpdates_ = storedBool(automaticChecksKey);
    // A missing or unrecognised language value falls back to following the system.
    std::optional<std::string> stored = defaults_.stringValue(AppLocalization::preferenceKey);
    std::optional<AppLanguage> chosen = stored ? AppLanguages::fromRawValue(*stored) : std::nullopt;
    language_ = chosen.value_or(AppLanguage::system);
    displayLanguage_ = AppLanguages::resolved(language_, preferredLanguages_ ? preferredLanguages_()
                                                                             : std::vector<std::string>{});
    readLoginStatus();
    // readLoginStatus() may have raised the flag through publish(). Loading is not a change, so it
    // is cleared, or the first later announce() could report one that never happened.
    changed_ = false;
}

// Absent, or anything but a boolean, counts as true.
bool AppPreferences::storedBool(const char *key) const { return defaults_.boolValue(key).value_or(true); }

// The flag is cleared before notifying, so an observer that calls a setter raises it afresh and
// gets its own notification instead of having it wiped afterwards.
void AppPreferences::announce() {
    if (!changed_) return;
    changed_ = false;
    observers_.notify();
}

void AppPreferences::setShowInMenuBar(bool show) {
    if (show == showInMenuBar_) return;
    publish(showInMenuBar_, show);
    defaults_.setBool(showInMenuBarKey, show);
    announce();
    // Runs last, so the callback finds the value stored and the observers already told.
    if (onMenuBarVisibilityChange) onMenuBarVisibilityChange(show);
}

void AppPreferences::setShowInDock(bool show) {
    if (show == showInDock_) return;
    publish(showInDock_, show);
    defaults_.setBool(showInDockKey, show);
    announce();
    if (onDockVisibilityChange) onDockVisibilityChange(show);
}

void AppPreferences::setAutomaticallyChecksForUpdates(bool check) {
    publish(automaticallyChecksForUpdates_, check);
    defaults_.setBool(automaticChecksKey, check);
    // Observers hear of it even when unchanged: the shell re-applies it to the updater.
    changed_ = true;
    announce();
}

void AppPreferences::setLanguage(AppLanguage language) {
    publish(language_, language);
    defaults_.setString(AppLocalization::preferenceKey, AppLanguages::rawValue(language));
    // This announces the choice and the resolved language together, after the new language is
    // active. The announce() below then normally finds the flag cleared and does nothing.
    refreshDisplayLanguage();
    announce();
}

void AppPreferences::refreshDisplayLanguage() {
    AppLanguage resolved = AppLanguages::resolved(language_, preferredLanguages_ ? preferredLanguages_()
                                                                                 : std::vector<std::string>{});
    // Activated before observers are told, so that text they translate in response already comes
    // out in the new language.
    AppLocalization::setLanguage(resolved);
    publish(displayLanguage_, resolved);
    announce();
}

// Leaves both flags false for any status other than enabled or requiresApproval. It does not
// announce; that is left to the caller.
void AppPreferences::readLoginStatus() {
    platform::LoginItemStatus status = loginItem_.status();
    publish(launchAtLogin_, status == platform::LoginItemStatus::enabled);
    publish(launchAtLoginRequiresApproval_, status == platform::LoginItemStatus::requiresApproval);
}

void AppPreferences::refreshLaunchAtLogin() {
    readLoginStatus();
    // Replaces whatever error an earlier attempt left, so a failure message lasts only until the
    // next status refresh.
    publish(loginError_, launchAtLoginRequiresApproval_ ? std::optional(approvalMessage()) : std::nullopt);
    announce();
}

void AppPreferences::setLaunchAtLogin(bool enabled) {
    using platform::LoginItemStatus;
    publish(loginError_, std::optional<LocalizedMessage>());
    const LoginItemStatus status = loginItem_.status();
    // The item is already registered and only the user can approve it, so it is not registered
    // again and the stored value stays as it was.
    if (enabled && status == LoginItemStatus::requiresApproval) {
        publish(launchAtLogin_, false);
        publish(launchAtLoginRequiresApproval_, true);
        publish(loginError_, std::optional(approvalMessage()));
        announce();
        return;
    }
    // After the return above, requiresApproval can only mean switching off, which must still
    // remove the pending item. With status enabled and enabled true, nothing needs changing; with
    // enabled false, something does.
    const bool needsChange = status == LoginItemStatus::requiresApproval || (status == LoginItemStatus::enabled) != enabled;
    // A default-constructed result counts as success, so a skipped change goes on to the status
    // checks below.
    std::expected<void, std::string> result;
    if (needsChange) result = loginItem_.setEnabled(enabled);
    // The outcome is judged by what the system now reports, since a successful call can still
    // leave the item awaiting approval or unchanged.
    readLoginStatus();
    if (!result) {
        LocalizedMessage message = msg("无法更改登录时启动：", result.error());
        if (launchAtLoginRequiresApproval_) message = msg(message, "\n", approvalMessage());
        publish(loginError_, std::optional(message));
    } else if (launchAtLoginRequiresApproval_) {
        publish(loginError_, std::optional(approvalMessage()));
    } else if (launchAtLogin_ != enabled) {
        publish(loginError_, std::optional(msg("系统未完成登录项变更，请稍后重试。")));
    }
    // Stores the state the system reported, not the one requested.
    defaults_.setBool(launchAtLoginKey, launchAtLogin_);
    announce();
}

} // namespace kestrovane
