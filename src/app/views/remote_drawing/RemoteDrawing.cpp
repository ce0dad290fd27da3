/*
 * Shows the remote as a picture under invisible child widgets that take clicks on its keys and
 * describe them to accessibility. `setState` replaces the state and `setTouch` the touch figures;
 * both compare old with new and ask for a repaint of the places that differ. `paintEvent` then
 * copies a cached picture of the remote at rest and paints held keys and the touch picture afresh,
 * except during a change of design, when it blends two whole pictures. `setTouch` reads from the
 * stored state which touch picture is on show, so a new state has to be set before its touch
 * frames.
 */
#include "app/views/remote_drawing/RemoteDrawing.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QPainterPath>
#include <QVariantAnimation>

#include "app/views/remote_drawing/RemoteDrawingPainter.h"
#include "app/views/style/DrawingColors.h"
#include "app/views/style/ViewTranslation.h"
#include "core/LocalizedMessage.h"

namespace kestrovane {

using Style = RemoteAppearance::Style;
namespace L = RemoteDrawingLayout;
using L::centred;

// --- Hotspots -----------------------------------------------------------------------------------

// A clickable (or, for the power key, merely described) element of the drawing. It paints
// nothing: the drawing paints everything beneath it.
class RemoteHotspot : public QWidget {
public:
    // The kinds `key`, `volumeKey` and `sideSiri` must be built with a button, because `setState`
    // dereferences it for them; the other kinds pass nullopt.
    enum class Kind { key, touchSurface, sideSiri, power, volumeCapsule, volumeKey };

    RemoteHotspot(QWidget *parent, Kind kindOfElement, std::optional<RemoteButton> buttonOfElement)
        : QWidget(parent), kind(kindOfElement), button(buttonOfElement) {
        // Keeps Qt from filling the hotspot's background, which would cover the part of the
        // picture it lies on.
        setAttribute(Qt::WA_NoSystemBackground);
    }

    const Kind kind;
    const std::optional<RemoteButton> button;
    bool selected = false;
    bool clickable = false;
    std::function<void()> activate;

    // Mouse and accessibility code test this as well as `clickable`, because `setState` sets
    // `clickable` on every hotspot, the power key and the capsule included.
    bool isButton() const { return kind != Kind::power && kind != Kind::volumeCapsule; }

protected:
    void mousePressEvent(QMouseEvent *event) override {
        if (clickable && isButton() && event->button() == Qt::LeftButton) {
            pressed_ = true;
            event->accept();
        } else {
            event->ignore();   // passes through to the body beneath
        }
    }
    void mouseReleaseEvent(QMouseEvent *event) override {
        // A click counts if it was pressed here, is released here and editing is still allowed at
        // that moment; dragging off before the release cancels it. `pressed_` is read before it is
        // cleared, so a cancelled press can't fire on a later release.
        const bool fire = pressed_ && clickable && rect().contains(event->position().toPoint());
        pressed_ = false;
        if (!fire) {
            event->ignore();
            return;
        }
        event->accept();
        if (activate) activate();
    }

private:
    bool pressed_ = false;
};

namespace {

class HotspotAccessible : public QAccessibleWidget {
public:
    // The role is fixed at construction, which is enough because a hotspot's `kind` is const.
    explicit HotspotAccessible(RemoteHotspot *hotspot)
        : QAccessibleWidget(hotspot, hotspot->isButton() ? QAccessible::Button
                                     : hotspot->kind == RemoteHotspot::Kind::volumeCapsule ? QAccessible::Grouping
                                                                                           : QAccessible::Graphic),
          hotspot_(hotspot) {}

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        // `selected` and `clickable` are read afresh on each query, so the answer follows the last
        // `setState`. A key that can't be edited now reports as disabled; the power key and the
        // capsule are not buttons and so are not marked disabled for that.
        s.selectable = hotspot_->isButton();
        s.selected = hotspot_->selected;
        s.disabled = hotspot_->isButton() && !hotspot_->clickable;
        return s;
    }
    QStringList actionNames() const override {
        return hotspot_->isButton() && hotspot_->clickable ? QStringList{pressAction()} : QStringList{};
    }
    void doAction(const QString &name) override {
        // Runs the same closure as a mouse click, so both routes end in `clicked`. The check of
        // `activate` matters: the power key and the capsule have none, though their `clickable`
        // can be true.
        if (name == pressAction() && hotspot_->clickable && hotspot_->activate) hotspot_->activate();
    }

private:
    RemoteHotspot *hotspot_;
};

// The class name passed in is no help, since `RemoteHotspot` has no Q_OBJECT and reports its
// base's name; the dynamic_cast recognises it instead. Returning null lets Qt go on to its other
// factories.
QAccessibleInterface *hotspotAccessibleFactory(const QString &, QObject *object) {
    if (auto *hotspot = dynamic_cast<RemoteHotspot *>(object)) return new HotspotAccessible(hotspot);
    return nullptr;
}

L::Colors colorsOf(const QPalette &palette) { return {DrawingColors::accent(palette), DrawingColors::orange(palette)}; }

// The state with nothing held and no touch picture, and only what is painted of the rest.
RemoteDrawingState atRest(const RemoteDrawingState &state) {
    RemoteDrawingState rest;
    if (state.appearance.style() == Style::modern) {
        rest.appearance = RemoteAppearance{SiriRemoteIdentity::Generation::third, true, SiriRemoteIdentity::Generation::first};
    }
    rest.onConnectionStep = state.onConnectionStep;
    rest.selectedTarget = state.selectedTarget;
    rest.verificationHint = state.verificationHint;
    return rest;
}

} // namespace

