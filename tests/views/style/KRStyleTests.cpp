/*
 * Tests the shared style pieces: colours, buttons, labels, cards, segmented pickers, symbols,
 * fonts, tooltips and the rendering of messages in a language. Widgets checked by their pixels are
 * put on a Stage, whose palette gives a known background. For label sizes a plain QLabel with the
 * same settings is the reference. Other tests turn to font preparation, work held back until a
 * first frame, and how a view picks its language. The active language is process-wide state, so
 * the tests which change it put English back at the end.
 */
#include <functional>
#include <gmock/gmock.h>

#include <optional>

#include <QFontInfo>
#include <QFontMetricsF>

#include <QHBoxLayout>
#include <QLabel>
#include <QTextDocument>
#include <QToolTip>
#include <QHelpEvent>
#include <QTest>
#include <QVBoxLayout>

#include "app/views/style/KRButton.h"
#include "app/views/style/KRCard.h"
#include "app/views/style/KRLabel.h"
#include "app/views/style/KRSegmented.h"
#include "app/views/style/KRStyle.h"
#include "app/views/style/ViewTranslation.h"
#include "support/WidgetTesting.h"

namespace kestrovane {
namespace {

using testing::appearancePalette;
using testing::saveScreenshot;

// Compares colours with a little room for antialiasing and rounding of blends.
bool near(QColor a, QColor b, int tolerance = 3) {
    // Compares red, green and blue one by one, and a difference equal to the tolerance still
    // passes. Alpha is left out.
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// Computes what a partly clear colour gives over an opaque one, channel by channel. The accent (0,
// 110, 230) at 0.45 over white gives 140, 190 and 244; for red, 0 × 0.45 + 255 × 0.55 = 140.25,
// rounded.
QColor blend(QColor over, QColor under, qreal opacity) {
    auto mix = [&](int o, int u) { return qRound(o * opacity + u * (1 - opacity)); };
    return QColor(mix(over.red(), under.red()), mix(over.green(), under.green()), mix(over.blue(), under.blue()));
}

// A window with a known background behind the widget under test.
struct Stage {
    QWidget window;
    explicit Stage(bool dark = false) {
        window.setPalette(appearancePalette(dark));
        window.setAutoFillBackground(true);
        new QVBoxLayout(&window);
    }
    // Gives the widget to the window, which deletes it, and returns the same pointer with its own
    // type, so a test can create and keep it in one line.
    template <typename W>
    W *add(W *widget) {
        window.layout()->addWidget(widget);
        return widget;
    }
};

TEST(KRStyleTest, ColoursFollowTheAppearanceTheyAreDrawnIn) {
    kestrovane::Stage stage;
    KRCard *card = stage.add(new KRCard(16));
    card->setFixedSize(120, 60);
    QImage light = saveScreenshot(&stage.window, "kit-card-light");
    QPoint centre = card->geometry().center();
    EXPECT_TRUE(near(light.pixelColor(centre), QColor(0xF5, 0xF5, 0xF7)));

    // Same widgets, new palette: the card repaints dark without being rebuilt.
    stage.window.setPalette(appearancePalette(true));
    QImage dark = saveScreenshot(&stage.window, "kit-card-dark");
    EXPECT_TRUE(near(dark.pixelColor(centre), QColor(0x29, 0x29, 0x2D)));
    // The border sits inside the card's edge, in KR::line.
    EXPECT_TRUE(near(dark.pixelColor(card->geometry().left(), centre.y()), QColor(0x45, 0x45, 0x4B), 8));
}

TEST(KRStyleTest, ButtonOpacityByState) {
    kestrovane::Stage stage;
    // The titles are empty so that the centre pixel shows the fill and not part of a letter.
    auto *prominent = stage.add(new KRButton(LocalizedMessage::verbatim(""), {.prominent = true}));
    auto *plain = stage.add(new KRButton(LocalizedMessage::verbatim(""), {.prominent = false}));
    prominent->setFixedWidth(120);
    plain->setFixedWidth(120);
    EXPECT_GE(prominent->sizeHint().height(), 32);

    QColor accent(0x00, 0x6E, 0xE6);
    QColor white(Qt::white);
    auto centreOf = [](QWidget *w) { return w->geometry().center(); };
    QImage normal = saveScreenshot(&stage.window, "kit-buttons");
    EXPECT_TRUE(near(normal.pixelColor(centreOf(prominent)), accent));
    EXPECT_TRUE(near(normal.pixelColor(centreOf(plain)), white));   // KR::field, light

    // A disabled prominent button keeps its accent fill, at 0.45 over the window.
    prominent->setEnabled(false);
    QImage disabled = saveScreenshot(&stage.window, "kit-buttons-disabled");
    EXPECT_TRUE(near(disabled.pixelColor(centreOf(prominent)), blend(accent, white, 0.45)));

    prominent->setEnabled(true);
    // setDown() gives the pressed look without a mouse event. The fill is then expected at 0.7, so
    // red goes from 0 to 255 × 0.3, about 77.
    prominent->setDown(true);
    QImage pressed = stage.window.grab().toImage();
    EXPECT_TRUE(near(pressed.pixelColor(centreOf(prominent)), blend(accent, white, 0.7)));
}

TEST(KRStyleTest, AButtonAtItsSizeHintShowsItsWholeLabel) {
    // Widths with a fraction once rounded down cut the last letters off.
    for (bool prominent : {false, true}) {
        // The font has to match the one the button is measured with, heavier when prominent, or
        // the comparison below would mean nothing.
        QFont font = KR::bodyFont();
        font.setWeight(prominent ? QFont::DemiBold : QFont::Normal);
        for (const QString text : {"Go to Button Mapping", "Check Again", "Done", "Manage Permissions…",
                                   "进入按键映射", "Reconnect the remote"}) {
            // The hint minus 28 px of room around the text is what the label gets. elidedText()
            // returns the text unchanged when it fits, so a hint that is too narrow shows up as an
            // ellipsis.
            const int label = KRButtonStyle{prominent}.sizeHint(text).width() - 28;
            EXPECT_EQ(QFontMetrics(font).elidedText(text, Qt::ElideRight, label).toStdString(), text.toStdString());
        }
    }
}

TEST(KRStyleTest, AShrinkingLabelShrinksToItsFloorBeforeItCuts) {
    KRLabel label(KR::systemFont(15));
    label.setPlain(QStringLiteral("Siri Remote · Third generation · USB-C · A2854"));
    label.setMinimumScale(0.8);
    // Rounded up, because the advance can have a fraction and a whole-pixel width below it would
    // already cut the text.
    const int natural = qCeil(QFontMetricsF(label.font()).horizontalAdvance(label.text()));
    EXPECT_LT(label.minimumSizeHint().width(), natural / 4);   // a layout may squeeze it to "…"
    struct Case {
        int width;
        bool shrunk, cut;
    };
    // Three widths, three outcomes at a floor of 0.8: slightly more than the natural width leaves
    // the font alone, 90 % of it can be met by shrinking, and 50 % is below the floor, so the text
    // is shrunk and cut as well.
    for (const Case &c : {Case{natural + 2, false, false}, Case{natural * 9 / 10, true, false},
                          Case{natural / 2, true, true}}) {
        const QFont font = label.fittedFont(c.width);
        EXPECT_EQ(font.pixelSize() < 15, c.shrunk) << c.width;
        EXPECT_GE(font.pixelSize(), 12) << c.width;   // never below 0.8 of 15
        EXPECT_EQ(label.fittedText(c.width) != label.text(), c.cut) << c.width;
    }
}

// A wrapped label remembers its heights per width; whatever else shapes the text asks anew.
TEST(KRStyleTest, AWrappedLabelsHeightFollowsEverythingThatShapesItsText) {
    KRLabel label(KR::bodyFont());
    label.setWordWrap(true);
    QLabel plain;
    plain.setTextFormat(Qt::PlainText);
    plain.setWordWrap(true);
    auto expectSame = [&](const char *step) {
        plain.setFont(label.font());
        // 120 comes back after 240, so a remembered height is asked for as well as a new one.
        for (int width : {120, 240, 120}) {
            EXPECT_EQ(label.heightForWidth(width), plain.heightForWidth(width)) << step << " at " << width;
        }
    };
    label.setPlain(QStringLiteral("one two"));
    plain.setText(label.text());
    expectSame("short");
    const int oneLine = label.heightForWidth(120);
    label.setPlain(QStringLiteral("one two three four five six seven eight nine ten eleven twelve"));
    plain.setText(label.text());
    expectSame("long");
    EXPECT_GT(label.heightForWidth(120), oneLine);
    // The KRLabel alone gets the new font here; expectSame() copies it to the reference.
    label.setFont(KR::systemFont(20));
    expectSame("larger font");
    label.setContentsMargins(0, 6, 30, 6);
    plain.setContentsMargins(0, 6, 30, 6);
    expectSame("margins");
    label.setIndent(12);
    plain.setIndent(12);
    expectSame("indent");
    label.setSelectable(true);
    plain.setTextInteractionFlags(Qt::TextSelectableByMouse);
    expectSame("selectable");
}

// A label shapes its text once for all its sizes: every size must be the one QLabel finds.
TEST(KRStyleTest, ALabelsSizesAreTheOnesQLabelFinds) {
    // `apply` takes the base class, so the same calls reach both labels, and a KRLabel has to
    // notice changes made through QLabel's own setters, which are not virtual.
    struct Setting {
        const char *name;
        std::function<void(QLabel &)> apply;
    };
    const std::vector<Setting> settings = {
        {"plain", [](QLabel &) {}},
        {"wrapped", [](QLabel &label) { label.setWordWrap(true); }},
        {"wrapped, right and bottom",
         [](QLabel &label) {
             label.setWordWrap(true);
             label.setAlignment(Qt::AlignRight | Qt::AlignBottom);
         }},
        {"wrapped, centred", [](QLabel &label) {
             label.setWordWrap(true);
             label.setAlignment(Qt::AlignCenter);
         }},
        {"wrapped, justified", [](QLabel &label) {
             label.setWordWrap(true);
             label.setAlignment(Qt::AlignJustify);
         }},
        {"margins, indent and frame",
         [](QLabel &label) {
             label.setWordWrap(true);
             label.setContentsMargins(3, 6, 30, 2);
             label.setMargin(2);
             label.setFrameShape(QFrame::Box);
         }},
        {"indent", [](QLabel &label) {
             label.setWordWrap(true);
             label.setIndent(12);
         }},
        {"minimum and maximum width",
         [](QLabel &label) {
             label.setWordWrap(true);
             label.setMinimumWidth(90);
             label.setMaximumWidth(260);
         }},
    };
    // The texts differ in how they can break: one short word, long prose, hard line breaks of two
    // kinds, Chinese, which can break between characters, words too long for narrow widths, and
    // spaces at the ends and in the middle.
    const std::vector<QString> texts = {
        QStringLiteral("Done"),
        QStringLiteral("Release once the status light goes out and comes back on, then wait 5–10 seconds. "
                       "Required if the remote was used with another computer or Apple TV."),
        QStringLiteral("First line\nsecond line, a little longer\r\nthird"),
        QStringLiteral("按住遥控器上的 TV ＋ 音量− 键 5 秒，松开后状态灯熄灭再亮起，等待 5–10 秒。"),
        QStringLiteral("Supercalifragilisticexpialidocious antidisestablishmentarianism"),
        QStringLiteral("  spaced   out  "),
    };
    // Three fonts, eight settings and six texts make 144 pairs of labels, each asked for eight
    // heights. KRLabel's sizes have to equal QLabel's exactly, with no tolerance for rounding.
    for (const QFont &font : {KR::smallFont(), KR::sectionFont(), KR::titleFont()}) {
        for (const Setting &setting : settings) {
            for (const QString &text : texts) {
                KRLabel label(font);
                QLabel plain;
                plain.setTextFormat(Qt::PlainText);
                plain.setFont(font);
                setting.apply(label);
                setting.apply(plain);
                label.setPlain(text);
                plain.setText(text);
                const std::string where = std::string(setting.name) + " / " + std::to_string(font.pixelSize()) +
                                          " px / " + text.left(12).toStdString();
                EXPECT_EQ(label.sizeHint(), plain.sizeHint()) << where;
                EXPECT_EQ(label.minimumSizeHint(), plain.minimumSizeHint()) << where;
                // The widths run from 0 and 1, where no text fits, to the largest width a widget
                // can have.
                for (int width : {0, 1, 37, 120, 241, 600, 2000, QWIDGETSIZE_MAX}) {
                    EXPECT_EQ(label.heightForWidth(width), plain.heightForWidth(width)) << where << " at " << width;
                }
            }
        }
    }
}

TEST(KRStyleTest, ATooltipThatLooksLikeMarkupShowsAsWritten) {
    // Installed on the application and not on the widget, so the widget's own tooltip text can
    // stay as it was set.
    KR::installPlainToolTips(QCoreApplication::instance());
    QWidget widget;
    widget.resize(80, 30);
    widget.show();
    for (const QString &tip : {QStringLiteral("Remote of the <b>den</b> & hall"), QStringLiteral("Living Room Remote")}) {
        widget.setToolTip(tip);
        QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), widget.mapToGlobal(QPoint(5, 5)));
        QCoreApplication::sendEvent(&widget, &help);
        ASSERT_TRUE(QToolTip::isVisible()) << tip.toStdString();
        // Rebuilds what the user reads. A tooltip text that Qt would take for markup is parsed as
        // HTML, and other text is taken literally; either way the result has to equal the
        // original, with the tags still there as characters.
        QTextDocument shown;
        shown.setHtml(QToolTip::text());
        if (!Qt::mightBeRichText(QToolTip::text())) shown.setPlainText(QToolTip::text());
        EXPECT_EQ(shown.toPlainText().trimmed(), tip);   // every character shown, no markup taken
        QToolTip::hideText();
    }
    EXPECT_EQ(widget.toolTip(), QStringLiteral("Living Room Remote"));   // the widget keeps its text
}

TEST(KRStyleTest, SegmentedSelectionIsTheBindingsValue) {
    enum class Tab { buttons, pointer, voice };
    // `bound` belongs to the test, and the control reaches it through the two functions it is
    // given. That lets the setter refuse a value and shows whether the control reads the value
    // back after a click.
    Tab bound = Tab::buttons;
    bool refuseVoice = true;
    std::vector<Tab> writes;
    kestrovane::Stage stage;
    auto *control = stage.add(new KRSegmented<Tab>(
        {{Tab::buttons, LocalizedMessage::verbatim("Buttons")},
         {Tab::pointer, LocalizedMessage::verbatim("Pointer")},
         {Tab::voice, LocalizedMessage::verbatim("Voice")}},
        [&] { return bound; },
        [&](const Tab &tab) {
            writes.push_back(tab);
            if (!(refuseVoice && tab == Tab::voice)) bound = tab;
        },
        KRSegmented<Tab>::Style::trough, LocalizedMessage::verbatim("Tabs")));
    stage.window.resize(330, 60);
    saveScreenshot(&stage.window, "kit-segmented-trough");
    EXPECT_EQ(control->selectedIndex(), 0);
    EXPECT_EQ(control->accessibleName(), "Tabs");

    QTest::mouseClick(control->option(1), Qt::LeftButton);
    EXPECT_EQ(bound, Tab::pointer);
    EXPECT_EQ(control->selectedIndex(), 1);
    EXPECT_TRUE(control->option(1)->isChecked());
    EXPECT_FALSE(control->option(0)->isChecked());

    // A write the owner refuses leaves the old selection showing.
    QTest::mouseClick(control->option(2), Qt::LeftButton);
    // Both clicks reached the setter, so the last one was refused by the owner and not dropped by
    // the control.
    EXPECT_EQ(writes, (std::vector<Tab>{Tab::pointer, Tab::voice}));
    EXPECT_EQ(control->selectedIndex(), 1);
    EXPECT_FALSE(control->option(2)->isChecked());

    // Trough options share the width equally.
    EXPECT_EQ(control->option(0)->width(), control->option(2)->width());
}

TEST(KRStyleTest, SegmentedWithoutMatchingValueSelectsNothing) {
    kestrovane::Stage stage;
    // 7 is the value of neither option, so the index is -1 and no option may be checked.
    int bound = 7;
    auto *control = stage.add(new KRSegmented<int>(
        {{1, LocalizedMessage::verbatim("One")}, {2, LocalizedMessage::verbatim("Two")}}, [&] { return bound; },
        [&](const int &value) { bound = value; }, KRSegmented<int>::Style::plain, LocalizedMessage::verbatim("N")));
    saveScreenshot(&stage.window, "kit-segmented-plain-none");
    EXPECT_EQ(control->selectedIndex(), -1);
    for (int i = 0; i < control->count(); ++i) EXPECT_FALSE(control->option(i)->isChecked());
    // After a change made outside the control, refresh() reads the value again.
    bound = 2;
    control->refresh();
    EXPECT_EQ(control->selectedIndex(), 1);
    saveScreenshot(&stage.window, "kit-segmented-plain");
}

TEST(KRStyleTest, SymbolsAreTintedWhenDrawn) {
    QPixmap red = KR::symbol("pause.circle.fill", 24, Qt::red);
    ASSERT_FALSE(red.isNull());
    QImage image = red.toImage();
    // The filled circle's rim is opaque, in the tint given.
    QColor rim = image.pixelColor(12, 3);
    EXPECT_EQ(rim.alpha(), 255);
    EXPECT_TRUE(near(rim, Qt::red));
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
    // An unknown name gives a null pixmap and not a blank picture, so callers can test for it.
    EXPECT_TRUE(KR::symbol("no.such.symbol", 24, Qt::red).isNull());
    for (const char *name : {"gearshape", "arrow.down.circle", "checkmark.circle", "exclamationmark.triangle",
                             "play.circle.fill", "appletvremote.gen3", "MenuBar"}) {
        EXPECT_TRUE(KR::hasSymbol(name)) << name;
    }
}

// The font database is filled beside the GUI thread, which measures text meanwhile with the
// same result; the preparation's end waits for its thread.
TEST(KRStyleTest, FontsArePreparedBesideTheGuiThread) {
    // Latin letters and a full-width plus sign, so the measurement also covers a glyph that may
    // come from a fallback family.
    const QString text = QStringLiteral("Kestrovane \uFF0B");
    const qreal before = QFontMetricsF(KR::bodyFont()).horizontalAdvance(text);
    // The optional lets the test choose the moment of destruction. Measuring while it exists is
    // the point: the preparation may still be running then and must not change the result.
    std::optional<KR::FontPreparation> preparation(std::in_place);
    EXPECT_EQ(QFontMetricsF(KR::bodyFont()).horizontalAdvance(text), before);
    preparation.reset();   // waits for the thread
    EXPECT_EQ(QFontMetricsF(KR::bodyFont()).horizontalAdvance(text), before);
    // This one is left to end by itself, which shows that finished() turns true without the object
    // being destroyed.
    KR::FontPreparation done;
    EXPECT_TRUE(QTest::qWaitFor([&] { return done.finished(); }));
}

// Latin text keeps the desktop's family; Chinese text and full-width signs go to the family the
// desktop prefers for Simplified Chinese, before any other.
TEST(KRStyleTest, TheFontsFallBackToTheSimplifiedChineseFamilyFirst) {
    const QString &chinese = KR::chineseFamily();
    if (chinese.isEmpty()) GTEST_SKIP() << "no Simplified Chinese family installed";
    const QFont body = KR::bodyFont();
    EXPECT_EQ(QFontInfo(body).family(), QFontInfo(QApplication::font()).family());
    // The desktop's own family comes first, then the Chinese one, so Latin letters are not drawn
    // in the latter's shapes. The check also guards the index below.
    ASSERT_EQ(body.families().size(), 2);
    EXPECT_EQ(body.families()[1], chinese);
    // Accepts a name with SC in it, or one without CJK. A family whose name ends in "CJK JP"
    // fails, since it prefers another region's forms.
    EXPECT_TRUE(chinese.contains(QStringLiteral("SC")) || !chinese.contains(QStringLiteral("CJK"))) << chinese.toStdString();
    // The advance in the Chinese family alone is the reference: an equal width in the body font
    // indicates that the fallback went there.
    QFont chineseOnly = body;
    chineseOnly.setFamilies({chinese});
    for (const QString &text : {QStringLiteral("\uFF0B"), QStringLiteral("音量")}) {
        EXPECT_EQ(QFontMetricsF(body).horizontalAdvance(text), QFontMetricsF(chineseOnly).horizontalAdvance(text)) << text.toStdString();
    }
}

// Work put after the first frame waits for a window to draw, runs once after that frame, and
// never again for later windows.
TEST(KRStyleTest, WorkAfterTheFirstFrameWaitsUntilAWindowHasDrawn) {
    // Notes at its first paint how often the work had run. -1 means not painted yet, and the
    // pointer is needed because a local class cannot use the test's local variables directly.
    struct Window : QWidget {
        int paintsBefore = -1;
        const int *runs = nullptr;
        void paintEvent(QPaintEvent *) override {
            if (paintsBefore < 0) paintsBefore = *runs;
        }
    };
    int runs = 0;
    KR::afterFirstFrame(qApp, [&] { ++runs; });
    // Turning the event loop alone must not start the work, since no window has drawn yet.
    QCoreApplication::processEvents();
    EXPECT_EQ(runs, 0);
    Window first;
    first.runs = &runs;
    first.resize(120, 80);
    first.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return runs > 0; }, 5000));
    // Zero shows the order: the first paint came before the work.
    EXPECT_EQ(first.paintsBefore, 0);
    Window second;
    second.runs = &runs;
    second.resize(120, 80);
    second.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&second));
    QCoreApplication::processEvents();
    EXPECT_EQ(runs, 1);
    saveScreenshot(&first, "style-first-frame");
}

