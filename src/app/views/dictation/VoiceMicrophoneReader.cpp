/*
 * Reads voice applications' microphones away from the calling thread. A call to read copies the
 * device list and takes a number from the shared counter latest_, then queues the work on a
 * one-thread pool; the finished table goes back through the scheduler. The counter is compared
 * twice, before the work begins and again at delivery, and both lambdas hold it by shared pointer.
 */
#include "app/views/dictation/VoiceMicrophoneReader.h"

#include <string>
#include <vector>

#include <QThreadPool>

namespace kestrovane {

namespace {

// The device list as it was when the read was asked for, safe to read on another thread.
class InputDeviceSnapshot final : public platform::InputDeviceList {
public:
    explicit InputDeviceSnapshot(const platform::InputDeviceList &list)
        : available_(list.isAvailable()), defaultName_(list.defaultInputName()) {
        for (DeviceID device : list.devices()) {
            devices_.push_back({device, list.deviceUID(device), list.deviceName(device)});
        }
    }

    bool isAvailable() const override { return available_; }
    std::optional<std::string> defaultInputName() const override { return defaultName_; }
    std::optional<std::string> nameForUID(std::string_view uid) const override {
        for (const Device &device : devices_) {
            // A device without a UID holds an empty optional, which never equals a string, so it
            // is passed over rather than matched.
            if (device.uid == uid) return device.name;
        }
        return std::nullopt;
    }
    std::vector<DeviceID> devices() const override {
        std::vector<DeviceID> ids;
        for (const Device &device : devices_) ids.push_back(device.id);
        return ids;
    }
    std::optional<std::string> deviceUID(DeviceID id) const override {
        for (const Device &device : devices_) {
            if (device.id == id) return device.uid;
        }
        return std::nullopt;
    }
    std::optional<std::string> deviceName(DeviceID id) const override {
        for (const Device &device : devices_) {
            if (device.id == id) return device.name;
        }
        return std::nullopt;
    }

private:
    struct Device {
        DeviceID id;
        std::optional<std::string> uid;
        std::optional<std::string> name;
    };
    bool available_;
    std::optional<std::string> defaultName_;
    std::vector<Device> devices_;
};

} // namespace

BackgroundVoiceMicrophoneReader::BackgroundVoiceMicrophoneReader(
    platform::Scheduler &scheduler, const platform::Environment &environment,
    const platform::InputDeviceList &inputDevices, const platform::ForeignDefaults &defaults,
    std::optional<VoiceMicrophone::CodexHashing> codexHashing)
    : scheduler_(scheduler), environment_(environment), inputDevices_(inputDevices), defaults_(defaults),
      codexHashing_(std::move(codexHashing)), pool_(std::make_unique<QThreadPool>()) {
    pool_->setMaxThreadCount(1);   // reads queue up; a later one answers last
}

// Queued reads use this object's members through `this`, so they must end before the members go.
// An answer already posted captures only the callback, the result and the counter, so it does not
// touch this object.
BackgroundVoiceMicrophoneReader::~BackgroundVoiceMicrophoneReader() { pool_->waitForDone(); }

void BackgroundVoiceMicrophoneReader::read(std::set<VoiceShortcutPreset> presets,
                                           std::function<void(VoiceMicrophones)> done) {
    auto devices = std::make_shared<InputDeviceSnapshot>(inputDevices_);
    // Taking a number makes the earlier ones stale at once. If 2 and 3 are requested while 1 runs,
    // 1 fails the test at delivery, 2 returns before reading and 3 answers.
    const uint64_t generation = ++*latest_;
    pool_->start([this, presets = std::move(presets), done = std::move(done), devices, generation,
                  latest = latest_]() mutable {
        if (*latest != generation) return;   // superseded while it queued
        VoiceMicrophone::Sources sources{environment_, *devices, defaults_, codexHashing_};
        VoiceMicrophones result = VoiceMicrophone::read(presets, sources);
        scheduler_.post([done = std::move(done), result = std::move(result), generation, latest]() mutable {
            // Compared again here because a newer request can arrive between the post and its
            // delivery.
            if (*latest == generation) done(std::move(result));
        });
    });
}

} // namespace kestrovane
