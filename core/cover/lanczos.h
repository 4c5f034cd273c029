#pragma once

#include <QImage>
#include <QSize>

#include <memory>

// Shrinking a picture with a Lanczos filter, for the cover panel's preview and
// for a cover fitted to what players show, apart from the decoding.

// Shrinks `image` to fit within `box` keeping its aspect ratio, never enlarging, with a
// Lanczos filter (a = 3). The result is Format_ARGB32_Premultiplied, null for a null image
// or an empty box.
QImage lanczos_fit(const QImage& image, QSize box);

// `image` resampled to exactly `target` with the same filter, for a caller that knows the size
// it wants better than the image's own size can say (one decoded at a reduced scale, whose
// rounded sides would round the fitted size differently). Null for a null image or an empty
// target.
QImage lanczos_resize(const QImage& image, QSize target);

// The same shrink for a decoder that makes a picture a row at a time, top to bottom: each row
// is filtered across as it comes and kept, so filtered, only while an output row still reads
// it, so that the picture never stands whole. A large picture is filtered on a thread of its
// own while the decoder goes on. The result is exactly lanczos_resize's of the whole picture.
class LanczosRows {
  public:
    // For a picture of `source` resampled to exactly `target`; neither may be empty.
    LanczosRows(QSize source, QSize target);
    ~LanczosRows();
    LanczosRows(const LanczosRows&) = delete;
    LanczosRows& operator=(const LanczosRows&) = delete;

    // The next row of the source: a picture one row high and as wide as the source, of any
    // format (its colour table too).
    void add(const QImage& row);

    // Waits for the rows added to be filtered, and gives the resampled picture,
    // Format_ARGB32_Premultiplied: null when fewer rows were added than the source has, or
    // a row of another width. Rows added after are ignored.
    QImage finish();

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// Row `y` of `image` as pixels of `format`, a 32-bit one: the image's own row when it is in
// that format already, else that row alone converted into `scratch`. Converting the whole
// picture first would hold a second copy of it at four bytes a pixel: 256 MB more for an
// 8192 x 8192 grey PNG of 64 MB, beyond what the decode budget allows.
const QRgb* row_as(const QImage& image, int y, QImage::Format format, QImage& scratch);

// The size `size` takes when fitted within `box` keeping its aspect ratio: unchanged when it
// already fits, otherwise touching the box on one side with the other side rounded, at least 1.
QSize fitted_size(QSize size, QSize box);
