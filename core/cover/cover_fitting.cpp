#include "core/cover/cover_fitting.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImageWriter>

#include <algorithm>
#include <cmath>

#include "core/cover/lanczos.h"

namespace {

const QSize kFittedBox(cover_fit::kFittedSide, cover_fit::kFittedSide);

// libjpeg decodes at M/8 of the stored size, M from 1 to 8, rounding each side up.
QSize jpeg_scaled(QSize stored, int eighths) {
    return {int((qint64(stored.width()) * eighths + 7) / 8),
            int((qint64(stored.height()) * eighths + 7) / 8)};
}

// The M that Qt's JPEG handler picks when asked for `requested`: the ceiling of 8 over the
// smaller of the two side ratios, worked out in the same doubles. Whenever libjpeg's M/8 is
// not exactly the size asked for, the handler smooth-scales its result to that size once
// more, which costs a pass over the picture and blurs it before our own filter does.
int qt_jpeg_eighths(QSize stored, QSize requested) {
    const double factor = std::min(double(stored.width()) / requested.width(),
                                   double(stored.height()) / requested.height());
    return std::clamp(int(std::ceil(8 / factor)), 1, 8);
}

// The size to ask a JPEG of `stored` size for, to be made into a picture that covers `target`:
// the smallest of libjpeg's scales that is still no smaller than `target` on either side, so
// that the Lanczos filter makes every last pixel. Of the scales from there on, the first that
// Qt's handler makes exactly as asked, unless that takes more than twice the pixels; then the
// smallest, and the handler's second scaling is the lesser cost.
QSize decode_size_covering(QSize stored, QSize target) {
    if (target.isEmpty()) {
        return stored;
    }
    int smallest = 8;
    for (int eighths = 1; eighths < 8; ++eighths) {
        const QSize scaled = jpeg_scaled(stored, eighths);
        if (scaled.width() >= target.width() && scaled.height() >= target.height()) {
            smallest = eighths;
            break;
        }
    }
    const auto pixels = [](QSize size) { return qint64(size.width()) * size.height(); };
    const QSize least = jpeg_scaled(stored, smallest);
    for (int eighths = smallest; eighths < 8; ++eighths) {
        const QSize scaled = jpeg_scaled(stored, eighths);
        if (pixels(scaled) > 2 * pixels(least)) {
            break;
        }
        if (qt_jpeg_eighths(stored, scaled) == eighths) {
            return scaled;
        }
    }
    return smallest == 8 ? stored : least;
}

// The side of the square cut from a picture of `size`, before any fitting.
int square_side(QSize size) {
    return std::min(size.width(), size.height());
}

// The JPEG scale for the fitted cover: its whole picture within the fitted box.
QSize fitting_decode_size(QSize stored) {
    return decode_size_covering(stored, fitted_size(stored, kFittedBox));
}

// The JPEG scale for the squared cover: a square as large as the fitted box allows, which
// the shorter side must cover; the orientation, applied after the decode, turns no side's
// length.
QSize squaring_decode_size(QSize stored) {
    const int side = std::min(square_side(stored), cover_fit::kFittedSide);
    return decode_size_covering(stored, QSize(side, side));
}

// A PNG is shrunk as its rows are read, so that it never stands whole: to
// the fitted cover's size, or for the squared cover to where its shorter
// side is the square's.
QSize fitting_rows(QSize stored) {
    return fitted_size(stored, kFittedBox);
}

QSize squaring_rows(QSize stored) {
    const int shorter = square_side(stored);
    const int side = std::min(shorter, cover_fit::kFittedSide);
    if (side == shorter) {
        return stored;
    }
    const auto scaled = [&](int length) {
        return std::max(side, int((qint64(length) * side + shorter / 2) / shorter));
    };
    return {scaled(stored.width()), scaled(stored.height())};
}

// Whether any pixel is less than opaque: a PNG of an opaque photo is saved with an alpha
// channel as often as not, and would be made a PNG many times the JPEG's size for nothing.
bool has_transparency(const QImage& image) {
    if (!image.hasAlphaChannel()) {
        return false;
    }
    // Premultiplied or not, the alpha is the same; other formats are read a row at a time.
    const QImage::Format format = image.format() == QImage::Format_ARGB32_Premultiplied
                                      ? QImage::Format_ARGB32_Premultiplied
                                      : QImage::Format_ARGB32;
    QImage scratch;
    for (int y = 0; y < image.height(); ++y) {
        const QRgb* line = row_as(image, y, format, scratch);
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(line[x]) != 255) {
                return true;
            }
        }
    }
    return false;
}

// The pixels of `image` alone. Qt's writers embed an image's colour space as an ICC profile
// and every one of its text keys as a comment, even a key whose text was cleared, and a copy
// or a conversion keeps both; only a picture made afresh from the pixels has neither.
QImage pixels_only(const QImage& image) {
    return QImage(image.constBits(), image.width(), image.height(), image.bytesPerLine(),
                  image.format())
        .copy();
}

// The middle square of `image`. Where every pixel is whole bytes it is a view of the
// image's own pixels, valid while the image is: a copy of a large PNG's square would hold
// most of the picture twice.
QImage middle_square(const QImage& image) {
    const int side = square_side(image.size());
    const int x = (image.width() - side) / 2;
    const int y = (image.height() - side) / 2;
    if (image.depth() % 8 != 0) {
        return image.copy(x, y, side, side);
    }
    QImage view(image.constBits() + qsizetype(y) * image.bytesPerLine() +
                    qsizetype(x) * (image.depth() / 8),
                side, side, image.bytesPerLine(), image.format());
    view.setColorTable(image.colorTable());
    view.setColorSpace(image.colorSpace());
    return view;
}

