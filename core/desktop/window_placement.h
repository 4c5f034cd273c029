#pragma once

#include <QString>

// Where the editor's fixed-size window goes on a screen: centred, with the
// offsets rounded down, negative when the screen is smaller than the window.
struct WindowPlacement {
    int width = 0;
    int height = 0;
    int x = 0;
    int y = 0;

    friend bool operator==(const WindowPlacement&, const WindowPlacement&) = default;
};

inline constexpr int kWindowWidth = 850;
inline constexpr int kWindowHeight = 750;

WindowPlacement centred_placement(int screen_width, int screen_height,
                                  int window_width = kWindowWidth,
                                  int window_height = kWindowHeight);

// "850x750+535+165"; a negative offset keeps its sign after the plus: "+-25".
QString geometry_text(const WindowPlacement& placement);
