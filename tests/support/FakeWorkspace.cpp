/*
 * Stores a new front application or input method and then notifies observers, so an observer that
 * queries the fake sees the new state.
 */
#include "support/FakeWorkspace.h"

namespace kestrovane::testing {

std::unique_ptr<platform::Workspace::Subscription> FakeWorkspace::observeActivation(
    std::function<void(const std::optional<platform::RunningApplication> &)> handler) {
    return platform::observe(observers_, std::move(handler));
}

void FakeWorkspace::activate(std::optional<platform::RunningApplication> application) {
    // Without an application the previous front one stays, yet observers are still told, with
    // nullopt.
    if (application) frontmost = application;
    observers_.notify(application);
}

std::unique_ptr<platform::InputSources::Subscription> FakeInputSources::observeChanges(std::function<void()> handler) {
    return platform::observe(observers_, std::move(handler));
}

void FakeInputSources::select(std::optional<std::string> inputMethod) {
    current = std::move(inputMethod);
    observers_.notify();
}

} // namespace kestrovane::testing
