#pragma once

#include <functional>

#include <QDialog>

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

private:
    QWidget *content_;
};

} // namespace kestrovane
