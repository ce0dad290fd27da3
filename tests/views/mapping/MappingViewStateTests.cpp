/*
 * Checks, without building a widget, how mapping data becomes what the page displays. A draft
 * configuration, a remote's appearance and the current selection go into mappingGrid(),
 * selectionNeedsNormalizing() and keyEditorState(), and the returned rows, flags and texts are
 * compared with tables of expected values. The tests share two appearances and a fixture that
 * fixes the language, because many expected texts are Chinese literals or titles in the current
 * language.
 */
#include <gmock/gmock.h>

#include "app/views/mapping/MappingViewState.h"

namespace kestrovane {
namespace {

using Gen = SiriRemoteIdentity::Generation;
using Tab = AppPresentation::MappingTab;

// These two differ only in the first field, so where their rows or titles differ, the generation
// alone is the cause.
const RemoteAppearance kFirst{Gen::first, true, Gen::first};
const RemoteAppearance kModern{Gen::second, true, Gen::first};

class MappingViewStateTest : public ::testing::Test {
protected:
    // The language is set through a static call and not held by the fixture, so it is set again
    // before each test; otherwise the texts compared would depend on what ran earlier.
    MappingViewStateTest() { AppLocalization::setLanguage(AppLanguage::simplifiedChinese); }
};

// Finds a row by its button, then a cell by its gesture. The result refers into `rows`, so the
// vector must outlive it. A button without a row throws, which ends the test with a failure
// instead of comparing a wrong cell.
const MappingGridCell &cellOf(const std::vector<MappingGridRow> &rows, RemoteButton button, ButtonGesture gesture) {
    for (const MappingGridRow &row : rows) {
        // The gesture's numeric value is the index, so each row must keep its cells in the order
        // of ButtonGesture; at() throws if a row is too short.
        if (row.button == button) return row.cells.at(static_cast<size_t>(gesture));
    }
    throw std::out_of_range("no such row");
}

TEST_F(MappingViewStateTest, GridRowsFollowTheRemoteDesign) {
    // Both designs share five rows in the same order; the second generation adds mute at the end.
    struct Case {
        RemoteAppearance appearance;
        std::vector<RemoteButton> rows;
    } cases[] = {
        {kFirst, {RemoteButton::back, RemoteButton::tv, RemoteButton::playPause, RemoteButton::volumeUp,
                  RemoteButton::volumeDown}},
        {kModern, {RemoteButton::back, RemoteButton::tv, RemoteButton::playPause, RemoteButton::volumeUp,
                   RemoteButton::volumeDown, RemoteButton::mute}},
    };
    for (const Case &c : cases) {
        std::vector<RemoteButton> rows;
        // The draft is empty and the selection is the same for both designs, so only the
        // appearance can change which rows come back.
        for (const MappingGridRow &row : mappingGrid({}, c.appearance, RemoteButton::back, ButtonGesture::click)) {
            rows.push_back(row.button);
            EXPECT_EQ(row.title, c.appearance.title(row.button));
        }
        // Comparing the vectors checks the order and the number of rows as well as their buttons.
        EXPECT_EQ(rows, c.rows);
    }
    // The first design names the back key MENU.
    EXPECT_NE(kFirst.title(RemoteButton::back), kModern.title(RemoteButton::back));
}

TEST_F(MappingViewStateTest, GridCellsShowActionsFixedGesturesAndTheSelection) {
    AppConfiguration draft;
    const KeyboardShortcut save{0x01, ShortcutModifiers::command, "⌘S"};
    draft.setAction(MappingAction::shortcut(save), RemoteButton::volumeUp, ButtonGesture::doubleClick);
    // The selection is a fixed gesture on purpose: a cell that cannot be edited must still be able
    // to show as selected.
    const auto rows = mappingGrid(draft, kModern, RemoteButton::tv, ButtonGesture::doubleClick);

    // Covers defaults, one edited cell, both fixed TV gestures and a cell without an action. Only
    // volume up's double click comes from the draft's edit; the others show what an otherwise
    // untouched configuration yields.
    struct Case {
        RemoteButton button;
        ButtonGesture gesture;
        MappingAction action;
        bool fixed;
        bool selected;
    } cases[] = {
        {RemoteButton::tv, ButtonGesture::click, MappingAction::mouseClick(MouseButton::left), false, false},
        {RemoteButton::tv, ButtonGesture::doubleClick, MappingAction::toggleApp(), true, true},
        {RemoteButton::tv, ButtonGesture::hold, MappingAction::toggleMapping(), true, false},
        {RemoteButton::back, ButtonGesture::doubleClick, MappingAction::mouseClick(MouseButton::right), false, false},
        {RemoteButton::back, ButtonGesture::click, RemoteButton(RemoteButton::back).defaultAction(), false, false},
        {RemoteButton::volumeUp, ButtonGesture::doubleClick, MappingAction::shortcut(save), false, false},
        {RemoteButton::volumeUp, ButtonGesture::hold, MappingAction::none(), false, false},
        {RemoteButton::mute, ButtonGesture::click, MappingAction::media(MediaAction::mute), false, false},
    };
    for (const Case &c : cases) {
        const MappingGridCell &cell = cellOf(rows, c.button, c.gesture);
        SCOPED_TRACE(std::string(RemoteButton(c.button).rawValue()) + " " + std::string(c.gesture.rawValue()));
        EXPECT_EQ(cell.action, c.action);
        EXPECT_EQ(cell.fixed, c.fixed);
        EXPECT_EQ(cell.selected, c.selected);
        const bool none = c.action.kind() == MappingAction::Kind::none;
        EXPECT_EQ(cell.unmapped, none);
        // An empty cell shows a dash while its label keeps the title. For volume up's hold the
        // action is none, so `unmapped` is true and the text is "—", yet the accessibility label
        // still ends with the title of none.
        EXPECT_EQ(cell.text, none ? "—" : c.action.title());
        // Labels always name the action by its title, also the title of no action.
        const std::string button = kModern.title(c.button);
        EXPECT_EQ(cell.accessibilityLabel, msg("设置", button, c.gesture.title(), "，当前：", c.action.title()));
        // Fixed cells explain why they cannot be changed instead of naming the action, so their
        // two tooltips are checked after the loop.
        if (!c.fixed) {
            EXPECT_EQ(cell.tooltip,
                      LocalizedMessage::verbatim(button + " · " + c.gesture.title() + "：" + c.action.title()));
        }
    }
    EXPECT_EQ(cellOf(rows, RemoteButton::tv, ButtonGesture::doubleClick).tooltip,
              msg("TV 双击固定为显示 / 隐藏 Kestrovane，不可修改"));
    EXPECT_EQ(cellOf(rows, RemoteButton::tv, ButtonGesture::hold).tooltip, msg("TV 长按固定为解除 / 恢复映射，不可修改"));

    // The table looks at eight cells only; counting over the whole grid proves that no other cell
    // is marked as selected too.
    int selected = 0;
    for (const auto &row : rows) {
        for (const auto &cell : row.cells) selected += cell.selected ? 1 : 0;
    }
    EXPECT_EQ(selected, 1);
}

TEST_F(MappingViewStateTest, SelectionIsNormalizedOnlyOnTheButtonsTabForButtonsWithoutARow) {
    // Siri and centre have no row in either design, while mute lacks one only in the first. Mute
    // therefore needs normalizing with kFirst but not with kModern, and on the pointer tab not
    // even with kFirst.
    struct Case {
        Tab tab;
        RemoteButton selected;
        RemoteAppearance appearance;
        bool normalize;
    } cases[] = {
        {Tab::buttons, RemoteButton::siri, kModern, true},
        {Tab::buttons, RemoteButton::center, kModern, true},
        {Tab::buttons, RemoteButton::mute, kFirst, true},
        {Tab::buttons, RemoteButton::mute, kModern, false},
        {Tab::buttons, RemoteButton::back, kFirst, false},
        {Tab::buttons, RemoteButton::tv, kFirst, false},
        {Tab::pointer, RemoteButton::center, kModern, false},
        {Tab::voice, RemoteButton::siri, kFirst, false},
        {Tab::pointer, RemoteButton::mute, kFirst, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(selectionNeedsNormalizing(c.tab, c.selected, c.appearance), c.normalize)
            << RemoteButton(c.selected).rawValue() << " on tab " << AppPresentation::rawValue(c.tab);
    }
}

TEST_F(MappingViewStateTest, KeyEditorStates) {
    AppConfiguration saved;
    AppConfiguration edited;
    // The edit touches play/pause, not a button shown in the table, so the saving state must come
    // from comparing the whole draft with the running configuration.
    edited.setAction(MappingAction::none(), RemoteButton::playPause, ButtonGesture::click);
    // Every case passes this one action as the selected action, so the TV rows expect its title as
    // well: the field text follows the input, not the button.
    const MappingAction escape = RemoteButton(RemoteButton::back).defaultAction();

    // A storage error outranks a pending save: with both set the text is the unsaved one, not the
    // saving one. The error also shows when draft and running configuration are equal, as after a
    // failed load.
    struct Case {
        const char *name;
        RemoteButton button;
        ButtonGesture gesture;
        bool recording;
        bool pendingSave;
        bool storageError;
        bool fixed;
        LocalizedMessage fieldText;
        std::string symbol;
        std::optional<LocalizedMessage> saveState;
        LocalizedMessage footnote;
    } cases[] = {
        {"idle", RemoteButton::back, ButtonGesture::click, false, false, false, false,
         LocalizedMessage::verbatim(escape.title()), "keyboard", std::nullopt,
         msg("设置双击后，单击会稍等判断；长按只执行一次。")},
        {"recording", RemoteButton::back, ButtonGesture::click, true, false, false, false, msg("按下按键，Esc 取消"),
         "record.circle", std::nullopt, msg("设置双击后，单击会稍等判断；长按只执行一次。")},
        {"saving", RemoteButton::back, ButtonGesture::click, false, true, false, false,
         LocalizedMessage::verbatim(escape.title()), "keyboard", msg("保存中…"),
         msg("设置双击后，单击会稍等判断；长按只执行一次。")},
        {"save failed", RemoteButton::back, ButtonGesture::click, false, true, true, false,
         LocalizedMessage::verbatim(escape.title()), "keyboard", msg("未保存 · 保留草稿"),
         msg("设置双击后，单击会稍等判断；长按只执行一次。")},
        {"load failed with nothing edited", RemoteButton::back, ButtonGesture::click, false, false, true, false,
         LocalizedMessage::verbatim(escape.title()), "keyboard", msg("未保存 · 保留草稿"),
         msg("设置双击后，单击会稍等判断；长按只执行一次。")},
        {"TV double", RemoteButton::tv, ButtonGesture::doubleClick, false, false, false, true,
         LocalizedMessage::verbatim(escape.title()), "keyboard", std::nullopt, msg("TV 双击固定为显示 / 隐藏 Kestrovane。")},
        {"TV hold", RemoteButton::tv, ButtonGesture::hold, false, false, false, true,
         LocalizedMessage::verbatim(escape.title()), "keyboard", std::nullopt, msg("TV 长按固定为解除 / 恢复映射。")},
        {"TV click", RemoteButton::tv, ButtonGesture::click, false, false, false, false,
         LocalizedMessage::verbatim(escape.title()), "keyboard", std::nullopt,
         msg("设置双击后，单击会稍等判断；长按只执行一次。")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        KeyEditorInputs inputs;
        inputs.selectedButton = c.button;
        inputs.displayedGesture = c.gesture;
        inputs.isRecording = c.recording;
        // A pending save is not a flag of its own; it arises from a draft that differs from
        // `running`.
        inputs.draft = c.pendingSave ? edited : saved;
        inputs.running = saved;
        inputs.hasStorageError = c.storageError;
        inputs.selectedAction = escape;
        inputs.appearance = kModern;
        const KeyEditorState state = keyEditorState(inputs);
        EXPECT_EQ(state.title, kModern.title(c.button) + " · " + c.gesture.title());
        EXPECT_EQ(state.editingFixedGesture, c.fixed);
        EXPECT_EQ(state.fieldText, c.fieldText);
        EXPECT_EQ(state.fieldSymbol, c.symbol);
        EXPECT_EQ(state.saveState, c.saveState);
        EXPECT_EQ(state.saveStateIsError, c.storageError);
        EXPECT_EQ(state.footnote, c.footnote);
        EXPECT_EQ(state.recordAccessibilityLabel, msg("为", kModern.title(c.button), "录入快捷键"));
    }
    // The fixed row names the fixed action of the gesture shown.
    KeyEditorInputs tv;
    // No selected action is set here, so the title checked can come only from the TV button and
    // the displayed gesture.
    tv.selectedButton = RemoteButton::tv;
    tv.displayedGesture = ButtonGesture::hold;
    EXPECT_EQ(keyEditorState(tv).fixedActionTitle, MappingAction::toggleMapping().title());
    tv.displayedGesture = ButtonGesture::doubleClick;
    EXPECT_EQ(keyEditorState(tv).fixedActionTitle, MappingAction::toggleApp().title());
}

} // namespace
} // namespace kestrovane