std::optional<QByteArray> encode(const QImage& image, const char* format, int quality) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly)) {
        return std::nullopt;
    }
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    // A progressive JPEG is what some car stereos and older players cannot show.
    writer.setProgressiveScanWrite(false);
    // Tables made for the picture: a few per cent fewer bytes, still baseline.
    writer.setOptimizedWrite(true);
    if (!writer.write(image)) {
        return std::nullopt;
    }
    return bytes;
}

// What a cover is made of: the picture as it stands, or its middle square.
enum class Shape { AsItIs, Square };

// `decoded`, a picture as shown at its own size `shown` or at a reduced scale, made into a
// cover of `shape` (see FittedCover).
std::optional<FittedCover> remake(const QImage& decoded, QSize shown, Shape shape) {
    const QImage picture = shape == Shape::Square ? middle_square(decoded) : decoded;
    const QSize whole =
        shape == Shape::Square ? QSize(square_side(shown), square_side(shown)) : shown;
    const QSize target = fitted_size(whole, kFittedBox);
    if (target.isEmpty()) {
        return std::nullopt;
    }
    const bool transparent = has_transparency(picture);
    // A picture already of the fitted size (a small WebP) is only converted.
    QImage fitted = pixels_only(picture.size() == target
                                    ? picture.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                                    : lanczos_resize(picture, target));
    if (fitted.isNull()) {
        return std::nullopt;
    }
    // Converted once it is small, where it costs a fraction. Players that ignore a profile
    // take every picture for sRGB, so the values themselves must be sRGB's.
    const QColorSpace space = picture.colorSpace();
    if (space.isValid() && space != QColorSpace(QColorSpace::SRgb)) {
        fitted.setColorSpace(space);
        fitted.convertToColorSpace(QColorSpace::SRgb);
    }
    // sRGB is what a picture without a profile is taken for.
    fitted.setColorSpace(QColorSpace());

    FittedCover cover;
    cover.size = target;
    cover.shrunk = target != whole;
    std::optional<QByteArray> written;
    if (transparent) {
        cover.format = "PNG";
        written = encode(fitted.convertToFormat(QImage::Format_ARGB32), "png", -1);
    } else {
        cover.format = "JPEG";
        written = encode(fitted, "jpeg", cover_fit::kJpegQuality);
    }
    if (!written) {
        return std::nullopt;
    }
    cover.bytes = std::move(*written);
    return cover;
}

// `bytes` decoded as shown, a JPEG at `scale`, and made into a cover of `shape`.
std::optional<FittedCover> decoded_and_remade(const QByteArray& bytes, const JpegScale& scale,
                                              const RowScale& rows, Shape shape) {
    QSize shown;
    const std::optional<QImage> decoded =
        decode_picture(bytes, scale, kMaxDecodedPixels, &shown, rows);
    if (!decoded) {
        return std::nullopt;
    }
    return remake(*decoded, shown, shape);
}

}  // namespace

bool is_square_enough(QSize shown) {
    const qint64 longer = std::max(shown.width(), shown.height());
    const qint64 shorter = square_side(shown);
    return 100 * longer <= (100 + cover_fit::kSquareTolerancePercent) * shorter;
}

bool is_shown_everywhere(const PictureInfo& info) {
    return info.format == "JPEG" || info.format == "PNG";
}

std::optional<CoverOffer> cover_offer(const QByteArray& bytes) {
    // The header alone decides, so that a cover needing nothing costs no decode.
    CoverOffer offer;
    offer.original = picture_info(bytes);
    if (offer.original.size.isEmpty() || offer.original.format.isEmpty()) {
        return std::nullopt;
    }
    const QSize size = offer.original.size;
    offer.oversized = std::max(size.width(), size.height()) > cover_fit::kMaxShownSide ||
                      offer.original.bytes > cover_fit::kMaxShownBytes;
    offer.unusual_format = !is_shown_everywhere(offer.original);
    const bool needs_fitting = offer.oversized || offer.unusual_format;
    const bool needs_square = !is_square_enough(size);
    if (!needs_fitting && !needs_square) {
        return std::nullopt;
    }
    // One decode for both: the square's scale is no smaller than the fitting's.
    QSize shown;
    const std::optional<QImage> decoded =
        decode_picture(bytes, needs_square ? squaring_decode_size : fitting_decode_size,
                       kMaxDecodedPixels, &shown, needs_square ? squaring_rows : fitting_rows);
    if (!decoded) {
        return std::nullopt;
    }
    if (needs_fitting) {
        offer.fitted = remake(*decoded, shown, Shape::AsItIs);
        if (!offer.fitted) {
            return std::nullopt;
        }
    }
    if (needs_square) {
        offer.squared = remake(*decoded, shown, Shape::Square);
        if (!offer.squared) {
            return std::nullopt;
        }
    }
    return offer;
}

std::optional<FittedCover> fit_cover(const QByteArray& bytes) {
    return decoded_and_remade(bytes, fitting_decode_size, fitting_rows, Shape::AsItIs);
}

std::optional<FittedCover> square_cover(const QByteArray& bytes) {
    return decoded_and_remade(bytes, squaring_decode_size, squaring_rows, Shape::Square);
}