// --- The widget ---------------------------------------------------------------------------------

RemoteDrawing::RemoteDrawing(QWidget *parent) : QWidget(parent) {
    // The static runs the installation once per process, at the first drawing. It comes before the
    // hotspots are built, so no hotspot can be asked for its interface while the factory is
    // absent.
    static const bool factoryInstalled = (QAccessible::installFactory(hotspotAccessibleFactory), true);
    (void)factoryInstalled;
    setFixedSize(sizeHint());
    rebuildHotspots();
    retitleHotspots();
}

// `hotspots_` and `fadeAnimation_` are plain pointers into the QObject tree; the parent deletes
// its children, so nothing is freed here.
RemoteDrawing::~RemoteDrawing() = default;

QSize RemoteDrawing::sizeHint() const {
    // With the constants given, the width is max(134, 138) x 1.1 = 151.8, rounded up to 152, and
    // the height max(372, 388) x 1.1 = 426.8, rounded up to 427. Rounding down would cut off the
    // edge of the shadow.
    return QSize(int(std::ceil(std::max(L::canvas.width(), L::paintedExtent.width()) * L::scale)),
                 int(std::ceil(std::max(L::canvas.height(), L::paintedExtent.height()) * L::scale)));
}

QSize RemoteDrawing::frameSize() {
    return QSize(int(std::ceil(L::canvas.width() * L::scale)), int(std::ceil(L::canvas.height() * L::scale)));
}

