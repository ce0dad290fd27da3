#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <QDBusConnection>
#include <QObject>
#include <QTimer>

#include "platform/InputSources.h"

namespace kestrovane::platform {

// The active input method from fcitx5's controller on the session bus ("pinyin",
// "keyboard-us", ...). fcitx5 announces no switch of input method, so while anyone observes the
// controller is asked every `pollInterval` seconds and a change is reported once. The first
// answer is asked for at construction and arrives as a change. Without fcitx5 the input method
// is none.
class FcitxInputSources final : public QObject, public InputSources {
    Q_OBJECT

public:
    explicit FcitxInputSources(QDBusConnection bus = QDBusConnection::sessionBus(), double pollInterval = 1.0,
                               QObject *parent = nullptr);

    std::optional<std::string> currentInputMethod() const override { return current_; }
    std::unique_ptr<Subscription> observeChanges(std::function<void()> handler) override;

private:
    void poll();
    void received(std::optional<std::string> inputMethod);
    void updateTimer();

    QDBusConnection bus_;
    QTimer timer_;
    std::optional<std::string> current_;
    bool pending_ = false;
    ObserverList<> observers_;
    std::shared_ptr<char> alive_ = std::make_shared<char>();
};

// The input-method framework of this session: fcitx5 when it is on the session bus, else the
// IBus daemon when its bus can be found, else one that never has an input method. Returns at
// once: which one it is gets settled without waiting on either bus, and until then there is no
// input method (the chosen one's first answer arrives as a change).
std::unique_ptr<InputSources> desktopInputSources(QDBusConnection session = QDBusConnection::sessionBus());

} // namespace kestrovane::platform
