#include "core/desktop/window_placement.h"

#include <algorithm>

namespace {

struct Span {
    int start = 0;
    int length = 0;
};

// The window's inner length where `room` is left for it: as `wanted` asks
// while it fits, never below `minimum`.
int fitted_length(int wanted, int room, int minimum) {
    return std::max(std::min(wanted, room), minimum);
}

// Where a frame `length` long starts in `available`, as near `wanted` as it
// can. The start wins over the end: the title bar and the window's left edge
// stay reachable when the frame is too large.
int start_inside(Span available, int wanted, int length) {
    const int last_start = available.start + available.length - length;
    return std::max(std::min(wanted, last_start), available.start);
}

// One direction of the placement: the window's inner length and where its
// frame starts. `before` and `after` are the frame's thickness on either side.
Span fitted_span(Span screen, Span available, int wanted, int minimum, int before, int after) {
    const int length = fitted_length(wanted, available.length - before - after, minimum);
    const int centred = screen.start + screen.length / 2 - length / 2;
    return {start_inside(available, centred, before + length + after), length};
}

// One direction of a shown window: its inside from `window.start`, the frame
// `before` and `after` it. Returns where the inside starts and how long it is.
Span span_inside(Span window, Span available, int minimum, int before, int after) {
    const int length = fitted_length(window.length, available.length - before - after, minimum);
    const int frame_start = start_inside(available, window.start - before, before + length + after);
    return {frame_start + before, length};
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

QRect frame_inside(const QRect& window, const QMargins& frame, const QRect& available,
                   const QSize& minimum) {
    const Span across =
        span_inside({window.x(), window.width()}, {available.x(), available.width()},
                    minimum.width(), frame.left(), frame.right());
    const Span down =
        span_inside({window.y(), window.height()}, {available.y(), available.height()},
                    minimum.height(), frame.top(), frame.bottom());
    return QRect(across.start, down.start, across.length, down.length);
}

QString geometry_text(const WindowPlacement& placement) {
    return QString::number(placement.width) + u'x' + QString::number(placement.height) + u'+' +
           QString::number(placement.x) + u'+' + QString::number(placement.y);
}
