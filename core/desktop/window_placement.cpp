#include "core/desktop/window_placement.h"

#include <algorithm>

namespace {

struct Span {
    int start = 0;
    int length = 0;
};

// One direction of the placement: the window's inner length and where its
// frame starts. `before` and `after` are the frame's thickness on either side.
Span fitted_span(Span screen, Span available, int wanted, int minimum, int before, int after) {
    const int length = std::max(std::min(wanted, available.length - before - after), minimum);
    const int centred = screen.start + screen.length / 2 - length / 2;
    const int last_start = available.start + available.length - (before + length + after);
    // The start wins over the end: the title bar and the window's left edge
    // stay reachable when even the minimum is too large.
    return {std::max(std::min(centred, last_start), available.start), length};
}

}  // namespace

WindowPlacement fitted_placement(const QRect& screen, const QRect& available, const QSize& minimum,
                                 const QMargins& frame) {
    const Span across =
        fitted_span({screen.x(), screen.width()}, {available.x(), available.width()}, kWindowWidth,
                    minimum.width(), frame.left(), frame.right());
    const Span down =
        fitted_span({screen.y(), screen.height()}, {available.y(), available.height()},
                    kWindowHeight, minimum.height(), frame.top(), frame.bottom());
    return {across.length, down.length, across.start, down.start};
}

QString geometry_text(const WindowPlacement& placement) {
    return QString::number(placement.width) + u'x' + QString::number(placement.height) + u'+' +
           QString::number(placement.x) + u'+' + QString::number(placement.y);
}
