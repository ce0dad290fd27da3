#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "core/ObserverList.h"

using namespace kestrovane;

// Observers that change the list while it notifies: only those subscribed at the start and still
// subscribed at their turn are called, in subscription order, and destroying the list mid-way
// is safe: the round ends over the observers it started with.
TEST(ObserverListTests, NotifyCallsThoseSubscribedAtTheStartAndStillThere) {
    auto list = std::make_optional<ObserverList<int>>();
    std::vector<int> calls;
    Subscription second, late;
    Subscription first = list->subscribe([&](int value) {
        calls.push_back(10 + value);
        second.reset();   // unsubscribes the next one before its turn
        late = list->subscribe([&](int v) { calls.push_back(40 + v); });
    });
    second = list->subscribe([&](int value) { calls.push_back(20 + value); });
    Subscription third = list->subscribe([&](int value) {
        calls.push_back(30 + value);
        first.reset();   // already called: no effect on this round
    });
    list->notify(1);
    EXPECT_EQ(calls, (std::vector<int>{11, 31}));

    calls.clear();
    list->notify(2);   // the late one now takes part, after third
    EXPECT_EQ(calls, (std::vector<int>{32, 42}));

    calls.clear();
    Subscription ender = list->subscribe([&](int value) {
        calls.push_back(50 + value);
        list.reset();
    });
    Subscription after = list->subscribe([&](int value) { calls.push_back(60 + value); });
    list->notify(3);
    EXPECT_EQ(calls, (std::vector<int>{33, 43, 53, 63}));
    after.reset();   // the list is gone: a no-op
}
