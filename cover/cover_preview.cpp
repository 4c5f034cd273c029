#include "cover/cover_preview.h"

#include <QBuffer>
#include <QImageReader>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace {

// Wider or taller than this, a picture is not a cover but a trap; only JPEG, which we decode
// at a reduced scale, gets the benefit of the doubt.
constexpr int kMaxDecodedSide = 16384;

// Room for an 8192 x 8192 picture at 32 bits per pixel. Qt's default of 128 MB turns down
// some real covers; a gigabyte would let a hostile tag stall the editor.
constexpr int kDecodeLimitMb = 256;

constexpr int kLobes = 3;

double lanczos(double x) {
    if (x == 0.0) {
        return 1.0;
    }
    if (x <= -kLobes || x >= kLobes) {
        return 0.0;
    }
    const double px = std::numbers::pi * x;
    return kLobes * std::sin(px) * std::sin(px / kLobes) / (px * px);
}

// What one output row or column reads: for output i, source pixels first[i] .. first[i] +
// count[i] - 1 with weights[i * stride ..], normalised so a flat area stays flat.
struct Taps {
    std::vector<int> first;
    std::vector<int> count;
    std::vector<float> weights;
    int stride = 0;
};

Taps lanczos_taps(int source, int target) {
    const double scale = double(source) / target;
    // Stretching the kernel by the shrink factor makes every source pixel count; an unstretched
    // kernel would only sample the source and alias fine detail.
    const double filter_scale = std::max(scale, 1.0);
    const double support = kLobes * filter_scale;

    Taps taps;
    taps.stride = int(std::ceil(2 * support)) + 2;
    taps.first.resize(target);
    taps.count.resize(target);
    taps.weights.assign(std::size_t(target) * taps.stride, 0.0f);
    std::vector<double> raw(taps.stride);
    for (int i = 0; i < target; ++i) {
        const double centre = (i + 0.5) * scale;
        const int lo = std::max(0, int(std::floor(centre - support)));
        const int hi = std::min(source, int(std::ceil(centre + support)));
        double sum = 0.0;
        for (int j = lo; j < hi; ++j) {
            raw[j - lo] = lanczos((j + 0.5 - centre) / filter_scale);
            sum += raw[j - lo];
        }
        taps.first[i] = lo;
        taps.count[i] = hi - lo;
        float* weights = &taps.weights[std::size_t(i) * taps.stride];
        for (int k = 0; k < hi - lo; ++k) {
            weights[k] = float(sum != 0.0 ? raw[k] / sum : 0.0);
        }
    }
    return taps;
}

// The negative lobes overshoot at sharp edges; a premultiplied colour also must not exceed
// its alpha.
uchar to_channel(float value, int limit) {
    return uchar(std::clamp(int(std::lround(value)), 0, limit));
}

bool is_jpeg(const QByteArray& format) {
    return format == "jpeg" || format == "jpg";
}

}  // namespace

QSize fitted_size(QSize size, QSize box) {
    if (size.isEmpty() || box.isEmpty()) {
        return {};
    }
    if (size.width() <= box.width() && size.height() <= box.height()) {
        return size;
    }
    const qint64 w = size.width();
    const qint64 h = size.height();
    // Rounded to nearest in integers, so 333 x 1000 in 180 gives 60 wide, not 59.
    if (w * box.height() >= h * box.width()) {
        const qint64 height = (2 * h * box.width() + w) / (2 * w);
        return {box.width(), int(std::max<qint64>(1, height))};
    }
    const qint64 width = (2 * w * box.height() + h) / (2 * h);
    return {int(std::max<qint64>(1, width)), box.height()};
}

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

QImage lanczos_fit(const QImage& image, QSize box) {
    const QSize target = fitted_size(image.size(), box);
    if (image.isNull() || target.isEmpty()) {
        return {};
    }
    // RGB32 is ARGB32 with an opaque alpha, so it can be read as premultiplied without a copy.
    const QImage source = image.format() == QImage::Format_RGB32 ||
                                  image.format() == QImage::Format_ARGB32_Premultiplied
                              ? image
                              : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int source_height = source.height();
    const int width = target.width();
    const int height = target.height();

    // Horizontal pass into premultiplied floats, one row per source row.
    const Taps columns = lanczos_taps(source.width(), width);
    std::vector<float> rows(std::size_t(source_height) * width * 4);
    for (int y = 0; y < source_height; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        float* out = &rows[std::size_t(y) * width * 4];
        for (int x = 0; x < width; ++x) {
            const QRgb* pixel = line + columns.first[x];
            const float* weight = &columns.weights[std::size_t(x) * columns.stride];
            float a = 0.0f, r = 0.0f, g = 0.0f, b = 0.0f;
            for (int k = 0; k < columns.count[x]; ++k) {
                a += weight[k] * float(qAlpha(pixel[k]));
                r += weight[k] * float(qRed(pixel[k]));
                g += weight[k] * float(qGreen(pixel[k]));
                b += weight[k] * float(qBlue(pixel[k]));
            }
            out[4 * x] = a;
            out[4 * x + 1] = r;
            out[4 * x + 2] = g;
            out[4 * x + 3] = b;
        }
    }

    // Vertical pass, adding whole rows so the reads stay sequential.
    const Taps lines = lanczos_taps(source_height, height);
    QImage result(target, QImage::Format_ARGB32_Premultiplied);
    if (result.isNull()) {
        return {};
    }
    std::vector<float> sum(std::size_t(width) * 4);
    for (int y = 0; y < height; ++y) {
        std::fill(sum.begin(), sum.end(), 0.0f);
        const float* weight = &lines.weights[std::size_t(y) * lines.stride];
        for (int k = 0; k < lines.count[y]; ++k) {
            const float* row = &rows[std::size_t(lines.first[y] + k) * width * 4];
            for (std::size_t i = 0; i < sum.size(); ++i) {
                sum[i] += weight[k] * row[i];
            }
        }
        auto* out = reinterpret_cast<QRgb*>(result.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const uchar a = to_channel(sum[4 * x], 255);
            out[x] = qRgba(to_channel(sum[4 * x + 1], a), to_channel(sum[4 * x + 2], a),
                           to_channel(sum[4 * x + 3], a), a);
        }
    }
    return result;
}

std::optional<QImage> decode_cover(const QByteArray& bytes, int box) {
    if (bytes.isEmpty() || box < 1) {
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
    reader.setDecideFormatFromContent(true);
    const QSize full = reader.size();
    if (is_jpeg(reader.format())) {
        if (full.isValid()) {
            const QSize decode = jpeg_decode_size(full, fitted_size(full, QSize(box, box)));
            if (decode != full) {
                reader.setScaledSize(decode);
            }
        }
    } else if (full.isEmpty() || full.width() > kMaxDecodedSide ||
               full.height() > kMaxDecodedSide) {
        return std::nullopt;
    }

    QImage image;
    if (!reader.read(&image) || image.isNull()) {
        return std::nullopt;
    }
    return image;
}

std::optional<QImage> make_cover_preview(const QByteArray& bytes, int box) {
    const std::optional<QImage> decoded = decode_cover(bytes, box);
    if (!decoded) {
        return std::nullopt;
    }
    const QImage shrunk =
        lanczos_fit(*decoded, QSize(box, box)).convertToFormat(QImage::Format_ARGB32);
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
