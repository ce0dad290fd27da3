#pragma once

#include <optional>

#include "app/views/remote_drawing/RemoteDrawing.h"

class QPainter;
class QPalette;

namespace kestrovane {

// Paints the remote drawing of a state into the drawing widget's coordinates (the canvas shifted
// and scaled as the widget shows it).
namespace RemoteDrawingPainter {
void paint(QPainter &painter, const RemoteDrawingState &state, const std::optional<RingGaugeFigure> &gauge,
           const std::optional<TouchTraceFigure> &trace, const QPalette &palette);
} // namespace RemoteDrawingPainter

} // namespace kestrovane
