#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "app/services/remote/SiriRemoteIdentity.h"
#include "app/views/sheets/FeedbackForm.h"
#include "app/views/dictation/VoiceMicrophoneReader.h"
#include "core/ObserverList.h"
#include "core/RemoteButton.h"

namespace kestrovane {

// The settings window's navigation state that is not the model's: the open sheet, the mapping
// area's tab and page, the remote drawn while none is identified, the update flag, a transient
// notice and the one entry to an interactive update check, with the navigation rules several
// views share. Main thread only; it keeps no timers and persists nothing. Subscribers are told
// after each change and read the getters.
//
// The rules take the model as a parameter (the one AppModel in the program); they use its step,
// running configuration, selection, recording, test and capture operations only.
class AppPresentation {
public:
    enum class Sheet { preferences, updates, permissions, feedback };
    enum class MappingTab { buttons, pointer, voice };
    enum class MappingPage { editor, diagnostics };

    static std::string_view rawValue(Sheet sheet);
    static std::optional<Sheet> sheetFromRawValue(std::string_view raw);
    static std::string_view rawValue(MappingTab tab);
    static std::optional<MappingTab> mappingTabFromRawValue(std::string_view raw);

    explicit AppPresentation(std::filesystem::path configurationDirectory);
    AppPresentation(const AppPresentation &) = delete;
    AppPresentation &operator=(const AppPresentation &) = delete;

    [[nodiscard]] Subscription subscribe(std::function<void()> observer) { return observers_.subscribe(std::move(observer)); }

    MappingTab mappingTab() const { return mappingTab_; }
    void setMappingTab(MappingTab tab) { assign(mappingTab_, tab); }
    MappingPage mappingPage() const { return mappingPage_; }
    void setMappingPage(MappingPage page) { assign(mappingPage_, page); }
    const std::optional<SiriRemoteIdentity::Generation> &previewRemoteGeneration() const { return previewRemoteGeneration_; }
    void setPreviewRemoteGeneration(std::optional<SiriRemoteIdentity::Generation> generation) {
        assign(previewRemoteGeneration_, generation);
    }
    bool hasAvailableUpdate() const { return hasAvailableUpdate_; }
    void setHasAvailableUpdate(bool available) { assign(hasAvailableUpdate_, available); }
    const std::optional<Sheet> &sheet() const { return sheet_; }
    void setSheet(std::optional<Sheet> sheet) { assign(sheet_, sheet); }
    // A transient notice for the window, plain text.
    const std::optional<std::string> &notice() const { return notice_; }
    void setNotice(std::optional<std::string> notice) { assign(notice_, std::move(notice)); }
    const std::optional<ButtonGesture> &viewedFixedGesture() const { return viewedFixedGesture_; }
    void setViewedFixedGesture(std::optional<ButtonGesture> gesture) { assign(viewedFixedGesture_, gesture); }
    // The desktop's reduce-motion accessibility setting, as the shell last read it.
    bool reduceMotion() const { return reduceMotion_; }
    void setReduceMotion(bool reduce) { assign(reduceMotion_, reduce); }

    // The updater's interactive check, installed once the updater has started; run only
    // through requestUpdateCheck.
    std::function<void()> checkWebsiteUpdate;
    // Reads the voice applications' microphones off the main thread, installed by the shell;
    // without it the voice tab shows every microphone as not read.
    VoiceMicrophoneRead readVoiceMicrophones;
    const std::filesystem::path &configurationDirectory() const { return configurationDirectory_; }
    // The form behind the feedback sheet; it lives as long as this state, so what was typed
    // survives closing the sheet.
    FeedbackForm &liveFeedbackForm() { return liveFeedbackForm_; }

    // Ends a shortcut recording and the input test and derives the capture mode again; every
    // command that changes what the window shows runs this first.
    template <typename Model>
    static void endTransientModes(Model &model) {
        model.cancelRecording();
        model.setTesting(false);
        model.syncCapture();
    }

    // The updater's own check once it runs, else the updates sheet.
    template <typename Model>
    void requestUpdateCheck(Model &model) {
        endTransientModes(model);
        if (checkWebsiteUpdate) {
            checkWebsiteUpdate();
        } else {
            setSheet(Sheet::updates);
        }
    }

    // The editor is in front and may be edited.
    template <typename Model>
    bool canEditMapping(const Model &model) const {
        using Step = std::remove_cvref_t<decltype(model.step())>;
        return model.step() == Step::mapping && mappingPage_ == MappingPage::editor &&
               model.runningConfiguration().completedSetup;
    }

    // A click on a key of the drawn remote.
    template <typename Model>
    void selectFromRemote(RemoteButton button, Model &model) {
        if (!canEditMapping(model)) return;
        if (button == RemoteButton::siri) {
            setMappingTab(MappingTab::voice);
            return;
        }
        if (button == RemoteButton::center) {
            setMappingTab(MappingTab::pointer);
            return;
        }
        setViewedFixedGesture(std::nullopt);
        model.cancelRecording();
        model.setSelectedButton(button);
        model.setSelectedGesture(ButtonGesture::click);
        setMappingTab(MappingTab::buttons);
    }

    // A click on a cell of the mapping grid, or a change of the key editor's gesture control.
    // The TV button's double click and hold are fixed: they are only viewed, never selected.
    template <typename Model>
    void selectCell(RemoteButton button, ButtonGesture gesture, Model &model) {
        model.cancelRecording();
        model.setSelectedButton(button);
        model.setSelectedGesture(ButtonGesture::click);
        if (button == RemoteButton::tv && gesture != ButtonGesture::click) {
            setViewedFixedGesture(gesture);
            return;
        }
        setViewedFixedGesture(std::nullopt);
        if (gesture != ButtonGesture::click) model.selectGesture(gesture);
    }

    template <typename Model>
    ButtonGesture displayedGesture(const Model &model) const {
        if (model.selectedButton() == RemoteButton::tv && viewedFixedGesture_) return *viewedFixedGesture_;
        return model.selectedGesture();
    }

    // The input test and connection diagnostics page, closing whatever sheet asked for it.
    template <typename Model>
    void openDiagnostics(Model &model) {
        endTransientModes(model);
        using Step = std::remove_cvref_t<decltype(model.step())>;
        if (model.step() != Step::mapping &&
            (model.canContinueToPermissions() || model.runningConfiguration().completedSetup)) {
            model.navigate(Step::mapping, false);
        }
        setSheet(std::nullopt);
        setMappingPage(MappingPage::diagnostics);
    }

private:
    template <typename T, typename U>
    void assign(T &field, U &&value) {
        if (field == value) return;
        field = std::forward<U>(value);
        observers_.notify();
    }

    MappingTab mappingTab_ = MappingTab::buttons;
    MappingPage mappingPage_ = MappingPage::editor;
    std::optional<SiriRemoteIdentity::Generation> previewRemoteGeneration_;
    bool hasAvailableUpdate_ = false;
    std::optional<Sheet> sheet_;
    std::optional<std::string> notice_;
    std::optional<ButtonGesture> viewedFixedGesture_;
    bool reduceMotion_ = false;
    std::filesystem::path configurationDirectory_;
    FeedbackForm liveFeedbackForm_;
    ObserverList<> observers_;
};

} // namespace kestrovane
