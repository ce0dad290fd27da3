#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/InputSources.h"
#include "platform/Workspace.h"

namespace kestrovane::testing {

// A desktop whose front application and activations a test sets; records opened addresses.
class FakeWorkspace final : public platform::Workspace {
public:
    std::optional<platform::RunningApplication> frontmost;
    std::vector<std::string> openedURLs;
    bool openSucceeds = true;

    std::optional<platform::RunningApplication> frontmostApplication() const override { return frontmost; }
    std::unique_ptr<Subscription>
    observeActivation(std::function<void(const std::optional<platform::RunningApplication> &)> handler) override;
    bool openURL(const std::string &url) override {
        openedURLs.push_back(url);
        return openSucceeds;
    }
    // The help file every settings address stands for, when set.
    std::optional<std::string> helpPath;
    std::optional<std::string> helpFile(const std::string &) const override { return helpPath; }

    // Makes `application` the front one and tells every observer, as an activation would.
    void activate(std::optional<platform::RunningApplication> application);
    size_t observerCount() const { return observers_.size(); }

private:
    ObserverList<const std::optional<platform::RunningApplication> &> observers_;
};

// An input-method framework switched by the test.
class FakeInputSources final : public platform::InputSources {
public:
    std::optional<std::string> current;

    std::optional<std::string> currentInputMethod() const override { return current; }
    std::unique_ptr<Subscription> observeChanges(std::function<void()> handler) override;

    // Switches the input method and tells every observer.
    void select(std::optional<std::string> inputMethod);
    size_t observerCount() const { return observers_.size(); }

private:
    ObserverList<> observers_;
};

} // namespace kestrovane::testing
