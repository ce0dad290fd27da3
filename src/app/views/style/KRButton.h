#pragma once

#include <optional>

#include <QPushButton>

#include "core/LocalizedMessage.h"

namespace kestrovane {

// The shared button look: a white label on the accent when prominent, else a primary label on
// KR::field inside a KR::line border; 0.45 opacity while disabled, 0.7 while pressed.
struct KRButtonStyle {
    bool prominent = false;
    // The small control size: an 11 px label, less padding and a lower minimum height.
    bool small = false;
    // A small down chevron after the label: the button opens a menu.
    bool menu = false;

    enum class State { normal, pressed, disabled };
    static qreal opacity(State state);
    // Draws the whole button into `rect` (its full rectangle is the hit area).
    void paint(QPainter &painter, const QRectF &rect, const QString &text, State state,
               const QPalette &palette) const;
    QSize sizeHint(const QString &text) const;
};

// A push button drawn in KRButtonStyle. Given a message, it renders it in its view's language
// and again whenever that changes.
class KRButton : public QPushButton {
public:
    explicit KRButton(KRButtonStyle style = {}, QWidget *parent = nullptr);
    KRButton(const LocalizedMessage &title, KRButtonStyle style = {}, QWidget *parent = nullptr);

    void setTitle(const LocalizedMessage &title);
    KRButtonStyle buttonStyle() const { return style_; }
    void setButtonStyle(KRButtonStyle style);
    // Return and Enter anywhere in `scope`'s window press this button while it shows and is
    // enabled: a page's primary action, where a default button would need a dialog.
    void bindReturnKey(QWidget *scope);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void retranslate();
    // The style as drawn: with the menu chevron while a menu is set.
    KRButtonStyle shownStyle() const;

    KRButtonStyle style_;
    std::optional<LocalizedMessage> title_;
};

} // namespace kestrovane