void RemoteDrawing::setState(const RemoteDrawingState &state) {
    if (state == state_) return;
    // A copy is needed because `changedRegion` compares the two states after `state_` has been
    // overwritten.
    const RemoteDrawingState old = state_;
    const bool restyled = old.appearance.style() != state.appearance.style();

    // The old design is painted into an image before `state_` changes and while `gauge_` and
    // `trace_` still belong to it. A hidden widget, or one with reduced motion, starts no fade and
    // switches at once.
    if (restyled && !state.reduceMotion && isVisible()) {
        fadingFrom_ = QImage(size() * devicePixelRatioF(), QImage::Format_ARGB32_Premultiplied);
        fadingFrom_.setDevicePixelRatio(devicePixelRatioF());
        fadingFrom_.fill(Qt::transparent);
        QPainter p(&fadingFrom_);
        paintCanvas(p, old);
        p.end();
        if (!fadeAnimation_) {
            fadeAnimation_ = new QVariantAnimation(this);
            fadeAnimation_->setStartValue(0.0);
            fadeAnimation_->setEndValue(1.0);
            fadeAnimation_->setDuration(200);
            fadeAnimation_->setEasingCurve(QEasingCurve::InOutQuad);
            connect(fadeAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
                fade_ = value.toDouble();
                update();
            });
            connect(fadeAnimation_, &QVariantAnimation::finished, this, [this] {
                fade_ = 1;
                fadingFrom_ = QImage();
                update();
            });
        }
        fade_ = 0;
        // `start` does nothing on a running animation, so a second change of design within the 200
        // ms has to stop it first to begin again from 0. Stopping by hand does not emit
        // `finished`, so the new `fadingFrom_` survives.
        fadeAnimation_->stop();
        fadeAnimation_->start();
    }

    state_ = state;
    // Comes after `state_` is set, because the rebuild reads the design from it, and before the
    // loop below, because new hotspots start out neither clickable nor selected. Names are also
    // renewed when just the appearance changed, as they derive from it.
    if (restyled) rebuildHotspots();
    if (restyled || old.appearance != state.appearance) retitleHotspots();
    for (auto *h : hotspots_) {
        h->clickable = state_.canEditMapping;
        switch (h->kind) {
        case RemoteHotspot::Kind::touchSurface: h->selected = L::touchSurfaceRinged(state_); break;
        case RemoteHotspot::Kind::key:
        case RemoteHotspot::Kind::volumeKey:
        case RemoteHotspot::Kind::sideSiri: h->selected = state_.selectedTarget == RemoteTarget::of(*h->button); break;
        default: break;
        }
    }

    // While a fade runs the whole widget is blended anew, so a partial region would leave the rest
    // at an older opacity.
    if (fade_ < 1 && !fadingFrom_.isNull()) {
        update();
    } else {
        update(changedRegion(old, state_));
    }
}

// Compares the looks the layout derives from each state rather than the states themselves, so a
// difference that paints nothing costs no repaint. Beyond a change of design, it needs `state_` to
// be of the same design as both arguments, since `widgetRect` converts with that one.
QRegion RemoteDrawing::changedRegion(const RemoteDrawingState &before, const RemoteDrawingState &after) const {
    if (before.appearance.style() != after.appearance.style()) return QRegion(rect());
    const Style style = after.appearance.style();
    const L::Layout &l = L::of(style);
    const L::Colors colors = colorsOf(palette());
    QRegion changed;
    for (const auto &place : l.keys) {
        const L::KeyLook was = L::key(place.button, place.diameter, before, colors);
        const L::KeyLook is = L::key(place.button, place.diameter, after, colors);
        if (was == is) continue;
        // Both extents are needed because they can differ. When a 42 point key loses its hint
        // glow, its extent shrinks from 70 to 48 points, and repainting just the new one would
        // leave the outer glow on screen.
        changed += widgetRect(L::keyExtent(place, was));
        changed += widgetRect(L::keyExtent(place, is));
    }
    if (L::volume(before, colors) != L::volume(after, colors)) changed += widgetRect(L::volumeExtent(l));
    if (l.sideSiri && L::sideSiri(before) != L::sideSiri(after)) changed += widgetRect(*l.sideSiri);
    if (L::touchSurfaceRinged(before) != L::touchSurfaceRinged(after)) changed += touchRect();
    auto touchArea = [&](const RemoteDrawingState &s) -> QRegion {
        switch (L::touchPicture(s)) {
        case L::TouchPicture::none: return {};
        // Dereferencing is sound here: `touchPicture` answers `dot` only when a position is set.
        case L::TouchPicture::dot: return widgetRect(L::touchDotExtent(style, *s.touchPosition));
        case L::TouchPicture::trace:
        case L::TouchPicture::gauge: return touchRect();
        }
        return {};
    };
    // A moving dot has to be erased at its old place and drawn at the new one, so both areas are
    // added.
    if (L::touchPicture(before) != L::touchPicture(after) || before.touchPosition != after.touchPosition) {
        changed += touchArea(before);
        changed += touchArea(after);
    }
    return changed;
}

