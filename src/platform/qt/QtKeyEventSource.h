#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <QObject>

#include "platform/KeySource.h"

class QKeyEvent;
class QString;

namespace kestrovane::platform {

// The application's key events through an application-wide event filter, ahead of every window
// and of the shortcut map: while a monitor consumes keys, menu shortcuts don't fire first.
class QtKeyEventSource final : public QObject, public KeySource {
public:
    explicit QtKeyEventSource(QObject *parent = nullptr);
    ~QtKeyEventSource() override;

    std::unique_ptr<Subscription> addLocalKeyMonitor(std::function<bool(const LocalKeyEvent &)> handler) override;
    std::unique_ptr<Subscription> addResignActiveObserver(std::function<void()> handler) override;

    // A Qt key event as the monitors see it. Releases of ordinary keys pass by (only key downs
    // and modifier changes are watched); keys without a virtual key code (Print, Pause, Menu)
    // are unknown.
    struct Translation {
        enum class Kind : uint8_t { pass, unknown, event };
        Kind kind = Kind::pass;
        LocalKeyEvent event;
    };
    static Translation translate(const QKeyEvent &event);
    // The virtual key code: from the native scan code where the platform gives one (X11 and
    // Wayland: evdev + 8), else from the Qt key.
    static std::optional<uint16_t> virtualKeyCode(uint32_t nativeScanCode, int qtKey, bool keypad);
    static uint64_t flags(int qtModifiers);
    static std::string charactersIgnoringModifiers(int qtKey, const QString &text);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct State {
        uint64_t nextId = 1;
        std::map<uint64_t, std::shared_ptr<std::function<bool(const LocalKeyEvent &)>>> monitors;
        std::map<uint64_t, std::shared_ptr<std::function<void()>>> observers;
    };

    void ensureInstalled();
    bool dispatch(const LocalKeyEvent &event);
    void resignedActive();

    std::shared_ptr<State> state_ = std::make_shared<State>();
    bool installed_ = false;
    // The same key event reaches the filter once per receiver (window, then widget) when it is
    // not consumed; it is dispatched once.
    const QEvent *lastPassed_ = nullptr;
    uint64_t lastPassedTimestamp_ = 0;
};

} // namespace kestrovane::platform
