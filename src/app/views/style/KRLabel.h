#pragma once

#include <array>
#include <memory>
#include <optional>

#include <QLabel>
#include <QTextLayout>

#include "app/views/style/KRStyle.h"
#include "app/views/style/ViewTranslation.h"
#include "core/LocalizedMessage.h"

namespace kestrovane {

// A label in the kit: always plain text (outside text never becomes markup), a kit font, an
// optional kit colour resolved against its own appearance, and, given a message, rendered in
// its view's language again whenever that changes.
class KRLabel : public QLabel {
public:
    explicit KRLabel(const QFont &font = KR::bodyFont(), QWidget *parent = nullptr);
    KRLabel(const LocalizedMessage &message, const QFont &font = KR::bodyFont(), QWidget *parent = nullptr);

    // The same message in the same language again changes nothing (labels are set on every
    // refresh); a language switch renders it anew.
    void setMessage(const LocalizedMessage &message);
    // Shown as is, in every language.
    void setPlain(const QString &text);
    void setColor(std::optional<KRColor> color);
    void setSelectable(bool selectable);
    // One line that shrinks its font down to `scale` of its size to fit the width, and only
    // then cuts the end with "…". 1 (the default) draws as a plain label.
    void setMinimumScale(qreal scale);
    // The font size the text is drawn at for `width`, and the text as drawn (for tests).
    QFont fittedFont(int width) const;
    QString fittedText(int width) const;
    // QLabel's sizes. A plain, unselectable text is shaped once for all of them: QLabel lays
    // the text out anew for every size, and a first layout asks a wrapped label for five.
    QSize sizeHint() const override;
    // A shrinking label can be squeezed down to its "…".
    QSize minimumSizeHint() const override;
    // The height for a width, laid out once per text, font and geometry settings.
    int heightForWidth(int width) const override;

protected:
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void retranslate();
    void applyColor();
    const ViewTranslation &translation();

    std::optional<LocalizedMessage> message_;
    std::optional<AppLanguage> renderedIn_;
    // The language environment of the label, read once per move or language change.
    std::optional<ViewTranslation> translation_;
    std::optional<KRColor> color_;
    bool applying_ = false;
    qreal minimumScale_ = 1;

    // Everything QLabel's height for a width depends on besides the width.
    struct Shape {
        QString text;
        QFont font;
        Qt::Alignment alignment;
        bool wordWrap = false;
        int margin = 0;
        int indent = 0;
        int frameWidth = 0;
        QMargins contents;
        QSize minimum;
        Qt::TextInteractionFlags interaction;
        Qt::LayoutDirection direction = Qt::LeftToRight;
        Qt::TextFormat format = Qt::PlainText;
        bool hasBuddy = false;   // a buddy's shortcut takes its '&' out of the text
        QSize maximum;
        bool operator==(const Shape &) const = default;
    };
    Shape shape() const;
    // Whether the sizes come from this label's own layout of its text (see sizeHint()).
    bool measuresItself() const;
    // QLabel's size for a width (-1: the width it would like) from that layout; `shape` is the
    // label's shape() now.
    QSize sizeForWidth(int width, const Shape &shape) const;
    // QFontMetrics::boundingRect(0, 0, width, 2000, flags, text), from the text shaped once.
    QRect textBounds(int width, int flags, const Shape &shape) const;
    // The preferred and the minimum size, as QLabel finds them.
    std::pair<QSize, QSize> hints() const;
    mutable std::optional<Shape> hintsShape_;
    mutable std::pair<QSize, QSize> hints_;
    // The text, shaped, kept in the middle of a layout: each size breaks its lines anew, and only
    // a new beginLayout() would shape it again.
    mutable std::unique_ptr<QTextLayout> measure_;
    mutable std::optional<Shape> measureShape_;
    mutable int measurePasses_ = 0;
    // A layout pass asks the same few widths many times over (each show, each scroll bar
    // decision), and QLabel lays the text out anew every time.
    mutable std::optional<Shape> heightsShape_;
    mutable std::array<std::pair<int, int>, 8> heights_{};   // width, height; width -1 is empty
    mutable size_t nextHeight_ = 0;
};

// A box its layout sizes, holding a label that fills it at the box's size, fixed: a new text or
// font repaints the label without laying out the window again. For a label whose text changes
// with every remote press; its size never follows its text.
class KRLabelBox : public QWidget {
public:
    explicit KRLabelBox(KRLabel *label, QWidget *parent = nullptr);
    KRLabel *label() const { return label_; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    KRLabel *label_;
};

// One of the kit's symbols, drawn in a kit colour (or the text colour) at paint time.
class KRSymbolView : public QWidget {
public:
    KRSymbolView(const QString &name, int size, std::optional<KRColor> color = std::nullopt, QWidget *parent = nullptr);
    void setSymbol(const QString &name);
    void setColor(std::optional<KRColor> color);
    QSize sizeHint() const override { return {size_, size_}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString name_;
    int size_;
    std::optional<KRColor> color_;
};

// A 1 px separator in KR::line: a horizontal one spans the width, a vertical one the height.
class KRDivider : public QWidget {
public:
    explicit KRDivider(Qt::Orientation orientation = Qt::Horizontal, QWidget *parent = nullptr);
    QSize sizeHint() const override { return {1, 1}; }

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace kestrovane
