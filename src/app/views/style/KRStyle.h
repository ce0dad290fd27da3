#pragma once

#include <functional>

#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QString>

#include "platform/qt/BackgroundWork.h"

class QPalette;
class QCoreApplication;
class QWidget;

namespace kestrovane {

// A colour with a light and a dark value; which one applies is decided where it is drawn, from
// the palette of that widget, so a change of appearance recolours without rebuilding anything.
struct KRColor {
    QRgb light;
    QRgb dark;

    QColor resolve(bool darkAppearance) const { return QColor::fromRgb(darkAppearance ? dark : light); }
    QColor resolve(const QPalette &palette) const;
    QColor resolve(const QWidget *widget) const;
};

// The program's palette, fonts and symbols: every view draws with these instead of the style's.
namespace KR {

inline constexpr KRColor background{0xFFFFFFFF, 0xFF232326};
inline constexpr KRColor surface{0xFFF5F5F7, 0xFF29292D};
inline constexpr KRColor field{0xFFFFFFFF, 0xFF1D1D20};
inline constexpr KRColor trough{0xFFE7E7EC, 0xFF1D1D20};
inline constexpr KRColor line{0xFFE3E3E8, 0xFF45454B};
inline constexpr KRColor muted{0xFF72727B, 0xFFADADB5};
inline constexpr KRColor blue{0xFF006EE6, 0xFF68AAFF};
inline constexpr KRColor blueSoft{0xFFEDF5FF, 0xFF1D3049};
inline constexpr KRColor blueLine{0xFF99C5FF, 0xFF3A6595};
inline constexpr KRColor green{0xFF287A43, 0xFF9BD0A9};
inline constexpr KRColor orange{0xFFC65A00, 0xFFFFB16B};
inline constexpr KRColor orangeSoft{0xFFFFF2E7, 0xFF3C2C21};
inline constexpr KRColor orangeLine{0xFFFFC89B, 0xFF80542E};

// Dark when the palette's window colour is dark: Qt 6.4 has no colour-scheme hint, and the
// desktop's dark themes all come down to a dark window colour.
bool isDark(const QPalette &palette);
// The primary text colour of an appearance.
QColor primaryText(const QPalette &palette);
// The accent: KR::blue, since desktops' highlight colours vary too much to carry the identity.
QColor accent(const QPalette &palette);

// Sizes are logical pixels, the unit in which every view is laid out.
QFont titleFont();     // 20 semibold
QFont sectionFont();   // 15 semibold
QFont tabFont();       // 14
QFont bodyFont();      // 13
QFont smallFont();     // 12
// Any size and weight in the system family, for the few texts outside the five fonts.
QFont systemFont(int pixelSize, QFont::Weight weight = QFont::Normal);

// Shows or hides `widget` as a view's state says, leaving a widget that is not hidden alone:
// QWidget::show() of a child lays its subtree out at once, even inside a window not yet shown,
// where that layout is thrown away when the window takes its size.
void setShown(QWidget *widget, bool shown);

// The family the desktop prefers for Simplified Chinese, which every font above falls back to
// first: the program's Chinese texts and full-width signs then take the Simplified forms
// without a search through every installed family. Empty when no installed family has them.
const QString &chineseFamily();

// Fills the font database and finds the Chinese family on a thread of its own: the database's
// first use reads the fontconfig setup and caches, a fifteenth of a start, which the GUI thread
// then finds done when it lays out the first window. Made after the application, destroyed
// (waiting for the thread) before it.
class FontPreparation {
public:
    FontPreparation();
    bool finished() const { return work_.finished(); }

private:
    platform::BackgroundWork work_;
};

// One of the program's own symbols (":/symbols/<name>.svg"), drawn `size` logical pixels
// square in `color` at the device pixel ratio given. A null pixmap for an unknown name.
QPixmap symbol(const QString &name, int size, const QColor &color, qreal devicePixelRatio = 1.0);
bool hasSymbol(const QString &name);

// Makes every tooltip of the program show its text as written: Qt would otherwise take a
// tooltip that merely looks like markup (a device named "<b>Den</b>") for rich text. Once,
// on the application.
void installPlainToolTips(QCoreApplication *application);

// Runs `action` once, on a later turn of the loop, after the first window the application
// shows has drawn its first frame: for work that need not hold that frame back.
void afterFirstFrame(QCoreApplication *application, std::function<void()> action);

// The program's own icon (the one the desktop entry names), `size` logical pixels square.
QPixmap applicationIcon(int size, qreal devicePixelRatio = 1.0);

} // namespace KR
} // namespace kestrovane
