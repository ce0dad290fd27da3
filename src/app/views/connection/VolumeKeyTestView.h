#pragma once

#include <QWidget>

#include "app/views/style/KRCard.h"

namespace kestrovane {

class ConnectionRow;

// The system volume as a capsule filled in green; its accessibility value is the reading.
class VolumeLevelBar : public QWidget {
public:
    explicit VolumeLevelBar(QWidget *parent = nullptr);

    double fraction() const { return fraction_; }
    void setFraction(double fraction);
    // "45%": the level times 100, cut to a whole number.
    QString accessibleValue() const;
    QSize sizeHint() const override { return {120, 9}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void retranslate();
    double fraction_ = 0;
};

// The optional check that the remote's volume keys reach this computer: the request, the live
// reading and the bar. Nothing to click: the model confirms the check when a key arrives.
class VolumeKeyTestView : public KRCard {
public:
    explicit VolumeKeyTestView(QWidget *parent = nullptr);

    void setLevel(double level);
    ConnectionRow *row() const { return row_; }
    VolumeLevelBar *bar() const { return bar_; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void showReading();

    ConnectionRow *row_;
    VolumeLevelBar *bar_;
    double level_ = 0;
};

} // namespace kestrovane
