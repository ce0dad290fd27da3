/*
 * Shows a volume level as a percentage in a row's trailing text and as a filled bar. setLevel()
 * passes a changed level to showReading(), which updates both; the text, the bar's fill and its
 * accessibility value each come from VolumeTestState::derive, so they follow one rule. On a
 * language change the bar renews its name and the card its reading.
 */
#include "app/views/connection/VolumeKeyTestView.h"

#include <algorithm>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "app/views/connection/ConnectionRow.h"
#include "app/views/connection/ConnectionViewState.h"
#include "app/views/style/KRLabel.h"
#include "app/views/style/ViewTranslation.h"

namespace kestrovane {

namespace {

// Gives the bar the role and value text a progress indicator has.
class LevelBarAccessible : public QAccessibleWidget {
public:
    explicit LevelBarAccessible(VolumeLevelBar *bar) : QAccessibleWidget(bar, QAccessible::ProgressBar) {}
    QString text(QAccessible::Text kind) const override {
        // Asked of the bar at each query, so no copy of the value can go stale here.
        if (kind == QAccessible::Value) return static_cast<VolumeLevelBar *>(widget())->accessibleValue();
        return QAccessibleWidget::text(kind);
    }
};

// The class name is ignored: VolumeLevelBar declares no Q_OBJECT, so its meta-object reports
// QWidget, and only the cast can tell it apart. Null leaves other objects to the remaining
// factories.
QAccessibleInterface *levelBarAccessible(const QString &, QObject *object) {
    if (auto *bar = dynamic_cast<VolumeLevelBar *>(object)) return new LevelBarAccessible(bar);
    return nullptr;
}

} // namespace

VolumeLevelBar::VolumeLevelBar(QWidget *parent) : QWidget(parent) {
    // The factory serves the whole process, so the static installs it with the first bar only.
    static const bool installed = [] {
        QAccessible::installFactory(levelBarAccessible);
        return true;
    }();
    (void)installed;
    setFixedHeight(9);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    retranslate();
}

void VolumeLevelBar::setFraction(double fraction) {
    // The fraction is stored as given; percent and fill are derived when they are read or painted.
    if (fraction == fraction_) return;
    fraction_ = fraction;
    update();
}

QString VolumeLevelBar::accessibleValue() const {
    return QString::number(VolumeTestState::derive(fraction_).percent) + QLatin1Char('%');
}

void VolumeLevelBar::retranslate() {
    setAccessibleName(ViewTranslation(this)(msg("系统音量")));
}

void VolumeLevelBar::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track = rect();
    const qreal radius = track.height() / 2;
    QColor trackColor = KR::muted.resolve(palette());
    trackColor.setAlphaF(0.16f);
    QPainterPath trackPath;
    trackPath.addRoundedRect(track, radius, radius);
    painter.fillPath(trackPath, trackColor);
    const qreal width = track.width() * VolumeTestState::derive(fraction_).fill;
    if (width <= 0) return;
    QPainterPath level;
    // The horizontal radius shrinks with a narrow fill. At height 9 the radius is 4.5, but a fill
    // 2.4 wide gets 1.2, so that its two rounded ends fit into it.
    level.addRoundedRect(QRectF(track.left(), track.top(), width, track.height()), std::min(radius, width / 2), radius);
    painter.fillPath(level, KR::green.resolve(palette()));
}

void VolumeLevelBar::changeEvent(QEvent *event) {
    if (event->type() == QEvent::LanguageChange) retranslate();
    QWidget::changeEvent(event);
}

VolumeKeyTestView::VolumeKeyTestView(QWidget *parent) : KRCard(16, parent) {
    auto *content = new QWidget;
    auto *stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);
    auto *request = new KRLabel(msg("请按实体遥控器的 音量＋ / 音量−。"), KR::smallFont());
    request->setColor(KR::muted);
    request->setWordWrap(true);
    stack->addWidget(request);
    bar_ = new VolumeLevelBar;
    stack->addWidget(bar_);

    auto *layout = new QVBoxLayout(this);
    row_ = new ConnectionRow(std::nullopt, msg("音量键测试（可选）"), QStringLiteral("speaker.wave.2"), std::nullopt,
                             true, content);
    layout->addWidget(row_);
    // Needed here because level_ starts at 0 and setLevel(0) returns early; without it a level of
    // 0 would leave the row with no reading.
    showReading();
}

void VolumeKeyTestView::setLevel(double level) {
    if (level == level_) return;
    level_ = level;
    showReading();
}

void VolumeKeyTestView::showReading() {
    // The trailing text is set already translated, so it cannot follow a language change by
    // itself; changeEvent() calls this again for that.
    row_->setTrailing(ViewTranslation(this)(msg("当前响应值：", VolumeTestState::derive(level_).percent, "%")));
    bar_->setFraction(level_);
}

void VolumeKeyTestView::changeEvent(QEvent *event) {
    if (event->type() == QEvent::LanguageChange) showReading();
    KRCard::changeEvent(event);
}

} // namespace kestrovane
