#pragma once

#include <functional>
#include <memory>

#include "core/ObserverList.h"

namespace kestrovane::platform {

// What a backend returns for a registered handler: destroying it removes the handler.
class ObserverHandle {
public:
    virtual ~ObserverHandle() = default;
};

// A handle over an ObserverList subscription. `afterRemoval` runs once the handler is gone,
// only while the list still exists (e.g. to stop polling when nobody listens any more).
class SubscriptionHandle final : public ObserverHandle {
public:
    explicit SubscriptionHandle(Subscription subscription, std::function<void()> afterRemoval = {})
        : subscription_(std::move(subscription)), afterRemoval_(std::move(afterRemoval)) {}
    ~SubscriptionHandle() override {
        const bool listAlive = subscription_.isActive();
        subscription_.reset();
        if (listAlive && afterRemoval_) afterRemoval_();
    }

private:
    Subscription subscription_;
    std::function<void()> afterRemoval_;
};

template <typename... Args>
std::unique_ptr<ObserverHandle> observe(ObserverList<Args...> &list,
                                        std::function<void(Args...)> handler,
                                        std::function<void()> afterRemoval = {}) {
    return std::make_unique<SubscriptionHandle>(list.subscribe(std::move(handler)),
                                                std::move(afterRemoval));
}

} // namespace kestrovane::platform
