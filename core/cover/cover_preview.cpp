#include "core/cover/cover_preview.h"

#include <QBuffer>
#include <QImageReader>

#include <algorithm>
#include <cstring>

#include "core/cover/lanczos.h"
#include "core/cover/png_rows.h"

#include "core/id3/picture_type.h"

namespace {

// Wider or taller than this, a picture is not a cover but a trap; only JPEG, which we decode
// at a reduced scale, gets the benefit of the doubt.
constexpr int kMaxDecodedSide = 16384;

// Room for an 8192 x 8192 picture at 32 bits per pixel. Qt's default of 128 MB turns down
// some real covers; a gigabyte would let a hostile tag stall the editor.
constexpr int kDecodeLimitMb = 256;

// A sequential JPEG decodes at an eighth of its size at the least: up to
// this many pixels a side that is at most 4096 x 4096 (64 MB), and real
// photos (a 200-megapixel one is 16384 x 12288) fit well within it.
constexpr int kMaxJpegSide = 32768;

bool is_jpeg(const QByteArray& format) {
    return format == "jpeg" || format == "jpg";
}

// The format of the two kinds of cover that nearly every tag holds, from their first bytes;
// empty for anything else.
QByteArray format_from_signature(const QByteArray& bytes) {
    if (bytes.startsWith(kJpegSignature)) {
        return QByteArrayLiteral("jpeg");
    }
    if (bytes.startsWith(kPngSignature)) {
        return QByteArrayLiteral("png");
    }
    return {};
}

// Told nothing, Qt loads every image plugin to ask each whether it knows the bytes; naming
// the format that their signature shows loads only the handler that would have answered.
void name_format(QImageReader& reader, const QByteArray& bytes) {
    const QByteArray signature_format = format_from_signature(bytes);
    reader.setFormat(signature_format);
    reader.setDecideFormatFromContent(signature_format.isEmpty());
    reader.setAutoDetectImageFormat(signature_format.isEmpty());
}

// What a JPEG's markers say about decoding it. A sequential JPEG whose one
// scan holds every component decodes a few rows at a time, at any reduced
// scale, so its size costs no memory; a progressive or multi-scan one is
// held whole while it decodes, as the coefficients of every block of every
// component, whatever the scale.
struct JpegLayout {
    bool buffered = false;         // progressive, or more than one scan
    qint64 coefficient_bytes = 0;  // what holding it whole takes
};

quint16 be16(const QByteArray& bytes, qsizetype pos) {
    return quint16((quint8(bytes[pos]) << 8) | quint8(bytes[pos + 1]));
}

// How a walk over a JPEG's markers ended.
enum class JpegEnd {
    Stopped,  // the visitor had seen enough
    Eoi,      // at the end-of-image marker
    Broken,   // the bytes ran out, or a segment's length overran them
};

// Walks a JPEG's markers from after its SOI as libjpeg reads them, calling
// visit(marker, pos, length) for each segment that has a length (pos at its
// FF, `length` as its two bytes give it); a visitor that returns false stops
// the walk. A segment is stepped over by its length, so that what an APP
// segment carries (an EXIF thumbnail with its own SOI and EOI) is never read
// as markers.
template <typename Visit>
JpegEnd walk_jpeg(const QByteArray& bytes, Visit visit) {
    qsizetype pos = 2;  // after SOI
    while (pos + 2 <= bytes.size()) {
        if (quint8(bytes[pos]) != 0xFF) {
            // Entropy-coded data: the next marker is an FF not followed by
            // 00 (a stuffed byte) or a restart marker. memchr finds the next
            // FF in the megabytes of a photo's scan many times faster than a
            // byte-by-byte walk.
            const void* next = std::memchr(bytes.constData() + pos, 0xFF, bytes.size() - pos);
            if (next == nullptr) {
                break;
            }
            pos = static_cast<const char*>(next) - bytes.constData();
            continue;
        }
        const quint8 marker = quint8(bytes[pos + 1]);
        if (marker == 0xFF || marker == 0x00 || (marker >= 0xD0 && marker <= 0xD7)) {
            ++pos;
            continue;
        }
        // Markers that stand alone, with no length after them, as libjpeg
        // reads them: TEM, and an SOI again.
        if (marker == 0x01 || marker == 0xD8) {
            pos += 2;
            continue;
        }
        if (marker == 0xD9) {
            return JpegEnd::Eoi;
        }
        if (pos + 4 > bytes.size()) {
            break;
        }
        const qsizetype length = be16(bytes, pos + 2);
        if (length < 2 || pos + 2 + length > bytes.size()) {
            break;
        }
        if (!visit(marker, pos, length)) {
            return JpegEnd::Stopped;
        }
        pos += 2 + length;
    }
    return JpegEnd::Broken;
}

std::optional<JpegLayout> jpeg_layout(const QByteArray& bytes) {
    JpegLayout layout;
    int frame_components = 0;
    int scans = 0;
    walk_jpeg(bytes, [&](quint8 marker, qsizetype pos, qsizetype length) {
        const bool frame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame && length >= 8) {
            // Every frame type but baseline and extended sequential (C0, C1)
            // is held whole: progressive, lossless, hierarchical, arithmetic.
            layout.buffered = layout.buffered || (marker != 0xC0 && marker != 0xC1);
            const qint64 height = be16(bytes, pos + 5);
            const qint64 width = be16(bytes, pos + 7);
            frame_components = quint8(bytes[pos + 9]);
            int max_h = 1;
            int max_v = 1;
            for (int i = 0; i < frame_components && pos + 12 + 3 * i < bytes.size(); ++i) {
                const quint8 sampling = quint8(bytes[pos + 11 + 3 * i]);
                max_h = std::max(max_h, sampling >> 4);
                max_v = std::max(max_v, sampling & 0x0F);
            }
            for (int i = 0; i < frame_components && pos + 12 + 3 * i < bytes.size(); ++i) {
                const quint8 sampling = quint8(bytes[pos + 11 + 3 * i]);
                const qint64 blocks_x = (width * std::max(1, sampling >> 4) / max_h + 7) / 8;
                const qint64 blocks_y = (height * std::max(1, sampling & 0x0F) / max_v + 7) / 8;
                layout.coefficient_bytes += blocks_x * blocks_y * 64 * 2;
            }
        } else if (marker == 0xDA && length >= 3) {  // SOS
            ++scans;
            const int components = quint8(bytes[pos + 4]);
            layout.buffered = layout.buffered || scans > 1 || components < frame_components;
            if (layout.buffered) {
                return false;
            }
        }
        return true;
    });
    if (frame_components == 0) {
        return std::nullopt;
    }
    return layout;
}

