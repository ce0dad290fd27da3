// Shared by the model's source files: the change scope every operation opens, and the helpers
// that assign published values and wrap callbacks that must not outlive the model.
#pragma once

#include <memory>
#include <utility>

#include "app/model/AppModel.h"

namespace kestrovane {

// Notifies subscribers once, when the outermost operation ends.
class AppModel::ChangeScope {
public:
    // The express lane's plan is withdrawn while the model changes and published again after,
    // unless the change is one the plan already allows for (`withdrawsPlan` false).
    explicit ChangeScope(AppModel &model, bool withdrawsPlan = true) : model_(model) {
        if (model_.changeDepth_++ == 0 && withdrawsPlan && model_.expressLane_) model_.expressLane_->withdraw();
    }
    ~ChangeScope() {
        if (--model_.changeDepth_ != 0) return;
        model_.publishExpressPlan();
        if (model_.changed_) {
            model_.changed_ = false;
            model_.observers_.notify();
        }
    }
    ChangeScope(const ChangeScope &) = delete;
    ChangeScope &operator=(const ChangeScope &) = delete;

private:
    AppModel &model_;
};

#define KR_CHANGE ChangeScope changeScope_(*this)

template <typename T, typename U>
void AppModel::assign(T &field, U &&value) {
    if (field == value) return;
    field = std::forward<U>(value);
    changed_ = true;
}

template <typename Function>
std::function<void()> AppModel::weakly(Function function) {
    return [weak = std::weak_ptr<AppModel *>(alive_), function = std::move(function)]() mutable {
        auto alive = weak.lock();
        if (!alive) return;
        AppModel &model = **alive;
        ChangeScope scope(model);
        function(model);
    };
}

} // namespace kestrovane
