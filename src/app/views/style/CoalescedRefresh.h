#pragma once

#include <functional>
#include <memory>

#include <QObject>
#include <QTimer>

namespace kestrovane {

// How a view follows observable state: every change notification asks for a refresh, and the
// refresh runs once, on the next turn of the event loop, reading the state's getters then.
// Nothing runs after `context` is gone.
class CoalescedRefresh {
public:
    CoalescedRefresh(QObject *context, std::function<void()> refresh)
        : context_(context), refresh_(std::make_shared<std::function<void()>>(std::move(refresh))) {}

    void request() {
        if (*pending_) return;
        *pending_ = true;
        QTimer::singleShot(0, context_, [pending = pending_, refresh = refresh_] {
            *pending = false;
            (*refresh)();
        });
    }
    // A callback for subscribe().
    std::function<void()> requester() {
        return [this] { request(); };
    }

private:
    QObject *context_;
    std::shared_ptr<std::function<void()>> refresh_;
    std::shared_ptr<bool> pending_ = std::make_shared<bool>(false);
};

} // namespace kestrovane
