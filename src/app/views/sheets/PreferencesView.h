#pragma once

#include <functional>
#include <optional>
#include <string>

#include <QWidget>

#include "app/views/presentation/AppPresentation.h"
#include "app/views/style/CoalescedRefresh.h"
#include "core/ObserverList.h"

class QComboBox;

class QUrl;

namespace kestrovane {

class AppPreferences;
class KRButton;
class KRLabel;
class KRSwitch;

// The settings sheet: language, login item, tray and taskbar presence, permissions, help,
// version and updates, and the last login-item problem. It reads and writes the preferences
// and the presentation state only.
class PreferencesView : public QWidget {
public:
    // What the sheet needs of the model.
    struct ModelAccess {
        std::string version;
        std::string buildNumber;
        std::optional<std::string> packageURL;   // this build's package on the website
        std::function<void()> endTransientModes;
        std::function<void()> openDiagnostics;
        std::function<void()> requestUpdateCheck;
    };
    template <typename Model>
    static ModelAccess access(Model &model, AppPresentation &presentation) {
        return {model.buildInfo().version,
                model.buildInfo().buildNumber,
                model.buildInfo().websitePackageURL(),
                [&model] { AppPresentation::endTransientModes(model); },
                [&model, &presentation] { presentation.openDiagnostics(model); },
                [&model, &presentation] { presentation.requestUpdateCheck(model); }};
    }

    PreferencesView(ModelAccess model, AppPresentation &presentation, AppPreferences &preferences,
                    QWidget *parent = nullptr);
    ~PreferencesView() override;

    std::function<void()> dismiss;
    // Where the login item is managed: the desktop's autostart folder, opened by `openFolder`
    // (the desktop's file manager by default; false when nothing could open it, and the sheet
    // then says where the folder is).
    std::function<void()> openLoginItemsSettings;
    std::function<bool(const QUrl &)> openFolder;

    QComboBox *languagePicker() const { return language_; }
    KRSwitch *launchAtLoginSwitch() const { return launchAtLogin_; }
    KRSwitch *menuBarSwitch() const { return menuBar_; }
    KRSwitch *dockSwitch() const { return dock_; }
    KRSwitch *automaticChecksSwitch() const { return automaticChecks_; }
    QWidget *automaticChecksRow() const { return automaticChecksRow_; }
    QWidget *updatesUnavailable() const { return updatesUnavailable_; }
    KRLabel *folderProblem() const { return folderProblem_; }
    QWidget *hiddenIconsHint() const { return hiddenIconsHint_; }
    QWidget *updateNotice() const { return updateNotice_; }
    QWidget *loginProblem() const { return loginProblem_; }
    KRButton *loginSettingsButton() const { return loginSettings_; }
    KRButton *button(const std::string &key) const;
    QWidget *packageLink() const { return packageLink_; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refresh();

    ModelAccess model_;
    AppPresentation &presentation_;
    AppPreferences &preferences_;
    QComboBox *language_;
    KRSwitch *launchAtLogin_;
    KRSwitch *menuBar_;
    KRSwitch *dock_;
    KRSwitch *automaticChecks_;
    QWidget *automaticChecksRow_;
    QWidget *updatesUnavailable_;
    KRLabel *folderProblem_;
    QWidget *hiddenIconsHint_;
    QWidget *updateNotice_;
    QWidget *packageLink_ = nullptr;
    QWidget *loginProblem_;
    KRLabel *loginProblemText_;
    KRButton *loginSettings_;
    std::vector<std::pair<std::string, KRButton *>> buttons_;
    CoalescedRefresh refresh_;
    Subscription preferencesSubscription_;
    Subscription presentationSubscription_;
};

} // namespace kestrovane
