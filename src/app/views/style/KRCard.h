#pragma once

#include <QWidget>

class QPainter;

namespace kestrovane {

// The shared card: content inset by `padding` on every edge, over a KR::surface rounded
// rectangle (radius 12) with a 1 px KR::line border inside its edge. Give it a layout
// (whose own margins come out zero) or wrap an existing widget with `around`.
class KRCard : public QWidget {
public:
    explicit KRCard(int padding, QWidget *parent = nullptr);

    // A card holding `content`, which it reparents.
    static KRCard *around(QWidget *content, int padding, QWidget *parent = nullptr);
    // The card's background and border, for views that draw their own cards.
    static void paint(QPainter &painter, const QRectF &rect, const QPalette &palette);

    int padding() const { return padding_; }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;

private:
    int padding_;
};

} // namespace kestrovane
