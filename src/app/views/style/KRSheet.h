#pragma once

#include <functional>

#include <QDialog>
#include <QPointer>
#include <QRect>

namespace kestrovane {

// A sheet over a window: a window-modal dialog holding one view, as large as the view asks.
// Escape, the close button and the view's own dismiss all end in `onDismiss`; the owner then
// clears whatever state showed the sheet, and deletes it.
class KRSheet : public QDialog {
public:
    KRSheet(QWidget *content, QWidget *parentWindow);

    std::function<void()> onDismiss;
    QWidget *content() const { return content_; }

    void reject() override;

    // Where a sheet or alert of `size` goes over `window` (both frames in screen coordinates):
    // centred across it, hanging `below` pixels under its top edge, and moved into `screen`
    // so its title bar is never off-screen (an empty screen: no limit).
    static QRect frameOver(const QRect &window, const QSize &size, const QRect &screen, int below = 44);
    // Keeps `dialog` (a window with a parent) placed by frameOver whenever it is shown and
    // whenever its size changes while it stays where it was put (a view that grows right after
    // opening, a login problem appearing); once the user moves it, it stays there.
    static void keepOverWindow(QWidget *dialog);

private:
    QWidget *content_;
};

} // namespace kestrovane
