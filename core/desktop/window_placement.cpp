#include "core/desktop/window_placement.h"

namespace {

// Division rounding towards minus infinity, also for negative numbers.
int floor_div(int value, int divisor) {
    int quotient = value / divisor;
    if ((value % divisor != 0) && ((value < 0) != (divisor < 0))) {
        --quotient;
    }
    return quotient;
}

}  // namespace

WindowPlacement centred_placement(int screen_width, int screen_height, int window_width,
                                  int window_height) {
    return {window_width, window_height, floor_div(screen_width, 2) - floor_div(window_width, 2),
            floor_div(screen_height, 2) - floor_div(window_height, 2)};
}

QString geometry_text(const WindowPlacement& placement) {
    return QString::number(placement.width) + u'x' + QString::number(placement.height) + u'+' +
           QString::number(placement.x) + u'+' + QString::number(placement.y);
}
