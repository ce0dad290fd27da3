/*
 * Keeps a small floating panel over the lower part of a settings window and lets the user drag the
 * app's file out of it. The static rules targetWindow, panelFrame and step decide from plain
 * values what should happen, and runStep applies the decision to the real panel and then schedules
 * itself again. show() starts that cycle; it ends in close(), which reports to the owner, or when
 * the object is destroyed. PermissionDragSource is the panel's content: it paints the label and
 * starts the drag.
 */
#include "app/views/permissions/PermissionDragPanel.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QDrag>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QUrl>

#include "app/views/hud/HUDPanel.h"
#include "app/views/style/KRStyle.h"

namespace kestrovane {

namespace {

// A window narrower than this is not picked as the first one to follow.
constexpr double minimumWidth = 400;
// A window in front counts as covering the target only if it has at least this width and the
// height below, so something 100 x 40 does not hide the panel.
constexpr double obscuringWidth = 160;
constexpr double obscuringHeight = 80;
// The left part of the window kept free by the panel: 32 % of the width, rounded down, up to the
// limit below. A 400 wide window gives 128; from 719 on it is 230.
constexpr double sidebarShare = 0.32;
constexpr double sidebarLimit = 230;
constexpr double bottomGap = 12;
constexpr double rightGap = 10;

constexpr qreal outerPadding = 10;
constexpr qreal innerPadding = 13;
constexpr qreal spacing = 10;
constexpr int iconSide = 24;
constexpr int gripDot = 3;
constexpr qreal minimumTextScale = 0.8;

double area(const QRectF &rect) { return rect.width() * rect.height(); }

// The grip's six dots: three rows of two.
void paintGrip(QPainter &painter, QPointF topLeft, const QColor &color) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 2; ++column) {
            painter.drawEllipse(QRectF(topLeft.x() + column * (gripDot + 3), topLeft.y() + row * (gripDot + 3), gripDot,
                                       gripDot));
        }
    }
}

} // namespace

// --- The rules.

std::optional<PermissionDragPanel::Choice> PermissionDragPanel::targetWindow(const std::vector<Window> &windows,
                                                                             std::optional<uint32_t> following) {
    auto chosen = windows.end();
    if (following) {
        // A followed window is matched by its id alone, so it stays the target after the user
        // narrows it below the minimum or opens a larger one.
        chosen = std::find_if(windows.begin(), windows.end(), [&](const Window &w) { return w.id == *following; });
    } else {
        for (auto it = windows.begin(); it != windows.end(); ++it) {
            if (it->layer != 0 || it->bounds.width() < minimumWidth) continue;
            if (chosen == windows.end() || area(it->bounds) > area(chosen->bounds)) chosen = it;
        }
    }
    if (chosen == windows.end()) return std::nullopt;
    const bool obscured = std::any_of(windows.begin(), chosen, [&](const Window &front) {
        return front.bounds.width() >= obscuringWidth && front.bounds.height() >= obscuringHeight &&
               front.bounds.intersects(chosen->bounds);
    });
    return Choice{*chosen, obscured};
}

// For a window at (100, 50) of 1000 x 700 the sidebar takes 230, so the frame starts at x 330, is
// 760 wide and ends 12 above the window's bottom edge at 750.
QRectF PermissionDragPanel::panelFrame(const QRectF &windowBounds) {
    const double width = windowBounds.width();
    const double sidebar = std::min(std::floor(width * sidebarShare), sidebarLimit);
    return QRectF(windowBounds.left() + sidebar, windowBounds.bottom() - bottomGap - panelHeight,
                  width - sidebar - rightGap, panelHeight);
}

// Decides one step without side effects. An obscured window hides the panel but remains followed,
// so the panel returns once the window is free. Having no screen counts the same as having no
// window.
PermissionDragPanel::Step PermissionDragPanel::step(const std::optional<Choice> &found, bool hasScreen,
                                                    std::optional<uint32_t> followed, double elapsed) {
    if (found && hasScreen) {
        if (found->isObscured) return Step{Step::Action::hide, found->window.id, {}};
        return Step{Step::Action::place, found->window.id, panelFrame(found->window.bounds)};
    }
    // Waiting for a first window ends after the give-up time; a followed window that is gone
    // ends the panel at once.
    if (!followed && elapsed < giveUpAfter) return Step{Step::Action::wait, std::nullopt, {}};
    return Step{Step::Action::close, followed, {}};
}

// --- One showing.

PermissionDragPanel::PermissionDragPanel(Services services, std::function<void()> onClosed)
    : services_(std::move(services)), onClosed_(std::move(onClosed)) {
    // runStep calls hasScreen without checking it, so an empty function has to be replaced here.
    if (!services_.hasScreen) services_.hasScreen = [] { return !QGuiApplication::screens().isEmpty(); };
}

