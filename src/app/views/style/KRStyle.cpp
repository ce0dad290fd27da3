#include "app/views/style/KRStyle.h"

#include <map>
#include <memory>
#include <optional>

#include <fontconfig/fontconfig.h>

#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QHash>
#include <QHelpEvent>
#include <QIcon>
#include <QPainter>
#include <QPalette>
#include <QSvgRenderer>
#include <QTextDocument>
#include <QTimer>
#include <QToolTip>
#include <QWidget>
#include <QWindow>

// The resources live in this static library; nothing would pull their object in otherwise.
static void initSymbolResources() { Q_INIT_RESOURCE(symbols); }

namespace kestrovane {

QColor KRColor::resolve(const QPalette &palette) const { return resolve(KR::isDark(palette)); }

QColor KRColor::resolve(const QWidget *widget) const {
    return resolve(widget != nullptr ? widget->palette() : QApplication::palette());
}

namespace KR {

bool isDark(const QPalette &palette) { return palette.color(QPalette::Window).lightness() < 128; }

QColor primaryText(const QPalette &palette) { return palette.color(QPalette::WindowText); }

QColor accent(const QPalette &palette) { return blue.resolve(palette); }

QFont systemFont(int pixelSize, QFont::Weight weight) {
    QFont font = QApplication::font();
    if (const QString &chinese = chineseFamily(); !chinese.isEmpty()) {
        // The family the desktop's font stands for: a name fontconfig resolves ("Sans Serif")
        // is no family of its own, so a list starting with it would start with the Chinese one.
        static QString named, resolved;
        if (font.family() != named) {
            named = font.family();
            resolved = QFontInfo(font).family();
        }
        if (resolved != chinese) font.setFamilies({resolved, chinese});
    }
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

const QString &chineseFamily() {
    static const QString family = [] {
        // What fontconfig would choose for Simplified Chinese sans-serif text, if it has the
        // Han characters and the full-width signs the texts use.
        QString found;
        FcPattern *pattern = FcNameParse(reinterpret_cast<const FcChar8 *>("sans-serif:lang=zh-cn"));
        if (pattern == nullptr) return found;
        FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        FcPattern *match = FcFontMatch(nullptr, pattern, &result);
        FcPatternDestroy(pattern);
        if (match == nullptr) return found;
        FcChar8 *name = nullptr;
        FcCharSet *characters = nullptr;
        if (FcPatternGetString(match, FC_FAMILY, 0, &name) == FcResultMatch &&
            FcPatternGetCharSet(match, FC_CHARSET, 0, &characters) == FcResultMatch &&
            FcCharSetHasChar(characters, 0x91CF) && FcCharSetHasChar(characters, 0xFF0B)) {
            found = QString::fromUtf8(reinterpret_cast<const char *>(name));
        }
        FcPatternDestroy(match);
        return found;
    }();
    return family;
}

// The face loading itself is no use to share: each thread keeps its own faces, and loading
// happens under the database's lock, where it would hold the GUI thread up. The application's
// end takes the font database down: the work is waited for before.
FontPreparation::FontPreparation()
    : work_([] {
          // The Chinese family first: it is what reads fontconfig's setup, and the GUI thread's
          // first font waits for it here, where it would otherwise read the setup a second time.
          chineseFamily();
          QFontDatabase::families();
      }) {}

void setShown(QWidget *widget, bool shown) {
    if (widget->isHidden() != shown) return;
    widget->setVisible(shown);
}

QFont titleFont() { return systemFont(20, QFont::DemiBold); }
QFont sectionFont() { return systemFont(15, QFont::DemiBold); }
QFont tabFont() { return systemFont(14); }
QFont bodyFont() { return systemFont(13); }
QFont smallFont() { return systemFont(12); }

namespace {

QString symbolPath(const QString &name) {
    static const bool initialised = (initSymbolResources(), true);
    (void)initialised;
    return QStringLiteral(":/symbols/%1.svg").arg(name);
}

} // namespace

bool hasSymbol(const QString &name) { return QFile::exists(symbolPath(name)); }

namespace {
class PlainToolTips final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() != QEvent::ToolTip || !watched->isWidgetType()) return false;
        auto *widget = static_cast<QWidget *>(watched);
        const QString tip = widget->toolTip();
        if (tip.isEmpty() || !Qt::mightBeRichText(tip)) return false;
        const auto *help = static_cast<QHelpEvent *>(event);
        QToolTip::showText(help->globalPos(), Qt::convertFromPlainText(tip, Qt::WhiteSpaceNormal), widget);
        return true;
    }
};
} // namespace

namespace {
class FirstFrameWatch final : public QObject {
public:
    FirstFrameWatch(QObject *parent, std::function<void()> action) : QObject(parent), action_(std::move(action)) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() != QEvent::Expose || !watched->isWindowType() || !static_cast<QWindow *>(watched)->isExposed()) {
            return false;
        }
        // The window draws while it handles this event; the action comes after.
        QTimer::singleShot(0, parent(), std::move(action_));
        deleteLater();
        parent()->removeEventFilter(this);
        return false;
    }

private:
    std::function<void()> action_;
};
} // namespace

void afterFirstFrame(QCoreApplication *application, std::function<void()> action) {
    application->installEventFilter(new FirstFrameWatch(application, std::move(action)));
}

void installPlainToolTips(QCoreApplication *application) {
    static PlainToolTips *filter = nullptr;
    if (filter != nullptr || application == nullptr) return;
    filter = new PlainToolTips(application);
    application->installEventFilter(filter);
}

namespace {

// Draws the SVG at `path` `size` logical pixels square, tinted in `tint` if given. Renderers are
// parsed once per file; drawing is cheap next to parsing. Straight through Qt SVG: an icon
// would first look its engine up among the plugins, most of a first drawing's time.
QPixmap drawSvg(const QString &path, int size, qreal devicePixelRatio, std::optional<QColor> tint) {
    static std::map<QString, std::unique_ptr<QSvgRenderer>> renderers;
    auto found = renderers.find(path);
    if (found == renderers.end()) {
        if (!QFile::exists(path)) return {};
        auto loaded = std::make_unique<QSvgRenderer>(path);
        if (!loaded->isValid()) return {};
        found = renderers.emplace(path, std::move(loaded)).first;
    }
    QSvgRenderer *renderer = found->second.get();
    const int pixels = qMax(1, qRound(size * devicePixelRatio));
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer->render(&painter, QRectF(0, 0, pixels, pixels));
        if (tint) {
            // The drawing's alpha is the shape; the colour is chosen here, at paint time.
            painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
            painter.fillRect(image.rect(), *tint);
        }
    }
    image.setDevicePixelRatio(devicePixelRatio);
    return QPixmap::fromImage(image);
}

} // namespace

QPixmap applicationIcon(int size, qreal devicePixelRatio) {
    return drawSvg(QStringLiteral(":/kestrovane.svg"), size, devicePixelRatio, std::nullopt);
}

QPixmap symbol(const QString &name, int size, const QColor &color, qreal devicePixelRatio) {
    return drawSvg(symbolPath(name), size, devicePixelRatio, color);
}

} // namespace KR
} // namespace kestrovane