// Must cover everything that `atRest` drops and the painter shows, otherwise the cached picture
// would be copied over it. Rings for selection, hint and connection step are missing on purpose:
// they are part of the resting picture.
QRegion RemoteDrawing::liveRegion() const {
    const Style style = state_.appearance.style();
    const L::Layout &l = L::of(style);
    QRegion live;
    if (!state_.down.empty()) {
        const L::Colors colors = colorsOf(palette());
        for (const auto &place : l.keys) {
            if (!state_.down.contains(place.button)) continue;
            live += widgetRect(L::keyExtent(place, L::key(place.button, place.diameter, state_, colors)));
        }
        // The volume keys are not in the layout's `keys`, and neither is Siri in the modern
        // design, so the loop above misses them.
        if (state_.down.contains(RemoteButton::volumeUp) || state_.down.contains(RemoteButton::volumeDown)) {
            live += widgetRect(L::volumeExtent(l));
        }
        if (l.sideSiri && state_.down.contains(RemoteButton::siri)) live += widgetRect(*l.sideSiri);
    }
    switch (L::touchPicture(state_)) {
    case L::TouchPicture::none: break;
    case L::TouchPicture::dot: live += widgetRect(L::touchDotExtent(style, *state_.touchPosition)); break;
    case L::TouchPicture::trace:
    case L::TouchPicture::gauge: live += touchRect(); break;
    }
    return live;
}

// A pixel of room around each part: the kept pictures sit on a quarter-pixel grid.
QRect RemoteDrawing::widgetRect(const QRectF &canvasRect) const {
    // For example, the modern back key's extent runs from x = 15 to 63 on the canvas, which is
    // 16.5 to 69.3 in the widget; aligned outwards that is 16 to 70, and with the spare pixel 15
    // to 71.
    return L::toWidget(state_.appearance.style(), canvasRect).toAlignedRect().adjusted(-1, -1, 1, 1);
}

void RemoteDrawing::setTouch(const TouchMonitorSnapshot &snapshot, const TouchHistory &history) {
    // Only the picture on show is derived: the other is derived afresh when it comes up.
    const auto picture = L::touchPicture(state_);
    QRegion changed;
    if (picture == L::TouchPicture::gauge) {
        auto gauge = RingGaugeCanvas::figure(snapshot, history, RingGaugeCanvas::padSize, RingGaugeCanvas::segments,
                                             RingGaugePresentation::touchpad);
        // Without a previous figure there is nothing to compare with, so the whole surface is
        // repainted once; after that just the areas that differ.
        if (!gauge_) {
            changed = touchRect();
        } else {
            const L::Layout &l = L::of(Style::modern);
            const QRectF pad = centred(l.touchSurface.center(), 100, 100);
            // Converts from the figure's own units to the 100 point pad. With a `padSize` of 200
            // the factor would be 0.5, and an area at (40, 60) would land at (33, 80), the pad's
            // corner being (13, 50).
            const double toCanvas = 100 / gauge.padSize;
            for (const QRectF &area : RingGaugeCanvas::changedAreas(*gauge_, gauge)) {
                changed += widgetRect(QRectF(pad.topLeft() + area.topLeft() * toCanvas, area.size() * toCanvas));
            }
        }
        gauge_ = std::move(gauge);
    } else {
        // No repaint is asked for when a figure is dropped: the `setState` that changed the touch
        // picture has already covered the surface.
        gauge_.reset();
    }
    if (picture == L::TouchPicture::trace) {
        auto trace = TouchTrace::figure(snapshot, history, false, state_.reduceMotion);
        if (trace_ != trace) changed = touchRect();
        trace_ = std::move(trace);
    } else {
        trace_.reset();
    }
    if (!changed.isEmpty()) update(changed);
}

QRect RemoteDrawing::touchRect() const { return widgetRect(L::touchExtent(state_.appearance.style())); }

// Returns null when the current design lacks the element: the side key in the first design, or
// Siri without `sideSiriKey` in the modern one. The result lasts until the next change of design,
// which deletes and recreates the hotspots.
QWidget *RemoteDrawing::hotspot(const RemoteTarget &target, bool sideSiriKey) const {
    for (auto *h : hotspots_) {
        if (sideSiriKey) {
            if (h->kind == RemoteHotspot::Kind::sideSiri) return h;
            continue;
        }
        if (target.isTouchSurface() ? h->kind == RemoteHotspot::Kind::touchSurface
                                    : (h->kind == RemoteHotspot::Kind::key || h->kind == RemoteHotspot::Kind::volumeKey) &&
                                          h->button == target.button) {
            return h;
        }
    }
    return nullptr;
}

