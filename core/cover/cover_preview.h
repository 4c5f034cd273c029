#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <functional>
#include <optional>

#include "core/failure.h"

// The cover panel's round preview, made from the bytes of an embedded picture
// exactly as they were read from the tag.

inline constexpr int kPreviewSize = 180;

// The most pixels a picture is decoded to for its preview: 256 MB at 4 bytes
// a pixel, the decode budget. Callers with less to spend (the fuzz target,
// which runs every decode under sanitizers) pass a lower bound.
inline constexpr qint64 kMaxDecodedPixels = qint64(1) << 26;

// What a held picture is, as its header says: its size as shown (EXIF's
// orientation applied), its format's name ("JPEG", "PNG", "WEBP") and its
// length in bytes. No size or format when the bytes are no image Qt reads.
struct PictureInfo {
    QSize size;
    QByteArray format;
    qint64 bytes = 0;
};
PictureInfo picture_info(const QByteArray& bytes);

// The round preview of picture bytes: decoded, shrunk to fit box x box (lanczos_fit, in
// core/cover/lanczos.h), masked to an ellipse.
// Nothing when the bytes are not an image Qt can decode (or are empty / damaged).
// The result is Format_ARGB32, fully transparent outside the ellipse.
std::optional<QImage> make_cover_preview(const QByteArray& bytes, int box = kPreviewSize,
                                         qint64 max_pixels = kMaxDecodedPixels);

// The preview of a cover the user chose, read from `path`, made as its
// bytes are checked, in the one decode: refused when they are empty
// (EmptyFile) or a picture that does not decode whole (CoverDamaged): a JPEG
// with no end-of-image marker after its scans, a PNG with no IEND chunk, or
// a picture whose header was read and whose pixels could not be. Bytes whose
// header no reader can read, and a picture too large to preview, are not
// refused: they get no preview, as a tag's own picture does.
Result<std::optional<QImage>> chosen_cover_preview(const QByteArray& bytes, const QString& path);

// The size to ask a JPEG decoder for when the picture will be shown at `target`: a reduced
// size of the same aspect ratio no smaller than twice the target on either side, or `full`
// when a reduced decode would gain nothing.
QSize jpeg_decode_size(QSize full, QSize target);

// The picture in `bytes`, decoded for a preview that fits box x box: a large JPEG at a reduced
// scale (see jpeg_decode_size), a large PNG shrunk to fit as its rows are read, anything else
// in full. Nothing for bytes that are not an image, are damaged, or declare a size too large
// to decode.
std::optional<QImage> decode_cover(const QByteArray& bytes, int box = kPreviewSize,
                                   qint64 max_pixels = kMaxDecodedPixels);

// The size a JPEG of the given stored size (before EXIF's orientation) is asked to decode to,
// passed to QImageReader::setScaledSize; the stored size itself for a decode in full.
using JpegScale = std::function<QSize(QSize stored)>;

// The size a picture that is read a row at a time (a PNG that is not interlaced) of the given
// size is shrunk to as its rows are read, with the Lanczos filter of lanczos_resize; its own
// size for a decode in full. A 3000 x 3000 PNG then never stands whole in memory.
using RowScale = std::function<QSize(QSize stored)>;

// The picture in `bytes` as shown (EXIF's orientation applied), a JPEG decoded at the size
// `jpeg_scale` picks, a PNG shrunk as it is read to the size `row_scale` picks (in full when
// there is none), anything else in full, under the same budget as decode_cover: the budget
// is the picture's own size's, however small it is decoded. When `shown_size` is given it
// gets the picture's own size as shown, whatever it was decoded at. A picture shrunk as it is
// read is Format_ARGB32_Premultiplied and carries the colour space that a decode in full would.
std::optional<QImage> decode_picture(const QByteArray& bytes, const JpegScale& jpeg_scale,
                                     qint64 max_pixels = kMaxDecodedPixels,
                                     QSize* shown_size = nullptr, const RowScale& row_scale = {});
