#pragma once

#include <QFont>

// Arial at the given size, with the system's colour emoji font as the first
// fallback so that the emoji in the window's texts show in colour rather than
// as the monochrome glyphs some text fonts carry.
QFont window_font(int points);