void RemoteDrawing::rebuildHotspots() {
    // The volume keys go with their capsule: only the drawing's own children are deleted.
    std::vector<RemoteHotspot *> own;
    // The parents are read in a pass of their own, before the first deletion. Deleting the capsule
    // destroys its two keys, so asking them for their parent afterwards would touch freed memory.
    for (auto *h : hotspots_) {
        if (h->parentWidget() == this) own.push_back(h);
    }
    hotspots_.clear();
    for (auto *h : own) delete h;
    const Style style = state_.appearance.style();
    const L::Layout &l = L::of(style);
    auto place = [&](RemoteHotspot *h, const QRectF &canvasRect, bool round) {
        const QRect r = L::toWidget(style, canvasRect).toAlignedRect();
        h->setGeometry(r);
        // The mask limits mouse hits to the circle, so a click in the corner of the square reaches
        // what lies beneath, such as the touch surface around the centre key.
        if (round) h->setMask(QRegion(h->rect(), QRegion::Ellipse));
        hotspots_.push_back(h);
        // Qt doesn't show a child added to a parent that is already visible, which is the case
        // after a change of design.
        h->show();
        return h;
    };
    auto emitting = [this](RemoteHotspot *h, RemoteTarget target) {
        h->activate = [this, target] { emit clicked(target); };
    };

    // Created first because later siblings lie on top in Qt. The centre key sits inside this
    // surface and would otherwise get no clicks.
    auto *surface = place(new RemoteHotspot(this, RemoteHotspot::Kind::touchSurface, std::nullopt), l.touchSurface,
                          style == Style::modern);
    emitting(surface, RemoteTarget::touchSurface());
    if (l.powerKey) place(new RemoteHotspot(this, RemoteHotspot::Kind::power, std::nullopt), *l.powerKey, true);
    if (l.sideSiri) {
        auto *siri = place(new RemoteHotspot(this, RemoteHotspot::Kind::sideSiri, RemoteButton::siri), *l.sideSiri, false);
        emitting(siri, RemoteTarget::of(RemoteButton::siri));
    }
    for (const auto &key : l.keys) {
        auto *h = place(new RemoteHotspot(this, RemoteHotspot::Kind::key, key.button),
                        centred(key.centre, key.diameter, key.diameter), true);
        emitting(h, RemoteTarget::of(key.button));
    }

    // The capsule is one accessibility element holding its two keys.
    const QPointF c = l.volumeCapsule.center();
    const double s = l.volumeScale;
    const QRectF capsuleRect = centred(c, 42 * s, 98 * s);
    auto *capsule = place(new RemoteHotspot(this, RemoteHotspot::Kind::volumeCapsule, std::nullopt), capsuleRect, false);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(capsule->size())), capsule->width() / 2.0, capsule->width() / 2.0);
    capsule->setMask(QRegion(shape.toFillPolygon().toPolygon()));
    for (auto button : {RemoteButton::volumeUp, RemoteButton::volumeDown}) {
        const bool upper = button == RemoteButton::volumeUp;
        auto *key = new RemoteHotspot(capsule, RemoteHotspot::Kind::volumeKey, button);
        // The lower half takes the remainder, so an odd height leaves no dead row. In the modern
        // design the capsule spans 258.5 to 366.3, aligned to 258 and 367, which makes 109 pixels:
        // 54 for volume up and 55 for volume down.
        const int half = capsule->height() / 2;
        key->setGeometry(0, upper ? 0 : half, capsule->width(), upper ? half : capsule->height() - half);
        key->show();
        hotspots_.push_back(key);
        emitting(key, RemoteTarget::of(button));
    }
}

