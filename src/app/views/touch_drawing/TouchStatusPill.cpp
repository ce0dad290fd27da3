/*
 * Two small pill widgets: one shows the live scroll state as a tinted dot and text, the other a
 * fixed legend entry with a dot, symbol and label. For the status pill, a state change or a
 * language change leads to the same path: the kept inputs are turned into a readout, and
 * replaceReadout compares it with the current one before asking for layout or paint. In both pills
 * sizeHint and paintEvent use the same paddings and have to be changed together.
 */
#include "app/views/touch_drawing/TouchStatusPill.h"

#include <charconv>

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>

#include "app/views/style/SymbolPainter.h"
#include "app/views/style/KRStyle.h"
#include "app/views/style/ViewTranslation.h"

namespace kestrovane {

namespace {

constexpr double dotSide = 6;

// The caption-2 text style.
QFont captionFont() { return KR::systemFont(11, QFont::Medium); }

// to_chars ignores the locale, so the separator is a point: 2.34 gives "2.3". A value too long for
// the buffer falls back to "0.0".
std::string oneDecimal(double value) {
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 1);
    return result.ec == std::errc() ? std::string(buffer, result.ptr) : std::string("0.0");
}

std::string renderIn(const LocalizedMessage &message, AppLanguage language) {
    return AppLocalization::render(message, language);
}

// The fields the readout reads, so the pill need not keep a whole snapshot.
TouchMonitorSnapshot readoutInputs(const TouchMonitorSnapshot &s) {
    // Fields not copied keep their defaults. Once readout, or touchAxisTint for it, reads another
    // field, it must be copied here too.
    TouchMonitorSnapshot inputs;
    inputs.centroid = s.centroid;
    inputs.channel = s.channel;
    inputs.scrollAxis = s.scrollAxis;
    inputs.braked = s.braked;
    inputs.displaySpeed = s.displaySpeed;
    inputs.inertiaSpeed = s.inertiaSpeed;
    return inputs;
}

} // namespace

// Fills the first placeholder by plain replacement, so the translated text is not used as a printf
// format; one without the placeholder comes back unchanged. With 1.26, "%.1f×" becomes "1.3×".
std::string TouchStatus::withOneDecimal(std::string text, double value) {
    if (auto at = text.find("%.1f"); at != std::string::npos) text.replace(at, 4, oneDecimal(value));
    return text;
}

std::string TouchStatus::axisSpeed(const std::string &axisName, double speed) {
    return axisName + " · " + oneDecimal(speed) + "×";
}

// The first matching case wins, so the order is the priority: disabled scrolling hides everything
// else, then inactivity, coasting, a missing touch, braking and finally the channel.
TouchStatusReadout TouchStatus::readout(const TouchMonitorSnapshot &s, bool active, bool scrollDisabled,
                                        AppLanguage language) {
    const TouchStatusReadout waiting{renderIn(msg("待落指 · 实时状态"), language), TouchTint::secondary};
    if (scrollDisabled) return {renderIn(msg("滚动已关闭"), language), TouchTint::secondary};
    if (!active) return waiting;
    // Tested before the centroid, because coasting can go on with no finger down and would
    // otherwise read as waiting.
    if (s.inertiaSpeed > 0) {
        return {withOneDecimal(renderIn(msg("惯性中 · %.1f×"), language), s.inertiaSpeed), touchAxisTint(s)};
    }
    if (!s.centroid) return waiting;
    if (s.braked) return {renderIn(msg("已刹车 · 可换向"), language), TouchTint::secondary};
    if (s.channel == TouchChannel::scroll) {
        // Scrolling with no axis locked has no direction to name yet; this return also guards the
        // dereference below.
        if (!s.scrollAxis) return {renderIn(msg("准备滚动 · 滑动即生效"), language), TouchTint::secondary};
        const std::string axis = *s.scrollAxis == TouchScrollAxis::horizontal ? renderIn(msg("水平滚动"), language)
                                                                               : renderIn(msg("垂直滚动"), language);
        return {axisSpeed(axis, s.displaySpeed), touchAxisTint(s)};
    }
    if (!s.channel) return waiting;
    return {renderIn(msg("指针模式 · 页面不动"), language), TouchTint::secondary};
}

TouchStatusPill::TouchStatusPill(QWidget *parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFont(captionFont());
    // Sets the language and the first readout, so the pill has text and a size before any
    // setState.
    retranslate();
}