TEST(ViewTranslationTest, RendersInTheEnvironmentsLanguage) {
    AppLocalization::setLanguage(AppLanguage::english);
    QWidget outer;
    auto *inner = new QWidget(&outer);
    const LocalizedMessage click = msg("单击");
    EXPECT_EQ(ViewTranslation(inner)(click), "Click");

    // The inner view takes the language from its parent, until it has one of its own.
    ViewTranslation::setLocale(&outer, "zh-Hans");
    EXPECT_EQ(ViewTranslation(inner)(click), "单击");
    ViewTranslation::setLocale(inner, "en");
    EXPECT_EQ(ViewTranslation(inner)(click), "Click");
    // Any other identifier leaves the active language in charge.
    ViewTranslation::setLocale(inner, "fr_FR");
    // The outer view is still pinned to Chinese, yet the result is English: the unknown identifier
    // on the inner view leads to the active language and not to the parent's.
    EXPECT_EQ(ViewTranslation(inner)(click), "Click");
    AppLocalization::setLanguage(AppLanguage::simplifiedChinese);
    EXPECT_EQ(ViewTranslation(inner)(click), "单击");
    AppLocalization::setLanguage(AppLanguage::english);
}

// Set again with the same message, a label keeps its text; it renders anew once the language
// it would render in is another: the active language switched, its view pinned to another
// language, or the label moved into a view that is.
TEST(ViewTranslationTest, ALabelSetAgainRendersOnlyInANewLanguage) {
    AppLocalization::setLanguage(AppLanguage::english);
    QWidget window;
    auto *label = new KRLabel(msg("单击"), KR::bodyFont(), &window);
    EXPECT_EQ(label->text(), "Click");
    label->setMessage(msg("单击"));
    EXPECT_EQ(label->text(), "Click");

    AppLocalization::setLanguage(AppLanguage::simplifiedChinese);   // not announced yet
    label->setMessage(msg("单击"));
    EXPECT_EQ(label->text(), "单击");

    // Pinning the window renders the label at once, with no setMessage() call in between.
    ViewTranslation::setLocale(&window, "en");
    EXPECT_EQ(label->text(), "Click");
    label->setMessage(msg("单击"));
    EXPECT_EQ(label->text(), "Click");
    label->setMessage(msg("双击"));
    EXPECT_EQ(label->text(), "Double Click");

    QWidget pinned;
    ViewTranslation::setLocale(&pinned, "zh-Hans");
    // `pinned` now owns the label and deletes it at the end of the test. The message set next is
    // the same as before, so comparing messages alone would keep the English text.
    label->setParent(&pinned);
    label->setMessage(msg("双击"));
    EXPECT_EQ(label->text(), "双击");
    // Plain text replaces the message. Setting the earlier message again must therefore render it,
    // even though message and language are the ones last used.
    label->setPlain(QStringLiteral("plain"));
    label->setMessage(msg("双击"));
    EXPECT_EQ(label->text(), "双击");
    AppLocalization::setLanguage(AppLanguage::english);
}