void RemoteDrawing::retitleHotspots() {
    // The keys' own names come from the appearance, in the active language; the rest follows the
    // drawing's environment.
    const ViewTranslation tr(this);
    setAccessibleName(tr(msg("遥控器按键")));
    for (auto *h : hotspots_) {
        QString name;
        QString tip;
        switch (h->kind) {
        case RemoteHotspot::Kind::key:
        case RemoteHotspot::Kind::volumeKey:
            if (h->button == RemoteButton::center) {
                name = tr(msg("中央按下，固定为鼠标左键"));
                tip = tr(msg("中央按下固定为鼠标左键；点击进入鼠标与触控设置"));
            } else {
                name = QString::fromStdString(state_.appearance.title(*h->button));
                tip = h->kind == RemoteHotspot::Kind::key ? name : QString();
            }
            break;
        case RemoteHotspot::Kind::touchSurface:
            name = tr(msg("鼠标与触控设置"));
            tip = tr(msg("触控面：点击进入鼠标与触控设置"));
            break;
        case RemoteHotspot::Kind::sideSiri:
            name = tr(msg("侧边 Siri 语音设置"));
            tip = tr(msg("侧边 Siri：点击进入语音快捷键设置"));
            break;
        case RemoteHotspot::Kind::power:
            name = tr(msg("电源键，不提供映射"));
            tip = tr(msg("电源键由系统处理，不提供映射"));
            break;
        case RemoteHotspot::Kind::volumeCapsule: name = tr(msg("音量")); break;
        }
        h->setAccessibleName(name);
        h->setToolTip(tip);
    }
}

void RemoteDrawing::changeEvent(QEvent *event) {
    // A new parent can bring another environment for the translation, so the names are renewed
    // then too.
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::ParentChange) retitleHotspots();
    switch (event->type()) {
    case QEvent::LanguageChange:
        ++languageGeneration_;
        update();
        break;
    case QEvent::PaletteChange:
    case QEvent::StyleChange:
        // The cache key records just the accent and orange colours, so a palette change that
        // leaves those two alone would go unnoticed without this reset. A language change needs
        // none, as its counter is part of the key.
        restingKey_.reset();
        update();
        break;
    default: break;
    }
    QWidget::changeEvent(event);
}

void RemoteDrawing::resizeEvent(QResizeEvent *event) {
    restingKey_.reset();
    QWidget::resizeEvent(event);
}

const QImage &RemoteDrawing::restingPicture() {
    const double ratio = devicePixelRatioF();
    const QPalette &colours = palette();
    RestingKey key{atRest(state_),
                   size(),
                   ratio,
                   DrawingColors::accent(colours).rgba(),
                   DrawingColors::orange(colours).rgba(),
                   languageGeneration_};
    if (key != restingKey_) {
        // Rounded up so that a fractional ratio still covers the last row: 427 points at 1.25 are
        // 533.75 pixels, hence 534. Setting the ratio on the image lets painting and copying go on
        // in widget coordinates.
        resting_ = QImage(int(std::ceil(width() * ratio)), int(std::ceil(height() * ratio)),
                          QImage::Format_ARGB32_Premultiplied);
        resting_.setDevicePixelRatio(ratio);
        resting_.fill(Qt::transparent);
        QPainter painter(&resting_);
        RemoteDrawingPainter::paint(painter, key.state, std::nullopt, std::nullopt, colours);
        painter.end();
        restingKey_ = std::move(key);
        ++restingRenders_;
    }
    return resting_;
}

void RemoteDrawing::paintCanvas(QPainter &painter, const RemoteDrawingState &state) const {
    RemoteDrawingPainter::paint(painter, state, gauge_, trace_, palette());
}

void RemoteDrawing::paintEvent(QPaintEvent *event) {
    QPainter painter(this);
    // At `fade_` = 0.25 the old picture is drawn at 0.75 and the new one over it at 0.25. The
    // resting cache is bypassed, since the new design is painted whole on each frame.
    if (fade_ < 1 && !fadingFrom_.isNull()) {
        painter.setOpacity(1 - fade_);
        painter.drawImage(QPointF(0, 0), fadingFrom_);
        painter.setOpacity(fade_);
        paintCanvas(painter, state_);
        return;
    }
    // The picture at rest where nothing differs from it; elsewhere every part that reaches there,
    // in order, clipped to those places.
    const QRegion &region = event->region();
    // The two regions don't overlap and together make up the exposed one. A held key is therefore
    // not painted over its resting image, which would show through at soft edges.
    const QRegion live = liveRegion() & region;
    const QRegion still = region - live;
    if (!still.isEmpty()) {
        const QImage &resting = restingPicture();
        painter.setClipRegion(still);
        painter.drawImage(QPointF(0, 0), resting);
    }
    if (!live.isEmpty()) {
        painter.setClipRegion(live);
        RemoteDrawingPainter::paint(painter, state_, gauge_, trace_, palette(), &live);
    }
}

} // namespace kestrovane