// Whether a JPEG reaches its end: an EOI after at least one scan. libjpeg
// decodes a file cut short with only a warning, the missing rows grey;
// entropy-coded data never holds an FF D9, so a scan cut anywhere leaves no
// EOI after it.
bool jpeg_is_whole(const QByteArray& bytes) {
    bool scanned = false;
    const JpegEnd end = walk_jpeg(bytes, [&scanned](quint8 marker, qsizetype, qsizetype) {
        scanned = scanned || marker == 0xDA;
        return true;
    });
    return end == JpegEnd::Eoi && scanned;
}

quint32 be32(const QByteArray& bytes, qsizetype pos) {
    return (quint32(be16(bytes, pos)) << 16) | be16(bytes, pos + 2);
}

// Whether a PNG reaches its IEND chunk, chunk by chunk as their lengths
// say. libpng reads the pixels of a file cut after its last IDAT without a
// complaint.
bool png_is_whole(const QByteArray& bytes) {
    constexpr qsizetype kChunkFrame = 12;  // length, type and CRC
    qsizetype pos = kPngSignature.size();
    while (pos + kChunkFrame <= bytes.size()) {
        const qint64 length = be32(bytes, pos);
        if (length > bytes.size() - pos - kChunkFrame) {
            return false;
        }
        if (QByteArrayView(bytes).sliced(pos + 4, 4) == "IEND") {
            return true;
        }
        pos += kChunkFrame + length;
    }
    return false;
}

