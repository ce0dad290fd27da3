#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>

#include "platform/InputSources.h"

namespace kestrovane::platform {

// Where the IBus daemon writes its bus address: $XDG_CONFIG_HOME/ibus/bus/<machine id>-<host>-
// <display number>, the host being "unix" for a local display. Under Wayland the display
// number is WAYLAND_DISPLAY's value. None without a display of either kind.
std::optional<std::string> ibusAddressFile(std::string_view configHome, std::string_view machineID,
                                           std::string_view display, std::string_view waylandDisplay);
// The IBUS_ADDRESS line of that file.
std::optional<std::string> ibusAddressFromFile(std::string_view contents);
// The bus address for this session: $IBUS_ADDRESS, else the daemon's address file.
std::optional<std::string> ibusSessionAddress();

// The global input engine of the IBus daemon ("libpinyin", "xkb:us::eng", ...), on the
// daemon's own bus: read once at construction and then followed through GlobalEngineChanged.
// Without a daemon the input method is none.
class IBusInputSources final : public QObject, public InputSources {
    Q_OBJECT

public:
    explicit IBusInputSources(QDBusConnection bus, QObject *parent = nullptr);
    ~IBusInputSources() override;

    bool isListening() const { return listening_; }

    std::optional<std::string> currentInputMethod() const override { return current_; }
    std::unique_ptr<Subscription> observeChanges(std::function<void()> handler) override;

private slots:
    void globalEngineChanged(const QString &engine);

private:
    void received(std::optional<std::string> engine);

    QDBusConnection bus_;
    bool listening_ = false;
    bool changedSinceAsked_ = false;
    std::optional<std::string> current_;
    ObserverList<> observers_;
};

} // namespace kestrovane::platform