TEST(ViewTranslationTest, LanguageChangeRendersOpenViewsAgain) {
    AppLocalization::setLanguage(AppLanguage::english);
    QWidget window;
    auto *button = new KRButton(msg("单击"), {}, &window);
    auto *segmented = new KRSegmented<int>({{1, msg("双击")}}, [] { return 1; }, {},
                                           KRSegmented<int>::Style::trough, msg("单击"), &window);
    window.show();
    EXPECT_EQ(button->text(), "Click");

    AppLocalization::setLanguage(AppLanguage::simplifiedChinese);
    // The announcement is what asks open views to render again after the switch. Running the event
    // loop covers rendering that is posted for later.
    ViewTranslation::announceLanguageChange();
    QCoreApplication::processEvents();
    EXPECT_EQ(button->text(), "单击");
    EXPECT_EQ(segmented->option(0)->text(), "双击");
    EXPECT_EQ(segmented->accessibleName(), "单击");
    AppLocalization::setLanguage(AppLanguage::english);
}

// A picker at its own width (the key editor's gesture picker) shows every option whole, and
// choosing another one moves nothing: widths are measured in the selected look.
TEST(KRStyleTest, SegmentedAtItsOwnWidthShowsEveryOptionWhole) {
    Stage stage;
    int bound = 1;
    auto *control = stage.add(new KRSegmented<int>(
        {{1, LocalizedMessage::verbatim("Click")},
         {2, LocalizedMessage::verbatim("Double Click")},
         {3, LocalizedMessage::verbatim("Hold")}},
        [&] { return bound; }, [&](const int &value) { bound = value; }, KRSegmented<int>::Style::trough,
        LocalizedMessage::verbatim("Gesture")));
    // A fixed policy keeps the picker at its size hint instead of the 600 px the window offers.
    control->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    stage.window.resize(600, 60);
    stage.window.show();
    QCoreApplication::processEvents();
    // Taken with the first option selected; the width must stay the same whichever option is
    // chosen.
    const int width = control->width();
    for (int selected = 0; selected < control->count(); ++selected) {
        QTest::mouseClick(control->option(selected), Qt::LeftButton);
        QCoreApplication::processEvents();
        EXPECT_EQ(control->width(), width);
        for (int i = 0; i < control->count(); ++i) {
            // Checked for the options not selected as well, because the selected look can need
            // more room than the plain one.
            EXPECT_GE(control->option(i)->width(), control->option(i)->sizeHint().width()) << i;
        }
    }
    saveScreenshot(&stage.window, "kit-segmented-natural-widths");
}

} // namespace
} // namespace kestrovane
