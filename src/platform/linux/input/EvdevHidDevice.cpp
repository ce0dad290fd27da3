#include "platform/linux/input/EvdevHidDevice.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>

#include "platform/linux/input/EvdevIo.h"

namespace kestrovane::platform {

EvdevHidDevice::EvdevHidDevice(EvdevNodeInfo info, EvdevReader reader)
    : info_(std::move(info)), reader_(std::move(reader)) {}

EvdevHidDevice::~EvdevHidDevice() { close(); }

HidResult EvdevHidDevice::open(OpenOption option) {
    close();
    int fd = ::open(info_.devnode.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno;
    if (option == OpenOption::seize) {
        if (int error = EvdevIo::grab(fd, true); error != 0) {
            ::close(fd);
            return error;
        }
    }
    fd_ = fd;
    ++openEpoch_;
    reader_.reset();
    notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read);
    std::weak_ptr<EvdevHidDevice> weak = weak_from_this();
    QObject::connect(notifier_, &QSocketNotifier::activated, notifier_, [weak] {
        if (auto self = weak.lock()) self->readAvailable();
    });
    return 0;
}

void EvdevHidDevice::close() {
    if (fd_ < 0) return;
    ++openEpoch_;
    if (notifier_ != nullptr) {
        // May run inside the notifier's own signal.
        notifier_->setEnabled(false);
        notifier_->deleteLater();
        notifier_ = nullptr;
    }
    ::close(fd_);   // also ends a grab
    fd_ = -1;
}

void EvdevHidDevice::setInputValueMatching(std::vector<HidElementMatch> matching) {
    matching_ = std::move(matching);
}

void EvdevHidDevice::setInputValueCallback(InputValueCallback callback) { callback_ = std::move(callback); }

bool EvdevHidDevice::matches(const HidElement &element) const {
    for (const HidElementMatch &m : matching_) {
        if (m.type == element.type && m.usagePage == element.usagePage && m.usage == element.usage) {
            return true;
        }
    }
    return false;
}

void EvdevHidDevice::readAvailable() {
    if (fd_ < 0) return;
    // Callbacks may close this device or drop every other reference to it.
    std::shared_ptr<EvdevHidDevice> self = shared_from_this();
    const uint64_t epoch = openEpoch_;
    EvdevReader::Outcome outcome = reader_.drain(fd_, [&](const HidValue &value) {
        if (callback_ && matches(value.element)) {
            InputValueCallback callback = callback_;
            callback(0, value);
        }
        return openEpoch_ == epoch;
    });
    if (openEpoch_ != epoch) return;
    switch (outcome.status) {
    case EvdevReader::Status::drained:
    case EvdevReader::Status::stopped: return;
    case EvdevReader::Status::removed: {
        close();
        if (auto gone = onGone) gone();
        return;
    }
    case EvdevReader::Status::failed: {
        // Level-triggered readiness would report the same failure forever; the owner reopens.
        if (notifier_ != nullptr) notifier_->setEnabled(false);
        if (auto callback = callback_) callback(outcome.error, HidValue{});
        return;
    }
    }
}

} // namespace kestrovane::platform
