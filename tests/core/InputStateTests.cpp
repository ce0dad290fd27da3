/*
 * Checks plain rules of input and setup: which HID usages stand for which remote button, when a
 * button held by several sources counts as pressed or released, which setup steps may be entered,
 * and how voice shortcut presets are identified and labelled. The tests build their own values and
 * compare what the calls return. The preset test also depends on the process-wide display
 * language, so it picks one before reading titles and labels and puts English back at its end.
 */
#include <gtest/gtest.h>

#include "core/ButtonState.h"
#include "core/LocalizedMessage.h"
#include "core/SetupReadiness.h"
#include "core/VoiceShortcutPreset.h"

using namespace kestrovane;

namespace {

// Page and usage decide together: usage 0x40 is back on pages 0x0C and 0x01 but nothing on 0x07.
// The 0x10C row guards against cutting the page to eight bits, which would turn it into 0x0C and
// the usage 0x04 into siri.
TEST(HIDButtonDecoderTest, Table) {
    struct Case { uint32_t page, usage; std::optional<RemoteButton> button; };
    const Case cases[] = {
        {0x0C, 0x04, RemoteButton::siri},     {0x0C, 0x20, RemoteButton::mute},
        {0x0C, 0xE2, RemoteButton::mute},     {0x0C, 0x40, RemoteButton::back},
        {0x0C, 0x224, RemoteButton::back},    {0x0C, 0x41, RemoteButton::center},
        {0x0C, 0x80, RemoteButton::center},   {0x0C, 0x60, RemoteButton::tv},
        {0x0C, 0x223, RemoteButton::tv},      {0x0C, 0xCD, RemoteButton::playPause},
        {0x0C, 0xE9, RemoteButton::volumeUp}, {0x0C, 0xEA, RemoteButton::volumeDown},
        {0x09, 0x01, RemoteButton::center},   {0x01, 0x40, RemoteButton::back},
        {0x01, 0x86, RemoteButton::back},     {0x0C, 0x221, std::nullopt},
        {0x09, 0x02, std::nullopt},           {0x07, 0x40, std::nullopt},
        {0x01, 0x04, std::nullopt},           {0x10C, 0x04, std::nullopt},
    };
    for (const auto &c : cases) {
        // A failing row is named by its page and usage in hex, the form used in the table.
        EXPECT_EQ(HIDButtonDecoder::button(c.page, c.usage), c.button) << std::hex << c.page << "/" << c.usage;
    }
}

// A button stays down as long as at least one source holds it, so only the change from no holder
// to one, and back to none, gives a transition.
TEST(ButtonStateTest, FirstDownPressesLastUpReleases) {
    ButtonState state;
    const std::optional<ButtonTransition> none;
    EXPECT_EQ(state.update(1, RemoteButton::back, true), ButtonTransition::pressed);
    EXPECT_EQ(state.update(2, RemoteButton::back, true), none);
    EXPECT_EQ(state.update(2, RemoteButton::back, true), none);   // repeated press, same source
    EXPECT_EQ(state.update(1, RemoteButton::back, false), none);
    EXPECT_EQ(state.update(3, RemoteButton::back, false), none);  // never pressed by 3
    // Source 2 went down twice but holds the button once, so this single up removes the last
    // holder.
    EXPECT_EQ(state.update(2, RemoteButton::back, false), ButtonTransition::released);
    EXPECT_EQ(state.update(2, RemoteButton::back, false), none);
}

// The returned set names the buttons that lost their last holder. Source 1 held back alone, while
// mute is still held by 2, so mute is released later by 2's own up.
TEST(ButtonStateTest, RemovingASourceReleasesOnlyWhatItAloneHeld) {
    ButtonState state;
    state.update(1, RemoteButton::back, true);
    state.update(1, RemoteButton::mute, true);
    state.update(2, RemoteButton::mute, true);
    EXPECT_EQ(state.removeSource(1), std::set<RemoteButton>{RemoteButton::back});
    EXPECT_EQ(state.update(2, RemoteButton::mute, false), ButtonTransition::released);
    state.update(4, RemoteButton::tv, true);
    // After a reset the late up from source 4 finds no hold, so it gives no transition.
    state.reset();
    EXPECT_EQ(state.update(4, RemoteButton::tv, false), std::nullopt);
    EXPECT_TRUE(state.removeSource(4).empty());
}

// Moving on to permissions needs the first flag and a verification that is no longer pending.
// Configuring also needs both permissions and the last flag; each of these is switched off alone
// to show that it blocks.
TEST(SetupReadinessTest, Gates) {
    PermissionSnapshot all{true, true};
    EXPECT_TRUE(all.allGranted());
    EXPECT_FALSE((PermissionSnapshot{true, false}.allGranted()));
    EXPECT_FALSE((SetupReadiness{true, VolumeVerification::pending, all, true}.canContinueToPermissions()));
    // Deferred is enough here, and the ungranted permissions and the false last flag do not count
    // yet.
    EXPECT_TRUE((SetupReadiness{true, VolumeVerification::deferred, {}, false}.canContinueToPermissions()));
    EXPECT_FALSE((SetupReadiness{false, VolumeVerification::confirmed, all, true}.canContinueToPermissions()));
    EXPECT_FALSE((SetupReadiness{true, VolumeVerification::confirmed, all, false}.canConfigure()));
    EXPECT_FALSE((SetupReadiness{true, VolumeVerification::confirmed, {true, false}, true}.canConfigure()));
    EXPECT_TRUE((SetupReadiness{true, VolumeVerification::confirmed, all, true}.canConfigure()));
    EXPECT_EQ(VolumeVerification::fromRawValue("deferred"), VolumeVerification(VolumeVerification::deferred));
    EXPECT_EQ(VolumeVerification::fromRawValue("Pending"), std::nullopt);
}

// The raw value is the identity and is matched exactly: a capital C or the bare enumerator name
// finds no preset.
TEST(VoiceShortcutPresetTest, IdentityAndShortcuts) {
    AppLocalization::setLanguage(AppLanguage::english);
    EXPECT_EQ(VoiceShortcutPreset::fromRawValue("com.openai.codex"), VoiceShortcutPreset(VoiceShortcutPreset::codex));
    EXPECT_EQ(VoiceShortcutPreset::fromRawValue("com.openai.Codex"), std::nullopt);
    EXPECT_EQ(VoiceShortcutPreset::fromRawValue("codex"), std::nullopt);
    for (VoiceShortcutPreset p : VoiceShortcutPreset::allCases) EXPECT_EQ(p.id(), p.rawValue());
    EXPECT_EQ(VoiceShortcutPreset(VoiceShortcutPreset::wisprFlow).shortcut(), std::nullopt);
    EXPECT_EQ(VoiceShortcutPreset(VoiceShortcutPreset::codex).shortcut(), std::nullopt);
    EXPECT_EQ(VoiceShortcutPreset(VoiceShortcutPreset::doubao).shortcut(), DoubaoInputMethod::pushToTalk());
    auto superwhisper = VoiceShortcutPreset(VoiceShortcutPreset::superwhisper).shortcut();
    // The lines below dereference the optional, so an empty one has to end the test here.
    ASSERT_TRUE(superwhisper);
    EXPECT_EQ(superwhisper->keyCode, 54);
    // Key 54 stands alone as the shortcut; although its label says Super, no modifier is set.
    EXPECT_TRUE(superwhisper->modifiers.isEmpty());
    EXPECT_EQ(superwhisper->label, "Right Super");
    EXPECT_FALSE(VoiceShortcutPreset(VoiceShortcutPreset::codex).supportsTextTrial());
    EXPECT_TRUE(VoiceShortcutPreset(VoiceShortcutPreset::wisprFlow).supportsTextTrial());
    EXPECT_EQ(VoiceShortcutPreset(VoiceShortcutPreset::wisprFlow).title(), "Wispr Flow");
    AppLocalization::setLanguage(AppLanguage::simplifiedChinese);
    EXPECT_EQ(VoiceShortcutPreset(VoiceShortcutPreset::doubao).title(), "豆包输入法");
    // The shortcut is asked for again because the label follows the language active at the call;
    // the earlier copy was made under English.
    EXPECT_EQ(VoiceShortcutPreset(VoiceShortcutPreset::superwhisper).shortcut()->label, "右 Super");
    AppLocalization::setLanguage(AppLanguage::english);
}

} // namespace