// Whether decoding the JPEG would take more than the decode budget: the
// coefficients of a buffered one; for a streaming one, the picture that its
// smallest scale (an eighth) still makes, bounded by its sides.
bool jpeg_too_large(const JpegLayout& layout, QSize full) {
    if (layout.buffered) {
        return layout.coefficient_bytes > qint64(kDecodeLimitMb) << 20;
    }
    return full.width() > kMaxJpegSide || full.height() > kMaxJpegSide;
}

// Whether a picture of `size` decoded to `format` would pass Qt's allocation
// limit, reckoned as Qt reckons it: a 16-bit PNG takes twice the bytes a
// pixel that the pixel budget allows for, and Qt's refusal would otherwise
// look like a decoder's error. Asked of PNGs alone: the other formats decode
// to at most four bytes a pixel, and Qt's JPEG reader reports a format it
// never set before it has read a picture.
bool within_allocation_limit(QSize size, QImage::Format format) {
    if (format == QImage::Format_Invalid) {
        return true;
    }
    const qint64 depth = QImage::toPixelFormat(format).bitsPerPixel();
    const qint64 line = (qint64(size.width()) * depth + 31) / 32 * 4;
    return line * size.height() <= qint64(kDecodeLimitMb) << 20;
}

// A picture's size as shown, from its size as stored and the turn its EXIF orientation asks.
QSize shown(QSize stored, QImageIOHandler::Transformations transformation) {
    return transformation & QImageIOHandler::TransformationRotate90 ? stored.transposed() : stored;
}

}  // namespace

QSize jpeg_decode_size(QSize full, QSize target) {
    if (full.isEmpty() || target.isEmpty()) {
        return full;
    }
    const qint64 fw = full.width();
    const qint64 fh = full.height();
    const qint64 min_w = 2 * qint64(target.width());
    const qint64 min_h = 2 * qint64(target.height());
    if (fw <= min_w && fh <= min_h) {
        return full;
    }
    // Widen to twice the target, then make the height follow, rounding up; if rounding the
    // target left the height short, start from the height instead.
    qint64 w = min_w;
    qint64 h = (fh * w + fw - 1) / fw;
    if (h < min_h) {
        h = min_h;
        w = (fw * h + fh - 1) / fh;
    }
    if (w >= fw || h >= fh) {
        return full;
    }
    return {int(w), int(h)};
}

