#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "app/services/voice/VoiceMicrophone.h"
#include "core/VoiceShortcutPreset.h"
#include "platform/Environment.h"
#include "platform/ForeignDefaults.h"
#include "platform/InputDeviceList.h"
#include "platform/Scheduler.h"

class QThreadPool;

namespace kestrovane {

// The microphone each voice application is set to use; a preset without an entry was not read.
using VoiceMicrophones = std::map<VoiceShortcutPreset, VoiceMicrophone>;

// Starts a read of the microphones of `presets` and hands the table to `done` on the main
// thread when it is ready. Only the latest read answers: a newer one supersedes it.
using VoiceMicrophoneRead =
    std::function<void(std::set<VoiceShortcutPreset> presets, std::function<void(VoiceMicrophones)> done)>;

// Reads the voice applications' settings files (and Codex's database) on a thread of its own,
// since they are other programs' files of any size; the device list is copied on the main
// thread first, where its backend lives. Reads run one at a time; one superseded before it
// began is skipped and one superseded while it ran never answers, so a slow read neither
// blocks the caller nor piles up stale answers behind it. Destroying it waits for a read under
// way, each read being bounded in time by the readers' own caps.
class BackgroundVoiceMicrophoneReader {
public:
    BackgroundVoiceMicrophoneReader(platform::Scheduler &scheduler, const platform::Environment &environment,
                                    const platform::InputDeviceList &inputDevices,
                                    const platform::ForeignDefaults &defaults,
                                    std::optional<VoiceMicrophone::CodexHashing> codexHashing);
    ~BackgroundVoiceMicrophoneReader();
    BackgroundVoiceMicrophoneReader(const BackgroundVoiceMicrophoneReader &) = delete;
    BackgroundVoiceMicrophoneReader &operator=(const BackgroundVoiceMicrophoneReader &) = delete;

    void read(std::set<VoiceShortcutPreset> presets, std::function<void(VoiceMicrophones)> done);
    VoiceMicrophoneRead function() {
        return [this](std::set<VoiceShortcutPreset> presets, std::function<void(VoiceMicrophones)> done) {
            read(std::move(presets), std::move(done));
        };
    }

private:
    platform::Scheduler &scheduler_;
    const platform::Environment &environment_;
    const platform::InputDeviceList &inputDevices_;
    const platform::ForeignDefaults &defaults_;
    std::optional<VoiceMicrophone::CodexHashing> codexHashing_;
    std::shared_ptr<std::atomic<uint64_t>> latest_ = std::make_shared<std::atomic<uint64_t>>(0);
    std::unique_ptr<QThreadPool> pool_;
};

} // namespace kestrovane
