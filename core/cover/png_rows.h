#pragma once

#include <QByteArray>
#include <QColorSpace>
#include <QImage>

#include <functional>

// A PNG read a row at a time, so that a picture shrunk as it is read never stands whole in
// memory: 36 MB for a 3000 x 3000 cover, where its rows take 12 KB each. It is read with the
// libpng that Qt's own PNG reader is built on, set up as that reader sets it up, so that every
// row holds exactly the pixels of the same row of the QImage that Qt would have decoded.

// How reading the rows ended.
enum class PngRows {
    Read,     // every row was handed over and the file read to its IEND
    Damaged,  // libpng stopped at an error, where Qt's reader fails as well
    Whole,    // interlaced (no row is whole before the last pass), or laid out in a way
              // that Qt's reader does not decode row for row: decode it whole instead
};

// Reads the PNG in `bytes`, handing each row in turn, top to bottom, to `row`: a picture one
// row high, in the format and with the colour table that Qt's reader decodes the whole picture
// to. `space` gets the colour space that Qt's reader gives it, from its iCCP, sRGB or gAMA and
// cHRM chunks; none when they name none.
PngRows read_png_rows(const QByteArray& bytes, const std::function<void(const QImage& row)>& row,
                      QColorSpace& space);
