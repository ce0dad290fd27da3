/*
 * Shows a row of options with one highlight and reports presses without letting a press move that
 * highlight. A click first puts the checks back to the stored index and then calls onPress; the
 * owner answers through setSelectedIndex, which is what changes the selection. Titles and buttons
 * are two parallel lists, so setTitles brings them to equal length before retranslate pairs them
 * by index. The row paints only the track, and each button paints its own highlight and label over
 * it.
 */
#include "app/views/style/KRSegmented.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

#include "app/views/style/KRStyle.h"
#include "app/views/style/ViewTranslation.h"

namespace kestrovane {

// Keeps no selection of its own: its checked state mirrors the row's index, and the fill, font
// weight and text colour all follow from that state when it paints.
class KRSegmentedControl::Option final : public QAbstractButton {
public:
    Option(Style style, QWidget *parent) : QAbstractButton(parent), style_(style) {
        setCheckable(true);
        setAutoExclusive(false);   // the owner's selection decides, not the click
        setSizePolicy(style == Style::trough ? QSizePolicy::Expanding : QSizePolicy::Fixed,
                      QSizePolicy::Fixed);
    }

    // Measured in the selected look, whichever option is selected, so choosing another one
    // changes neither the option's width nor the row's.
    QSize sizeHint() const override {
        // Rounded up: a width rounded down would elide the label of an option at its size hint.
        QFontMetricsF metrics(labelFont(true));
        // A label 40.3 pixels wide gives 41 + 12 = 53 in a trough and 41 + 36 = 77 in the plain
        // style.
        int width = qCeil(metrics.horizontalAdvance(text())) + 2 * padding();
        return {width, qMax(30, qCeil(metrics.height()) + 8)};
    }
    QSize minimumSizeHint() const override {
        // Shrinks to 0.8 of its size before it truncates.
        QSize hint = sizeHint();
        // A hint of 100 gives 88. For a hint of 30 the sum would be 24 + 8 = 32, more than the
        // hint itself, so the smaller value, 30, is used.
        return {qMin(hint.width(), qCeil(hint.width() * 0.8) + 8), hint.height()};
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPalette &pal = palette();
        const bool selected = isChecked();
        const qreal radius = style_ == Style::trough ? 8 : 7;
        // Inset by half a pixel so that the one-pixel border, centred on this edge, covers whole
        // pixels instead of blurring across two.
        QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        if (selected) {
            if (style_ == Style::trough) {
                // A soft shadow one pixel below: radius 2, black at 0.12.
                for (int step = 2; step >= 1; --step) {
                    QPainterPath shadow;
                    shadow.addRoundedRect(shape.translated(0, 1).adjusted(-step / 2.0, -step / 2.0 + 0.5,
                                                                          step / 2.0, step / 2.0),
                                          radius + step / 2.0, radius + step / 2.0);
                    // The wide layer goes down first and the narrow one over it: where they
                    // overlap, 12/255 and 19/255 together make about 0.12, and the outer rim keeps
                    // only the fainter 12.
                    painter.fillPath(shadow, QColor(0, 0, 0, step == 2 ? 12 : 19));
                }
            }
            QPainterPath path;
            path.addRoundedRect(shape, radius, radius);
            painter.fillPath(path, KR::field.resolve(pal));
            if (style_ == Style::plain) {
                QPainterPath border;
                border.addRoundedRect(shape, 7, 7);
                painter.setPen(QPen(KR::line.resolve(pal), 1));
                painter.drawPath(border);
            }
        }
        QFont font = labelFont();
        QRectF label = QRectF(rect()).adjusted(padding(), 0, -padding(), 0);
        QFontMetricsF metrics(font);
        qreal natural = metrics.horizontalAdvance(text());
        if (natural > label.width()) {
            // A few pixels short: the padding gives them before the label shrinks.
            const qreal spare = qMin<qreal>(padding() - 2, (natural - label.width()) / 2);
            // In a trough option 50 wide the label has 38: a text of 44 takes 3 from each side and
            // fits at full size, while one of 60 gets the limit of 4 and has 46.
            label.adjust(-spare, 0, spare, 0);
        }
        // An option narrower than its padding has a negative label width, which even an empty text
        // exceeds; the second test keeps that case from dividing by zero.
        if (natural > label.width() && natural > 0) {
            qreal scale = qMax(0.8, label.width() / natural);
            // For 60 in 46 the ratio 0.77 is raised to 0.8, and 13 pixels become 10.4, cut to 10.
            // The text is then measured again, because the new width decides whether it is elided.
            font.setPixelSize(qMax(1, qFloor(font.pixelSize() * scale)));
            metrics = QFontMetricsF(font);
            natural = metrics.horizontalAdvance(text());
        }
        painter.setFont(font);
        painter.setPen(selected ? KR::primaryText(pal) : KR::muted.resolve(pal));
        const QString shown = natural <= label.width() ? text() : metrics.elidedText(text(), Qt::ElideRight, label.width());
        painter.drawText(label, Qt::AlignCenter | Qt::TextSingleLine | Qt::TextDontClip, shown);
    }

private:
    int padding() const { return style_ == Style::trough ? 6 : 18; }
    QFont labelFont() const { return labelFont(isChecked()); }
    QFont labelFont(bool selected) const {
        QFont font = KR::bodyFont();
        if (selected && style_ == Style::trough) font.setWeight(QFont::Medium);
        return font;
    }