namespace {

// Why picture bytes gave no picture.
enum class Undecoded {
    NotImage,  // no reader Qt has can read their header
    TooLarge,  // beyond the decode budget, by the header's size or as decoded
    Damaged,   // the header was read, the pixels could not be
};

JpegScale preview_scale(int box) {
    return [box](QSize stored) {
        return jpeg_decode_size(stored, fitted_size(stored, QSize(box, box)));
    };
}

// A PNG's rows go straight into the preview's own shrink, so that the shrink that follows is
// to the size the picture already has and changes no pixel.
RowScale preview_rows(int box) {
    return [box](QSize stored) { return fitted_size(stored, QSize(box, box)); };
}

// The PNG in `bytes`, of size `full`, shrunk to `target` as its rows are read into `image`.
PngRows shrink_png(const QByteArray& bytes, QSize full, QSize target, QImage& image) {
    LanczosRows shrink(full, target);
    QColorSpace space;
    const PngRows read = read_png_rows(
        bytes, [&shrink](const QImage& row) { shrink.add(row); }, space);
    if (read != PngRows::Read) {
        return read;
    }
    image = shrink.finish();
    if (image.isNull()) {
        // Fewer rows, or rows of another width, than its header promised Qt's reader.
        return PngRows::Damaged;
    }
    if (space.isValid()) {
        image.setColorSpace(space);
    }
    return read;
}

// decode_picture's work, saying why when it gives nothing.
std::optional<QImage> decode(const QByteArray& bytes, const JpegScale& jpeg_scale,
                             const RowScale& row_scale, qint64 max_pixels, QSize* shown_size,
                             Undecoded& why) {
    why = Undecoded::NotImage;
    if (bytes.isEmpty()) {
        return std::nullopt;
    }
    // The limit is process-wide; set it once rather than racing on every call.
    static const bool limit_set = [] {
        QImageReader::setAllocationLimit(kDecodeLimitMb);
        return true;
    }();
    Q_UNUSED(limit_set);

    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    QImageReader reader(&buffer);
    name_format(reader, bytes);
    const QSize full = reader.size();
    // As every viewer shows it: EXIF's orientation applied.
    reader.setAutoTransform(true);
    if (is_jpeg(reader.format())) {
        const std::optional<JpegLayout> layout = jpeg_layout(bytes);
        if (!layout) {
            // No frame header: nothing says what the scans would make.
            why = Undecoded::Damaged;
            return std::nullopt;
        }
        if (jpeg_too_large(*layout, full)) {
            why = Undecoded::TooLarge;
            return std::nullopt;
        }
        if (full.isValid()) {
            const QSize decode = jpeg_scale(full);
            if (decode != full) {
                reader.setScaledSize(decode);
            }
        }
    } else if (full.isEmpty()) {
        // No header a reader can read: as much no image as a text file is.
        return std::nullopt;
    } else if (full.width() > kMaxDecodedSide || full.height() > kMaxDecodedSide) {
        why = Undecoded::TooLarge;
        return std::nullopt;
    }
    const auto pixels = [](QSize size) { return qint64(size.width()) * size.height(); };
    const QSize decoded_size = reader.scaledSize().isValid() ? reader.scaledSize() : full;
    if (pixels(decoded_size) > max_pixels ||
        (reader.format() == "png" &&
         !within_allocation_limit(decoded_size, reader.imageFormat()))) {
        why = Undecoded::TooLarge;
        return std::nullopt;
    }

    // A PNG has no reduced decode, but its rows come one at a time: shrunk as they come, the
    // picture never stands whole. Qt's reader turns none of them by EXIF; one that did would
    // be read whole, as would an interlaced one.
    const QSize rows_target = row_scale && reader.format() == "png" &&
                                      reader.transformation() == QImageIOHandler::TransformationNone
                                  ? row_scale(full)
                                  : full;
    if (!rows_target.isEmpty() && rows_target != full) {
        QImage shrunk;
        switch (shrink_png(bytes, full, rows_target, shrunk)) {
            case PngRows::Read:
                if (shown_size != nullptr) {
                    *shown_size = full;
                }
                return shrunk;
            case PngRows::Damaged:
                why = Undecoded::Damaged;
                return std::nullopt;
            case PngRows::Whole:
                break;
        }
    }

    QImage image;
    if (!reader.read(&image) || image.isNull()) {
        why = Undecoded::Damaged;
        return std::nullopt;
    }
    // A GIF reports the size of its first frame but decodes to its logical
    // screen, which can be far larger.
    if (image.width() > kMaxDecodedSide || image.height() > kMaxDecodedSide ||
        pixels(image.size()) > max_pixels) {
        why = Undecoded::TooLarge;
        return std::nullopt;
    }
    if (shown_size != nullptr) {
        // Decoded in full, the picture is its own size; the GIF above is why that is not the
        // header's.
        *shown_size = decoded_size == full ? image.size() : shown(full, reader.transformation());
    }
    return image;
}

// The round preview of a decoded picture: shrunk to fit box x box, masked to
// an ellipse. Nothing when the shrinking fails.
std::optional<QImage> round_preview(const QImage& decoded, int box) {
    const QImage shrunk =
        lanczos_fit(decoded, QSize(box, box)).convertToFormat(QImage::Format_ARGB32);
    if (shrunk.isNull()) {
        return std::nullopt;
    }

    // The mask is the ellipse inscribed in the shrunk picture, filled without antialiasing:
    // a pixel belongs to it when its centre does.
    const int width = shrunk.width();
    const int height = shrunk.height();
    QImage mask(shrunk.size(), QImage::Format_Grayscale8);
    mask.fill(0);
    const double rx = width / 2.0;
    const double ry = height / 2.0;
    for (int y = 0; y < height; ++y) {
        uchar* line = mask.scanLine(y);
        const double dy = (y + 0.5 - ry) / ry;
        for (int x = 0; x < width; ++x) {
            const double dx = (x + 0.5 - rx) / rx;
            if (dx * dx + dy * dy <= 1.0) {
                line[x] = 255;
            }
        }
    }

    QImage preview(shrunk.size(), QImage::Format_ARGB32);
    preview.fill(Qt::transparent);
    for (int y = 0; y < height; ++y) {
        const uchar* inside = mask.constScanLine(y);
        const auto* from = reinterpret_cast<const QRgb*>(shrunk.constScanLine(y));
        auto* to = reinterpret_cast<QRgb*>(preview.scanLine(y));
        for (int x = 0; x < width; ++x) {
            if (inside[x] == 255) {
                to[x] = from[x];
            }
        }
    }
    return preview;
}

}  // namespace

