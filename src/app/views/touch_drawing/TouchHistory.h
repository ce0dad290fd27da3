#pragma once

#include <deque>

#include "app/services/touch/TouchMonitor.h"
#include "app/views/style/DrawingColors.h"

namespace kestrovane {

// The touch monitor's recent snapshots, oldest first, as the touch drawings read them.
using TouchHistory = std::deque<TouchMonitorSnapshot>;

// Orange for a horizontal scroll, the accent colour otherwise (also with no axis locked).
inline TouchTint touchAxisTint(const TouchMonitorSnapshot &snapshot) {
    return snapshot.scrollAxis == TouchScrollAxis::horizontal ? TouchTint::orange : TouchTint::accent;
}

} // namespace kestrovane
