#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "app/views/presentation/AppPresentation.h"
#include "app/views/remote_drawing/RemoteAppearance.h"
#include "core/AppConfiguration.h"
#include "core/LocalizedMessage.h"
#include "core/MappingAction.h"
#include "core/RemoteButton.h"

namespace kestrovane {

class AppModel;

// What the mapping page decides, apart from its widgets. Titles of buttons, gestures and actions
// come out in the active language; the page's own texts as messages for its translator.

// The design the page names the remote by: the identified generation, else the one chosen in the
// sidebar's picker, else the last one used, else the first.
RemoteAppearance mappingAppearance(const AppModel &model, const AppPresentation &presentation);

LocalizedMessage mappingTabTitle(AppPresentation::MappingTab tab);

// The buttons tab must move the selection back to the back key's click when the selected
// button has no row in the grid (Siri, centre, or mute on the first design).
bool selectionNeedsNormalizing(AppPresentation::MappingTab tab, RemoteButton selected,
                               const RemoteAppearance &appearance);

// One cell of the grid: what a button's gesture does and how it is shown.
struct MappingGridCell {
    RemoteButton button = RemoteButton::back;
    ButtonGesture gesture = ButtonGesture::click;
    MappingAction action;
    bool fixed = false;      // TV double and hold
    bool selected = false;
    std::string text;        // "—" for no action, else the action's title
    bool unmapped = false;   // drawn muted
    LocalizedMessage tooltip;
    LocalizedMessage accessibilityLabel;
    friend bool operator==(const MappingGridCell &, const MappingGridCell &) = default;
};

struct MappingGridRow {
    RemoteButton button;
    std::string title;
    std::array<MappingGridCell, 3> cells;   // click, double, hold
};

std::vector<MappingGridRow> mappingGrid(const AppConfiguration &draft, const RemoteAppearance &appearance,
                                        RemoteButton selectedButton, ButtonGesture displayedGesture);

// The key editor under the grid.
struct KeyEditorInputs {
    RemoteButton selectedButton = RemoteButton::back;
    ButtonGesture displayedGesture = ButtonGesture::click;
    bool isRecording = false;
    AppConfiguration draft;
    AppConfiguration running;
    bool hasStorageError = false;
    MappingAction selectedAction;
    RemoteAppearance appearance;

    static KeyEditorInputs of(const AppModel &model, const AppPresentation &presentation);
};

struct KeyEditorState {
    std::string title;                 // "<button> · <gesture>"
    bool editingFixedGesture = false;  // the fixed-action row replaces the record row
    std::string fixedActionTitle;      // of the fixed row
    bool isRecording = false;
    std::string fieldSymbol;           // "record.circle" while recording, else "keyboard"
    LocalizedMessage fieldText;        // the prompt while recording, else the action's title
    std::optional<LocalizedMessage> saveState;
    bool saveStateIsError = false;
    LocalizedMessage footnote;
    LocalizedMessage recordAccessibilityLabel;

    friend bool operator==(const KeyEditorState &, const KeyEditorState &) = default;
};

KeyEditorState keyEditorState(const KeyEditorInputs &inputs);

} // namespace kestrovane
