/*
 * Runs a status query in one or two steps and hands the outcome to onChange as a snapshot.
 * refresh() launches the report command, and receiveReport() parses its output. If a connected
 * device still lacks a battery level, the power command runs next and receivePowerReport() merges
 * its levels. finish() and publish() then deliver the snapshot. Results cross from the runner's
 * thread to the main thread through the shared inbox. Each step carries the generation its query
 * started with, so a result that arrives after stop() is dropped.
 */
#include "app/services/bluetooth/BluetoothService.h"

#include <algorithm>
#include <mutex>
#include <utility>

namespace kestrovane {

// Where a runner's thread hands its result to the main thread. The service clears both pointers
// when it goes away, so a late result neither reaches a dead service nor a dead scheduler.
struct BluetoothService::Inbox {
    std::mutex lock;   // guards `scheduler` against the runner threads
    platform::Scheduler *scheduler = nullptr;
    BluetoothService *service = nullptr;   // read and cleared on the main thread only
};

namespace {

// Replaces each invalid UTF-8 sequence by U+FFFD, as a lenient text decoding does.
std::string decodeUTF8Lossy(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        // C0 and C1 could only start overlong two-byte forms, and a lead above F4 would pass
        // U+10FFFF. The length test also keeps the reads below inside the buffer.
        bool valid = length != 0 && i + length <= bytes.size() && !(lead == 0xC0 || lead == 0xC1 || lead > 0xF4);
        for (size_t k = 1; valid && k < length; ++k) {
            valid = (static_cast<unsigned char>(bytes[i + k]) & 0xC0) == 0x80;
        }
        if (valid && length >= 3) {
            const auto second = static_cast<unsigned char>(bytes[i + 1]);
            // The second byte decides the remaining cases: E0 and F0 with a low one are overlong,
            // ED from A0 up encodes a surrogate, and F4 from 90 up lies beyond U+10FFFF.
            valid = !(lead == 0xE0 && second < 0xA0) && !(lead == 0xED && second >= 0xA0) &&
                    !(lead == 0xF0 && second < 0x90) && !(lead == 0xF4 && second >= 0x90);
        }
        if (valid) {
            text.append(bytes.substr(i, length));
            i += length;
        } else {
            // Only one byte is skipped, so decoding can pick up again at the very next one: 41 FF
            // 42 gives "A", U+FFFD, "B".
            text.append("\xEF\xBF\xBD");
            ++i;
        }
    }
    return text;
}

// The device list stays empty and the power state keeps its unknown default, so a failure carries
// nothing but its texts.
BluetoothSnapshot failureSnapshot(const LocalizedMessage &message, const std::optional<LocalizedMessage> &advice = {}) {
    BluetoothSnapshot snapshot;
    snapshot.errorMessage = tr(message);
    if (advice) snapshot.errorAdvice = tr(*advice);
    return snapshot;
}

} // namespace

BluetoothService::BluetoothService(platform::Scheduler &scheduler, BluetoothCommand report,
                                   BluetoothCommand powerReport, double timeout, RunnerFactory makeRunner,
                                   ModelLookup modelLookup)
    : inbox_(std::make_shared<Inbox>()),
      report_(std::move(report)),
      powerReport_(std::move(powerReport)),
      timeout_(timeout),
      makeRunner_(std::move(makeRunner)),
      modelLookup_(std::move(modelLookup)) {
    inbox_->scheduler = &scheduler;
    inbox_->service = this;
    if (!makeRunner_) {
        makeRunner_ = [](const BluetoothCommand &command, double seconds) -> std::shared_ptr<BluetoothRunner> {
            return std::make_shared<BluetoothProcess>(command.executable, command.arguments, seconds);
        };
    }
    if (!modelLookup_) {
        modelLookup_ = [](std::string_view address) { return connectedHIDModel(address); };
    }
}

BluetoothService::~BluetoothService() {
    {
        // Taking the lock waits for a runner thread that is inside post(). It is released before
        // end(), so a result delivered during that call can take it again and finds no scheduler.
        std::lock_guard guard(inbox_->lock);
        inbox_->scheduler = nullptr;
    }
    inbox_->service = nullptr;
    if (operation_) operation_->end(BluetoothError::cancelled);
}

