/*
 * Places dialogs over their parent window and provides the sheet that holds one view. An event
 * filter owned by the dialog calls frameOver on show and on later resizes, and remembers the
 * resulting position to tell a move by the user from its own. The sheet's layout fixes its size to
 * the content's, so content that grows resizes the sheet and so places it again.
 */
#include "app/views/style/KRSheet.h"

#include <algorithm>
#include <optional>

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

#include "app/views/style/KRStyle.h"

namespace kestrovane {

namespace {

// Places its dialog on show and on resize, until the dialog is moved elsewhere.
class OverWindowPlacement final : public QObject {
public:
    explicit OverWindowPlacement(QWidget *dialog) : QObject(dialog), dialog_(dialog) { dialog->installEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (watched != dialog_) return false;
        switch (event->type()) {
        case QEvent::Show: place(true); break;
        case QEvent::Resize:
            // Size changes before the dialog is visible are ignored, since the Show event places
            // it in any case.
            if (dialog_->isVisible()) place(false);
            break;
        default: break;
        }
        return false;
    }

private:
    void place(bool shown) {
        QWidget *parent = dialog_->parentWidget();
        if (parent == nullptr) return;
        // A dialog the user moved stays where they put it.
        if (!shown && placed_ && dialog_->pos() != *placed_) return;
        const QWidget *window = parent->window();
        QScreen *screen = window->screen() != nullptr ? window->screen() : QGuiApplication::primaryScreen();
        const QRect area = screen != nullptr ? screen->availableGeometry() : QRect();
        const QRect frame = KRSheet::frameOver(window->frameGeometry(), dialog_->frameGeometry().size(), area);
        dialog_->move(frame.topLeft());
        // Read back from the dialog, so the next resize compares with the position it really took.
        placed_ = dialog_->pos();
    }

    QWidget *dialog_;
    std::optional<QPoint> placed_;
};

} // namespace

QRect KRSheet::frameOver(const QRect &window, const QSize &size, const QRect &screen, int below) {
    QRect frame(QPoint(window.x() + (window.width() - size.width()) / 2, window.y() + below), size);
    if (screen.isEmpty()) return frame;
    // QRect::right() is the last pixel inside, hence the + 1: a sheet 400 wide on a screen from 0
    // to 1919 starts at 1520 at most. If it is wider than the screen, the left edge wins.
    frame.moveLeft(std::max(screen.left(), std::min(frame.left(), screen.right() + 1 - size.width())));
    frame.moveTop(std::min(frame.top(), screen.bottom() + 1 - size.height()));
    // The top limit comes last so that a sheet taller than the screen overflows at the bottom.
    frame.moveTop(std::max(frame.top(), screen.top()));
    return frame;
}

void KRSheet::keepOverWindow(QWidget *dialog) { new OverWindowPlacement(dialog); }

KRSheet::KRSheet(QWidget *content, QWidget *parentWindow) : QDialog(parentWindow), content_(content) {
    setWindowModality(Qt::WindowModal);
    setWindowTitle(QStringLiteral("Kestrovane"));
    // The sheet's surface is the window background of the kit, whatever the desktop's theme.
    setAutoFillBackground(true);
    QPalette surface = palette();
    // Both values of the background stay on their side of the isDark threshold, so colours
    // resolved from the changed palette keep the same appearance.
    surface.setColor(QPalette::Window, KR::background.resolve(surface));
    setPalette(surface);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(content);
    keepOverWindow(this);
}

void KRSheet::reject() {
    // With a handler the sheet stays visible here, and taking it down is up to the owner.
    if (onDismiss) {
        onDismiss();
    } else {
        QDialog::reject();
    }
}

} // namespace kestrovane
