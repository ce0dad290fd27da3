#include "support/FakeAudioSystem.h"

#include <vector>

namespace kestrovane::testing {

namespace {
class Entry final : public platform::AudioSystem::Subscription {
public:
    template <typename Table>
    Entry(const std::shared_ptr<Table> &table, uint64_t id)
        : erase_([weak = std::weak_ptr<Table>(table), id] {
              if (auto locked = weak.lock()) locked->erase(id);
          }) {}
    ~Entry() override { erase_(); }

private:
    std::function<void()> erase_;
};
} // namespace

bool FakeAudioSystem::hasVolume(DeviceID device, uint32_t element) const {
    auto found = devices.find(device);
    return found != devices.end() && found->second.contains(element);
}

std::optional<float> FakeAudioSystem::volume(DeviceID device, uint32_t element) const {
    if (!hasVolume(device, element) || unreadable.contains({device, element})) return std::nullopt;
    return devices.at(device).at(element);
}

std::unique_ptr<platform::AudioSystem::Subscription>
FakeAudioSystem::observeVolume(DeviceID device, uint32_t element, std::function<void()> handler) {
    if (refusedListeners.contains({device, element})) return nullptr;
    const uint64_t id = nextId_++;
    (*observers_)[id] = Observer{Element{device, element}, std::move(handler)};
    return std::make_unique<Entry>(observers_, id);
}

std::unique_ptr<platform::AudioSystem::Subscription>
FakeAudioSystem::observeDefaultOutputDevice(std::function<void()> handler) {
    if (refuseDeviceListener) return nullptr;
    const uint64_t id = nextId_++;
    (*observers_)[id] = Observer{std::nullopt, std::move(handler)};
    return std::make_unique<Entry>(observers_, id);
}

void FakeAudioSystem::setVolume(DeviceID device, uint32_t element, float value) {
    devices[device][element] = value;
    notify(Element{device, element});
}

void FakeAudioSystem::setDefault(std::optional<DeviceID> device) {
    defaultDevice = device;
    notify(std::nullopt);
}

void FakeAudioSystem::notify(const std::optional<Element> &element) {
    std::vector<uint64_t> ids;
    for (const auto &[id, observer] : *observers_) {
        if (observer.element == element) ids.push_back(id);
    }
    const std::shared_ptr<Observers> observers = observers_;
    for (uint64_t id : ids) {
        auto found = observers->find(id);
        if (found == observers->end()) continue;
        auto handler = found->second.handler;
        handler();
    }
}

size_t FakeAudioSystem::volumeObserverCount() const {
    size_t count = 0;
    for (const auto &entry : *observers_) count += entry.second.element.has_value() ? 1 : 0;
    return count;
}

size_t FakeAudioSystem::volumeObserverCount(DeviceID device) const {
    size_t count = 0;
    for (const auto &entry : *observers_) {
        count += (entry.second.element && entry.second.element->first == device) ? 1 : 0;
    }
    return count;
}

size_t FakeAudioSystem::deviceObserverCount() const { return observers_->size() - volumeObserverCount(); }

} // namespace kestrovane::testing
