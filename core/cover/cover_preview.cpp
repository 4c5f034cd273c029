#include "core/cover/cover_preview.h"

#include <QBuffer>
#include <QImageReader>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <system_error>
#include <thread>
#include <vector>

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

constexpr int kLobes = 3;

// Below this many filter taps a picture is shrunk on the calling thread alone (a 360 x 360
// picture takes about a million); above it, one thread for each this many, up to kMaxThreads.
constexpr qint64 kTapsPerThread = 4'000'000;
constexpr int kMaxThreads = 8;

// One premultiplied pixel as four floats in a vector register (a GCC and Clang extension),
// its channels in the order of a QRgb's bytes in memory on this little-endian machine.
using Float4 = float __attribute__((vector_size(16)));
using Bytes4 = quint8 __attribute__((vector_size(4)));
static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "channels are read as a QRgb's bytes in memory");
constexpr int kBlue = 0;
constexpr int kGreen = 1;
constexpr int kRed = 2;
constexpr int kAlpha = 3;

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

std::optional<JpegLayout> jpeg_layout(const QByteArray& bytes) {
    JpegLayout layout;
    int frame_components = 0;
    int scans = 0;
    qsizetype pos = 2;  // after SOI
    while (pos + 4 <= bytes.size()) {
        if (quint8(bytes[pos]) != 0xFF) {
            // Entropy-coded data: the next marker is an FF not followed by
            // 00 (a stuffed byte) or a restart marker.
            ++pos;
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
        if (marker == 0xD9) {  // EOI
            break;
        }
        const qsizetype length = be16(bytes, pos + 2);
        if (length < 2 || pos + 2 + length > bytes.size()) {
            break;
        }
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
                return layout;
            }
        }
        pos += 2 + length;
    }
    if (frame_components == 0) {
        return std::nullopt;
    }
    return layout;
}

// Whether decoding the JPEG would take more than the decode budget: the
// coefficients of a buffered one; for a streaming one, the picture that its
// smallest scale (an eighth) still makes, bounded by its sides.
bool jpeg_too_large(const QByteArray& bytes, QSize full) {
    const std::optional<JpegLayout> layout = jpeg_layout(bytes);
    if (!layout) {
        return true;
    }
    if (layout->buffered) {
        return layout->coefficient_bytes > qint64(kDecodeLimitMb) << 20;
    }
    return full.width() > kMaxJpegSide || full.height() > kMaxJpegSide;
}

