#include "platform/linux/input/NodeWatch.h"

#include <cerrno>
#include <cstdint>

#include <sys/eventfd.h>
#include <unistd.h>

#include <QSocketNotifier>

namespace kestrovane::platform {

NodeBell::NodeBell() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

NodeBell::~NodeBell() {
    if (fd_ >= 0) ::close(fd_);
}

void NodeBell::ring() {
    uint64_t one = 1;
    while (::write(fd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void NodeBell::silence() {
    uint64_t count;
    while (::read(fd_, &count, sizeof count) < 0 && errno == EINTR) {
    }
}

void NodeBellWatch::start(int bell, std::function<void()> ready) {
    stop();
    notifier_ = new QSocketNotifier(bell, QSocketNotifier::Read);
    QObject::connect(notifier_, &QSocketNotifier::activated, notifier_, [ready = std::move(ready)] { ready(); });
}

void NodeBellWatch::stop() {
    if (notifier_ == nullptr) return;
    // May run inside the notifier's own signal.
    notifier_->setEnabled(false);
    notifier_->deleteLater();
    notifier_ = nullptr;
}

void NodeBellWatch::pause() {
    if (notifier_ != nullptr) notifier_->setEnabled(false);
}

bool HidValueFilter::passes(const HidElement &element) const {
    for (const HidElementMatch &m : matching) {
        if (m.type == element.type && m.usagePage == element.usagePage && m.usage == element.usage) return true;
    }
    return false;
}

} // namespace kestrovane::platform