// Uses the language found by the last retranslate, which spares a walk up the parents for each
// snapshot.
void TouchStatusPill::setState(const TouchMonitorSnapshot &snapshot, bool active, bool scrollDisabled) {
    inputs_ = readoutInputs(snapshot);
    active_ = active;
    scrollDisabled_ = scrollDisabled;
    replaceReadout(TouchStatus::readout(inputs_, active_, scrollDisabled_, language_));
}

// Renders again from the kept inputs, so a language change shows at once without waiting for a new
// snapshot.
void TouchStatusPill::retranslate() {
    const ViewTranslation tr(this);
    language_ = tr.language();
    setAccessibleName(tr(msg("滚动状态")));
    replaceReadout(TouchStatus::readout(inputs_, active_, scrollDisabled_, language_));
}

void TouchStatusPill::changeEvent(QEvent *event) {
    // A new parent may bring another locale, since ViewTranslation looks for it along the
    // ancestors.
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::ParentChange) retranslate();
    QWidget::changeEvent(event);
}

void TouchStatusPill::replaceReadout(TouchStatusReadout next) {
    if (next == readout_) return;
    // Has to be worked out before the move overwrites the old text. The size depends on the text
    // and not on the tint, so a change of tint alone needs a repaint but no new layout.
    const bool resized = next.text != readout_.text;
    readout_ = std::move(next);
    setAccessibleDescription(QString::fromStdString(readout_.text));
    if (resized) updateGeometry();
    update();
}

QSize TouchStatusPill::sizeHint() const {
    QFontMetricsF metrics(font());
    // Padding, dot, gap, text, padding: 27 points plus the text's width, rounded up below so the
    // text is not cut short.
    const double width = 8 + dotSide + 5 + metrics.horizontalAdvance(QString::fromStdString(readout_.text)) + 8;
    const double height = std::max(metrics.height(), dotSide) + 8;
    return QSize(int(std::ceil(width)), int(std::ceil(height)));
}

void TouchStatusPill::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    const QPalette &palette = this->palette();
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor color = DrawingColors::of(readout_.tint, palette);
    const QRectF bounds = rect();
    // Half the height as radius makes the ends semicircles.
    const double radius = bounds.height() / 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(DrawingColors::faded(color, 0.1));
    painter.drawRoundedRect(bounds, radius, radius);
    painter.setBrush(color);
    painter.drawEllipse(QRectF(8, bounds.center().y() - dotSide / 2, dotSide, dotSide));
    painter.setPen(color);
    // The text starts at 19 and may run to the right edge; at the hinted size the last 8 points
    // stay free.
    painter.drawText(QRectF(8 + dotSide + 5, 0, bounds.width() - 8 - dotSide - 5, bounds.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(readout_.text));
}

TouchLegendPill::TouchLegendPill(QColor color, std::string symbol, QString text, QWidget *parent)
    : QWidget(parent), color_(color), symbol_(std::move(symbol)), text_(std::move(text)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The status pill's caption font at normal weight.
    QFont font = captionFont();
    font.setWeight(QFont::Normal);
    setFont(font);
    setAccessibleName(text_);
}

QSize TouchLegendPill::sizeHint() const {
    QFontMetricsF metrics(font());
    const double symbol = SymbolPainter::sideForPointSize(11);
    // At 11 points the symbol's side is 12.5, so everything but the text takes 40.5 points.
    const double width = 7 + dotSide + 4 + symbol + 4 + metrics.horizontalAdvance(text_) + 7;
    const double height = std::max({metrics.height(), symbol, dotSide}) + 8;
    return QSize(int(std::ceil(width)), int(std::ceil(height)));
}

void TouchLegendPill::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    const QPalette &palette = this->palette();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    const QColor secondary = DrawingColors::secondary(palette);
    painter.setPen(Qt::NoPen);
    painter.setBrush(DrawingColors::faded(secondary, 0.08));
    painter.drawRoundedRect(bounds, 6, 6);
    painter.setBrush(DrawingColors::faded(color_, 0.75));
    // x walks through the parts in sizeHint's order: the dot at 7, the symbol at 17, the text at
    // 33.5.
    double x = 7;
    painter.drawEllipse(QRectF(x, bounds.center().y() - dotSide / 2, dotSide, dotSide));
    x += dotSide + 4;
    const double symbol = SymbolPainter::sideForPointSize(11);
    // The box is as tall as the pill, which centres the symbol vertically.
    SymbolPainter::paint(painter, symbol_, QRectF(x, 0, symbol, bounds.height()), symbol, secondary);
    x += symbol + 4;
    painter.setPen(secondary);
    painter.drawText(QRectF(x, 0, bounds.width() - x, bounds.height()), Qt::AlignLeft | Qt::AlignVCenter, text_);
}

} // namespace kestrovane
