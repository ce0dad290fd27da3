#pragma once

#include <optional>

#include <QWidget>

#include "app/services/remote/SiriRemoteIdentity.h"
#include "app/views/mapping/MappingViewState.h"
#include "app/views/style/CoalescedRefresh.h"
#include "core/AppConfiguration.h"
#include "core/ObserverList.h"
#include "core/RemoteButton.h"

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
    // What the grid is derived from.
    struct GridInputs {
        AppConfiguration draft;
        std::optional<SiriRemoteIdentity::Generation> identified;
        bool isConnected = false;
        SiriRemoteIdentity::Generation preview = SiriRemoteIdentity::Generation::first;
        RemoteButton selectedButton = RemoteButton::back;
        ButtonGesture displayedGesture = ButtonGesture::click;
        friend bool operator==(const GridInputs &, const GridInputs &) = default;
    };

    void refresh();

    std::optional<GridInputs> gridInputs_;
    std::optional<KeyEditorInputs> editorInputs_;   // what the editor shows was derived from
    MappingView &page_;
    MappingButtonGrid *grid_;
    MappingKeyEditor *editor_;
    CoalescedRefresh refresh_;
    Subscription modelSubscription_;
    Subscription presentationSubscription_;
};

} // namespace kestrovane
