/*
 * Shows a short-lived card telling whether key mapping was paused or resumed. Each show puts a new
 * view into the panel, places the panel from the screen area read at that moment, raises it and
 * starts a one-shot timer that hides it. The controller owns the panel and the panel owns the
 * view.
 */
#include "app/views/hud/MappingNotice.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QVBoxLayout>

#include "app/views/hud/HUDPanel.h"
#include "app/views/style/KRLabel.h"

namespace kestrovane {

MappingNoticeView::MappingNoticeView(bool paused, QWidget *parent) : QWidget(parent), paused_(paused) {
    setFixedWidth(MappingNoticeHUDController::width);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 14, 14, 14);
    row->setSpacing(12);
    row->addWidget(new KRSymbolView(paused ? "pause.circle.fill" : "play.circle.fill", 22, KR::blue), 0,
                   Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(new KRLabel(paused ? msg("映射已解除") : msg("映射已恢复"), KR::systemFont(13, QFont::DemiBold)));
    auto *explanation = new KRLabel(paused ? msg("再长按 TV，或在菜单栏点「恢复映射」重新启用")
                                           : msg("遥控器按键映射已重新生效"),
                                    KR::systemFont(11));
    explanation->setColor(KR::muted);
    explanation->setWordWrap(true);
    texts->addWidget(explanation);
    row->addLayout(texts, 1);
}

void MappingNoticeView::paintEvent(QPaintEvent *) {
    // Desktops without a compositor show no translucency: the card is always an opaque
    // rounded rectangle in the window colour, with a hairline so it reads on any background.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The half pixel inset keeps the 1 px outline, which is centred on the path, inside the
    // widget.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), MappingNoticeHUDController::cornerRadius,
                        MappingNoticeHUDController::cornerRadius);
    painter.fillPath(path, KR::background.resolve(palette()));
    painter.setPen(QPen(KR::line.resolve(palette()), 1));
    painter.drawPath(path);
}

MappingNoticeHUDController::MappingNoticeHUDController(platform::Scheduler &scheduler,
                                                       std::function<std::optional<QRect>()> screenFrame)
    : scheduler_(scheduler), screenFrame_(screenFrame ? std::move(screenFrame) : mainScreenFrame),
      panel_(std::make_unique<HUDPanel>()) {
    panel_->setCornerRadius(cornerRadius);
    panel_->resize(width, height);
}

// Defined here because the header only forward-declares HUDPanel, and unique_ptr needs the
// complete type to delete it.
MappingNoticeHUDController::~MappingNoticeHUDController() = default;

// An area of 1920 x 1040 at the origin gives x = 960 - 170 = 790 and y = 1040 - 64 - 84 = 892.
// Without a screen the card keeps its full size and lands at (-170, -148).
QRect MappingNoticeHUDController::frame(const std::optional<QRect> &screen) {
    const QRect reference = screen.value_or(QRect(0, 0, 0, 0));
    const int centreX = reference.x() + reference.width() / 2;
    // Not QRect::bottom(), which is one less than y + height.
    const int bottom = reference.y() + reference.height();
    return {centreX - width / 2, bottom - 64 - height, width, height};
}

std::optional<QRect> MappingNoticeHUDController::mainScreenFrame() {
    QScreen *screen = QGuiApplication::primaryScreen();
    if (screen == nullptr && !QGuiApplication::screens().isEmpty()) screen = QGuiApplication::screens().first();
    if (screen == nullptr) return std::nullopt;
    return screen->availableGeometry();
}

void MappingNoticeHUDController::show(bool paused) {
    if (isClosed_) return;
    // The timer of an earlier notice must not hide this one: shown at 0 s and again at 3 s, the
    // card goes at 7 s, not at 4 s.
    hideTask_.cancel();
    panel_->setContent(new MappingNoticeView(paused));
    panel_->setGeometry(frame(screenFrame_()));
    panel_->show();
    panel_->raise();
    hideTask_ = scheduler_.scheduleOnce(duration, [this] {
        if (!isClosed_) panel_->hide();
    });
}

void MappingNoticeHUDController::close() {
    if (isClosed_) return;
    isClosed_ = true;
    hideTask_.cancel();
    panel_->hide();
    panel_->close();
}

} // namespace kestrovane
