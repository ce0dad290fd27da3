#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/services/remote/RemoteService.h"
#include "kernel/support/KernelDevices.h"
#include "platform/qt/QtScheduler.h"
#include "support/FakeSleepNotifier.h"

namespace kestrovane::kerneltest {

// A button usage one of the remote's interfaces declares, and the button it stands for; none
// where no button may come of it.
struct RemoteUsage {
    uint16_t page;
    uint16_t usage;
    std::optional<RemoteButton> button;
};

// One model as the kernel meets it: its identity and, per HID interface, the usages its report
// carries (one bit each, in order, after report ID 1).
struct RemoteModel {
    std::string model;
    UhidIdentity identity;
    std::vector<std::vector<RemoteUsage>> interfaces;
};

std::vector<RemoteModel> remoteModels();
RemoteModel remoteModel(const std::string &model);

// The model's interfaces made real with uhid.
class UhidRemote {
public:
    explicit UhidRemote(const RemoteModel &model);
    bool isCreated() const;
    // Waits until every interface with a key the kernel maps has its event node.
    std::vector<std::string> waitForEventNodes(size_t perInterface = 1) const;
    // Sets the bit of `usage` (and clears every other) in the report of its interface.
    bool press(uint16_t page, uint16_t usage);
    bool releaseAll(uint16_t page, uint16_t usage);
    void destroy();
    UhidDevice &device(size_t interface) { return *devices_.at(interface); }

private:
    bool send(uint16_t page, uint16_t usage, bool down);

    RemoteModel model_;
    std::vector<std::unique_ptr<UhidDevice>> devices_;
};

struct RemoteEdge {
    RemoteButton button;
    ButtonTransition transition;
    bool exclusive;
    friend bool operator==(const RemoteEdge &, const RemoteEdge &) = default;
};

// The real remote service over the udev HID manager, with both permissions granted, recording
// what it reports. Needs the Qt event loop.
class CaptureHarness {
public:
    CaptureHarness();
    ~CaptureHarness();

    RemoteService &service() { return *service_; }
    // Runs the event loop until `done` holds (10 s at most).
    static bool waitUntil(const std::function<bool()> &done, std::chrono::milliseconds timeout = 10s);
    // Runs the event loop for `window`.
    static void spin(std::chrono::milliseconds window);
    bool waitForEdges(size_t count) { return waitUntil([&] { return edges.size() >= count; }); }
    bool waitForInterfaces(int count) {
        return waitUntil([&] { return service_->status().interfaceCount == count; });
    }

    std::vector<RemoteEdge> edges;
    std::vector<RemoteStatus> statuses;
    int disconnects = 0;

private:
    platform::QtScheduler scheduler_;
    testing::FakeSleepNotifier sleep_;
    std::unique_ptr<RemoteService> service_;
};

std::string describe(const RemoteEdge &edge);
void PrintTo(const RemoteEdge &edge, std::ostream *out);

} // namespace kestrovane::kerneltest
