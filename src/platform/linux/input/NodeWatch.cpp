#include "platform/linux/input/NodeWatch.h"

#include <cerrno>
#include <cstdint>

#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <QSocketNotifier>

namespace kestrovane::platform {

NodeBell::NodeBell()
    : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), timer_(::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK)) {}

NodeBell::~NodeBell() {
    if (fd_ >= 0) ::close(fd_);
    if (timer_ >= 0) ::close(timer_);
}

void NodeBell::ringSoon(long microseconds) {
    if (timer_ < 0) {
        ring();
        return;
    }
    if (armed_.exchange(true)) return;   // already set
    itimerspec soon{};
    soon.it_value.tv_sec = microseconds / 1000000;
    soon.it_value.tv_nsec = (microseconds % 1000000) * 1000 + 1;
    if (::timerfd_settime(timer_, 0, &soon, nullptr) != 0) ring();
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
    if (timer_ < 0) return;
    // What the timer stood for is taken now (the caller takes the inbox after this). Off before the
    // flag: a reader that sets the flag meanwhile has queued its batch already, or arms the timer
    // after this, which rings in vain at worst; the flag never says set while the timer is off.
    if (armed_.load()) {
        const itimerspec off{};
        (void)::timerfd_settime(timer_, 0, &off, nullptr);
    }
    armed_.store(false);
    // Read whatever the flag said: a timer set in the moment above may have gone off already, and
    // an unread one would wake the main loop over and over.
    while (::read(timer_, &count, sizeof count) < 0 && errno == EINTR) {
    }
}

void NodeBellWatch::start(const NodeBell &bell, std::function<void()> ready) {
    stop();
    notifier_ = new QSocketNotifier(bell.fd(), QSocketNotifier::Read);
    QObject::connect(notifier_, &QSocketNotifier::activated, notifier_, [ready] { ready(); });
    if (bell.timerFd() >= 0) {
        timerNotifier_ = new QSocketNotifier(bell.timerFd(), QSocketNotifier::Read);
        QObject::connect(timerNotifier_, &QSocketNotifier::activated, timerNotifier_, [ready] { ready(); });
    }
}

void NodeBellWatch::stop() {
    // May run inside a notifier's own signal.
    for (QSocketNotifier **notifier : {&notifier_, &timerNotifier_}) {
        if (*notifier == nullptr) continue;
        (*notifier)->setEnabled(false);
        (*notifier)->deleteLater();
        *notifier = nullptr;
    }
}

void NodeBellWatch::pause() {
    for (QSocketNotifier *notifier : {notifier_, timerNotifier_}) {
        if (notifier != nullptr) notifier->setEnabled(false);
    }
}

bool HidValueFilter::passes(const HidElement &element) const {
    for (const HidElementMatch &m : matching) {
        if (m.type == element.type && m.usagePage == element.usagePage && m.usage == element.usage) return true;
    }
    return false;
}

} // namespace kestrovane::platform
