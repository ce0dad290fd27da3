// The voice tab on a real model over the fakes: choosing presets saves the configuration,
// the microphone read follows the installed applications, and every state is photographed.
// The harness comes before Qt, whose `emit` macro would rename a fake's method.
#include "support/ModelHarness.h"

#include <gmock/gmock.h>

#include <QAbstractButton>
#include <QLabel>
#include <QMenu>
#include <QTest>

#include "app/views/mapping/MappingCards.h"
#include "app/views/style/KRButton.h"
#include "app/views/style/KRLabel.h"
#include "app/views/style/ViewTranslation.h"
#include "app/views/dictation/VoiceTabView.h"
#include "core/ConfigurationStore.h"
#include "support/WidgetTesting.h"

namespace kestrovane {
namespace {

using P = VoiceShortcutPreset;
using testing::saveScreenshot;

// Drives a real VoiceTabView with clicks and menu actions, then checks the configuration read back
// from disk, the view's state and its widgets. make() builds the model over the chosen installed
// and running applications and must come before show(), which dereferences it. Microphone requests
// collect in `reads`, so a test decides when and in what order they are answered. Two queues move
// work along: settle() makes three passes over Qt's events, since handling one event may post
// another, while h->scheduler.runPosted() runs what the model has put off.
void settle() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

struct VoiceTabViewTest : ::testing::Test {
    // One request that is still open. Keeping `done` lets a test answer late, out of order, or
    // after the view has been destroyed.
    struct Read {
        std::set<VoiceShortcutPreset> presets;
        std::function<void(VoiceMicrophones)> done;
    };

    // Held by pointer so that Screenshots can swap in a new harness for each picture. After a
    // swap, `model` must be set again through make() before it is used.
    std::unique_ptr<testing::ModelHarness> h = std::make_unique<testing::ModelHarness>();
    AppModel *model = nullptr;
    AppPresentation presentation{"/config"};
    std::vector<Read> reads;

    VoiceTabViewTest() {
        // Only records the request. Nothing is answered until a test calls `done`, so a view
        // starts out with its microphones unread.
        presentation.readVoiceMicrophones = [this](std::set<VoiceShortcutPreset> presets,
                                                   std::function<void(VoiceMicrophones)> done) {
            reads.push_back({std::move(presets), std::move(done)});
        };
    }
    // Restoring the language here, not at the end of a test, also covers a test that a failed
    // ASSERT has cut short.
    ~VoiceTabViewTest() override { AppLocalization::setLanguage(AppLanguage::english); }

