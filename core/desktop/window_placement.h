#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>
#include <QString>

// Where the editor's window goes on a screen: its inner size (what the
// widget is resized to) and the top-left corner of its frame.
struct WindowPlacement {
    int width = 0;
    int height = 0;
    int x = 0;
    int y = 0;

    friend bool operator==(const WindowPlacement&, const WindowPlacement&) = default;
};

inline constexpr int kWindowWidth = 850;
inline constexpr int kWindowHeight = 750;

// The kWindowWidth × kWindowHeight window, centred on `screen` with the
// offsets rounded down (screen.x + ⌊screen width / 2⌋ − ⌊window width / 2⌋,
// and so for y), then moved just enough for the frame to lie inside
// `available` (the screen without its taskbar). In each direction in which
// the window and its `frame` do not fit in `available`, the window is made as
// large as `available` allows, but never smaller than `minimum` (the layout's
// minimum size); one that is still too large keeps its top-left corner, the
// title bar, at the top-left of `available`. All in the same pixels, those
// Qt calls device-independent.
WindowPlacement fitted_placement(const QRect& screen, const QRect& available, const QSize& minimum,
                                 const QMargins& frame);

// Where a shown window goes once its `frame` is known: `window` is its
// inside (the widget's geometry), and the result is that inside moved as
// little as puts the whole frame within `available`. In a direction in which
// the frame cannot fit there, the window is made just small enough, but never
// smaller than `minimum`; one still too large has its frame's top-left corner,
// the title bar, at the top-left of `available`. `window` itself when the
// frame lies inside already.
QRect frame_inside(const QRect& window, const QMargins& frame, const QRect& available,
                   const QSize& minimum);

// "850x750+535+165"; a negative offset keeps its sign after the plus: "+-25".
QString geometry_text(const WindowPlacement& placement);
