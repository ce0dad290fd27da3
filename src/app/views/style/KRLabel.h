#pragma once

#include <optional>

#include <QLabel>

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
    // A shrinking label can be squeezed down to its "…".
    QSize minimumSizeHint() const override;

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
