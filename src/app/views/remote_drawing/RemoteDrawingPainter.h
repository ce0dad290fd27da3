#pragma once

#include <optional>

#include "app/views/remote_drawing/RemoteDrawing.h"

class QPainter;
class QRegion;
class QPalette;

namespace kestrovane {

// Paints the remote drawing of a state into the drawing widget's coordinates (the canvas shifted
// and scaled as the widget shows it). Given an `area` (in the painter's coordinates as it is
// handed over), only the parts that reach into it are painted: the caller clips to it.
namespace RemoteDrawingPainter {
void paint(QPainter &painter, const RemoteDrawingState &state, const std::optional<RingGaugeFigure> &gauge,
           const std::optional<TouchTraceFigure> &trace, const QPalette &palette, const QRegion *area = nullptr);
} // namespace RemoteDrawingPainter

} // namespace kestrovane
