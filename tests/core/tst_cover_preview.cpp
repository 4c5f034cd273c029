#include <QBuffer>
#include <QColorSpace>
#include <QImageReader>
#include <QImageWriter>
#include <QRandomGenerator>
#include <QTest>

#include <cmath>
#include <cstring>
#include <functional>
#include <numbers>

#include "checking/failures.h"
#include "core/cover/cover_preview.h"
#include "core/cover/lanczos.h"
#include "core/cover/png_rows.h"
#include "support/test_files.h"

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(PngRows)

namespace {

// Returns the file bytes of the picture in the given format. JPEG is written at quality 95 to keep
// its colour error small, and -1 leaves other formats at Qt's default. A failed save ends the
// whole run, so a caller can't mistake an empty array for a picture.
QByteArray encode(const QImage& image, const QByteArray& format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, format.constData(), format == "jpeg" ? 95 : -1)) {
        qFatal("could not encode a test picture");
    }
    return bytes;
}

// A small JPEG whose frame header claims `size`, as a hostile tag's picture would.
QByteArray jpeg_declaring(QSize size, bool progressive) {
    // A real 16 x 16 picture is encoded first and then just its declared size is overwritten. The
    // file stays tiny whatever it claims, but its scan data still covers 16 x 16 pixels, so tests
    // can rely on the size of the result and not on its content.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(progressive);
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    if (!writer.write(image)) {
        qFatal("could not encode a test picture");
    }
    // The frame header's marker depends on the kind of JPEG: FF C2 for a progressive one, FF C0
    // for a baseline one. The flag must therefore match the one given to the writer above, or the
    // search finds nothing and the run stops.
    const qsizetype frame = bytes.indexOf(progressive ? "\xFF\xC2" : "\xFF\xC0");
    if (frame < 0) {
        qFatal("the test JPEG has no frame header");
    }
    // After the two marker bytes come a two-byte length and a precision byte, so the height starts
    // at offset 5 and the width at 7, high byte first. For 12000, which is 0x2EE0, the bytes are
    // 2E and E0. Two bytes limit a side to 65535.
    bytes[frame + 5] = char(size.height() >> 8);
    bytes[frame + 6] = char(size.height());
    bytes[frame + 7] = char(size.width() >> 8);
    bytes[frame + 8] = char(size.width());
    return bytes;
}

// RGB32 has no transparency, so transparent pixels in a preview made from such a picture come from
// the rounding and not from the source.
QImage solid(QSize size, QColor colour) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// A grey picture whose level depends only on the position along `orientation`.
QImage grey_ramp(int length, int across, Qt::Orientation orientation,
                 const std::function<int(int)>& level) {
    // Length runs along the orientation and `across` is the other side, so a vertical ramp is the
    // horizontal one with its axes swapped. One test body can then check the filter's horizontal
    // and vertical directions.
    const bool horizontal = orientation == Qt::Horizontal;
    QImage image(horizontal ? length : across, horizontal ? across : length, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // The level must lie in 0 to 255, as qRgb keeps just the low eight bits of each
            // channel.
            const int v = level(horizontal ? x : y);
            image.setPixel(x, y, qRgb(v, v, v));
        }
    }
    return image;
}

// The grey level at position `along` in line `line` of a picture made by grey_ramp.
int grey_at(const QImage& image, int along, int line, Qt::Orientation orientation) {
    // Reading red alone is enough, since grey_ramp gives the three channels the same value.
    return orientation == Qt::Horizontal ? qRed(image.pixel(along, line))
                                         : qRed(image.pixel(line, along));
}

// A picture of noise, which neither JPEG nor PNG can squeeze: a few
// kilobytes of it are a few of its rows.
QImage noise(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    QRandomGenerator(20240712).fillRange(reinterpret_cast<quint32*>(image.bits()),
                                         image.sizeInBytes() / 4);
    return image;
}

QByteArray le(quint32 value, int bytes) {
    QByteArray out;
    for (int i = 0; i < bytes; ++i) {
        out += char(value >> (8 * i));
    }
    return out;
}

// `jpeg` with an EXIF segment first, as a camera writes one: a TIFF whose
// second directory points at `thumbnail`, a whole JPEG of its own, SOI to EOI.
QByteArray with_exif_thumbnail(const QByteArray& jpeg, const QByteArray& thumbnail) {
    constexpr quint32 kFirstDirectory = 8;
    constexpr quint32 kSecondDirectory = kFirstDirectory + 2 + 4;  // no entries, the next's place
    constexpr quint32 kThumbnail = kSecondDirectory + 2 + 2 * 12 + 4;
    QByteArray tiff = QByteArray("II*\0", 4) + le(kFirstDirectory, 4);
    tiff += le(0, 2) + le(kSecondDirectory, 4);
    tiff += le(2, 2);
    tiff += le(0x0201, 2) + le(4, 2) + le(1, 4) + le(kThumbnail, 4);        // where it starts
    tiff += le(0x0202, 2) + le(4, 2) + le(1, 4) + le(thumbnail.size(), 4);  // its length
    tiff += le(0, 4);
    tiff += thumbnail;
    const QByteArray exif = QByteArray("Exif\0\0", 6) + tiff;
    const qsizetype length = exif.size() + 2;
    const QByteArray segment =
        QByteArray("\xFF\xE1", 2) + char(length >> 8) + char(length & 0xFF) + exif;
    return jpeg.left(2) + segment + jpeg.mid(2);
}

// PNG's CRC-32, over a chunk's type and data.
quint32 crc32(QByteArrayView bytes) {
    quint32 crc = 0xFFFFFFFF;
    for (const char byte : bytes) {
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
        }
    }
    return ~crc;
}

// A small PNG of 16 bits a channel whose header claims `size`, its CRC
// made right, so that only the size tells it from a whole one.
QByteArray png16_declaring(QSize size) {
    QImage image(16, 16, QImage::Format_RGBA64);
    image.fill(Qt::darkCyan);
    QByteArray bytes = test_files::encode(image, "png");
    const qsizetype type = bytes.indexOf("IHDR");
    for (int i = 0; i < 4; ++i) {
        bytes[type + 4 + i] = char(size.width() >> (24 - 8 * i));
        bytes[type + 8 + i] = char(size.height() >> (24 - 8 * i));
    }
    const quint32 crc = crc32(QByteArrayView(bytes).sliced(type, 4 + 13));
    for (int i = 0; i < 4; ++i) {
        bytes[type + 17 + i] = char(crc >> (24 - 8 * i));
    }
    return bytes;
}

