#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/LocalizedMessage.h"
#include "core/ObserverList.h"
#include "platform/Defaults.h"
#include "platform/LoginItem.h"

namespace kestrovane {

// The user's application preferences: tray icon and taskbar presence, automatic update
// checks, the interface language and the login item. Main thread only; subscribers are told
// after each change and read the getters.
class AppPreferences {
public:
    // `preferredLanguages` lists the system's languages, most preferred first.
    AppPreferences(platform::Defaults &defaults, platform::LoginItem &loginItem,
                   std::function<std::vector<std::string>()> preferredLanguages);
    AppPreferences(const AppPreferences &) = delete;
    AppPreferences &operator=(const AppPreferences &) = delete;

    [[nodiscard]] Subscription subscribe(std::function<void()> observer) { return observers_.subscribe(std::move(observer)); }

    bool launchAtLogin() const { return launchAtLogin_; }
    bool launchAtLoginRequiresApproval() const { return launchAtLoginRequiresApproval_; }
    bool showInMenuBar() const { return showInMenuBar_; }
    bool showInDock() const { return showInDock_; }
    bool automaticallyChecksForUpdates() const { return automaticallyChecksForUpdates_; }
    AppLanguage language() const { return language_; }
    AppLanguage displayLanguage() const { return displayLanguage_; }
    const std::optional<LocalizedMessage> &loginError() const { return loginError_; }

    // Run after the value changed; installed by the shell.
    std::function<void(bool visible)> onMenuBarVisibilityChange;
    std::function<void(bool visible)> onDockVisibilityChange;

    void setShowInMenuBar(bool show);
    void setShowInDock(bool show);
    void setAutomaticallyChecksForUpdates(bool check);
    void setLanguage(AppLanguage language);
    // Resolves the choice against the system's languages again and makes it the active one.
    void refreshDisplayLanguage();
    void refreshLaunchAtLogin();
    void setLaunchAtLogin(bool enabled);

    static LocalizedMessage approvalMessage();

private:
    template <typename T>
    void publish(T &field, T value) {
        if (field == value) return;
        field = std::move(value);
        changed_ = true;
    }
    void announce();
    void readLoginStatus();
    bool storedBool(const char *key) const;

    platform::Defaults &defaults_;
    platform::LoginItem &loginItem_;
    std::function<std::vector<std::string>()> preferredLanguages_;

    bool launchAtLogin_ = false;
    bool launchAtLoginRequiresApproval_ = false;
    bool showInMenuBar_ = true;
    bool showInDock_ = true;
    bool automaticallyChecksForUpdates_ = true;
    AppLanguage language_ = AppLanguage::system;
    AppLanguage displayLanguage_ = AppLanguage::english;
    std::optional<LocalizedMessage> loginError_;

    bool changed_ = false;
    ObserverList<> observers_;
};

} // namespace kestrovane
