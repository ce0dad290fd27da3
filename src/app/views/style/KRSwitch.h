#pragma once

#include <QAbstractButton>

namespace kestrovane {

// An on/off switch at the small control size: a pill that fills with the accent when on.
// Its accessible name is the text it is given; the text itself is drawn by the row's label.
class KRSwitch : public QAbstractButton {
public:
    explicit KRSwitch(QWidget *parent = nullptr);
    QSize sizeHint() const override { return {32, 18}; }

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace kestrovane
