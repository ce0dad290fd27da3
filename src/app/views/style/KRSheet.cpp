#include "app/views/style/KRSheet.h"

#include <QVBoxLayout>

#include "app/views/style/KRStyle.h"

namespace kestrovane {

KRSheet::KRSheet(QWidget *content, QWidget *parentWindow) : QDialog(parentWindow), content_(content) {
    setWindowModality(Qt::WindowModal);
    setWindowTitle(QStringLiteral("Kestrovane"));
    // The sheet's surface is the window background of the kit, whatever the desktop's theme.
    setAutoFillBackground(true);
    QPalette surface = palette();
    surface.setColor(QPalette::Window, KR::background.resolve(surface));
    setPalette(surface);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(content);
}

void KRSheet::reject() {
    if (onDismiss) {
        onDismiss();
    } else {
        QDialog::reject();
    }
}

} // namespace kestrovane
