// The voice tab's decisions: each row's status and microphone line, the card's summary and
// which of the card's lines show.
#include <gtest/gtest.h>

#include "app/views/dictation/VoiceTabState.h"

namespace kestrovane {
namespace {

using P = VoiceShortcutPreset;

// Checks how the voice tab's inputs turn into messages and card state, with no widget or model
// involved. The tests start from installedAll(), change the few fields that one rule reads, and
// compare what voicePresetStatus(), voiceSummary(), voiceMicrophoneLabel() or deriveVoiceTab()
// returns. Several table cases put two or more conditions in force at once, so they pin the order
// of the rules as well as their results. The status and summary tables compare message keys, which
// do not depend on the language in use; the Codex summary test compares finished text and
// therefore sets the language itself.
std::string id(P preset) { return std::string(preset.rawValue()); }

// Lets one string column stand for three outcomes: no message gives "(none)", a message without a
// key gives "(verbatim)", and any other gives its key. For a verbatim message this proves the kind
// but not the wording, which CodexSummaryIsCodexsOwnLine compares in full.
std::string keyOf(const std::optional<LocalizedMessage> &message) {
    if (!message) return "(none)";
    return message->key().value_or("(verbatim)");
}

// Four installed applications, Wispr Flow's and Codex's shortcuts read, nothing selected.
VoiceTabInputs installedAll() {
    // The draft selection, the running selection and the reminder are left at their defaults. The
    // "nothing selected" case depends on that, because its setter changes nothing.
    VoiceTabInputs inputs;
    inputs.installed = {P::doubao, P::wisprFlow, P::superwhisper, P::codex};
    inputs.wisprFlowShortcutRead = true;
    // The label passed here is the part that reappears in the Codex summary, "已读取快捷键 Ctrl+Space".
    inputs.codexShortcut = CodexVoiceShortcut::available({0x31, ShortcutModifiers::control, "Ctrl+Space"});
    return inputs;
}

TEST(VoiceTabStateTest, RowStatusFirstMatchingRuleWins) {
    // Draft and running selection are separate so that a row can be chosen but unsaved, chosen and
    // saved, or neither. A nullopt leaves the matching input at its default.
    struct Case {
        const char *name;
        P preset;
        std::optional<P> draft;
        std::optional<P> running;
        bool reminder;
        bool wisprRead;
        CodexVoiceShortcut codex;
        const char *status;
    };
    const auto read = CodexVoiceShortcut::available({0x31, ShortcutModifiers::control, "Ctrl+Space"});
    const auto unset = CodexVoiceShortcut::notConfigured();
    // The first case also satisfies later rules: its shortcut is unread and draft equals running,
    // so "未读取" or "当前使用" would appear if the launch reminder did not rank first. The second keeps
    // the reminder but asks about a row that is not selected, and gets the plain preset text. For
    // Codex, an unset and an unreadable shortcut both end as "待设置", whether or not the row is
    // selected.
    const Case cases[] = {
        {"selected and not running beats everything", P::wisprFlow, P::wisprFlow, P::wisprFlow, true, false, read,
         "未启动"},
        {"the reminder belongs to the selected row only", P::superwhisper, P::wisprFlow, P::wisprFlow, true, true,
         read, "预设键位 · 按住触发"},
        {"selected Wispr Flow without its shortcut", P::wisprFlow, P::wisprFlow, P::wisprFlow, false, false, read,
         "未读取"},
        {"Codex without its shortcut", P::codex, P::codex, P::codex, false, true, unset, "待设置"},
        {"Codex unreadable, not selected", P::codex, P::doubao, P::doubao, false, true,
         CodexVoiceShortcut::unreadable(), "待设置"},
        {"saved and running", P::superwhisper, P::superwhisper, P::superwhisper, false, true, read, "当前使用"},
        {"in the draft only", P::doubao, P::doubao, P::superwhisper, false, true, read, "待保存"},
        {"in the draft, nothing running", P::doubao, P::doubao, std::nullopt, false, true, read, "待保存"},
        {"Wispr Flow read", P::wisprFlow, P::doubao, P::doubao, false, true, read, "已读取 · 按住触发"},
        {"Codex read", P::codex, std::nullopt, std::nullopt, false, true, read, "已读取 · 按住触发"},
        {"Doubao preset key", P::doubao, std::nullopt, std::nullopt, false, true, read, "预设键位 · 按住触发"},
    };
    for (const Case &c : cases) {
        // A fresh baseline for each case keeps one case's selection or reminder from leaking into
        // the next.
        VoiceTabInputs inputs = installedAll();
        // Selections are held as identifier strings, not presets, which is why the summary table
        // can also try a string that names no preset.
        if (c.draft) inputs.draftSelection = id(*c.draft);
        if (c.running) inputs.runningSelection = id(*c.running);
        if (c.reminder) inputs.launchReminder = msg("请先启动 ", "X", "，再按住遥控器 Siri 键说话。");
        inputs.wisprFlowShortcutRead = c.wisprRead;
        inputs.codexShortcut = c.codex;
        // All cases fail on this same line, so the appended name is what tells them apart.
        EXPECT_EQ(keyOf(voicePresetStatus(inputs, c.preset)), c.status) << c.name;
    }
}

TEST(VoiceTabStateTest, MicrophoneLineForEachEntry) {
    // One entry for each way a microphone can be known: a named device, the system default with
    // and without a name, and the application's own choice.
    VoiceMicrophones microphones{
        {P::doubao, VoiceMicrophone::device("USB Mic")},
        {P::wisprFlow, VoiceMicrophone::systemDefault("Built-in")},
        {P::superwhisper, VoiceMicrophone::systemDefault(std::nullopt)},
        {P::codex, VoiceMicrophone::automatic()},
    };
    EXPECT_EQ(voiceMicrophoneLabel(microphones, P::doubao), msg("麦克风：", std::string("USB Mic")));
    EXPECT_EQ(voiceMicrophoneLabel(microphones, P::wisprFlow), msg("麦克风：系统默认（", std::string("Built-in"), "）"));
    // Without a device name the brackets are dropped altogether; they are not shown empty.
    EXPECT_EQ(voiceMicrophoneLabel(microphones, P::superwhisper), msg("麦克风：系统默认"));
    EXPECT_EQ(voiceMicrophoneLabel(microphones, P::codex), msg("麦克风：由应用自动选择"));
    // No entry at all means that nothing has been read yet. That is a different answer from an
    // entry saying the chosen device is unavailable, which is checked last.
    microphones.erase(P::doubao);
    EXPECT_EQ(voiceMicrophoneLabel(microphones, P::doubao), msg("麦克风：未读取"));
    // Codex already has an entry, and a plain insert() would leave the old one in place.
    microphones.insert_or_assign(P::codex, VoiceMicrophone::unavailable());
    EXPECT_EQ(voiceMicrophoneLabel(microphones, P::codex), msg("麦克风：所选设备不可用"));
}

TEST(VoiceTabStateTest, SummaryFirstMatchingRuleWins) {
    // A function, not a list of values, because some cases have to take things away from the
    // baseline, such as an installed application.
    struct Case {
        const char *name;
        std::function<void(VoiceTabInputs &)> set;
        const char *summary;
    };
    const Case cases[] = {
        {"a storage error beats everything",
         [](VoiceTabInputs &in) {
             // With the installed set emptied too, the "nothing installed" rule would also match,
             // so the result shows that the storage error is tested first.
             in.hasStorageError = true;
             in.installed.clear();
         },
         "修改尚未保存，仍使用上次成功保存的快捷键配置。"},
        {"nothing installed", [](VoiceTabInputs &in) { in.installed.clear(); }, "未检测到支持的语音应用或输入法"},
        {"Wispr Flow selected, shortcut not read",
         [](VoiceTabInputs &in) {
             in.draftSelection = id(P::wisprFlow);
             in.wisprFlowShortcutRead = false;
         },
         "请检查 Wispr Flow 快捷键，然后返回 Kestrovane。"},
        {"a saved identifier naming no preset",
         [](VoiceTabInputs &in) { in.draftSelection = "com.example.dictation"; },
         "无法识别已保存的应用，请重新选择；当前已暂停触发。"},
        {"nothing selected", [](VoiceTabInputs &) {}, "请选择语音应用"},
        {"a saved preset no longer installed",
         [](VoiceTabInputs &in) {
             // The identifier is valid but its application is gone. This gives the same prompt as
             // having no selection, whereas an unknown identifier gets a message of its own.
             in.draftSelection = id(P::superwhisper);
             in.installed.erase(P::superwhisper);
         },
         "请选择语音应用"},
        {"Codex: its own summary", [](VoiceTabInputs &in) { in.draftSelection = id(P::codex); }, "(verbatim)"},
        {"no push-to-talk action",
         [](VoiceTabInputs &in) {
             // Doubao is installed and selected, so the absent push-to-talk action alone decides
             // the result.
             in.draftSelection = id(P::doubao);
             in.draftVoiceActionIsNone = true;
         },
         "尚未设置语音快捷键"},
        {"ready", [](VoiceTabInputs &in) { in.draftSelection = id(P::superwhisper); },
         "按住 Siri 说话 → 松开 → 在下方查看文字"},
    };
    for (const Case &c : cases) {
        VoiceTabInputs inputs = installedAll();
        c.set(inputs);
        EXPECT_EQ(keyOf(voiceSummary(inputs)), c.summary) << c.name;
    }
}

TEST(VoiceTabStateTest, CodexSummaryIsCodexsOwnLine) {
    // The language has to be set before the summary is made, because the expected text is Chinese
    // wording and not a key.
    AppLocalization::setLanguage(AppLanguage::simplifiedChinese);
    VoiceTabInputs inputs = installedAll();
    inputs.draftSelection = id(P::codex);
    EXPECT_EQ(voiceSummary(inputs), LocalizedMessage::verbatim("已读取快捷键 Ctrl+Space"));
    inputs.codexShortcut = CodexVoiceShortcut::notConfigured();
    // The expected text comes from the shortcut's own summary(), so this checks that the line is
    // passed through unchanged, whatever its wording.
    EXPECT_EQ(voiceSummary(inputs), LocalizedMessage::verbatim(CodexVoiceShortcut::notConfigured().summary()));
    // The language is shared by the whole process. The checks above are EXPECTs, which do not
    // leave the test on failure, so this line is still reached.
    AppLocalization::setLanguage(AppLanguage::english);
}

TEST(VoiceTabStateTest, CardLines) {
    const auto reminder = msg("请先启动 ", "Superwhisper", "，再按住遥控器 Siri 键说话。");
    // The four flags say only whether a line is present in the derived state; its text is not
    // compared here.
    struct Case {
        const char *name;
        std::function<void(VoiceTabInputs &)> set;
        bool reminder, summary, codexHint, microphoneWarning;
    };
    const Case cases[] = {
        {"the reminder replaces the summary",
         [&](VoiceTabInputs &in) {
             in.draftSelection = id(P::superwhisper);
             in.launchReminder = reminder;
         },
         true, false, false, false},
        {"a storage error keeps the summary beside the reminder",
         [&](VoiceTabInputs &in) {
             in.draftSelection = id(P::superwhisper);
             in.launchReminder = reminder;
             in.hasStorageError = true;
         },
         true, true, false, false},
        {"a reminder without an installed selection is not shown",
         [&](VoiceTabInputs &in) {
             // Neither line appears in this case. The reminder needs an installed selection, and
             // the summary does not come back in its place even though the reminder is hidden.
             in.draftSelection = id(P::superwhisper);
             in.installed.erase(P::superwhisper);
             in.launchReminder = reminder;
         },
         false, false, false, false},
        {"Codex selected shows its hint", [](VoiceTabInputs &in) { in.draftSelection = id(P::codex); }, false, true,
         true, false},
        {"the selected application's microphone is missing",
         [](VoiceTabInputs &in) {
             // The warning looks up the selected preset's entry only. The next case stores the
             // same unavailable value under Wispr Flow and expects no warning.
             in.draftSelection = id(P::doubao);
             in.microphones.insert_or_assign(P::doubao, VoiceMicrophone::unavailable());
         },
         false, true, false, true},
        {"another application's missing microphone gives no warning",
         [](VoiceTabInputs &in) {
             in.draftSelection = id(P::doubao);
             in.microphones.insert_or_assign(P::wisprFlow, VoiceMicrophone::unavailable());
         },
         false, true, false, false},
    };
    for (const Case &c : cases) {
        VoiceTabInputs inputs = installedAll();
        c.set(inputs);
        const VoiceTabState state = deriveVoiceTab(inputs);
        EXPECT_EQ(state.launchReminder.has_value(), c.reminder) << c.name;
        // The launch button shares the reminder's flag: one must not show without the other.
        EXPECT_EQ(state.launchButtonTitle.has_value(), c.reminder) << c.name;
        EXPECT_EQ(state.summary.has_value(), c.summary) << c.name;
        EXPECT_EQ(state.codexHint.has_value(), c.codexHint) << c.name;
        EXPECT_EQ(state.microphoneWarning.has_value(), c.microphoneWarning) << c.name;
    }
}

TEST(VoiceTabStateTest, RowsAndMoreItemsFollowTheModelsLists) {
    VoiceTabInputs inputs = installedAll();
    inputs.draftSelection = id(P::superwhisper);
    // The order given here and in `more` is the order expected of the rows and the menu items,
    // with Superwhisper ahead of Doubao.
    inputs.primary = {P::superwhisper, P::doubao};
    inputs.more = {P::wisprFlow, P::codex};
    inputs.shortcutLabels = {{P::wisprFlow, "Ctrl+Alt"}, {P::codex, "Ctrl+Space"}};
    inputs.launchReminder = msg("请先启动 ", "Superwhisper", "，再按住遥控器 Siri 键说话。");
    const VoiceTabState state = deriveVoiceTab(inputs);
    // An ASSERT, because the lines below index into the rows and would read past the end of a
    // shorter list.
    ASSERT_EQ(state.rows.size(), 2u);
    EXPECT_EQ(state.rows[0].preset, P::superwhisper);
    EXPECT_TRUE(state.rows[0].selected);
    EXPECT_FALSE(state.rows[1].selected);
    EXPECT_EQ(state.rows[1].microphone, msg("麦克风：未读取"));   // until the first read answers
    ASSERT_EQ(state.moreItems.size(), 2u);
    EXPECT_EQ(state.moreItems[0].first, P::wisprFlow);
    // A menu item joins the application's name and its shortcut label with " · ".
    EXPECT_EQ(state.moreItems[0].second, "Wispr Flow · Ctrl+Alt");
    EXPECT_EQ(state.moreItems[1].second, "Codex · Ctrl+Space");
    EXPECT_EQ(state.launchButtonTitle, msg("启动 ", std::string("Superwhisper")));

    inputs.more.clear();
    EXPECT_TRUE(deriveVoiceTab(inputs).moreItems.empty());   // the refresh button instead of the menu
}

} // namespace
} // namespace kestrovane
