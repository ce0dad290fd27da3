#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QWidget>

#include "app/model/AppModel.h"
#include "app/views/remote_drawing/RemoteAppearance.h"
#include "app/views/style/CoalescedRefresh.h"
#include "core/AppConfiguration.h"
#include "core/LocalizedMessage.h"
#include "core/ObserverList.h"

class QComboBox;
class QSlider;

namespace kestrovane {

class AppPresentation;
class KRLabel;
class KRSwitch;
class TouchLegendPill;
class TouchStatusPill;
class TouchTraceView;

// The texts that follow the remote's generation: how its outer ring (the first generation's
// edge) scrolls.
struct PointerWording {
    LocalizedMessage ringSwitchTitle;
    LocalizedMessage traceHint;
    LocalizedMessage statusLabel;   // the status row's accessible name
    friend bool operator==(const PointerWording &, const PointerWording &) = default;
};

// One choice of the secondary-click picker.
struct SecondaryClickChoice {
    std::string tag;     // a gesture's raw value, or empty for none
    std::string title;
    friend bool operator==(const SecondaryClickChoice &, const SecondaryClickChoice &) = default;
};

// What the pointer tab reads of the model.
struct PointerTabInputs {
    std::optional<RemoteMouseSettings> mouseSettings;   // the draft's; none: the defaults
    std::array<MappingAction, 3> backActions;           // the back button's click, double, hold
    std::optional<ButtonGesture> secondaryClickGesture;
    RemoteAppearance appearance;
    bool connected = false;
    bool isTouchMonitoring = false;
    std::optional<std::string> mouseInputError;

    static PointerTabInputs from(const AppModel &model, const RemoteAppearance &appearance);
};

struct PointerTabState {
    RemoteMouseSettings settings;   // shown by the controls
    bool outerRingEnabled = true;   // enables scroll speed and inertia
    PointerWording wording;
    LocalizedMessage note;          // names the back button the secondary click lives on
    std::vector<SecondaryClickChoice> choices;
    std::string selectedTag;
    bool statusActive = false;
    std::optional<std::string> errorText;   // shown verbatim
};

namespace PointerTab {
// Slider positions: the pointer speed moves in steps of 0.05, the scroll speed is continuous
// (a thousandth is finer than a pointer can place it).
inline constexpr int trackingPositions = 20;
inline constexpr int scrollPositions = 1000;
// The nearest position of `value` on a slider of `positions` steps over 0...1.
int sliderPosition(double value, int positions);
// The value of a position; always within 0...1.
double sliderValue(int position, int positions);

// The remote design the views show: identified, connected, else the preview chosen in the
// sidebar, else the last remote used, else the first generation.
RemoteAppearance appearance(const AppModel &model, const AppPresentation &presentation);
PointerWording wording(const RemoteAppearance &appearance);

std::string tag(std::optional<ButtonGesture> gesture);
// "click", "double" and "hold" name gestures; anything else, the empty tag included, none.
std::optional<ButtonGesture> gesture(std::string_view tag);
// The back button's name, " · ", the gesture's title, then its notes in parentheses: the
// double click is the default, and an action it would replace is named.
std::string secondaryClickTitle(ButtonGesture gesture, const MappingAction &configured, const std::string &backName,
                                AppLanguage language);

PointerTabState derive(const PointerTabInputs &inputs, AppLanguage language);
} // namespace PointerTab

// The mouse and touch tab of the mapping page: pointer and scroll settings, the back button's
// secondary click and a live picture of the touch surface. Every change goes through the
// model, which stores and saves it. Touch monitoring runs exactly while the tab is shown.
class PointerTabView : public QWidget {
public:
    PointerTabView(AppModel &model, AppPresentation &presentation, QWidget *parent = nullptr);
    ~PointerTabView() override;

    const PointerTabState &state() const { return state_; }
    // The controls, for tests.
    QSlider *trackingSlider() const { return tracking_; }
    QSlider *scrollSlider() const { return scroll_; }
    KRSwitch *tapSwitch() const { return tap_; }
    KRSwitch *ringSwitch() const { return ring_; }
    KRSwitch *inertiaSwitch() const { return inertia_; }
    KRSwitch *naturalSwitch() const { return natural_; }
    QComboBox *secondaryClickPicker() const { return picker_; }
    TouchTraceView *trace() const { return trace_; }
    TouchStatusPill *statusPill() const { return pill_; }
    KRLabel *errorLabel() const { return error_; }
    KRLabel *noteLabel() const { return note_; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void refresh();
    void refreshTouch();
    void rebuildLegend();
    void startMonitoring();
    void stopMonitoring();
    RemoteMouseSettings currentSettings() const;
    void write(const std::function<void(RemoteMouseSettings &)> &change);

    AppModel &model_;
    AppPresentation &presentation_;
    PointerTabState state_;
    CoalescedRefresh refresh_;
    Subscription modelSubscription_;
    Subscription presentationSubscription_;

    QSlider *tracking_ = nullptr;
    QSlider *scroll_ = nullptr;
    QWidget *scrollRow_ = nullptr;
    KRSwitch *tap_ = nullptr;
    KRSwitch *ring_ = nullptr;
    KRSwitch *inertia_ = nullptr;
    KRSwitch *natural_ = nullptr;
    KRLabel *ringTitle_ = nullptr;
    QComboBox *picker_ = nullptr;
    KRLabel *note_ = nullptr;
    KRLabel *error_ = nullptr;
    KRLabel *traceHint_ = nullptr;
    TouchTraceView *trace_ = nullptr;
    TouchStatusPill *pill_ = nullptr;
    QWidget *statusRow_ = nullptr;
    std::vector<TouchLegendPill *> legend_;
};

} // namespace kestrovane