    // A finished setup with these applications installed and running.
    AppModel &make(std::set<VoiceShortcutPreset> installed, std::set<VoiceShortcutPreset> running) {
        // The applications and the saved configuration are put in place before h->make(), so the
        // model finds them from the start.
        h->installedVoiceApps = std::move(installed);
        h->runningVoiceApps = std::move(running);
        AppConfiguration configuration;
        configuration.completedSetup = true;
        // ASSERT macros return without a value and cannot be used in a function that returns a
        // reference.
        EXPECT_TRUE(ConfigurationStore(h->configurationURL()).save(configuration));
        model = &h->make();
        model->refreshVoiceInstallations();
        return *model;
    }
    std::unique_ptr<VoiceTabView> show() {
        // The view works on the fixture's model and presentation. Tests hold it in a local
        // pointer, so it is destroyed before either of them.
        auto view = std::make_unique<VoiceTabView>(*model, presentation);
        view->resize(620, 480);
        view->show();
        settle();
        return view;
    }
    AppConfiguration saved() const {
        // Writes may still be pending in the model; without the flush, load() could return the
        // configuration from before the click.
        h->model->flushPendingWrites();
        return *ConfigurationStore(h->configurationURL()).load();
    }
    std::string rowText(VoiceTabView &view, P preset) const {
        // Only for presets that have a row: chooseButton() returns null for the others.
        return view.chooseButton(preset)->accessibleName().toStdString();
    }
};

TEST_F(VoiceTabViewTest, ChoosingAPresetSavesItAndMarksItInUse) {
    AppLocalization::setLanguage(AppLanguage::simplifiedChinese);
    make({P::doubao, P::superwhisper}, {P::superwhisper});
    auto view = show();
    ASSERT_NE(view->chooseButton(P::doubao), nullptr);
    ASSERT_NE(view->chooseButton(P::superwhisper), nullptr);
    EXPECT_EQ(view->state().summary, msg("请选择语音应用"));

    QTest::mouseClick(view->chooseButton(P::superwhisper), Qt::LeftButton);
    settle();
    EXPECT_EQ(saved().selectedVoicePresetID, "com.superduper.superwhisper");
    // One click changes two settings. Besides the selected preset, the Siri button's click gesture
    // now holds push-to-talk with that preset's own shortcut.
    EXPECT_EQ(saved().configuredAction(RemoteButton::siri, ButtonGesture::click),
              MappingAction::pushToTalk(*P(P::superwhisper).shortcut()));
    EXPECT_TRUE(view->chooseButton(P::superwhisper)->isChecked());
    EXPECT_FALSE(view->chooseButton(P::doubao)->isChecked());
    // The accessible name runs through name, shortcut, status and microphone. The microphone part
    // is still "未读取" because this test never answers the read.
    EXPECT_THAT(rowText(*view, P::superwhisper), ::testing::StartsWith("Superwhisper，右 Super，当前使用，麦克风：未读取"));
    EXPECT_EQ(view->state().summary, msg("按住 Siri 说话 → 松开 → 在下方查看文字"));

    // The settings button asks the model; it opens the application's settings on the next turn.
    h->voiceApps.locations["com.superduper.superwhisper"] = "/Applications/Superwhisper.app";
    QTest::mouseClick(view->settingsButton(P::superwhisper), Qt::LeftButton);
    h->scheduler.runPosted();
    EXPECT_THAT(h->workspace.openedURLs, ::testing::Contains("superwhisper://settings"));
}

TEST_F(VoiceTabViewTest, MoreAppsMenuBringsAPresetIntoTheRows) {
    make({P::doubao, P::wisprFlow, P::superwhisper, P::codex}, {P::doubao, P::wisprFlow, P::superwhisper, P::codex});
    auto view = show();
    ASSERT_NE(view->chooseButton(P::wisprFlow), nullptr);
    ASSERT_NE(view->chooseButton(P::doubao), nullptr);
    ASSERT_NE(view->moreButton()->menu(), nullptr);
    QList<QAction *> items;
    // The menu's action list holds separators and a heading as well, which would shift the indexes
    // used below.
    for (QAction *action : view->moreMenu()->actions()) {
        if (!action->isSeparator() && !action->text().isEmpty()) items.push_back(action);
    }
    ASSERT_EQ(items.size(), 3);   // Superwhisper, Codex, refresh (the section heading is no item)
    EXPECT_THAT(items[0]->text().toStdString(), ::testing::StartsWith("Superwhisper · "));
    EXPECT_THAT(items[1]->text().toStdString(), ::testing::StartsWith("Codex · "));

    items[1]->trigger();
    settle();
    EXPECT_EQ(saved().selectedVoicePresetID, "com.openai.codex");
    // The chosen preset goes to the front, Doubao keeps a place and Wispr Flow drops out, so there
    // are still two rows.
    EXPECT_EQ(saved().visibleVoicePresetIDs,
              (std::vector<std::string>{"com.openai.codex", "com.bytedance.inputmethod.doubaoime"}));
    ASSERT_NE(view->chooseButton(P::codex), nullptr);
    EXPECT_EQ(view->chooseButton(P::wisprFlow), nullptr);
    EXPECT_TRUE(view->codexHintLine()->isVisible());
}

TEST_F(VoiceTabViewTest, MicrophoneReadFollowsTheInstalledApplications) {
    AppLocalization::setLanguage(AppLanguage::simplifiedChinese);
    make({P::doubao, P::superwhisper}, {P::superwhisper});
    // Selected before the view exists, because the microphone warning checked later concerns the
    // selected application only.
    model->selectVoicePreset(P::doubao);
    auto view = show();
    // Showing reads once (the first window becoming active may add a read of its own).
    ASSERT_FALSE(reads.empty());
    // Later counts are relative to this index because the number of initial reads can vary. With
    // two reads so far, `first` is 1 and the next request must bring the total to 3.
    const size_t first = reads.size() - 1;
    EXPECT_EQ(reads[first].presets, (std::set<VoiceShortcutPreset>{P::doubao, P::superwhisper}));
    EXPECT_FALSE(view->microphoneWarningLine()->isVisible());

    // The installed set changes while the first read is under way: a new read starts and the
    // old answer is dropped.
    h->installedVoiceApps = {P::doubao};
    model->refreshVoiceInstallations();
    settle();
    ASSERT_EQ(reads.size(), first + 2);
    EXPECT_EQ(reads[first + 1].presets, std::set<VoiceShortcutPreset>{P::doubao});
    reads[first].done({{P::doubao, VoiceMicrophone::device("Stale")}});
    settle();
    // Completely empty, not merely without "Stale": the second request has not been answered yet.
    EXPECT_TRUE(view->microphones().empty());
    reads[first + 1].done({{P::doubao, VoiceMicrophone::unavailable()}});
    settle();
    EXPECT_THAT(rowText(*view, P::doubao), ::testing::HasSubstr("所选设备不可用"));
    EXPECT_TRUE(view->microphoneWarningLine()->isVisible());

    // The refresh button (nothing more to offer) reads the installations and microphones again.
    ASSERT_EQ(view->moreButton()->menu(), nullptr);
    QTest::mouseClick(view->moreButton(), Qt::LeftButton);
    // The installed set has not changed, so the refresh asks again regardless. There is no
    // settle() in between: the request must be made during the click itself.
    EXPECT_EQ(reads.size(), first + 3);

    // An answer after the tab has gone reaches nothing.
    view.reset();
    // The fixture still owns this callback although the view is gone, so calling it must not
    // depend on the view being alive.
    reads.back().done({{P::doubao, VoiceMicrophone::automatic()}});
    settle();
}

TEST_F(VoiceTabViewTest, LaunchReminderStartsTheSelectedApplication) {
    make({P::doubao, P::superwhisper}, {});
    model->selectVoicePreset(P::superwhisper);
    auto view = show();
    EXPECT_TRUE(view->launchReminderLine()->isVisible());
    EXPECT_FALSE(view->summaryLabel()->isVisible());
    // Selecting a preset that already has a row does not move it: Superwhisper stays second,
    // unlike Codex, which came from the menu and went to the front.
    ASSERT_EQ(view->state().rows.size(), 2u);
    EXPECT_EQ(view->state().rows[1].preset, P::superwhisper);
    EXPECT_EQ(view->state().rows[1].status, msg("未启动"));

    h->voiceApps.locations["com.superduper.superwhisper"] = "/Applications/Superwhisper.app";
    h->openApplicationSucceeds = true;
    QTest::mouseClick(view->launchButton(), Qt::LeftButton);
    // Changed after the click but before the posted work runs, so the model finds the application
    // running when it carries on and can withdraw the reminder.
    h->runningVoiceApps = {P::superwhisper};
    h->scheduler.runPosted();
    settle();
    EXPECT_EQ(h->openedApplications, std::vector<std::filesystem::path>{"/Applications/Superwhisper.app"});
    EXPECT_FALSE(view->launchReminderLine()->isVisible());
    EXPECT_TRUE(view->summaryLabel()->isVisible());
}

TEST_F(VoiceTabViewTest, NotesButtonOpensBothLinesInAPopover) {
    make({P::superwhisper}, {P::superwhisper});
    // Built by hand instead of through show(), so that the locale is set before the view first
    // appears.
    auto view = std::make_unique<VoiceTabView>(*model, presentation);
    ViewTranslation::setLocale(view.get(), "zh-Hans");
    view->resize(620, 440);
    view->show();
    settle();
    MappingInfoButton *notes = view->findChild<MappingInfoButton *>();
    ASSERT_NE(notes, nullptr);
    EXPECT_EQ(notes->accessibleName(), QStringLiteral("语音快捷键说明"));
    QTest::mouseClick(notes, Qt::LeftButton);
    ASSERT_TRUE(notes->isPresented());
    // Both notes share one label and are separated by a line break, so splitting the text gives
    // one entry per note.
    const QStringList lines = notes->popover()->findChild<QLabel *>()->text().split('\n');
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Wispr Flow 从自身设置"))) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("目标应用需要已运行"))) << lines[1].toStdString();
    saveScreenshot(notes->popover(), "voice-tab-notes-zh-Hans");
    // Closed before the language changes and opened again afterwards, so that the width measured
    // below belongs to the English text.
    notes->setPresented(false);
    // In English the two lines fill the popover's width rather than a narrow column.
    ViewTranslation::setLocale(view.get(), "en");
    settle();
    QTest::mouseClick(notes, Qt::LeftButton);
    ASSERT_TRUE(notes->isPresented());
    EXPECT_GE(notes->popover()->width(), 300);
    saveScreenshot(notes->popover(), "voice-tab-notes-en");
    notes->setPresented(false);
}

TEST_F(VoiceTabViewTest, Screenshots) {
    struct Setup {
        const char *name;
        std::set<VoiceShortcutPreset> installed;
        std::set<VoiceShortcutPreset> running;
        std::optional<VoiceShortcutPreset> selected;
        VoiceMicrophones microphones;
    };
    // "choose" has applications but no selection, while "not-running" combines a stopped
    // application with an unavailable microphone. "codex" answers with an empty map, so its
    // microphones stay unread.
    const Setup setups[] = {
        {"none-installed", {}, {}, std::nullopt, {}},
        {"choose", {P::doubao, P::superwhisper}, {P::superwhisper}, std::nullopt,
         {{P::superwhisper, VoiceMicrophone::systemDefault("Built-in Microphone")}}},
        {"in-use", {P::doubao, P::superwhisper, P::wisprFlow}, {P::superwhisper}, P::superwhisper,
         {{P::superwhisper, VoiceMicrophone::device("USB Microphone")}, {P::doubao, VoiceMicrophone::automatic()}}},
        {"not-running", {P::doubao, P::superwhisper}, {}, P::superwhisper,
         {{P::superwhisper, VoiceMicrophone::unavailable()}}},
        {"codex", {P::codex, P::wisprFlow, P::superwhisper, P::doubao}, {P::codex, P::wisprFlow}, P::codex, {}},
    };
    for (const char *language : {"en", "zh-Hans"}) {
        // The application's language and the view's locale are set separately, and both have to
        // name the same language for a consistent picture.
        AppLocalization::setLanguage(*ViewTranslation::languageForLocale(language));
        for (const Setup &setup : setups) {
            // A new harness per picture keeps the selection saved by one setup out of the next.
            // The previous view is local to its iteration and is already gone by now.
            h = std::make_unique<testing::ModelHarness>();
            // Drops callbacks that belong to earlier views; otherwise the loop below would answer
            // them again.
            reads.clear();
            make(setup.installed, setup.running);
            if (setup.selected) model->selectVoicePreset(*setup.selected);
            auto view = std::make_unique<VoiceTabView>(*model, presentation);
            ViewTranslation::setLocale(view.get(), language);
            view->resize(620, 440);
            view->show();
            settle();
            // Showing the view may have caused more than one request, and an outdated one is
            // ignored, so all of them get the same answer.
            for (Read &read : reads) read.done(setup.microphones);
            settle();
            saveScreenshot(view.get(), std::string("voice-tab-") + setup.name + "-" + language);
        }
    }
}

} // namespace
} // namespace kestrovane
