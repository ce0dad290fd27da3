#pragma once

#include "platform/SleepNotifier.h"

namespace kestrovane::testing {

// Sleep and wake happen when a test says so, synchronously.
class FakeSleepNotifier final : public platform::SleepNotifier {
public:
    void willSleep() { notify(Event::willSleep); }
    void didWake() { notify(Event::didWake); }
};

} // namespace kestrovane::testing
