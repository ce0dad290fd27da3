#pragma once

#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/HidManager.h"
#include "platform/PermissionProbe.h"

namespace kestrovane::platform {

// Linux has no privacy switches; what the two permissions mean here is file access:
// - Input Monitoring: every present evdev node of a remote (vendor numbers in `remotes`), and every
//   hidraw node of a remote read as raw reports, can be opened for reading. The hidraw nodes are
//   found beside the input class (`sysClassInput`/../hidraw) and their device files beside the
//   input folder (`devInput`/..). With no remote present nothing is denied, so it counts as granted; the
//   answer becomes meaningful once the remote is connected.
// - Accessibility: /dev/uinput can be opened for writing, so synthetic events can be posted.
// The capture asks on every button value; an answer is kept for `answerLifetime` seconds, so a
// burst of presses costs one look at the nodes.
class EvdevPermissionProbe final : public PermissionProbe {
public:
    static constexpr double answerLifetime = 0.25;

    EvdevPermissionProbe(std::vector<HidDeviceMatch> remotes, const Clock &clock,
                         std::string sysClassInput = "/sys/class/input", std::string devInput = "/dev/input",
                         std::vector<std::string> uinputPaths = {"/dev/uinput", "/dev/input/uinput"});

    bool inputMonitoringGranted() const override;
    bool accessibilityGranted() const override;

    // The remote nodes found by the last scan, for diagnostics.
    const std::vector<std::string> &remoteNodes() const { return nodes_; }

private:
    void rescanIfStale() const;
    bool nodesReadable() const;
    bool uinputWritable() const;

    struct Answer {
        bool granted = false;
        double at = 0;
        bool known = false;
    };
    bool answer(Answer &held, bool (EvdevPermissionProbe::*look)() const) const;

    std::vector<HidDeviceMatch> remotes_;
    const Clock &clock_;
    std::string sysClassInput_;
    std::string devInput_;
    std::vector<std::string> uinputPaths_;
    // The probe runs on every button value: listing sysfs is kept to once a second.
    mutable std::vector<std::string> nodes_;
    mutable double scannedAt_ = 0;
    mutable bool scanned_ = false;
    // The node folders' change times at the last scan: nodes come and go only with them.
    mutable std::string foldersStamp_;
    mutable double checkedAt_ = 0;
    mutable Answer inputMonitoring_;
    mutable Answer accessibility_;
};

} // namespace kestrovane::platform
