#pragma once

#include <string>

#include <QColor>
#include <QWidget>

#include "app/views/style/DrawingColors.h"
#include "app/views/touch_drawing/TouchHistory.h"
#include "core/LocalizedMessage.h"

namespace kestrovane {

struct TouchStatusReadout {
    std::string text;
    TouchTint tint = TouchTint::secondary;
    friend bool operator==(const TouchStatusReadout &, const TouchStatusReadout &) = default;
};

namespace TouchStatus {
// What the touch surface is doing now, in `language`.
TouchStatusReadout readout(const TouchMonitorSnapshot &snapshot, bool active, bool scrollDisabled,
                           AppLanguage language);
// `text` with its first "%.1f" replaced by `value` to one decimal place (always a full stop,
// whatever the C locale says). Catalog texts never reach printf.
std::string withOneDecimal(std::string text, double value);
// The fixed "%@ · %.1f×": an axis name and a speed.
std::string axisSpeed(const std::string &axisName, double speed);
} // namespace TouchStatus

// A capsule naming what the touch surface is doing now (waiting, pointer, ready to scroll,
// scrolling along an axis at a speed, braked, coasting, or scrolling off). Keeps its ideal size.
class TouchStatusPill : public QWidget {
    Q_OBJECT
public:
    explicit TouchStatusPill(QWidget *parent = nullptr);

    void setState(const TouchMonitorSnapshot &snapshot, bool active, bool scrollDisabled);
    const TouchStatusReadout &readout() const { return readout_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // Renders again in the language of the pill's environment.
    void retranslate();
    void replaceReadout(TouchStatusReadout next);

    AppLanguage language_ = AppLanguage::system;
    TouchMonitorSnapshot inputs_ = TouchMonitorSnapshot::empty();   // only the fields the readout reads
    bool active_ = false;
    bool scrollDisabled_ = false;
    TouchStatusReadout readout_;
};

// A static legend chip: a coloured dot, a symbol and a text (shown as given).
class TouchLegendPill : public QWidget {
    Q_OBJECT
public:
    TouchLegendPill(QColor color, std::string symbol, QString text, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor color_;
    std::string symbol_;
    QString text_;
};

} // namespace kestrovane
