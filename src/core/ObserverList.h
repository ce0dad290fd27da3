#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace kestrovane {

// Removes its observer when destroyed or reset. Move-only; may outlive what it observes.
class Subscription {
public:
    struct Source {
        virtual ~Source() = default;
        virtual void remove(uint64_t id) = 0;
    };

    Subscription() = default;
    Subscription(std::weak_ptr<Source> source, uint64_t id) : source_(std::move(source)), id_(id) {}
    Subscription(Subscription &&other) noexcept : source_(std::move(other.source_)), id_(other.id_) {
        other.source_.reset();
    }
    Subscription &operator=(Subscription &&other) noexcept {
        if (this != &other) {
            reset();
            source_ = std::move(other.source_);
            id_ = other.id_;
            other.source_.reset();
        }
        return *this;
    }
    Subscription(const Subscription &) = delete;
    Subscription &operator=(const Subscription &) = delete;
    ~Subscription() { reset(); }

    void reset() {
        if (auto source = source_.lock()) source->remove(id_);
        source_.reset();
    }
    bool isActive() const { return !source_.expired(); }

private:
    std::weak_ptr<Source> source_;
    uint64_t id_ = 0;
};

// Observers called in subscription order. An observer may subscribe, unsubscribe or destroy
// the list while it runs: `notify` calls only those subscribed when it starts and still
// subscribed when their turn comes.
template <typename... Args>
class ObserverList {
public:
    using Observer = std::function<void(Args...)>;

    ObserverList() : registry_(std::make_shared<Registry>()) {}
    ObserverList(const ObserverList &) = delete;
    ObserverList &operator=(const ObserverList &) = delete;

    [[nodiscard]] Subscription subscribe(Observer observer) {
        uint64_t id = registry_->nextId++;
        registry_->observers.emplace(id, std::make_shared<Observer>(std::move(observer)));
        return Subscription(registry_, id);
    }

    void notify(Args... args) const {
        std::shared_ptr<Registry> registry = registry_;   // survives the list's destruction
        // Ids only grow, so walking the map by key from the last one called visits exactly those
        // subscribed at the start and still there, with no snapshot to allocate per change.
        const uint64_t end = registry->nextId;
        auto found = registry->observers.begin();
        while (found != registry->observers.end() && found->first < end) {
            const uint64_t id = found->first;
            std::shared_ptr<Observer> observer = found->second;
            if (*observer) (*observer)(args...);
            found = registry->observers.upper_bound(id);
        }
    }

    bool empty() const { return registry_->observers.empty(); }
    size_t size() const { return registry_->observers.size(); }

private:
    struct Registry final : Subscription::Source {
        uint64_t nextId = 1;
        std::map<uint64_t, std::shared_ptr<Observer>> observers;
        void remove(uint64_t id) override { observers.erase(id); }
    };
    std::shared_ptr<Registry> registry_;
};

} // namespace kestrovane