std::unique_ptr<PermissionDragPanel> PermissionDragPanel::show(Services services, QString appPath,
                                                               QString instruction, QString nextStep,
                                                               std::function<void()> onClosed) {
    std::unique_ptr<PermissionDragPanel> shown(new PermissionDragPanel(std::move(services), std::move(onClosed)));
    auto *panel = new HUDPanel;
    panel->resize(panelWidth, panelHeight);
    panel->setContent(new PermissionDragSource(std::move(appPath), std::move(instruction), std::move(nextStep), appIcon()));
    shown->panel_ = panel;
    // Must be set before the first step, which measures the elapsed time from it. The panel stays
    // hidden until a step places it.
    shown->startedAt_ = shown->services_.clock.uptime();
    shown->runStep();
    return shown;
}

// The timer's callback holds a bare pointer to this object, so it is cancelled first. After
// close() the panel pointer reads as null and the delete does nothing.
PermissionDragPanel::~PermissionDragPanel() {
    timer_.cancel();
    delete panel_.data();
}

HUDPanel *PermissionDragPanel::panel() const { return panel_.data(); }

// Tries the application's icon, then a symbol, then a transparent square, so the result is a
// usable pixmap even when both pictures are missing.
QPixmap PermissionDragPanel::appIcon() {
    const QIcon icon = QApplication::windowIcon();
    if (!icon.isNull()) {
        QPixmap pixmap = icon.pixmap(64, 64);
        if (!pixmap.isNull()) return pixmap;
    }
    QPixmap symbol = KR::symbol(QStringLiteral("appletvremote.gen3"), 64, QColor(0x72, 0x72, 0x7B));
    if (!symbol.isNull()) return symbol;
    QPixmap blank(32, 32);
    blank.fill(Qt::transparent);
    return blank;
}

// One turn of the cycle: look at the windows, decide, apply, schedule the next turn. The timer
// fires once and is set again only at the end, so turns cannot overlap.
void PermissionDragPanel::runStep() {
    if (closed_) return;
    std::optional<Choice> found;
    const std::vector<Window> windows = services_.windows.settingsWindows();
    if (!windows.empty()) found = targetWindow(windows, followed_);
    const Step next = step(found, services_.hasScreen(), followed_, services_.clock.uptime() - startedAt_);
    // Stored before the action is applied, so the next turn keeps to the same window instead of
    // choosing the largest again.
    followed_ = next.followed;
    switch (next.action) {
    // Returns at once and touches no member, because close() may have led the owner to destroy
    // this object.
    case Step::Action::close: close(); return;
    case Step::Action::hide:
        if (panel_ && panel_->isVisible()) panel_->hide();
        break;
    case Step::Action::place:
        if (panel_) {
            const QRect frame = next.frame.toAlignedRect();
            // Geometry and visibility are set only when they differ, so a window at rest causes no
            // repeated moves. The frame has been widened outwards to whole pixels.
            if (panel_->geometry() != frame) panel_->setGeometry(frame);
            if (!panel_->isVisible()) panel_->show();
        }
        break;
    case Step::Action::wait: break;
    }
    timer_ = services_.scheduler.scheduleOnce(stepInterval, [this] { runStep(); });
}

void PermissionDragPanel::close() {
    closed_ = true;
    timer_.cancel();
    delete panel_.data();
    // Last: the owner may destroy this object from inside.
    if (auto closed = std::move(onClosed_)) closed();
}

// --- The label and drag source.

PermissionDragSource::PermissionDragSource(QString appPath, QString instruction, QString nextStep, QPixmap icon,
                                           QWidget *parent)
    : QWidget(parent), appPath_(std::move(appPath)), instruction_(std::move(instruction)), icon_(std::move(icon)) {
    resize(PermissionDragPanel::panelWidth, PermissionDragPanel::panelHeight);
    setAttribute(Qt::WA_TranslucentBackground);
    setCursor(Qt::OpenHandCursor);
    // The next step is told only here, never in the visible label.
    setToolTip(instruction_ + QLatin1Char('\n') + nextStep);
    setAccessibleName(QStringLiteral("Kestrovane\n") + instruction_ + QLatin1Char('\n') + nextStep);
}

// Offers the file as a URL and its path as plain text, for targets that accept only one of the
// two. Each call makes a new object that belongs to the caller.
QMimeData *PermissionDragSource::makeMimeData() const {
    auto *mime = new QMimeData;
    mime->setUrls({QUrl::fromLocalFile(appPath_)});
    mime->setText(appPath_);
    return mime;
}

void PermissionDragSource::mousePressEvent(QMouseEvent *event) {
    // A press only remembers where a drag may start.
    pressed_ = event->button() == Qt::LeftButton;
    pressedAt_ = event->position().toPoint();
}