    Style style_;
};

KRSegmentedControl::KRSegmentedControl(Style style, const LocalizedMessage &accessibilityTitle,
                                       QWidget *parent)
    : QWidget(parent), style_(style), accessibilityTitle_(accessibilityTitle), row_(new QHBoxLayout(this)) {
    const int margin = style == Style::trough ? 3 : 0;
    row_->setContentsMargins(margin, margin, margin, margin);
    row_->setSpacing(style == Style::trough ? 3 : 4);
    setSizePolicy(style == Style::trough ? QSizePolicy::Preferred : QSizePolicy::Fixed, QSizePolicy::Fixed);
    retranslate();
}

QAbstractButton *KRSegmentedControl::option(int index) const { return options_.at(index); }

void KRSegmentedControl::setTitles(const std::vector<LocalizedMessage> &titles) {
    titles_ = titles;
    // Surplus buttons go from the end, so those that stay keep the index their click handler
    // captured.
    while (options_.size() > titles_.size()) {
        delete options_.back();
        options_.pop_back();
    }
    while (options_.size() < titles_.size()) {
        auto *option = new Option(style_, this);
        const int index = static_cast<int>(options_.size());
        QObject::connect(option, &QAbstractButton::clicked, this, [this, index] {
            // The click toggled the check; the owner's selection is what shows.
            setSelectedIndex(selected_);
            if (onPress) onPress(index);
        });
        // Each option at its natural width; a trough shares what is left equally among them.
        row_->addWidget(option);
        options_.push_back(option);
    }
    retranslate();
    // Checks the old selection against the new count: index 2 of three options becomes -1 once
    // only two are left.
    setSelectedIndex(selected_);
}

void KRSegmentedControl::setSelectedIndex(int index) {
    const int selected = index >= 0 && index < count() ? index : -1;
    // Views call this on every refresh: the row is laid out again only when the choice moved.
    const bool moved = selected != selected_;
    selected_ = selected;
    // Done even when the index has not moved: pressing the selected option has just unchecked it,
    // and this checks it again.
    for (int i = 0; i < count(); ++i) options_[i]->setChecked(i == selected_);
    if (moved) {
        for (Option *option : options_) option->updateGeometry();
    }
}

void KRSegmentedControl::retranslate() {
    ViewTranslation tr(this);
    setAccessibleName(tr(accessibilityTitle_));
    for (size_t i = 0; i < options_.size(); ++i) {
        options_[i]->setText(tr(titles_[i]));
        options_[i]->setAccessibleName(options_[i]->text());
    }
}

void KRSegmentedControl::paintEvent(QPaintEvent *) {
    if (style_ != Style::trough) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath track;
    track.addRoundedRect(QRectF(rect()), 10, 10);
    painter.fillPath(track, KR::trough.resolve(palette()));
}

void KRSegmentedControl::changeEvent(QEvent *event) {
    if (event->type() == QEvent::LanguageChange) retranslate();
    QWidget::changeEvent(event);
}

} // namespace kestrovane