QByteArray be32(quint32 value) {
    QByteArray out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        out += char(value >> shift);
    }
    return out;
}

// One PNG chunk: its length, type, data and CRC.
QByteArray png_chunk(QByteArrayView type, const QByteArray& data) {
    const QByteArray typed = type.toByteArray() + data;
    return be32(quint32(data.size())) + typed + be32(crc32(typed));
}

// What a hand-made PNG is: the layouts Qt's writer never makes among them.
struct PngShape {
    QSize size;
    int depth = 8;
    int colour_type = 2;  // 0 grey, 2 RGB, 3 palette, 4 grey and alpha, 6 RGBA
    QByteArray chunks;    // between IHDR and IDAT: PLTE, tRNS, gAMA and the like
    bool interlaced = false;
    // The sample of channel `c` at (x, y), below 2^depth.
    std::function<int(int x, int y, int c)> sample;
};

int channels_of(int colour_type) {
    switch (colour_type) {
        case 2:
            return 3;
        case 4:
            return 2;
        case 6:
            return 4;
        default:
            return 1;
    }
}

// The scanline of the pixels x0, x0 + step, ... of row y, its filter byte (none) first.
QByteArray scanline(const PngShape& shape, int y, int x0, int step) {
    QByteArray line(1, '\0');
    quint32 bits = 0;
    int held = 0;
    for (int x = x0; x < shape.size.width(); x += step) {
        for (int c = 0; c < channels_of(shape.colour_type); ++c) {
            const int value = shape.sample(x, y, c);
            if (shape.depth == 16) {
                line += char(value >> 8);
                line += char(value);
                continue;
            }
            bits = (bits << shape.depth) | quint32(value);
            held += shape.depth;
            if (held == 8) {
                line += char(bits);
                bits = 0;
                held = 0;
            }
        }
    }
    if (held > 0) {
        line += char(bits << (8 - held));
    }
    return line;
}

