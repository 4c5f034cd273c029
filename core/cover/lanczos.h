#pragma once

#include <QImage>
#include <QSize>

// Shrinking a picture for the cover panel's preview with a Lanczos filter,
// apart from the decoding and the round mask in cover_preview.

// Shrinks `image` to fit within `box` keeping its aspect ratio, never enlarging, with a
// Lanczos filter (a = 3). The result is Format_ARGB32_Premultiplied, null for a null image
// or an empty box.
QImage lanczos_fit(const QImage& image, QSize box);

// The size `size` takes when fitted within `box` keeping its aspect ratio: unchanged when it
// already fits, otherwise touching the box on one side with the other side rounded, at least 1.
QSize fitted_size(QSize size, QSize box);
