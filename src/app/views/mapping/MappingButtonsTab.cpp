/*
 * Connects the button grid and the key editor to the application model and the presentation. User
 * actions go out through callbacks that change the model or the presentation; changes come back
 * through two subscriptions that share one refresh request. refresh then reads the current values,
 * compares them with the inputs each child was last derived from, and updates only the child whose
 * inputs differ.
 */
#include "app/views/mapping/MappingButtonsTab.h"

#include <QEvent>
#include <QVBoxLayout>

#include "app/model/AppModel.h"
#include "app/views/mapping/MappingButtonGrid.h"
#include "app/views/mapping/MappingCards.h"
#include "app/views/mapping/MappingKeyEditor.h"
#include "app/views/mapping/MappingView.h"
#include "app/views/mapping/MappingViewState.h"

namespace kestrovane {

MappingButtonsTab::MappingButtonsTab(MappingView &page, QWidget *parent)
    : QWidget(parent), page_(page), refresh_(this, [this] { refresh(); }) {
    AppModel &model = page_.model();
    AppPresentation &presentation = page_.presentation();
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(10);
    stack->addWidget(MappingCards::sectionIntro(msg("点一下想修改的动作"), msg("也可以点击左侧遥控器选键。"), this));

    grid_ = new MappingButtonGrid(this);
    // The callbacks hold references, so the model and the presentation must outlive the grid and
    // the editor.
    grid_->onSelect = [&model, &presentation](RemoteButton button, ButtonGesture gesture) {
        presentation.selectCell(button, gesture, model);
    };
    stack->addWidget(grid_);

    editor_ = new MappingKeyEditor(
        {.selectGesture =
             [&model, &presentation](ButtonGesture gesture) {
                 // Choosing a gesture in the editor keeps the remote button and changes only the
                 // column.
                 presentation.selectCell(model.selectedButton(), gesture, model);
             },
         .record =
             [&model] {
                 // One callback both starts and stops recording, depending on the model's state at
                 // the time of the call.
                 if (model.isRecording()) {
                     model.cancelRecording();
                 } else {
                     model.beginRecording();
                 }
             },
         .restore = [&model] { model.restoreSelectedMapping(); },
         .displayedGesture = [&model, &presentation] { return presentation.displayedGesture(model); }},
        this);
    stack->addWidget(editor_);

    // The subscriptions are declared after refresh_ in the class and are therefore destroyed
    // before it.
    modelSubscription_ = model.subscribe(refresh_.requester());
    presentationSubscription_ = presentation.subscribe(refresh_.requester());
    // Called directly so that both children have content as soon as the tab is built; it needs
    // grid_ and editor_ to be set.
    refresh();
}

void MappingButtonsTab::changeEvent(QEvent *event) {
    if (event->type() == QEvent::LanguageChange) {
        // The language is not among the compared inputs, so without these resets the refresh would
        // find nothing changed and leave derived texts in the old language.
        gridInputs_.reset();
        editorInputs_.reset();
        refresh_.request();
    }
    QWidget::changeEvent(event);
}

void MappingButtonsTab::refresh() {
    const AppModel &model = page_.model();
    const AppPresentation &presentation = page_.presentation();
    const RemoteAppearance appearance = page_.appearance();
    // A remote press changes none of the grid's inputs: the grid is derived again only when one
    // did, and the draft is compared where it lies, not copied.
    const RemoteButton selected = model.selectedButton();
    const ButtonGesture displayed = presentation.displayedGesture(model);
    // No stored inputs counts as out of date. The draft is compared last, so a difference in a
    // smaller field spares that comparison.
    const bool gridCurrent = gridInputs_ && gridInputs_->identified == appearance.identified &&
                             gridInputs_->isConnected == appearance.isConnected &&
                             gridInputs_->preview == appearance.preview && gridInputs_->selectedButton == selected &&
                             gridInputs_->displayedGesture == displayed && gridInputs_->draft == model.draft();
    if (!gridCurrent) {
        GridInputs inputs{model.draft(), appearance.identified, appearance.isConnected, appearance.preview, selected,
                          displayed};
        // mappingGrid receives the whole appearance, but only three of its fields are compared. If
        // it comes to read another one, add that field to GridInputs and to the test above, or its
        // changes will not reach the grid.
        grid_->setRows(mappingGrid(inputs.draft, appearance, inputs.selectedButton, inputs.displayedGesture));
        gridInputs_ = std::move(inputs);
    }
    // Likewise the editor: its inputs are compared where they lie.
    const KeyEditorInputs *shown = editorInputs_ ? &*editorInputs_ : nullptr;
    // Only the presence of a storage error is compared, not its text.
    const bool editorCurrent = shown && shown->selectedButton == selected && shown->displayedGesture == displayed &&
                               shown->isRecording == model.isRecording() &&
                               shown->hasStorageError == model.storageErrorText().has_value() &&
                               shown->appearance == mappingAppearance(model, presentation) &&
                               shown->selectedAction == model.selectedAction() && shown->draft == model.draft() &&
                               shown->running == model.runningConfiguration();
    if (!editorCurrent) {
        editorInputs_ = KeyEditorInputs::of(model, presentation);
        editor_->setState(keyEditorState(*editorInputs_));
    }
}

} // namespace kestrovane