QByteArray built_png(const PngShape& shape) {
    const int width = shape.size.width();
    const int height = shape.size.height();
    QByteArray raw;
    if (shape.interlaced) {
        // Adam7's seven passes: where each starts and how far it steps, across and down.
        constexpr int kPasses[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                       {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
        for (const auto& [x0, y0, dx, dy] : kPasses) {
            if (x0 >= width) {
                continue;
            }
            for (int y = y0; y < height; y += dy) {
                raw += scanline(shape, y, x0, dx);
            }
        }
    } else {
        for (int y = 0; y < height; ++y) {
            raw += scanline(shape, y, 0, 1);
        }
    }
    QByteArray header = be32(quint32(width)) + be32(quint32(height));
    header += char(shape.depth);
    header += char(shape.colour_type);
    header += QByteArray(2, '\0');
    header += char(shape.interlaced ? 1 : 0);
    // qCompress puts the length before a zlib stream, which is what IDAT holds.
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", header) + shape.chunks +
           png_chunk("IDAT", qCompress(raw).mid(4)) + png_chunk("IEND", {});
}

// A sample that looks like noise, from where it is.
std::function<int(int, int, int)> noisy(int depth, int seed) {
    return [depth, seed](int x, int y, int c) {
        quint32 h = quint32(x) * 73856093u ^ quint32(y) * 19349663u ^ quint32(c + seed) * 83492791u;
        h ^= h >> 13;
        h *= 0x5bd1e995u;
        h ^= h >> 15;
        return int(h % (1u << depth));
    };
}

// A PLTE of `count` colours and, when `alphas` is more than 0, a tRNS of as many alphas.
QByteArray palette_chunks(int count, int alphas) {
    QByteArray colours;
    QByteArray transparency;
    for (int i = 0; i < count; ++i) {
        colours += char(i * 37);
        colours += char(255 - i * 11);
        colours += char(i * i);
        if (i < alphas) {
            transparency += char(i * 255 / std::max(1, alphas - 1));
        }
    }
    return png_chunk("PLTE", colours) +
           (alphas > 0 ? png_chunk("tRNS", transparency) : QByteArray());
}

// The picture as Qt's reader decodes it whole, as every PNG was before its rows were read
// one at a time.
QImage decoded_whole(const QByteArray& png) {
    QBuffer buffer;
    buffer.setData(png);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    return reader.read();
}

// The largest difference between two pictures' channels, as straight ARGB32; where the first
// of them is, in `where`.
int largest_difference(const QImage& a, const QImage& b, QPoint& where) {
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    int largest = 0;
    for (int row = 0; row < x.height(); ++row) {
        for (int column = 0; column < x.width(); ++column) {
            const QRgb p = x.pixel(column, row);
            const QRgb q = y.pixel(column, row);
            const int d =
                std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                          std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
            if (d > largest) {
                largest = d;
                where = QPoint(column, row);
            }
        }
    }
    return largest;
}

// With lines_of, this undoes the axis swap of grey_ramp, so that loops over a result can be
// written once for both orientations.
int length_of(const QImage& image, Qt::Orientation orientation) {
    return orientation == Qt::Horizontal ? image.width() : image.height();
}

int lines_of(const QImage& image, Qt::Orientation orientation) {
    return orientation == Qt::Horizontal ? image.height() : image.width();
}

}  // namespace

class TestCoverPreview : public QObject {
    Q_OBJECT

    QByteArray large_jpeg_;

  private slots:
    // Encoding nine million pixels is slow, so it is done once here. Qt Test calls this slot
    // before any data slot, so the bytes are ready when preview_size_data puts them in a row.
    void initTestCase() { large_jpeg_ = encode(solid({3000, 3000}, QColor(30, 90, 160)), "jpeg"); }

    // The expected sizes keep the aspect ratio, round to the nearest pixel and don't go below one.
    // 333 x 1000 in a box of 180 gives 333 * 180 / 1000 = 59.94, so 60; 1000 x 1 gives a height of
    // 0.18, which would vanish without the minimum of one; 150 x 400 gives 67.5, so 68.
    void fitted_size_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QSize>("box");
        QTest::addColumn<QSize>("fitted");
        QTest::newRow("exactly the box") << QSize(180, 180) << QSize(180, 180) << QSize(180, 180);
        QTest::newRow("tall, rounds up") << QSize(333, 1000) << QSize(180, 180) << QSize(60, 180);
        QTest::newRow("wide, rounds up") << QSize(1000, 333) << QSize(180, 180) << QSize(180, 60);
        QTest::newRow("wide, rounds down") << QSize(1000, 334) << QSize(180, 180) << QSize(180, 60);
        QTest::newRow("a line keeps one pixel")
            << QSize(1000, 1) << QSize(180, 180) << QSize(180, 1);
        QTest::newRow("a column keeps one pixel")
            << QSize(7, 1000) << QSize(180, 180) << QSize(1, 180);
        QTest::newRow("wide box, square picture")
            << QSize(400, 400) << QSize(100, 50) << QSize(50, 50);
        QTest::newRow("fits one side only") << QSize(150, 400) << QSize(180, 180) << QSize(68, 180);
    }

    void fitted_size() {
        QFETCH(QSize, size);
        QFETCH(QSize, box);
        QFETCH(QSize, fitted);
        QCOMPARE(::fitted_size(size, box), fitted);
    }

    // The expected decode size is the smallest of the picture's shape with both sides at least
    // twice the target, which leaves the later filter enough detail, or the full size if the
    // picture is smaller than that. For 1000 x 335 and a target of 180 x 60, a width of 360 gives
    // a height of 120.6, rounded up to 121 so as not to fall short of 120.
    void jpeg_decode_size_data() {
        QTest::addColumn<QSize>("full");
        QTest::addColumn<QSize>("target");
        QTest::addColumn<QSize>("decoded");
        QTest::newRow("square") << QSize(3000, 3000) << QSize(180, 180) << QSize(360, 360);
        QTest::newRow("wide") << QSize(4000, 3000) << QSize(180, 135) << QSize(360, 270);
        QTest::newRow("just over twice") << QSize(361, 361) << QSize(180, 180) << QSize(360, 360);
        QTest::newRow("exactly twice") << QSize(360, 360) << QSize(180, 180) << QSize(360, 360);
        QTest::newRow("under twice") << QSize(300, 300) << QSize(180, 180) << QSize(300, 300);
        QTest::newRow("height rounds up") << QSize(1000, 335) << QSize(180, 60) << QSize(360, 121);
        // 325 * 180 / 1000 = 58.5 rounds to 59, so the height, not the width, must be twice.
        QTest::newRow("rounded target") << QSize(1000, 325) << QSize(180, 59) << QSize(364, 118);
        // Twice the target height would be 2, more than the one row there is, so the picture is
        // decoded whole even though its width could be reduced.
        QTest::newRow("a line gains nothing") << QSize(1000, 1) << QSize(180, 1) << QSize(1000, 1);
    }

    void jpeg_decode_size() {
        QFETCH(QSize, full);
        QFETCH(QSize, target);
        QFETCH(QSize, decoded);
        QCOMPARE(::jpeg_decode_size(full, target), decoded);
    }

    void large_jpeg_is_decoded_reduced() {
        const std::optional<QImage> large = decode_cover(large_jpeg_);
        QVERIFY(large);
        QCOMPARE(large->size(), QSize(360, 360));

        // 300 is less than twice the preview side of 180, so this one must come back at its full
        // size.
        const std::optional<QImage> small =
            decode_cover(encode(solid({300, 300}, Qt::red), "jpeg"));
        QVERIFY(small);
        QCOMPARE(small->size(), QSize(300, 300));
    }

    void preview_size_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("box");
        QTest::addColumn<QSize>("expected");
        const QColor colour(120, 200, 40);
        for (const QByteArray& format : {QByteArray("png"), QByteArray("jpeg")}) {
            // Each case is added once per format, with the format in front of the row's name to
            // keep the names distinct. The box is the side of a square: 500 x 250 in a box of 64
            // becomes 64 x 32.
            const auto row = [&](const char* name, QSize size, int box, QSize expected) {
                QTest::addRow("%s %s", format.constData(), name)
                    << encode(solid(size, colour), format) << box << expected;
            };
            row("500x500", {500, 500}, kPreviewSize, {180, 180});
            row("600x300", {600, 300}, kPreviewSize, {180, 90});
            row("300x600", {300, 600}, kPreviewSize, {90, 180});
            row("100x100 is not enlarged", {100, 100}, kPreviewSize, {100, 100});
            row("1x1", {1, 1}, kPreviewSize, {1, 1});
            row("smaller box", {500, 250}, 64, {64, 32});
        }
        QTest::newRow("jpeg 3000x3000") << large_jpeg_ << kPreviewSize << QSize(180, 180);
    }

    void preview_size() {
        QFETCH(QByteArray, bytes);
        QFETCH(int, box);
        QFETCH(QSize, expected);
        const std::optional<QImage> preview = make_cover_preview(bytes, box);
        QVERIFY(preview);
        QCOMPARE(preview->size(), expected);
        // The format is the same for sources without alpha, as the area outside the round shape
        // has to be transparent.
        QCOMPARE(preview->format(), QImage::Format_ARGB32);
    }

    // PNG is lossless, so the centre must match exactly; JPEG may shift each channel a little.
    void preview_is_round_data() {
        QTest::addColumn<QByteArray>("format");
        QTest::addColumn<int>("tolerance");
        QTest::newRow("png") << QByteArray("png") << 0;
        QTest::newRow("jpeg") << QByteArray("jpeg") << 8;
    }

    void preview_is_round() {
        QFETCH(QByteArray, format);
        QFETCH(int, tolerance);
        const QColor colour(200, 60, 90);
        const std::optional<QImage> preview =
            make_cover_preview(encode(solid({500, 500}, colour), format));
        QVERIFY(preview);
        // The preview is 180 x 180, so the last index is 179. The point (20, 20) is about 98
        // pixels from the centre, outside the radius of 90, and so catches a mask that clears just
        // the extreme corners.
        const int last = preview->width() - 1;
        for (const QPoint corner :
             {QPoint(0, 0), QPoint(last, 0), QPoint(0, last), QPoint(last, last), QPoint(20, 20)}) {
            // The whole pixel must be zero, colour included, not merely its alpha.
            QCOMPARE(preview->pixel(corner), qRgba(0, 0, 0, 0));
        }
        const QRgb centre = preview->pixel(90, 90);
        QCOMPARE(qAlpha(centre), 255);
        QVERIFY2(std::abs(qRed(centre) - colour.red()) <= tolerance, "red");
        QVERIFY2(std::abs(qGreen(centre) - colour.green()) <= tolerance, "green");
        QVERIFY2(std::abs(qBlue(centre) - colour.blue()) <= tolerance, "blue");
        // The edge is hard: a pixel is in the picture or not.
        for (int y = 0; y < preview->height(); ++y) {
            for (int x = 0; x < preview->width(); ++x) {
                const int alpha = qAlpha(preview->pixel(x, y));
                QVERIFY(alpha == 0 || alpha == 255);
            }
        }
    }

    void wide_preview_is_an_ellipse() {
        const std::optional<QImage> preview =
            make_cover_preview(encode(solid({600, 300}, Qt::white), "png"));
        QVERIFY(preview);
        QCOMPARE(preview->size(), QSize(180, 90));
        const auto opaque = [&](int x, int y) { return qAlpha(preview->pixel(x, y)) == 255; };

        // Near the ends of both axes: outside a circle of the height, centred or at one side.
        QVERIFY(opaque(5, 45));
        QVERIFY(opaque(174, 45));
        QVERIFY(opaque(90, 2));
        QVERIFY(opaque(90, 87));
        // Inside a circle on the left 90 x 90, or a centred circle of the width, not the ellipse.
        QVERIFY(!opaque(30, 8));
        // This is (30, 8) mirrored through the centre, as 179 - 30 = 149 and 89 - 8 = 81. Measured
        // from pixel centres, (59.5 / 90)² + (36.5 / 45)² is about 1.10, and a sum above 1 lies
        // outside the ellipse.
        QVERIFY(!opaque(149, 81));
        QVERIFY(!opaque(20, 5));

        int inside = 0;
        for (int y = 0; y < 90; ++y) {
            for (int x = 0; x < 180; ++x) {
                inside += opaque(x, y);
                // The mirror of x is 179 - x, as indices start at 0; a mask centred half a pixel
                // off would fail here.
                QCOMPARE(opaque(x, y), opaque(179 - x, y));
                QCOMPARE(opaque(x, y), opaque(x, 89 - y));
            }
        }
        // The area of an ellipse is pi times its half-axes, here 90 and 45, or about 12723 pixels.
        // The hard edge makes the count inexact, so one percent, about 127 pixels, is allowed.
        const double area = std::numbers::pi * 90 * 45;
        QVERIFY2(std::abs(inside - area) < 0.01 * area, qPrintable(QString::number(inside)));
    }

    void not_an_image_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("text") << QByteArrayLiteral("TIT2 frame text, not a picture at all\n");

        // The fixed seed gives the same bytes on every run, so a failure can be repeated. Both
        // fills below draw from this one generator, so changing the first changes the second.
        QRandomGenerator random(20240601);
        QByteArray noise(4096, Qt::Uninitialized);
        // The count is in 32-bit words, hence the division by 4; it covers the whole array, which
        // was created uninitialized.
        random.fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
        QTest::newRow("random bytes") << noise;

        // Noise hardly compresses, so the pixel data makes up nearly all of the PNG and half the
        // file ends in the middle of it, with the header intact.
        QImage busy(64, 64, QImage::Format_RGB32);
        random.fillRange(reinterpret_cast<quint32*>(busy.bits()), 64 * 64);
        const QByteArray png = encode(busy, "png");
        QTest::newRow("truncated png") << png.left(png.size() / 2);
        QTest::newRow("png signature only") << png.left(8);

        QTest::newRow("png wider than any cover") << encode(solid({17000, 2}, Qt::gray), "png");
        // libjpeg holds a progressive picture whole however small it is decoded:
        // this one would take 430 MB of coefficients.
        QTest::newRow("progressive jpeg declaring 12000 x 12000")
            << jpeg_declaring({12000, 12000}, true);
        // The same behind a marker that has no length (TEM), which libjpeg
        // steps over: a scan that read a length there would miss the frame.
        {
            QByteArray hidden = jpeg_declaring({12000, 12000}, true);
            // The insertion point is just after the two-byte start marker. FF 01 is the marker,
            // and a scan taking the next two bytes, 01 00, for a length would jump 256 bytes. The
            // explicit count of 4 is needed because the text contains a zero byte.
            hidden.insert(2, "\xFF\x01\x01\x00", 4);
            QTest::newRow("progressive jpeg behind a marker without a length") << hidden;
        }
        // Even an eighth of it would be a 7500 x 7500 picture.
        QTest::newRow("jpeg declaring 60000 x 60000") << jpeg_declaring({60000, 60000}, false);
        // Its one frame is 2 x 2; the screen it decodes to is 60000 x 96.
        QTest::newRow("gif screen wider than any cover") << QByteArray(
            "GIF89a\x60\xEA\x60\x00\x80\x00\x00\x00\x00\x00\xFF\xFF\xFF"
            ",\x00\x00\x00\x00\x02\x00\x02\x00\x00\x02\x02\x44\x01\x00;",
            35);
    }

    void not_an_image() {
        QFETCH(QByteArray, bytes);
        QVERIFY(!make_cover_preview(bytes));
    }

    // Pictures people pick as covers: large phone photos, rotated ones, and
    // formats beyond JPEG and PNG.
    void photos_preview_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QSize>("preview");
        // A sequential JPEG decodes a few rows at a time, so its size costs nothing.
        QTest::newRow("48-megapixel baseline photo")
            << jpeg_declaring({8000, 6000}, false) << QSize(180, 135);
        QTest::newRow("progressive 3000 x 3000")
            << jpeg_declaring({3000, 3000}, true) << QSize(180, 180);
        // Stored lying on its side, shown standing as its EXIF orientation says.
        QByteArray rotated;
        {
            QBuffer buffer(&rotated);
            buffer.open(QIODevice::WriteOnly);
            QImageWriter writer(&buffer, "jpeg");
            // The JPEG writer records the turn as EXIF orientation and leaves the pixels as they
            // are. The stored 400 x 300 is therefore shown as 300 x 400, and 300 * 180 / 400 gives
            // the expected width of 135.
            writer.setTransformation(QImageIOHandler::TransformationRotate90);
            if (!writer.write(solid({400, 300}, Qt::darkRed))) {
                qFatal("could not encode a test picture");
            }
        }
        QTest::newRow("EXIF orientation") << rotated << QSize(135, 180);
        for (const QByteArray& format : {QByteArray("webp"), QByteArray("tiff")}) {
            // Support for these formats comes from optional Qt plugins, so a row is added where Qt
            // can write the format and is left out elsewhere without failing the test.
            if (QImageWriter::supportedImageFormats().contains(format)) {
                QTest::newRow(format.constData())
                    << encode(solid({300, 200}, Qt::darkGreen), format) << QSize(180, 120);
            }
        }
    }

    void photos_preview() {
        QFETCH(QByteArray, bytes);
        QFETCH(QSize, preview);
        const std::optional<QImage> made = make_cover_preview(bytes);
        QVERIFY(made);
        QCOMPARE(made->size(), preview);
    }

    // A chosen cover is held only when it is a whole picture; bytes that are
    // no picture at all, and one too large to preview, are held without one.
    void whole_chosen_covers_are_previewed_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QSize>("preview");  // none when held without one
        const QImage picture = noise({300, 200});
        const QByteArray jpeg = test_files::encode(picture, "jpeg");
        QTest::newRow("JPEG") << jpeg << QSize(180, 120);
        QTest::newRow("progressive JPEG")
            << test_files::encode(picture, "jpeg", -1, true) << QSize(180, 120);
        QTest::newRow("JPEG with an EXIF orientation")
            << test_files::encode(picture, "jpeg", -1, false,
                                  QImageIOHandler::TransformationRotate90)
            << QSize(120, 180);
        QTest::newRow("JPEG with an EXIF thumbnail")
            << with_exif_thumbnail(jpeg, test_files::encode(noise({40, 30}), "jpeg"))
            << QSize(180, 120);
        QTest::newRow("JPEG with bytes after its end")
            << jpeg + QByteArray("a phone's trailer") << QSize(180, 120);
        QTest::newRow("PNG") << test_files::encode(picture, "png") << QSize(180, 120);
        QTest::newRow("text") << QByteArray("not a picture\n") << QSize();
        QTest::newRow("too large to preview") << jpeg_declaring({60000, 60000}, false) << QSize();
        // Within the pixel budget, but at 8 bytes a pixel beyond what Qt lets a
        // decoder allocate: Qt's refusal is no sign of damage.
        QTest::newRow("16-bit PNG beyond Qt's allocation limit")
            << png16_declaring({8000, 8000}) << QSize();
    }

    void whole_chosen_covers_are_previewed() {
        QFETCH(QByteArray, bytes);
        QFETCH(QSize, preview);
        const Result<std::optional<QImage>> made = chosen_cover_preview(bytes, u"/m/c.jpg"_s);
        QVERIFY2(made, qPrintable(failures::describe(made)));
        QCOMPARE(made->has_value(), preview.isValid());
        if (preview.isValid()) {
            QCOMPARE((*made)->size(), preview);
        }
    }

    // What a decoder shows of these is partly grey, or nothing; none of them
    // is held.
    void cut_or_damaged_chosen_covers_are_refused_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<FailureKind>("kind");
        const QImage picture = noise({300, 200});
        const QByteArray jpeg = test_files::encode(picture, "jpeg");
        const QByteArray progressive = test_files::encode(picture, "jpeg", -1, true);
        const QByteArray png = test_files::encode(picture, "png");
        const qsizetype iend = png.lastIndexOf("IEND") - 4;
        const FailureKind damaged = FailureKind::CoverDamaged;

        QTest::newRow("empty") << QByteArray() << FailureKind::EmptyFile;
        QTest::newRow("JPEG signature only") << jpeg.left(3) << damaged;
        QTest::newRow("JPEG cut after 3 KB") << jpeg.left(3 * 1024) << damaged;
        // Every pixel is there, but the file is cut all the same.
        QTest::newRow("JPEG without its end marker") << jpeg.chopped(2) << damaged;
        QTest::newRow("progressive JPEG cut in half")
            << progressive.left(progressive.size() / 2) << damaged;
        // The thumbnail's own end marker is no end of the picture.
        QTest::newRow("JPEG with an EXIF thumbnail, cut")
            << with_exif_thumbnail(jpeg, test_files::encode(noise({40, 30}), "jpeg")).chopped(500)
            << damaged;
        QTest::newRow("PNG cut in half") << png.left(png.size() / 2) << damaged;
        QTest::newRow("PNG cut before IEND") << png.left(iend) << damaged;
        QTest::newRow("PNG cut in IEND") << png.chopped(1) << damaged;
        // Whole to its end, but its pixels fail their check.
        QByteArray garbled = png;
        const qsizetype pixels = png.indexOf("IDAT") + 100;
        garbled[pixels] = char(garbled[pixels] ^ 0x55);
        QTest::newRow("PNG with a damaged byte") << garbled << damaged;
    }

    void cut_or_damaged_chosen_covers_are_refused() {
        QFETCH(QByteArray, bytes);
        QFETCH(FailureKind, kind);
        const QString path = u"/m/c.jpg"_s;
        const Result<std::optional<QImage>> made = chosen_cover_preview(bytes, path);
        QVERIFY(!made);
        QCOMPARE(made.failure(), Failure(kind, path));
    }

    void picture_info_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QByteArray>("format");
        QTest::newRow("PNG") << encode(solid({600, 400}, Qt::blue), "png") << QSize(600, 400)
                             << QByteArray("PNG");
        QTest::newRow("JPEG") << encode(solid({64, 32}, Qt::blue), "jpeg") << QSize(64, 32)
                              << QByteArray("JPEG");
        QTest::newRow("declared size, without decoding")
            << jpeg_declaring({8000, 6000}, false) << QSize(8000, 6000) << QByteArray("JPEG");
        // For bytes that are no picture the size is the invalid QSize and the format is empty,
        // while the byte count is still reported, as the last check of the test requires.
        QTest::newRow("no image") << QByteArray("plain text") << QSize() << QByteArray();
    }

    void picture_info() {
        QFETCH(QByteArray, bytes);
        QFETCH(QSize, size);
        QFETCH(QByteArray, format);
        const PictureInfo info = ::picture_info(bytes);
        QCOMPARE(info.size, size);
        QCOMPARE(info.format, format);
        QCOMPARE(info.bytes, bytes.size());
    }

    void lanczos_averages_fine_stripes_data() {
        QTest::addColumn<Qt::Orientation>("orientation");
        QTest::newRow("columns") << Qt::Horizontal;
        QTest::newRow("rows") << Qt::Vertical;
    }

    // PNGs of every layout, the chunks that name a colour space, and damage. Each is read a
    // row at a time, but for an interlaced one, whose rows are whole only after the last pass.
    void png_rows_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<PngRows>("read");
        const QSize size(251, 190);
        const auto built = [&](const char* name, int depth, int colour_type,
                               const QByteArray& chunks = {}, bool interlaced = false,
                               PngRows read = PngRows::Read) {
            const PngShape shape{size,   depth,      colour_type,
                                 chunks, interlaced, noisy(depth, depth * 10 + colour_type)};
            QTest::newRow(name) << built_png(shape) << read;
        };
        const auto trns = [](std::initializer_list<int> samples) {
            QByteArray data;
            for (const int sample : samples) {
                data += char(sample >> 8);
                data += char(sample);
            }
            return png_chunk("tRNS", data);
        };
        built("grey, 1 bit", 1, 0);
        built("grey, 2 bits", 2, 0);
        built("grey, 4 bits", 4, 0);
        built("grey, 8 bits", 8, 0);
        built("grey, 16 bits", 16, 0);
        built("grey, 1 bit, white transparent", 1, 0, trns({1}));
        built("grey, 2 bits, one level transparent", 2, 0, trns({2}));
        built("grey, 8 bits, one level transparent", 8, 0, trns({77}));
        built("grey, 16 bits, one level transparent", 16, 0, trns({1000}));
        built("grey and alpha, 8 bits", 8, 4);
        built("grey and alpha, 16 bits", 16, 4);
        built("RGB, 8 bits", 8, 2);
        built("RGB, 16 bits", 16, 2);
        built("RGB, 8 bits, one colour transparent", 8, 2, trns({10, 20, 30}));
        built("RGBA, 8 bits", 8, 6);
        built("RGBA, 16 bits", 16, 6);
        built("palette, 1 bit", 1, 3, palette_chunks(2, 0));
        built("palette, 2 bits, alphas", 2, 3, palette_chunks(4, 3));
        built("palette, 4 bits, alphas", 4, 3, palette_chunks(16, 16));
        built("palette, 8 bits, alphas", 8, 3, palette_chunks(256, 100));
        // Qt's reader makes an index past the table the first colour.
        built("palette, indices past its 40 colours", 8, 3, palette_chunks(40, 0));
        // The colour-space chunks, and which of them wins, as Qt's reader has it.
        const QByteArray gamma = png_chunk("gAMA", be32(55555));
        const QByteArray primaries =
            png_chunk("cHRM", be32(31270) + be32(32900) + be32(64000) + be32(33000) + be32(21000) +
                                  be32(71000) + be32(15000) + be32(6000));
        const QByteArray srgb = png_chunk("sRGB", QByteArray(1, '\0'));
        built("gAMA", 8, 2, gamma);
        built("gAMA and cHRM", 8, 6, gamma + primaries);
        built("sRGB over gAMA", 8, 2, srgb + gamma);
        QImage photo = noise(size);
        photo.setColorSpace(QColorSpace::AdobeRgb);
        const QByteArray icc = test_files::encode(photo, "png");
        QTest::newRow("iCCP, Adobe RGB") << icc << PngRows::Read;
        QTest::newRow("iCCP over gAMA")
            << QByteArray(icc).insert(icc.indexOf("IDAT") - 4, gamma) << PngRows::Read;
        // As Qt's writer writes them.
        QImage alpha = noise(size).convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < alpha.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(alpha.scanLine(y));
            for (int x = 0; x < alpha.width(); ++x) {
                line[x] = qRgba(qRed(line[x]), qGreen(line[x]), qBlue(line[x]), (x + 3 * y) % 256);
            }
        }
        QTest::newRow("Qt's RGB") << test_files::encode(noise(size), "png") << PngRows::Read;
        QTest::newRow("Qt's RGBA") << test_files::encode(alpha, "png") << PngRows::Read;
        QTest::newRow("Qt's 16-bit RGBA")
            << test_files::encode(alpha.convertToFormat(QImage::Format_RGBA64), "png")
            << PngRows::Read;
        QTest::newRow("Qt's grey")
            << test_files::encode(noise(size).convertToFormat(QImage::Format_Grayscale8), "png")
            << PngRows::Read;
        built("interlaced RGB", 8, 2, {}, true, PngRows::Whole);
        built("interlaced grey and alpha, 16 bits", 16, 4, {}, true, PngRows::Whole);
        // Damage: bytes cut from the pixels, a flipped bit in them.
        const QByteArray whole = test_files::encode(noise(size), "png");
        const qsizetype pixels = whole.indexOf("IDAT") + 8;
        QTest::newRow("cut in its pixels") << whole.left(pixels + 1000) << PngRows::Damaged;
        QTest::newRow("cut before IEND")
            << whole.left(whole.lastIndexOf("IEND") - 4) << PngRows::Damaged;
        // Qt's reader gives a file cut in the IEND chunk's CRC the CRC it lacks.
        QTest::newRow("cut in IEND's CRC") << whole.chopped(2) << PngRows::Read;
        QByteArray flipped = whole;
        flipped[pixels + 500] = char(flipped[pixels + 500] ^ 0x10);
        QTest::newRow("a flipped bit in its pixels") << flipped << PngRows::Damaged;
    }

    // Its rows are the rows of the picture Qt's reader decodes whole, in the same format with
    // the same colour table, and it has the same colour space; where Qt's reader fails, the
    // rows fail too.
    void png_rows() {
        QFETCH(QByteArray, bytes);
        QFETCH(PngRows, read);
        const QImage whole = decoded_whole(bytes);
        QCOMPARE(whole.isNull(), read == PngRows::Damaged);
        QImage rows;
        int next = 0;
        QColorSpace space;
        const PngRows result = read_png_rows(
            bytes,
            [&](const QImage& row) {
                if (rows.isNull()) {
                    rows = QImage(row.width(), whole.height(), row.format());
                    rows.setColorTable(row.colorTable());
                }
                if (next < rows.height()) {
                    std::memcpy(rows.scanLine(next), row.constScanLine(0), row.bytesPerLine());
                }
                ++next;
            },
            space);
        QCOMPARE(result, read);
        if (read != PngRows::Read) {
            return;
        }
        QCOMPARE(next, whole.height());
        QCOMPARE(rows.format(), whole.format());
        QCOMPARE(rows.colorTable(), whole.colorTable());
        QCOMPARE(space, whole.colorSpace());
        // QImage's comparison takes in the colour space.
        rows.setColorSpace(space);
        QCOMPARE(rows, whole);
    }

    // Qt's reader puts the six bytes of a 16-bit RGB pixel with a transparent colour into a
    // row of eight-byte ones, the rest of its picture left as the allocation had it: no row of
    // it can be matched, and it is left to that reader whole.
    void png_rows_leave_a_layout_qt_garbles_whole() {
        QByteArray transparent;
        for (const int sample : {1000, 2000, 3000}) {
            transparent += char(sample >> 8);
            transparent += char(sample);
        }
        const PngShape shape{{40, 30}, 16, 2, png_chunk("tRNS", transparent), false, noisy(16, 5)};
        QColorSpace space;
        int rows = 0;
        QCOMPARE(read_png_rows(
                     built_png(shape), [&rows](const QImage&) { ++rows; }, space),
                 PngRows::Whole);
        QCOMPARE(rows, 0);
    }

    // The same PNGs: shrunk as they are read, their previews and the fitting's decode are the
    // very pixels that decoding them whole and shrinking them gave; where Qt's reader fails,
    // there is no preview, and a chosen cover is refused as damaged.
    void png_previews_as_decoded_whole_data() { png_rows_data(); }

    void png_previews_as_decoded_whole() {
        QFETCH(QByteArray, bytes);
        QFETCH(PngRows, read);
        const QImage whole = decoded_whole(bytes);
        if (read == PngRows::Damaged) {
            QVERIFY(whole.isNull());
            QVERIFY(!decode_cover(bytes));
            QVERIFY(!make_cover_preview(bytes));
            const Result<std::optional<QImage>> chosen = chosen_cover_preview(bytes, u"/m/c.png"_s);
            QVERIFY(!chosen);
            QCOMPARE(chosen.failure().kind, FailureKind::CoverDamaged);
            return;
        }
        const QSize box(kPreviewSize, kPreviewSize);
        const QImage shrunk = lanczos_fit(whole, box);
        // One read whole is decoded in full, as every PNG was, and shrunk after.
        const std::optional<QImage> decoded = decode_cover(bytes);
        QVERIFY(decoded);
        const QImage decode_expected = read == PngRows::Read ? shrunk : whole;
        QCOMPARE(decoded->size(), decode_expected.size());
        QPoint where;
        int difference = largest_difference(*decoded, decode_expected, where);
        QVERIFY2(difference == 0,
                 qPrintable(u"%1 at %2, %3"_s.arg(difference).arg(where.x()).arg(where.y())));

        // The round preview: the same pixels inside the ellipse, none outside.
        const std::optional<QImage> preview = make_cover_preview(bytes);
        QVERIFY(preview);
        QCOMPARE(preview->size(), shrunk.size());
        const QImage expected = shrunk.convertToFormat(QImage::Format_ARGB32);
        const double rx = expected.width() / 2.0;
        const double ry = expected.height() / 2.0;
        for (int y = 0; y < expected.height(); ++y) {
            for (int x = 0; x < expected.width(); ++x) {
                const double dx = (x + 0.5 - rx) / rx;
                const double dy = (y + 0.5 - ry) / ry;
                const QRgb pixel = dx * dx + dy * dy <= 1.0 ? expected.pixel(x, y) : 0;
                QCOMPARE(preview->pixel(x, y), pixel);
            }
        }

        // The fitting's decode, to a box of its own.
        const QSize fit_box(100, 100);
        QSize shown;
        const std::optional<QImage> fitted = decode_picture(
            bytes, [](QSize stored) { return stored; }, kMaxDecodedPixels, &shown,
            [fit_box](QSize stored) { return ::fitted_size(stored, fit_box); });
        QVERIFY(fitted);
        QCOMPARE(shown, whole.size());
        const QImage fit_expected =
            read == PngRows::Read ? lanczos_resize(whole, ::fitted_size(whole.size(), fit_box))
                                  : whole;
        QCOMPARE(fitted->size(), fit_expected.size());
        difference = largest_difference(*fitted, fit_expected, where);
        QVERIFY2(difference == 0,
                 qPrintable(u"%1 at %2, %3"_s.arg(difference).arg(where.x()).arg(where.y())));
        QCOMPARE(fitted->colorSpace(), whole.colorSpace());
    }

    // A decoder that hands its rows over one at a time gets the very pixels that shrinking the
    // whole picture gives, whatever the picture's format and however the sizes divide.
    void lanczos_rows_match_the_whole_picture_data() {
        QTest::addColumn<QImage>("picture");
        QTest::addColumn<QSize>("target");
        const QImage rgb = noise({301, 203});
        QImage alpha = noise({301, 203}).convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < alpha.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(alpha.scanLine(y));
            for (int x = 0; x < alpha.width(); ++x) {
                line[x] = qRgba(qRed(line[x]), qGreen(line[x]), qBlue(line[x]), (x * 7 + y) % 256);
            }
        }
        QImage indexed(64, 48, QImage::Format_Indexed8);
        indexed.setColorTable({qRgb(200, 10, 10), qRgba(10, 200, 10, 128), qRgba(0, 0, 0, 0)});
        for (int y = 0; y < indexed.height(); ++y) {
            for (int x = 0; x < indexed.width(); ++x) {
                indexed.setPixel(x, y, (x / 3 + y) % 3);
            }
        }
        QTest::newRow("RGB32 to the preview") << rgb << ::fitted_size(rgb.size(), {180, 180});
        // Enough work that its rows are filtered on a thread of their own.
        const QImage large = noise({1500, 1000});
        QTest::newRow("large, filtered beside its decoding") << large << QSize(180, 120);
        QTest::newRow("large, alpha, to a large size")
            << alpha.scaled(1600, 1100) << QSize(1200, 825);
        QTest::newRow("RGB32, odd target") << rgb << QSize(97, 13);
        QTest::newRow("ARGB32 with alpha") << alpha << QSize(150, 101);
        QTest::newRow("RGBA64") << alpha.convertToFormat(QImage::Format_RGBA64) << QSize(60, 80);
        QTest::newRow("grey") << rgb.convertToFormat(QImage::Format_Grayscale8) << QSize(33, 33);
        QTest::newRow("indexed, alpha in its table") << indexed << QSize(20, 15);
        QTest::newRow("one row") << rgb.copy(0, 0, 301, 1) << QSize(40, 1);
        QTest::newRow("to one pixel") << alpha << QSize(1, 1);
        QTest::newRow("same size") << alpha << alpha.size();
        QTest::newRow("enlarged") << indexed << QSize(100, 70);
    }

    void lanczos_rows_match_the_whole_picture() {
        QFETCH(QImage, picture);
        QFETCH(QSize, target);
        LanczosRows rows(picture.size(), target);
        // One row short, the picture is not made.
        LanczosRows short_rows(picture.size(), target);
        QImage row(picture.width(), 1, picture.format());
        row.setColorTable(picture.colorTable());
        for (int y = 0; y < picture.height(); ++y) {
            // The same row of the caller's, written again: a decoder's.
            std::memcpy(row.bits(), picture.constScanLine(y), row.bytesPerLine());
            rows.add(row);
            if (y + 1 < picture.height()) {
                short_rows.add(row);
            }
        }
        QVERIFY(short_rows.finish().isNull());
        const QImage streamed = rows.finish();
        const QImage whole = lanczos_resize(picture, target);
        QCOMPARE(streamed.format(), QImage::Format_ARGB32_Premultiplied);
        QCOMPARE(streamed.size(), target);
        QCOMPARE(streamed, whole);
    }

    // One-pixel black and white stripes are pure detail above what 180 pixels can show, so a
    // real low-pass filter gives flat grey; sampling them gives stripes or blotches instead.
    void lanczos_averages_fine_stripes() {
        QFETCH(Qt::Orientation, orientation);
        // Shrinking 1000 pixels to 180 puts about 5.6 stripes into each result pixel, so a filter
        // that weighs them all comes close to the average of 0 and 255.
        const QImage stripes =
            grey_ramp(1000, 40, orientation, [](int i) { return i % 2 ? 255 : 0; });
        const QImage shrunk = lanczos_fit(stripes, {180, 180});
        QCOMPARE(length_of(shrunk, orientation), 180);

        double sum = 0;
        double squares = 0;
        int count = 0;
        for (int line = 0; line < lines_of(shrunk, orientation); ++line) {
            for (int i = 0; i < 180; ++i) {
                const int v = grey_at(shrunk, i, line, orientation);
                sum += v;
                squares += double(v) * v;
                ++count;
            }
        }
        const double mean = sum / count;
        // The standard deviation, from the mean of the squares less the square of the mean. The
        // mean alone isn't enough: a result still striped in black and white would also average
        // 127.5, but with a deviation near 127.
        const double deviation = std::sqrt(squares / count - mean * mean);
        QVERIFY2(std::abs(mean - 127.5) < 2.0, qPrintable(QString::number(mean)));
        QVERIFY2(deviation < 2.0, qPrintable(QString::number(deviation)));
    }

    // Runs the gradient over the same two orientations, columns and rows.
    void lanczos_keeps_a_gradient_data() { lanczos_averages_fine_stripes_data(); }

    void lanczos_keeps_a_gradient() {
        QFETCH(Qt::Orientation, orientation);
        // Dividing by 999, the last index, makes the ramp run from exactly 0 to exactly 255.
        const QImage ramp = grey_ramp(1000, 20, orientation, [](int i) { return i * 255 / 999; });
        const QImage shrunk = lanczos_fit(ramp, {180, 180});
        QCOMPARE(length_of(shrunk, orientation), 180);
        for (int line = 0; line < lines_of(shrunk, orientation); ++line) {
            // The end pixels blend several source levels, so they needn't be pure black or white,
            // but both must be within 8 of it. A filter that reads past the border or shifts the
            // picture would show here.
            QVERIFY(grey_at(shrunk, 0, line, orientation) < 8);
            QVERIFY(grey_at(shrunk, 179, line, orientation) > 247);
            for (int i = 1; i < 180; ++i) {
                QVERIFY(grey_at(shrunk, i, line, orientation) >=
                        grey_at(shrunk, i - 1, line, orientation));
            }
        }
    }

    // The kernel's negative lobes ring at a hard edge; the ringing must clip at black and
    // white, not wrap round, and the edge must stay where it was.
    void lanczos_clamps_a_sharp_edge() {
        // The edge at 500 of 1000 falls exactly between result pixels 89 and 90, as 500 * 180 /
        // 1000 = 90. A value slightly below 0 that wrapped round would come out near 255 on the
        // dark side and fail the check.
        const QImage step =
            grey_ramp(1000, 10, Qt::Horizontal, [](int i) { return i < 500 ? 0 : 255; });
        const QImage shrunk = lanczos_fit(step, {180, 180});
        QCOMPARE(shrunk.width(), 180);
        for (int x = 0; x < 180; ++x) {
            const int v = grey_at(shrunk, x, 0, Qt::Horizontal);
            QVERIFY2(x < 90 ? v < 128 : v > 127, qPrintable(QString::number(x)));
        }
    }

    // Filtering straight colours would let the white of invisible pixels bleed into the
    // black ones; premultiplied, the result is half-transparent black.
    void lanczos_ignores_the_colour_of_transparent_pixels() {
        QImage stripes(1000, 10, QImage::Format_ARGB32);
        for (int y = 0; y < stripes.height(); ++y) {
            for (int x = 0; x < stripes.width(); ++x) {
                // Opaque black alternates with white of alpha 0, so half the coverage remains and
                // the expected alpha is about 127. Filtering straight colours would give a mid
                // grey, far above the limit of 4 below.
                stripes.setPixel(x, y, x % 2 ? qRgba(255, 255, 255, 0) : qRgba(0, 0, 0, 255));
            }
        }
        // Converted to ARGB32, the pixels hold straight colours, so the limits below apply to the
        // colour itself and not to a value already scaled by its alpha.
        const QImage shrunk =
            lanczos_fit(stripes, {180, 180}).convertToFormat(QImage::Format_ARGB32);
        // The height of 10 scales to 1.8 and rounds to 2.
        QCOMPARE(shrunk.size(), QSize(180, 2));
        for (int y = 0; y < shrunk.height(); ++y) {
            for (int x = 0; x < shrunk.width(); ++x) {
                const QRgb pixel = shrunk.pixel(x, y);
                QVERIFY(std::abs(qAlpha(pixel) - 127) <= 10);
                QVERIFY(qRed(pixel) <= 4 && qGreen(pixel) <= 4 && qBlue(pixel) <= 4);
            }
        }
    }
};

// QImage and its encoders work without a GUI application, so the test needs no display.
QTEST_GUILESS_MAIN(TestCoverPreview)
#include "tst_cover_preview.moc"
