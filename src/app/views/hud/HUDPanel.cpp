#include "app/views/hud/HUDPanel.h"

#include <QVBoxLayout>

namespace kestrovane {

HUDPanel::HUDPanel(QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus |
                          Qt::BypassWindowManagerHint) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_X11DoNotAcceptFocus);
    setFocusPolicy(Qt::NoFocus);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

void HUDPanel::setContent(QWidget *content) {
    delete content_;
    content_ = content;
    content->setFocusPolicy(Qt::NoFocus);
    layout()->addWidget(content);
}

} // namespace kestrovane