void PermissionDragSource::mouseMoveEvent(QMouseEvent *event) {
    if (!pressed_ || !(event->buttons() & Qt::LeftButton)) return;
    // Adds the horizontal and vertical distance: with a start distance of 10, moving 6 across and
    // 3 down is still a click, 6 and 4 begins the drag.
    if ((event->position().toPoint() - pressedAt_).manhattanLength() < QApplication::startDragDistance()) return;
    // Cleared before exec, which does not return until the drag is over; another drag then needs a
    // new press.
    pressed_ = false;
    auto *drag = new QDrag(this);
    drag->setMimeData(makeMimeData());
    drag->setPixmap(icon_.scaled(32, 32, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    drag->setHotSpot(QPoint(16, 16));
    drag->exec(Qt::CopyAction | Qt::LinkAction | Qt::MoveAction, Qt::CopyAction);
}

// Paints from back to front: backdrop, card shadow, card, icon, grip and text. The grip is placed
// before the text because its left edge limits the room for the line.
void PermissionDragSource::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette &colors = palette();

    // The panel's own rounded backdrop, then the card inside it.
    QPainterPath outer;
    // The half pixel inset puts the 1 wide outline on pixel centres, so it is sharp and not cut
    // off at the widget's edge.
    outer.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 20, 20);
    QColor backdrop = KR::surface.resolve(colors);
    backdrop.setAlpha(240);
    painter.fillPath(outer, backdrop);
    painter.setPen(QPen(KR::line.resolve(colors), 1));
    painter.drawPath(outer);

    const QRectF card = QRectF(rect()).adjusted(outerPadding, outerPadding, -outerPadding, -outerPadding);
    QPainterPath shadow;
    shadow.addRoundedRect(card.translated(0, 1), 11, 11);
    painter.fillPath(shadow, QColor(0, 0, 0, 31));
    QPainterPath inner;
    inner.addRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), 11, 11);
    painter.fillPath(inner, KR::field.resolve(colors));
    painter.setPen(QPen(KR::line.resolve(colors), 1));
    painter.drawPath(inner);

    const QRectF content = card.adjusted(innerPadding, 0, -innerPadding, 0);
    qreal x = content.left();
    const qreal middle = content.center().y();
    if (!icon_.isNull()) {
        // Scaled to device pixels and then drawn at logical size: with a ratio of 2 the icon is 48
        // pixels across and still takes 24. One that is not square is centred in its slot.
        const QPixmap fitted = icon_.scaled(QSize(iconSide, iconSide) * devicePixelRatioF(), Qt::KeepAspectRatio,
                                            Qt::SmoothTransformation);
        const QSizeF shown = QSizeF(fitted.size()) / devicePixelRatioF();
        painter.drawPixmap(QRectF(x + (iconSide - shown.width()) / 2, middle - shown.height() / 2, shown.width(),
                                  shown.height()),
                           fitted, QRectF(fitted.rect()));
    }
    x += iconSide + spacing;

    // A gap of 6 before the dots, two dots of 3 and the 3 between them, 15 in all.
    const qreal gripWidth = 6 + 2 * gripDot + 3;
    const qreal gripLeft = content.right() - gripWidth;
    QColor gripColor = KR::muted.resolve(colors);
    gripColor.setAlphaF(0.7f);
    paintGrip(painter, QPointF(gripLeft + 6, middle - (3 * gripDot + 6) / 2.0), gripColor);

    // One line: the name, then the instruction pushed to the right; text shrinks to 80 %
    // before it is cut.
    QFont name = KR::sectionFont();
    QFont body = KR::bodyFont();
    const qreal available = gripLeft - spacing - x;
    const auto needed = [&](const QFont &n, const QFont &b) {
        return QFontMetricsF(n).horizontalAdvance(QStringLiteral("Kestrovane")) + 6 +
               QFontMetricsF(b).horizontalAdvance(instruction_);
    };
    if (needed(name, body) > available) {
        // If 500 is needed and 450 available, both fonts shrink to 0.9. With only 300 available
        // the scale stops at 0.8 and the instruction is cut with an ellipsis below. Sizes are
        // rounded down so that the text does not grow past the room; both fonts must have a pixel
        // size, as pixelSize() is -1 for one set in points.
        const qreal scale = std::max(minimumTextScale, available / needed(name, body));
        name.setPixelSize(std::max(1, int(std::floor(name.pixelSize() * scale))));
        body.setPixelSize(std::max(1, int(std::floor(body.pixelSize() * scale))));
    }
    painter.setFont(name);
    painter.setPen(KR::primaryText(colors));
    // Measured again, since the font may have shrunk; the instruction starts from this width.
    const qreal nameWidth = QFontMetricsF(name).horizontalAdvance(QStringLiteral("Kestrovane"));
    painter.drawText(QRectF(x, card.top(), nameWidth + 1, card.height()), Qt::AlignVCenter | Qt::AlignLeft,
                     QStringLiteral("Kestrovane"));
    const qreal instructionLeft = x + nameWidth + 6;
    // Ends one spacing before the grip. The width is held at 0 or more, so a long name on a narrow
    // panel leaves an empty rectangle and not a negative one.
    const QRectF instructionRect(instructionLeft, card.top(), std::max<qreal>(0, gripLeft - spacing - instructionLeft),
                                 card.height());
    painter.setFont(body);
    painter.setPen(KR::muted.resolve(colors));
    painter.drawText(instructionRect, Qt::AlignVCenter | Qt::AlignRight,
                     QFontMetricsF(body).elidedText(instruction_, Qt::ElideRight, instructionRect.width()));
}

} // namespace kestrovane