void BluetoothService::refresh() {
    if (operation_) return;   // the running query will report
    const int64_t generation = ++generation_;
    launch(report_, [generation](BluetoothService &service, BluetoothOutput output) {
        service.receiveReport(generation, std::move(output));
    });
}

void BluetoothService::stop() {
    // The generation moves first, so the cancelled run's result is recognised as stale.
    ++generation_;
    if (auto runner = std::exchange(operation_, nullptr)) runner->end(BluetoothError::cancelled);
}

void BluetoothService::launch(const BluetoothCommand &command, Continuation next) {
    operation_ = makeRunner_(command, timeout_);
    // The callback holds the inbox and not `this`, because it may run after the service is gone.
    std::shared_ptr<Inbox> inbox = inbox_;
    auto runner = operation_;
    runner->start([inbox, next = std::move(next)](BluetoothOutput output) {
        // The lock is held through post(), so the scheduler pointer can't be cleared between the
        // check and its use.
        std::lock_guard guard(inbox->lock);
        if (inbox->scheduler == nullptr) return;
        inbox->scheduler->post([inbox, next, output = std::move(output)]() mutable {
            // The service may be destroyed after the post and before this runs, hence the second
            // check. Both happen on the main thread and need no lock.
            if (inbox->service != nullptr) next(*inbox->service, std::move(output));
        });
    });
}

void BluetoothService::receiveReport(int64_t generation, BluetoothOutput output) {
    // If refresh() set generation 1 and stop() then moved it to 2, the late result still carries 1
    // and ends here.
    if (generation != generation_) return;
    if (!output) {
        publish(generation, failureSnapshot(output.error().description(), output.error().advice()));
        return;
    }
    auto [power, devices] = parseReport(*output, modelLookup_);
    if (!devices) {
        publish(generation, failureSnapshot(msg("无法解析蓝牙连接状态")));
        return;
    }
    const bool needsPower = std::ranges::any_of(
        *devices, [](const BluetoothDevice &device) { return device.connected && !device.batteryPercent; });
    if (!needsPower) {
        finish(generation, std::move(*devices), power);
        return;
    }
    // The second runner replaces the first directly in operation_, so isQuerying() stays true
    // between the two runs and refresh() starts nothing. The generation is unchanged, so one
    // stop() abandons the whole query.
    launch(powerReport_,
           [generation, devices = std::move(*devices), power](BluetoothService &service, BluetoothOutput report) mutable {
               service.receivePowerReport(generation, std::move(devices), power, std::move(report));
           });
}

void BluetoothService::receivePowerReport(int64_t generation, std::vector<BluetoothDevice> devices,
                                          BluetoothPowerState power, BluetoothOutput output) {
    if (generation != generation_) return;
    // A failed power report only leaves the missing levels missing.
    if (output) applyAccessoryPower(decodeUTF8Lossy(*output), devices);
    finish(generation, std::move(devices), power);
}

void BluetoothService::finish(int64_t generation, std::vector<BluetoothDevice> devices, BluetoothPowerState power) {
    BluetoothSnapshot snapshot;
    auto connected = std::ranges::find_if(devices, [](const BluetoothDevice &device) { return device.connected; });
    if (connected != devices.end()) {
        // Copied before the vector is moved below. parseReport() sorts connected devices first, so
        // this is the first entry of the list.
        snapshot.remote = BluetoothRemote{connected->name, connected->batteryPercent, connected->generation};
    }
    snapshot.devices = std::move(devices);
    snapshot.power = power;
    publish(generation, snapshot);
}

void BluetoothService::publish(int64_t generation, const BluetoothSnapshot &snapshot) {
    // onChange may destroy the service or replace itself. The local inbox and the copied callback
    // outlive both, and the inbox then tells whether members may still be touched.
    std::shared_ptr<Inbox> inbox = inbox_;
    if (auto callback = onChange) callback(snapshot);
    if (inbox->service == nullptr) return;   // released from inside onChange
    // Cleared only now: a refresh from inside onChange still finds this query running.
    if (generation == generation_) operation_.reset();
}

} // namespace kestrovane
