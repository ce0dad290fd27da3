/*
 * Follows a text from the choice of language to the string shown. A choice is resolved against the
 * preferred language tags, a message is built as a key with numbered arguments, and rendering
 * fills the catalog text for that key. The last tests work on the process-wide active language
 * that tr reads, and on the hooks that supply its starting value. Those that install hooks finish
 * by setting an empty environment and English, since the hooks may refer to locals of the test.
 */
#include <gtest/gtest.h>

#include "core/LocalizedMessage.h"

using namespace kestrovane;

namespace {

struct ResolveCase {
    AppLanguage choice;
    std::vector<std::string> preferred;
    // A concrete language in each row; system appears just as a choice.
    AppLanguage expected;
};

// Empty, but needed to give TEST_P its parameter type.
class ResolveTest : public ::testing::TestWithParam<ResolveCase> {};

TEST_P(ResolveTest, ResolvesAgainstFirstPreferredTag) {
    const auto &c = GetParam();
    EXPECT_EQ(AppLanguages::resolved(c.choice, c.preferred), c.expected);
}

// An explicit choice wins over the tags. For system, the first tag counts, split at hyphen or
// underscore, and its first non-empty part is compared as a whole without regard to case: "-zh"
// gives Chinese, "zhx" does not, and "en-US" before "zh-Hans" gives English. No usable tag means
// English.
INSTANTIATE_TEST_SUITE_P(
    Table, ResolveTest,
    ::testing::Values(ResolveCase{AppLanguage::system, {"zh-Hant-HK"}, AppLanguage::simplifiedChinese},
                      ResolveCase{AppLanguage::system, {"ZH"}, AppLanguage::simplifiedChinese},
                      ResolveCase{AppLanguage::system, {"zh_CN"}, AppLanguage::simplifiedChinese},
                      ResolveCase{AppLanguage::system, {"en-US", "zh-Hans"}, AppLanguage::english},
                      ResolveCase{AppLanguage::system, {}, AppLanguage::english},
                      ResolveCase{AppLanguage::system, {"-zh"}, AppLanguage::simplifiedChinese},
                      ResolveCase{AppLanguage::system, {"_-"}, AppLanguage::english},
                      ResolveCase{AppLanguage::system, {"fr"}, AppLanguage::english},
                      ResolveCase{AppLanguage::system, {"zhx"}, AppLanguage::english},
                      ResolveCase{AppLanguage::english, {"zh"}, AppLanguage::english},
                      ResolveCase{AppLanguage::simplifiedChinese, {"en"}, AppLanguage::simplifiedChinese}));

// Unlike the tags above, stored raw values are case-sensitive, so "zh-hans" is refused instead of
// being read as Chinese.
TEST(AppLanguageTest, RawValuesMatchExactly) {
    EXPECT_EQ(AppLanguages::fromRawValue("zh-Hans"), AppLanguage::simplifiedChinese);
    EXPECT_EQ(AppLanguages::fromRawValue("en"), AppLanguage::english);
    EXPECT_EQ(AppLanguages::fromRawValue("system"), AppLanguage::system);
    EXPECT_EQ(AppLanguages::fromRawValue("zh-hans"), std::nullopt);
    EXPECT_EQ(AppLanguages::fromRawValue(""), std::nullopt);
}

// Literal pieces join into the key and each other value leaves a numbered placeholder. The 3
// becomes the text "3", while the nested message stays a message, so its language can be decided
// at rendering.
TEST(LocalizedMessageTest, InterpolationNumbersArgumentsInOrder) {
    LocalizedMessage nested = msg("返回");
    LocalizedMessage m = msg("共 ", 3, " 项，", nested, "。");
    EXPECT_EQ(m.key(), std::optional<std::string>("共 {0} 项，{1}。"));
    ASSERT_EQ(m.arguments().size(), 2u);
    EXPECT_EQ(m.arguments()[0], LocalizedMessage::Argument::text("3"));
    EXPECT_EQ(m.arguments()[1], LocalizedMessage::Argument::message(nested));

    LocalizedMessage::StringInterpolation builder;
    builder.appendLiteral("执行失败：");
    builder.appendInterpolation(std::string("x"));
    // The std::string counts as a value, not as part of the key, so the key stays "执行失败：{0}"
    // whatever the text is and one catalog entry can serve them all.
    EXPECT_EQ(LocalizedMessage(builder), msg("执行失败：", std::string("x")));
    EXPECT_EQ(msg("执行失败：", std::string("x")).key(), std::optional<std::string>("执行失败：{0}"));
}

// The two numbered messages share a key and differ in their argument alone. The verbatim one has
// the same text as the keyed one, yet is not equal to it.
TEST(LocalizedMessageTest, EqualityComparesKeyAndArguments) {
    EXPECT_EQ(msg("a"), msg("a"));
    EXPECT_NE(msg("a", 1), msg("a", 2));
    EXPECT_NE(msg("a"), LocalizedMessage::verbatim("a"));
}

struct RenderCase {
    std::string key;
    std::vector<LocalizedMessage::Argument> arguments;
    std::string expected;
};

class RenderTest : public ::testing::TestWithParam<RenderCase> {};

TEST_P(RenderTest, SubstitutesPlaceholders) {
    const auto &c = GetParam();
    // Built straight from a key and arguments, so placeholders can come out of order, repeated or
    // malformed.
    LocalizedMessage m(c.key, c.arguments);
    // Keys absent from both catalogs render as themselves, in either language.
    EXPECT_EQ(AppLocalization::render(m, AppLanguage::english), c.expected);
    EXPECT_EQ(AppLocalization::render(m, AppLanguage::simplifiedChinese), c.expected);
}

using A = LocalizedMessage::Argument;
// Substitution is one pass: an argument whose text is "{0}" stays as it is, and "{{0}}" loses just
// the inner braces. A placeholder with no matching argument is left as written. That includes
// 18446744073709551615, the largest 64-bit value, where adding one would wrap to 0, and the longer
// number that does not fit in 64 bits at all. "{00}" reads as index 0.
INSTANTIATE_TEST_SUITE_P(
    Table, RenderTest,
    ::testing::Values(
        RenderCase{"x{1}y{0}z", {A::text("a"), A::text("b")}, "xbyaz"},
        RenderCase{"{2} stays", {A::text("a"), A::text("b")}, "{2} stays"},
        RenderCase{"{0}{0}", {A::text("a")}, "aa"},
        RenderCase{"keep {0}", {}, "keep {0}"},
        RenderCase{"{0} not rescanned", {A::text("{0}")}, "{0} not rescanned"},
        RenderCase{"{{0}}", {A::text("a")}, "{a}"},
        RenderCase{"{-1}{}{a}", {A::text("a")}, "{-1}{}{a}"},
        RenderCase{"{99999999999999999999999} big", {A::text("a")}, "{99999999999999999999999} big"},
        RenderCase{"{18446744073709551615}", {A::text("a")}, "{18446744073709551615}"},
        RenderCase{"{00}", {A::text("a")}, "a"},
        RenderCase{"nested {0}", {A::message(LocalizedMessage("in {0}", {A::text("x")}))}, "nested in x"}));

TEST(RenderTest, CatalogFallbacks) {
    // "返回" has both entries.
    EXPECT_EQ(AppLocalization::render(msg("返回"), AppLanguage::english), "Back");
    EXPECT_EQ(AppLocalization::render(msg("返回"), AppLanguage::simplifiedChinese), "返回");
    // The system choice renders with the English text.
    EXPECT_EQ(AppLocalization::render(msg("返回"), AppLanguage::system), "Back");
    // A verbatim message never reaches a catalog.
    EXPECT_EQ(AppLocalization::render(LocalizedMessage::verbatim("返回"), AppLanguage::english), "返回");
    // Without a key there is no template to fill. No arguments give an empty string, and so does a
    // lone nested message, which is not rendered in the key's place.
    EXPECT_EQ(AppLocalization::render(LocalizedMessage(std::nullopt, {}), AppLanguage::english), "");
    EXPECT_EQ(AppLocalization::render(LocalizedMessage(std::nullopt, {A::message(msg("返回"))}),
                                      AppLanguage::english),
              "");
    // A nested message renders in the language of its container.
    EXPECT_EQ(AppLocalization::render(msg("未知键：", msg("返回")), AppLanguage::english), "未知键：Back");
}

TEST(ActiveLanguageTest, InitialisesFromTheHooksSetAtStartUp) {
    struct Case {
        std::optional<std::string> stored;
        std::vector<std::string> preferred;
        AppLanguage expected;
    };
    const Case cases[] = {
        {std::nullopt, {"zh_TW"}, AppLanguage::simplifiedChinese},
        {"zh-hans", {"zh_TW"}, AppLanguage::simplifiedChinese},   // not a raw value: system
        {"zh-hans", {"en_GB"}, AppLanguage::english},
        {"zh-Hans", {"en_GB"}, AppLanguage::simplifiedChinese},
        {"en", {"zh_CN"}, AppLanguage::english},
        {"system", {}, AppLanguage::english},
    };
    // Something rendered before start-up must not pin the language the hooks would give.
    AppLocalization::setLanguage(AppLanguage::english);
    for (const Case &c : cases) {
        // Setting the environment drops the language in force, so the next call asks the hooks
        // again; otherwise each row would see the result of the one before.
        AppLocalization::setEnvironment({[&] { return c.stored; }, [&] { return c.preferred; }});
        EXPECT_EQ(AppLocalization::currentLanguage(), c.expected)
            << c.stored.value_or("(none)") << " / " << (c.preferred.empty() ? "" : c.preferred[0]);
    }

    AppLocalization::setEnvironment({[] { return std::optional<std::string>("en"); },
                                     [] { return std::vector<std::string>{"zh_TW"}; }});
    // Choosing system at run time goes by the preferred tags: zh_TW gives Chinese even though the
    // stored hook still says "en".
    AppLocalization::setLanguage(AppLanguage::system);
    EXPECT_EQ(tr(msg("返回")), "返回");
    AppLocalization::setLanguage(AppLanguage::english);
    EXPECT_EQ(tr(msg("返回")), "Back");
    AppLocalization::setEnvironment({});
    AppLocalization::setLanguage(AppLanguage::english);
}

TEST(ActiveLanguageTest, HooksMayRenderOnceTheLanguageIsKnown) {
    // A hook that logs through tr, say: the lock is not held while the hooks run.
    bool started = false;
    // The empty first hook means no stored choice, so system applies and the second hook decides.
    // While started is false it skips tr, because no language has been settled yet that tr could
    // use.
    AppLocalization::setEnvironment({{}, [&] {
        const bool english = started && tr(msg("返回")) == "Back";
        return std::vector<std::string>{english ? "zh" : "en"};
    }});
    EXPECT_EQ(AppLocalization::currentLanguage(), AppLanguage::english);
    started = true;
    // The hook runs again while English is still active, so tr gives "Back", the hook answers "zh"
    // and the language turns Chinese. If the lock were held here, the nested tr would block.
    AppLocalization::setLanguage(AppLanguage::system);
    EXPECT_EQ(AppLocalization::currentLanguage(), AppLanguage::simplifiedChinese);
    AppLocalization::setEnvironment({});
    AppLocalization::setLanguage(AppLanguage::english);
}

TEST(ActiveLanguageTest, PosixVariablesGiveThePreferredLanguages) {
    // The list is split at colons and the encoding after the dot is cut off. The last argument
    // makes setenv replace a value that the machine already has.
    setenv("LANGUAGE", "zh_CN.UTF-8:en", 1);
    EXPECT_EQ(AppLocalization::posixPreferredLanguages(), (std::vector<std::string>{"zh_CN", "en"}));
    // An empty LANGUAGE counts as not set, so LC_ALL is read next. The C locale names no language
    // and leaves the list empty, which system resolves to English.
    setenv("LANGUAGE", "", 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    EXPECT_TRUE(AppLocalization::posixPreferredLanguages().empty());
    // Both the encoding and the modifier after the at sign are removed.
    setenv("LC_ALL", "de_DE.UTF-8@euro", 1);
    EXPECT_EQ(AppLocalization::posixPreferredLanguages(), (std::vector<std::string>{"de_DE"}));
    unsetenv("LC_ALL");
    unsetenv("LANGUAGE");
}

} // namespace
