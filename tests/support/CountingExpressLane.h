#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "platform/InputExpressLane.h"

namespace kestrovane::testing {

// An express lane whose plan puts a tap out for one usage, counting the taps it sent, for the
// devices whose reader threads use it. The plan's entry is handed in at once, so every batch
// counts as pending until the main loop has taken it in.
struct CountingExpressLane {
    std::atomic<int> sent{0};
    std::shared_ptr<platform::InputExpressLane> lane;

    explicit CountingExpressLane(uint32_t usage, uint32_t page = 0x0C)
        : lane(std::make_shared<platform::InputExpressLane>([this](std::span<const platform::InputEvent>) {
              ++sent;
              return true;
          })) {
        const std::vector<platform::InputEvent> tap{platform::KeyboardEvent{0, true, 0, false},
                                                    platform::KeyboardEvent{0, false, 0, false}};
        lane->publish(std::make_shared<platform::InputExpressLane::Plan>(
            platform::InputExpressLane::Plan{{page, usage, tap, false}}));
    }
    // Waits for the reader thread without running the main loop, so nothing queued is handled.
    bool waitForPending(size_t batches) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (lane->pending() != batches) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
};

} // namespace kestrovane::testing
