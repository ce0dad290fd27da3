#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QPixmap>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QWidget>

class QMimeData;

#include "platform/Clock.h"
#include "platform/Scheduler.h"

namespace kestrovane {

class HUDPanel;


// The windows of the desktop's settings program, as a window list reports them.
class SettingsWindowList {
public:
    // One on-screen window: its number, its bounds in global coordinates (origin at the top
    // left, y growing downwards) and its layer (never negative).
    struct Window {
        uint32_t id = 0;
        QRectF bounds;
        int layer = 0;
        friend bool operator==(const Window &, const Window &) = default;
    };

    virtual ~SettingsWindowList() = default;
    // The settings program's windows front to back while it is the frontmost application;
    // empty otherwise, or when the list can't be read.
    virtual std::vector<Window> settingsWindows() = 0;
};

// This desktop's list. Access to the remote's devices is granted by a udev rule, not by
// dragging the program into a settings list, so no settings window ever takes a drop.
class NoSettingsWindowList final : public SettingsWindowList {
public:
    std::vector<Window> settingsWindows() override { return {}; }
};

// The label inside the panel and the drag source: the program's icon and name, the
// instruction and a grip. Dragging from anywhere on it drags the program's file.
class PermissionDragSource : public QWidget {
public:
    PermissionDragSource(QString appPath, QString instruction, QString nextStep, QPixmap icon,
                         QWidget *parent = nullptr);

    const QString &appPath() const { return appPath_; }
    // What a drag carries: the file's URL and, as text, its path (the file-name list).
    QMimeData *makeMimeData() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    QString appPath_;
    QString instruction_;
    QPixmap icon_;
    QPoint pressedAt_;
    bool pressed_ = false;
};

// The floating panel beside the settings program's privacy page, from which the program is
// dragged into the page's list. One object is one showing: it follows the settings window
// every 50 ms, hides while another settings window covers it and closes when the window is
// lost, or 5 s after it started when no window was ever found. Destroying it cancels it.
class PermissionDragPanel {
public:
    static constexpr double stepInterval = 0.05;
    static constexpr double giveUpAfter = 5.0;
    static constexpr int panelHeight = 64;
    static constexpr int panelWidth = 500;

    using Window = SettingsWindowList::Window;
    struct Choice {
        Window window;
        bool isObscured = false;
        friend bool operator==(const Choice &, const Choice &) = default;
    };
    // Picks the window to follow from the list (front to back): the followed one by its
    // number, else the largest layer-0 window at least 400 wide (the frontmost on a tie).
    static std::optional<Choice> targetWindow(const std::vector<Window> &windows, std::optional<uint32_t> following);
    // The panel's frame over a window: right of the sidebar allowance, its bottom 12 above
    // the window's bottom edge.
    static QRectF panelFrame(const QRectF &windowBounds);

    // What one step of the follow loop does.
    struct Step {
        enum class Action { wait, place, hide, close };
        Action action = Action::wait;
        std::optional<uint32_t> followed;   // the window followed from now on
        QRectF frame;                       // for `place`
        friend bool operator==(const Step &, const Step &) = default;
    };
    static Step step(const std::optional<Choice> &found, bool hasScreen, std::optional<uint32_t> followed,
                     double elapsed);

    struct Services {
        platform::Scheduler &scheduler;
        const platform::Clock &clock;
        SettingsWindowList &windows;
        std::function<bool()> hasScreen;   // none: asks the application's screens
    };
    // Builds the panel and runs its first step at once. `onClosed` runs when the panel closed
    // by itself (never on destruction); the object may be destroyed from inside it.
    static std::unique_ptr<PermissionDragPanel> show(Services services, QString appPath, QString instruction,
                                                     QString nextStep, std::function<void()> onClosed);
    ~PermissionDragPanel();
    PermissionDragPanel(const PermissionDragPanel &) = delete;
    PermissionDragPanel &operator=(const PermissionDragPanel &) = delete;

    bool isClosed() const { return closed_; }
    // The panel while it is open (hidden until a window is found).
    HUDPanel *panel() const;
    std::optional<uint32_t> followedWindow() const { return followed_; }

    // The program's icon, else the remote symbol, else a blank 32 x 32 image.
    static QPixmap appIcon();

private:
    PermissionDragPanel(Services services, std::function<void()> onClosed);
    void runStep();
    void close();

    Services services_;
    std::function<void()> onClosed_;
    QPointer<HUDPanel> panel_;
    double startedAt_ = 0;
    std::optional<uint32_t> followed_;
    platform::TimerHandle timer_;
    bool closed_ = false;
};

} // namespace kestrovane
