/*
 * Turns model data into plain values for the page's widgets: the grid's rows, the key editor's
 * texts and flags, and whether the selection must move. The functions change neither the model nor
 * the presentation. For the editor, KeyEditorInputs::of takes a snapshot and keyEditorState works
 * from that alone, so its rules can be followed without a live model. The TV button's double click
 * and hold count as fixed in both the grid and the editor, and the two must agree.
 */
#include "app/views/mapping/MappingViewState.h"

#include <algorithm>

#include "app/model/AppModel.h"

namespace kestrovane {

RemoteAppearance mappingAppearance(const AppModel &model, const AppPresentation &presentation) {
    return RemoteAppearance::of(model, presentation);
}

LocalizedMessage mappingTabTitle(AppPresentation::MappingTab tab) {
    switch (tab) {
    case AppPresentation::MappingTab::buttons:
        return msg("按键");
    case AppPresentation::MappingTab::pointer:
        return msg("鼠标与触控");
    case AppPresentation::MappingTab::voice:
        return msg("Siri 语音");
    }
    return msg("按键");
}

bool selectionNeedsNormalizing(AppPresentation::MappingTab tab, RemoteButton selected,
                               const RemoteAppearance &appearance) {
    // The other tabs show no grid, so a selection without a row is left alone there.
    if (tab != AppPresentation::MappingTab::buttons) return false;
    const std::vector<RemoteButton> rows = appearance.tableButtons();
    return std::find(rows.begin(), rows.end(), selected) == rows.end();
}

std::vector<MappingGridRow> mappingGrid(const AppConfiguration &draft, const RemoteAppearance &appearance,
                                        RemoteButton selectedButton, ButtonGesture displayedGesture) {
    std::vector<MappingGridRow> rows;
    for (RemoteButton button : appearance.tableButtons()) {
        MappingGridRow row{button, appearance.title(button), {}};
        // The row has three cells, so allCases must not hold more than three gestures; its order
        // is the column order.
        for (size_t column = 0; column < ButtonGesture::allCases.size(); ++column) {
            const ButtonGesture gesture = ButtonGesture::allCases[column];
            MappingGridCell &cell = row.cells[column];
            cell.button = button;
            cell.gesture = gesture;
            cell.action = draft.configuredAction(button, gesture);
            cell.fixed = button == RemoteButton::tv && gesture != ButtonGesture::click;
            // Needs both matches, so one cell at most is selected in the whole grid, and none when
            // the selected button has no row.
            cell.selected = button == selectedButton && gesture == displayedGesture;
            cell.unmapped = cell.action.kind() == MappingAction::Kind::none;
            const std::string actionTitle = cell.action.title();
            // The dash appears only in the cell. The tooltip and the accessibility label below use
            // actionTitle, so they still name the empty action in words.
            cell.text = cell.unmapped ? "—" : actionTitle;
            if (cell.fixed && gesture == ButtonGesture::doubleClick) {
                cell.tooltip = msg("TV 双击固定为显示 / 隐藏 Kestrovane，不可修改");
            } else if (cell.fixed) {
                cell.tooltip = msg("TV 长按固定为解除 / 恢复映射，不可修改");
            } else {
                cell.tooltip = LocalizedMessage::verbatim(row.title + " · " + gesture.title() + "：" + actionTitle);
            }
            // Built for fixed cells too, although their tooltip says that they cannot be changed.
            cell.accessibilityLabel = msg("设置", row.title, gesture.title(), "，当前：", actionTitle);
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

KeyEditorInputs KeyEditorInputs::of(const AppModel &model, const AppPresentation &presentation) {
    // Filled by position, so the order must match the fields of KeyEditorInputs. Two neighbours
    // share a type: swapping draft and running would still compile.
    return {model.selectedButton(),
            presentation.displayedGesture(model),
            model.isRecording(),
            model.draft(),
            model.runningConfiguration(),
            model.storageErrorText().has_value(),
            model.selectedAction(),
            mappingAppearance(model, presentation)};
}

KeyEditorState keyEditorState(const KeyEditorInputs &inputs) {
    KeyEditorState state;
    const ButtonGesture gesture = inputs.displayedGesture;
    state.title = inputs.appearance.title(inputs.selectedButton) + " · " + gesture.title();
    state.editingFixedGesture = inputs.selectedButton == RemoteButton::tv && gesture != ButtonGesture::click;
    if (state.editingFixedGesture) {
        // Left empty for editable gestures, whose action appears in fieldText instead.
        state.fixedActionTitle = inputs.draft.configuredAction(RemoteButton::tv, gesture).title();
    }
    state.isRecording = inputs.isRecording;
    state.fieldSymbol = inputs.isRecording ? "record.circle" : "keyboard";
    // The prompt is a translatable message, while the action's title is already in the active
    // language and passes as verbatim.
    state.fieldText = inputs.isRecording ? msg("按下按键，Esc 取消")
                                         : LocalizedMessage::verbatim(inputs.selectedAction.title());
    // The error is tested first because a failed save can also leave the draft different from the
    // running configuration, and "saving" would then be misleading. With no error and equal
    // configurations saveState stays empty and the editor hides the label.
    if (inputs.hasStorageError) {
        state.saveState = msg("未保存 · 保留草稿");
        state.saveStateIsError = true;
    } else if (!(inputs.draft == inputs.running)) {
        state.saveState = msg("保存中…");
    }
    if (state.editingFixedGesture && gesture == ButtonGesture::doubleClick) {
        state.footnote = msg("TV 双击固定为显示 / 隐藏 Kestrovane。");
    } else if (state.editingFixedGesture) {
        state.footnote = msg("TV 长按固定为解除 / 恢复映射。");
    } else {
        state.footnote = msg("设置双击后，单击会稍等判断；长按只执行一次。");
    }
    // Uses the button's title without the gesture, unlike state.title.
    state.recordAccessibilityLabel = msg("为", inputs.appearance.title(inputs.selectedButton), "录入快捷键");
    return state;
}

} // namespace kestrovane
