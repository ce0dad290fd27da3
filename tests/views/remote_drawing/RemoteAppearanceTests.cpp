/*
 * Checks how RemoteAppearance turns an identified generation, a connected flag and a preview
 * generation into a drawing style and the texts shown for it. Most checks are tables of inputs and
 * expected results, covering the order of precedence between the three inputs. Titles depend on
 * the process-wide language as well as on the appearance, so the fixture fixes the language before
 * a test and puts it back afterwards.
 */
#include <gtest/gtest.h>

#include "app/views/remote_drawing/RemoteAppearance.h"
#include "core/LocalizedMessage.h"

using namespace kestrovane;

namespace {

using Gen = SiriRemoteIdentity::Generation;
using Style = RemoteAppearance::Style;

class RemoteAppearanceTest : public ::testing::Test {
protected:
    // The expected texts are English literals, so the system's language must not reach them. A
    // test that needs another language switches after this has run.
    void SetUp() override { AppLocalization::setLanguage(AppLanguage::english); }
    // The language outlives the test, so it is handed back to the system setting for whatever runs
    // next in the process.
    void TearDown() override { AppLocalization::setLanguage(AppLanguage::system); }
};

// One row of inputs with the style and model line they must give. An empty identified means the
// generation is not known.
struct StyleCase {
    std::optional<Gen> identified;
    bool connected;
    Gen preview;
    Style style;
    const char *modelTitle;
};

TEST_F(RemoteAppearanceTest, StyleAndModelLineFollowIdentificationBeforePreview) {
    // An identified generation decides alone, connected or not. Without one, a connected remote is
    // drawn modern, and only with nothing connected does the preview count, where second and third
    // share the modern style.
    const StyleCase cases[] = {
        {std::nullopt, false, Gen::first, Style::first, "Siri Remote"},
        {std::nullopt, false, Gen::second, Style::modern, "Siri Remote"},
        {std::nullopt, false, Gen::third, Style::modern, "Siri Remote"},
        // Connected but not identified: modern whatever the preview says.
        {std::nullopt, true, Gen::first, Style::modern, "Siri Remote · Model to be confirmed"},
        {Gen::third, false, Gen::first, Style::modern, "Siri Remote · Third generation"},
        {Gen::first, true, Gen::second, Style::first, "Siri Remote · First generation"},
        {Gen::second, true, Gen::first, Style::modern, "Siri Remote · Second generation"},
    };
    for (const auto &c : cases) {
        RemoteAppearance a{c.identified, c.connected, c.preview};
        // Names the failing row by its inputs; -1 stands for not identified.
        SCOPED_TRACE(testing::Message() << "identified " << (c.identified ? int(*c.identified) : -1)
                                        << " connected " << c.connected << " preview " << int(c.preview));
        EXPECT_EQ(a.style(), c.style);
        EXPECT_EQ(a.modelTitle(), c.modelTitle);
    }
}

TEST_F(RemoteAppearanceTest, ModelLineCutsTheTranslatedGenerationAtTheSeparator) {
    AppLocalization::setLanguage(AppLanguage::simplifiedChinese);
    // The preview is first in all of these, so second and third also show that the line follows
    // the identified generation.
    EXPECT_EQ((RemoteAppearance{Gen::second, true, Gen::first}.modelTitle()), "Siri Remote · 第二代");
    EXPECT_EQ((RemoteAppearance{Gen::third, true, Gen::first}.modelTitle()), "Siri Remote · 第三代");
    EXPECT_EQ((RemoteAppearance{Gen::first, true, Gen::first}.modelTitle()), "Siri Remote · 第一代");
    EXPECT_EQ((RemoteAppearance{std::nullopt, true, Gen::first}.modelTitle()), "Siri Remote · 型号待确认");
}

TEST_F(RemoteAppearanceTest, TableRowsAndTitlesPerStyle) {
    RemoteAppearance first{};   // nothing connected, nothing remembered: the first design
    RemoteAppearance modern{Gen::third, true, Gen::first};
    using B = RemoteButton;
    // Mute is the only difference between the rows: the first design has no such key.
    EXPECT_EQ(first.tableButtons(),
              (std::vector<RemoteButton>{B::back, B::tv, B::playPause, B::volumeUp, B::volumeDown}));
    EXPECT_EQ(modern.tableButtons(),
              (std::vector<RemoteButton>{B::back, B::tv, B::playPause, B::volumeUp, B::volumeDown, B::mute}));

    struct TitleCase {
        RemoteButton button;
        const char *first;
        const char *modern;
    };
    const TitleCase titles[] = {
        {B::tv, "TV / Home", "TV / Home"},
        {B::siri, "Front Siri", "Side Siri"},
        {B::back, "MENU", "Back"},
        {B::center, "Center Select", "Center Select"},
        {B::volumeUp, "Volume +", "Volume +"},
        {B::volumeDown, "Volume −", "Volume −"},
        {B::playPause, "Play / Pause", "Play / Pause"},
        {B::mute, "Mute", "Mute"},
    };
    for (const auto &t : titles) {
        // Titles are asked for all buttons in both styles, even mute on the first design, whose
        // table leaves it out.
        EXPECT_EQ(first.title(t.button), t.first) << int(t.button);
        EXPECT_EQ(modern.title(t.button), t.modern) << int(t.button);
    }
    EXPECT_EQ(first.pairingButtonTitle(), "MENU");
    EXPECT_EQ(modern.pairingButtonTitle(), "Back");

    AppLocalization::setLanguage(AppLanguage::simplifiedChinese);
    EXPECT_EQ(first.title(B::siri), "正面 Siri");
    EXPECT_EQ(modern.title(B::volumeDown), "音量 −");
    // MENU stays untranslated on the first design, unlike the Siri title above.
    EXPECT_EQ(first.title(B::back), "MENU");
    EXPECT_EQ(RemoteAppearance::pickerTitle(Gen::first), "第一代");
    EXPECT_EQ(RemoteAppearance::pickerTitle(Gen::second), "第二 / 三代");
    EXPECT_EQ(RemoteAppearance::pickerTitle(Gen::third), "第二 / 三代");
}

TEST_F(RemoteAppearanceTest, EqualityComparesEveryField) {
    // Two appearances can draw alike and still differ: only the preview separates these, and a
    // connected, unidentified remote ignores it for its style.
    RemoteAppearance a{std::nullopt, true, Gen::first};
    RemoteAppearance b{std::nullopt, true, Gen::third};
    EXPECT_EQ(a.style(), b.style());   // both modern
    EXPECT_NE(a, b);
    EXPECT_EQ(a, (RemoteAppearance{std::nullopt, true, Gen::first}));
    EXPECT_NE(a, (RemoteAppearance{Gen::first, true, Gen::first}));
}

} // namespace
