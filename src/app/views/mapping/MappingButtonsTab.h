#pragma once

#include <QWidget>

#include "app/views/style/CoalescedRefresh.h"
#include "core/ObserverList.h"

namespace kestrovane {

class MappingButtonGrid;
class MappingKeyEditor;
class MappingView;

// The buttons tab: its heading, the grid of buttons against gestures and the key editor of the
// selected pair. It follows the model's draft and selection and the presentation's viewed
// fixed gesture.
class MappingButtonsTab : public QWidget {
public:
    explicit MappingButtonsTab(MappingView &page, QWidget *parent = nullptr);

    MappingButtonGrid *grid() const { return grid_; }
    MappingKeyEditor *editor() const { return editor_; }
    void refreshNow() { refresh(); }

protected:
    void changeEvent(QEvent *event) override;

private:
    void refresh();

    MappingView &page_;
    MappingButtonGrid *grid_;
    MappingKeyEditor *editor_;
    CoalescedRefresh refresh_;
    Subscription modelSubscription_;
    Subscription presentationSubscription_;
};

} // namespace kestrovane