// The horizontal pass for source rows first_row .. end_row - 1: each becomes `columns`-many
// premultiplied pixels in `rows`. Each pixel is held as four floats so that one vector
// operation does the four channels, and four outputs are summed side by side so that their
// additions need not wait on each other. Every sum still adds the same products in the same
// order, so the result is exactly that of a plain loop per channel.
void horizontal_pass(const QImage& source, const Taps& columns, int first_row, int end_row,
                     Float4* rows) {
    const int width = int(columns.first.size());
    std::vector<Float4> line_values(std::size_t(source.width()));
    for (int y = first_row; y < end_row; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        for (int x = 0; x < source.width(); ++x) {
            Bytes4 bytes;
            std::memcpy(&bytes, line + x, sizeof bytes);
            line_values[std::size_t(x)] = __builtin_convertvector(bytes, Float4);
        }
        Float4* out = rows + std::size_t(y) * width;
        int x = 0;
        for (; x + 4 <= width; x += 4) {
            const Float4* p0 = &line_values[std::size_t(columns.first[x])];
            const Float4* p1 = &line_values[std::size_t(columns.first[x + 1])];
            const Float4* p2 = &line_values[std::size_t(columns.first[x + 2])];
            const Float4* p3 = &line_values[std::size_t(columns.first[x + 3])];
            const float* w0 = &columns.weights[std::size_t(x) * columns.stride];
            const float* w1 = w0 + columns.stride;
            const float* w2 = w1 + columns.stride;
            const float* w3 = w2 + columns.stride;
            const int c0 = columns.count[x];
            const int c1 = columns.count[x + 1];
            const int c2 = columns.count[x + 2];
            const int c3 = columns.count[x + 3];
            const int common = std::min(std::min(c0, c1), std::min(c2, c3));
            Float4 s0{}, s1{}, s2{}, s3{};
            int k = 0;
            for (; k < common; ++k) {
                s0 += w0[k] * p0[k];
                s1 += w1[k] * p1[k];
                s2 += w2[k] * p2[k];
                s3 += w3[k] * p3[k];
            }
            for (int j = k; j < c0; ++j) {
                s0 += w0[j] * p0[j];
            }
            for (int j = k; j < c1; ++j) {
                s1 += w1[j] * p1[j];
            }
            for (int j = k; j < c2; ++j) {
                s2 += w2[j] * p2[j];
            }
            for (int j = k; j < c3; ++j) {
                s3 += w3[j] * p3[j];
            }
            out[x] = s0;
            out[x + 1] = s1;
            out[x + 2] = s2;
            out[x + 3] = s3;
        }
        for (; x < width; ++x) {
            const Float4* pixels = &line_values[std::size_t(columns.first[x])];
            const float* weight = &columns.weights[std::size_t(x) * columns.stride];
            Float4 sum{};
            for (int k = 0; k < columns.count[x]; ++k) {
                sum += weight[k] * pixels[k];
            }
            out[x] = sum;
        }
    }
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

    // Horizontal pass into premultiplied floats, one row per source row. A large picture's
    // rows are shared out among a few threads; each row is computed the same way wherever.
    const Taps columns = lanczos_taps(source.width(), width);
    std::vector<Float4> rows(std::size_t(source_height) * width);
    const qint64 work = qint64(source_height) * width * columns.stride;
    const int threads = int(std::clamp<qint64>(
        std::min<qint64>(work / kTapsPerThread, std::thread::hardware_concurrency()), 1,
        std::min(kMaxThreads, source_height)));
    std::vector<std::thread> helpers;
    int handed_out = 0;
    for (int i = 1; i < threads; ++i) {
        const int end_row = int(qint64(source_height) * i / threads);
        try {
            helpers.emplace_back(horizontal_pass, std::cref(source), std::cref(columns), handed_out,
                                 end_row, rows.data());
        } catch (const std::system_error&) {
            break;  // no thread to be had: this one does the rest
        }
        handed_out = end_row;
    }
    horizontal_pass(source, columns, handed_out, source_height, rows.data());
    for (std::thread& helper : helpers) {
        helper.join();
    }

    // Vertical pass, adding whole rows so the reads stay sequential.
    const Taps lines = lanczos_taps(source_height, height);
    QImage result(target, QImage::Format_ARGB32_Premultiplied);
    if (result.isNull()) {
        return {};
    }
    std::vector<Float4> sum(static_cast<std::size_t>(width));
    for (int y = 0; y < height; ++y) {
        std::fill(sum.begin(), sum.end(), Float4{});
        const float* weight = &lines.weights[std::size_t(y) * lines.stride];
        for (int k = 0; k < lines.count[y]; ++k) {
            const Float4* row = &rows[std::size_t(lines.first[y] + k) * width];
            for (int x = 0; x < width; ++x) {
                sum[std::size_t(x)] += weight[k] * row[x];
            }
        }
        auto* out = reinterpret_cast<QRgb*>(result.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const Float4 value = sum[std::size_t(x)];
            const uchar a = to_channel(value[kAlpha], 255);
            out[x] = qRgba(to_channel(value[kRed], a), to_channel(value[kGreen], a),
                           to_channel(value[kBlue], a), a);
        }
    }
    return result;
}

std::optional<QImage> decode_cover(const QByteArray& bytes, int box, qint64 max_pixels) {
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
    // Told nothing, Qt loads every image plugin to ask each whether it knows the bytes; naming
    // the format that their signature shows loads only the handler that would have answered.
    const QByteArray signature_format = format_from_signature(bytes);
    QImageReader reader(&buffer, signature_format);
    reader.setDecideFormatFromContent(signature_format.isEmpty());
    reader.setAutoDetectImageFormat(signature_format.isEmpty());
    const QSize full = reader.size();
    // As every viewer shows it: EXIF's orientation applied.
    reader.setAutoTransform(true);
    if (is_jpeg(reader.format())) {
        if (jpeg_too_large(bytes, full)) {
            return std::nullopt;
        }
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
    const auto pixels = [](QSize size) { return qint64(size.width()) * size.height(); };
    const QSize decoded_size = reader.scaledSize().isValid() ? reader.scaledSize() : full;
    if (pixels(decoded_size) > max_pixels) {
        return std::nullopt;
    }

    QImage image;
    if (!reader.read(&image) || image.isNull()) {
        return std::nullopt;
    }
    // A GIF reports the size of its first frame but decodes to its logical
    // screen, which can be far larger.
    if (image.width() > kMaxDecodedSide || image.height() > kMaxDecodedSide ||
        pixels(image.size()) > max_pixels) {
        return std::nullopt;
    }
    return image;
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
    reader.setAutoTransform(true);
    QSize size = reader.size();
    if (!size.isValid() || reader.format().isEmpty()) {
        return info;
    }
    if (reader.transformation() & QImageIOHandler::TransformationRotate90) {
        size.transpose();
    }
    info.size = size;
    info.format = reader.format().toUpper();
    return info;
}

std::optional<QImage> make_cover_preview(const QByteArray& bytes, int box, qint64 max_pixels) {
    const std::optional<QImage> decoded = decode_cover(bytes, box, max_pixels);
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
