#pragma once

#include <functional>
#include <optional>

#include <QRect>
#include <QWidget>

class QVBoxLayout;

namespace kestrovane {

class KRButton;
class KRLabel;

namespace platform {
class Defaults;
}

// The one settings window: fixed size, a toolbar with the brand and the settings button, the
// root view below it. It never closes itself: a close request goes to the shell, which hides
// the window or quits. Its position is kept under "KestrovaneSettings".
class SettingsWindow : public QWidget {
public:
    static constexpr int toolbarHeight = 44;

    explicit SettingsWindow(platform::Defaults *frameStore = nullptr, QWidget *parent = nullptr);

    // The view that fills the window below the toolbar (RootView).
    void setRootView(QWidget *view);
    QWidget *rootView() const { return rootView_; }
    QWidget *preferencesButton() const { return preferences_; }

    std::function<void()> onCloseRequest;
    std::function<void()> onPreferences;
    // The window stopped being the active one.
    std::function<void()> onDeactivate;

    // Puts the window in the middle of the main screen's free area.
    void centre();
    // Moves the window back onto a screen when too little of it shows there.
    void applyVisibleFrameIfNeeded();
    // The saved position, with its top-left corner kept and the fixed size.
    void restoreFrame();
    void saveFrame();

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void retranslate();

    platform::Defaults *frameStore_;
    QVBoxLayout *layout_;
    QWidget *toolbar_;
    QWidget *preferences_;
    QWidget *rootView_ = nullptr;
};

// About Kestrovane: a small window of its own, not modal.
class AboutDialog : public QWidget {
public:
    explicit AboutDialog(const std::string &version, QWidget *parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent *event) override;
};

} // namespace kestrovane