std::optional<QImage> decode_cover(const QByteArray& bytes, int box, qint64 max_pixels) {
    if (box < 1) {
        return std::nullopt;
    }
    return decode_picture(bytes, preview_scale(box), max_pixels, nullptr, preview_rows(box));
}

std::optional<QImage> decode_picture(const QByteArray& bytes, const JpegScale& jpeg_scale,
                                     qint64 max_pixels, QSize* shown_size,
                                     const RowScale& row_scale) {
    Undecoded why;
    return decode(bytes, jpeg_scale, row_scale, max_pixels, shown_size, why);
}

PictureInfo picture_info(const QByteArray& bytes) {
    PictureInfo info;
    info.bytes = bytes.size();
    QBuffer buffer;
    buffer.setData(bytes);
    if (bytes.isEmpty() || !buffer.open(QIODevice::ReadOnly)) {
        return info;
    }
    QImageReader reader(&buffer);
    name_format(reader, bytes);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (!size.isValid() || reader.format().isEmpty()) {
        return info;
    }
    info.size = shown(size, reader.transformation());
    info.format = reader.format().toUpper();
    return info;
}

std::optional<QImage> make_cover_preview(const QByteArray& bytes, int box, qint64 max_pixels) {
    const std::optional<QImage> decoded = decode_cover(bytes, box, max_pixels);
    if (!decoded) {
        return std::nullopt;
    }
    return round_preview(*decoded, box);
}

Result<std::optional<QImage>> chosen_cover_preview(const QByteArray& bytes, const QString& path) {
    if (bytes.isEmpty()) {
        return Failure{FailureKind::EmptyFile, path};
    }
    // Decoders fill in what is missing of these two: their ends are looked for.
    if ((bytes.startsWith(kJpegSignature) && !jpeg_is_whole(bytes)) ||
        (bytes.startsWith(kPngSignature) && !png_is_whole(bytes))) {
        return Failure{FailureKind::CoverDamaged, path};
    }
    Undecoded why;
    const std::optional<QImage> decoded =
        decode(bytes, preview_scale(kPreviewSize), preview_rows(kPreviewSize), kMaxDecodedPixels,
               nullptr, why);
    if (!decoded) {
        if (why == Undecoded::Damaged) {
            return Failure{FailureKind::CoverDamaged, path};
        }
        return std::optional<QImage>();
    }
    return round_preview(*decoded, kPreviewSize);
}
