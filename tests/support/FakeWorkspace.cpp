#include "support/FakeWorkspace.h"

namespace kestrovane::testing {

namespace {
// Erases its entry from a handler table that may already be gone.
template <typename Table, typename Base>
class TableEntry final : public Base {
public:
    TableEntry(std::weak_ptr<Table> table, uint64_t id) : table_(std::move(table)), id_(id) {}
    ~TableEntry() override {
        if (auto table = table_.lock()) table->erase(id_);
    }

private:
    std::weak_ptr<Table> table_;
    uint64_t id_;
};

// Calls the handlers present at the start that are still present at their turn.
template <typename Table, typename... Args>
void notifyAll(const std::shared_ptr<Table> &table, const Args &...args) {
    std::vector<uint64_t> ids;
    for (const auto &entry : *table) ids.push_back(entry.first);
    for (uint64_t id : ids) {
        auto found = table->find(id);
        if (found == table->end()) continue;
        auto handler = found->second;
        handler(args...);
    }
}
} // namespace

std::unique_ptr<platform::Workspace::Subscription> FakeWorkspace::observeActivation(
    std::function<void(const std::optional<platform::RunningApplication> &)> handler) {
    const uint64_t id = nextId_++;
    (*handlers_)[id] = std::move(handler);
    return std::make_unique<TableEntry<Handlers, Subscription>>(handlers_, id);
}

void FakeWorkspace::activate(std::optional<platform::RunningApplication> application) {
    if (application) frontmost = application;
    notifyAll(handlers_, application);
}

std::unique_ptr<platform::InputSources::Subscription> FakeInputSources::observeChanges(std::function<void()> handler) {
    const uint64_t id = nextId_++;
    (*handlers_)[id] = std::move(handler);
    return std::make_unique<TableEntry<Handlers, Subscription>>(handlers_, id);
}

void FakeInputSources::select(std::optional<std::string> inputMethod) {
    current = std::move(inputMethod);
    notifyAll(handlers_);
}

} // namespace kestrovane::testing
