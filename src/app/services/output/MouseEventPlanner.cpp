/*
 * Turns pointer actions into concrete mouse steps, following a virtual cursor through the list so
 * that a click lands where the moves before it ended. Scroll remainders and the last click outlive
 * a call, which lets small scrolls add up and clicks in separate calls form a double click.
 */
#include "app/services/output/MouseEventPlanner.h"

#include <cmath>
#include <limits>

namespace kestrovane {

namespace {

constexpr double kClickRadius = 4.0;

double finiteOrZero(double value) { return std::isfinite(value) ? value : 0.0; }

double distance(platform::Point a, platform::Point b) { return std::hypot(a.x - b.x, a.y - b.y); }

// A scroll sum truncated towards zero, and what it keeps for the next call. Sums outside the
// 32-bit range saturate and drop their excess so the accumulator stays below one unit.
struct Truncated {
    int32_t whole;
    double remainder;
};

// 2.7 gives 2 and keeps 0.7; -1.5 gives -1 and keeps -0.5. A sum that is not finite is dropped, so
// it cannot poison the accumulator.
Truncated truncateScroll(double sum) {
    constexpr double lowest = static_cast<double>(std::numeric_limits<int32_t>::min());
    constexpr double highest = static_cast<double>(std::numeric_limits<int32_t>::max());
    if (!std::isfinite(sum)) return {0, 0.0};
    // The limits lie one unit outside the range because truncation brings anything nearer back in:
    // -2147483648.5 still becomes the minimum.
    if (sum <= lowest - 1.0) return {std::numeric_limits<int32_t>::min(), 0.0};
    if (sum >= highest + 1.0) return {std::numeric_limits<int32_t>::max(), 0.0};
    auto whole = static_cast<int32_t>(sum);   // in range: truncates towards zero
    return {whole, sum - static_cast<double>(whole)};
}

} // namespace

std::vector<MouseEventStep> MouseEventPlanner::plan(std::span<const PointerAction> actions,
                                                    platform::Point cursor,
                                                    std::span<const platform::Rect> displays,
                                                    double timestamp, double doubleClickInterval) {
    // Reports this call alone; with several scrolls the last one wins.
    lastWheel = {};
    std::vector<MouseEventStep> steps;
    steps.reserve(actions.size() + 1);
    platform::Point p = cursor;

    for (const PointerAction &action : actions) {
        if (const auto *move = action.as<PointerAction::Move>()) {
            platform::Point target{p.x + finiteOrZero(move->deltaX), p.y + finiteOrZero(move->deltaY)};
            // Two finite numbers can still overflow when added, in which case that axis stays put.
            if (!std::isfinite(target.x)) target.x = p.x;
            if (!std::isfinite(target.y)) target.y = p.y;
            target = clamp(target, displays);
            // Leaving the radius ends the click sequence, even if the pointer later comes back.
            if (lastClick && distance(target, lastClick->location) > kClickRadius) lastClick.reset();
            // The deltas are what clamping left of the move: from x 1910, a move of 20 on a
            // display ending at 1920 stops at 1919 and reports 9.
            steps.push_back(MouseEventStep::Move{target, target.x - p.x, target.y - p.y});
            p = target;
        } else if (const auto *scroll = action.as<PointerAction::Scroll>()) {
            Truncated x = truncateScroll(scrollX + finiteOrZero(scroll->deltaX));
            Truncated y = truncateScroll(scrollY + finiteOrZero(scroll->deltaY));
            scrollX = x.remainder;
            scrollY = y.remainder;
            lastWheel = {x.whole, y.whole, x.remainder, y.remainder};
            // Scrolls of 0.4, 0.4 and 0.4 emit nothing twice, then one unit, keeping about 0.2.
            if (x.whole != 0 || y.whole != 0) steps.push_back(MouseEventStep::Scroll{x.whole, y.whole});
        } else if (const auto *click = action.as<PointerAction::Click>()) {
            int64_t count = 1;
            // A different button, a longer distance, a late click or a timestamp running backwards
            // restarts the count at 1. Clicks within one call share a timestamp.
            if (lastClick && lastClick->button == click->button &&
                distance(p, lastClick->location) <= kClickRadius && timestamp >= lastClick->timestamp &&
                timestamp - lastClick->timestamp <= doubleClickInterval) {
                count = lastClick->count + 1;
            }
            // The next click is measured against this one, not against the first of the sequence.
            lastClick = LastClick{click->button, p, timestamp, count};
            steps.push_back(MouseEventStep::Button{click->button, true, p, count});
            steps.push_back(MouseEventStep::Button{click->button, false, p, count});
        }
    }
    return steps;
}

// Right and bottom edges are exclusive, hence the minus 1 below. A point outside all displays goes
// to the nearest one; without displays it is returned unchanged.
platform::Point MouseEventPlanner::clamp(platform::Point point, std::span<const platform::Rect> displays) {
    if (displays.empty()) return point;
    for (const platform::Rect &display : displays) {
        if (point.x >= display.minX() && point.x < display.maxX() && point.y >= display.minY() &&
            point.y < display.maxY()) {
            return point;
        }
    }
    platform::Point best = point;
    double bestDistance = std::numeric_limits<double>::infinity();
    bool found = false;
    for (const platform::Rect &display : displays) {
        // Written without std::clamp: a display narrower than one point has max − 1 < min.
        platform::Point candidate{std::max(display.minX(), std::min(point.x, display.maxX() - 1)),
                                  std::max(display.minY(), std::min(point.y, display.maxY() - 1))};
        double d = distance(candidate, point);
        // On a tie the earlier display wins. `found` makes the first candidate count whatever its
        // distance.
        if (!found || d < bestDistance) {
            best = candidate;
            bestDistance = d;
            found = true;
        }
    }
    return best;
}

} // namespace kestrovane
