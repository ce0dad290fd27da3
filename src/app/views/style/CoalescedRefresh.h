#pragma once

#include <functional>
#include <memory>

#include "app/views/style/RefreshPacer.h"

namespace kestrovane {

// How a view follows observable state: every change notification asks for a refresh, and the
// refresh runs once on the pacer's next round, reading the state's getters then. Nothing runs
// after `context` is gone.
class CoalescedRefresh {
public:
    CoalescedRefresh(QObject *context, std::function<void()> refresh) : entry_(std::make_shared<RefreshPacer::Entry>()) {
        entry_->context = context;
        entry_->refresh = std::move(refresh);
    }

    void request() { RefreshPacer::shared().request(entry_); }
    // A callback for subscribe().
    std::function<void()> requester() {
        return [this] { request(); };
    }
    bool isPending() const { return entry_->pending || entry_->waitingForShow; }

private:
    std::shared_ptr<RefreshPacer::Entry> entry_;
};

} // namespace kestrovane
