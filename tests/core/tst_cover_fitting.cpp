#include <QBuffer>
#include <QColorSpace>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QRandomGenerator>
#include <QTest>

#include <cstdlib>

#include "core/cover/cover_fitting.h"

#include "support/test_files.h"

using test_files::encode;

namespace {

QImage solid(QSize size, QColor colour, QImage::Format format = QImage::Format_RGB32) {
    QImage image(size, format);
    image.fill(colour);
    return image;
}

// A grey picture whose corners, each a quarter of a side wide, are of four clear colours, so
// that a turned or mirrored result shows.
const QColor kTopLeft = Qt::red;
const QColor kTopRight = Qt::green;
const QColor kBottomLeft = Qt::blue;
const QColor kBottomRight = Qt::yellow;
QImage cornered(QSize size) {
    QImage image = solid(size, Qt::gray);
    QPainter painter(&image);
    const int w = size.width() / 4;
    const int h = size.height() / 4;
    painter.fillRect(0, 0, w, h, kTopLeft);
    painter.fillRect(size.width() - w, 0, w, h, kTopRight);
    painter.fillRect(0, size.height() - h, w, h, kBottomLeft);
    painter.fillRect(size.width() - w, size.height() - h, w, h, kBottomRight);
    return image;
}

// A JPEG over the byte limit while its sides are within the limit, by comments after SOI.
QByteArray padded_with_comments(const QByteArray& jpeg, qint64 at_least) {
    QByteArray comments;
    const QByteArray body(65000, 'c');
    while (jpeg.size() + comments.size() <= at_least) {
        comments += "\xFF\xFE";
        comments += char((body.size() + 2) >> 8);
        comments += char((body.size() + 2) & 0xFF);
        comments += body;
    }
    return jpeg.left(2) + comments + jpeg.mid(2);
}

// The markers of a JPEG up to its first scan, and the first quantisation value of its first
// table (the luminance DC's).
struct JpegHead {
    QList<quint8> markers;
    int dc_quantiser = -1;
};

JpegHead jpeg_head(const QByteArray& bytes) {
    JpegHead head;
    qsizetype pos = 2;
    while (pos + 4 <= bytes.size() && quint8(bytes[pos]) == 0xFF) {
        const quint8 marker = quint8(bytes[pos + 1]);
        head.markers.append(marker);
        if (marker == 0xDA) {
            break;
        }
        const int length = (quint8(bytes[pos + 2]) << 8) | quint8(bytes[pos + 3]);
        if (marker == 0xDB && head.dc_quantiser < 0 && pos + 5 < bytes.size()) {
            head.dc_quantiser = quint8(bytes[pos + 5]);  // after the precision/table byte
        }
        pos += 2 + length;
    }
    return head;
}

// What libjpeg's quality scaling makes of the standard luminance table's DC value (16).
int dc_quantiser_at(int quality) {
    const int scale = quality < 50 ? 5000 / quality : 200 - 2 * quality;
    return std::max(1, (16 * scale + 50) / 100);
}

QList<QByteArray> png_chunks(const QByteArray& bytes) {
    QList<QByteArray> chunks;
    qsizetype pos = 8;
    while (pos + 8 <= bytes.size()) {
        const quint32 length = (quint32(quint8(bytes[pos])) << 24) |
                               (quint32(quint8(bytes[pos + 1])) << 16) |
                               (quint32(quint8(bytes[pos + 2])) << 8) | quint8(bytes[pos + 3]);
        chunks.append(bytes.mid(pos + 4, 4));
        pos += 12 + qsizetype(length);
    }
    return chunks;
}

// The fitted bytes are what `format` says, baseline if a JPEG, of the quality asked, and
// carry nothing but the picture: no EXIF, no ICC profile, no comments or texts.
void verify_bare(const FittedCover& fitted) {
    if (fitted.format == "JPEG") {
        QVERIFY(fitted.bytes.startsWith("\xFF\xD8"));
        const JpegHead head = jpeg_head(fitted.bytes);
        QVERIFY2(head.markers.contains(0xC0), "no baseline frame header (SOF0)");
        QVERIFY2(!head.markers.contains(0xC2), "progressive");
        QVERIFY2(!head.markers.contains(0xE1), "an APP1 (EXIF) segment");
        QVERIFY2(!head.markers.contains(0xE2), "an APP2 (ICC profile) segment");
        QVERIFY2(!head.markers.contains(0xFE), "a comment");
        QCOMPARE(head.dc_quantiser, dc_quantiser_at(cover_fit::kJpegQuality));
    } else {
        QCOMPARE(fitted.format, QByteArray("PNG"));
        const QList<QByteArray> chunks = png_chunks(fitted.bytes);
        QVERIFY(chunks.contains("IDAT"));
        for (const char* metadata : {"iCCP", "tEXt", "zTXt", "iTXt", "eXIf", "gAMA", "cHRM"}) {
            QVERIFY2(!chunks.contains(metadata), metadata);
        }
    }
    const PictureInfo info = picture_info(fitted.bytes);
    QCOMPARE(info.format, fitted.format);
    QCOMPARE(info.size, fitted.size);
}

QImage decoded(const QByteArray& bytes) {
    QImage image = QImage::fromData(bytes);
    if (image.isNull()) {
        qFatal("the fitted cover does not decode");
    }
    return image.convertToFormat(QImage::Format_ARGB32);
}

// Whether two colours are within a JPEG's error of each other.
bool near(QRgb got, QColor wanted, int tolerance = 6) {
    return std::abs(qRed(got) - wanted.red()) <= tolerance &&
           std::abs(qGreen(got) - wanted.green()) <= tolerance &&
           std::abs(qBlue(got) - wanted.blue()) <= tolerance &&
           std::abs(qAlpha(got) - wanted.alpha()) <= tolerance;
}

bool has_webp() {
    return QImageReader::supportedImageFormats().contains("webp") &&
           QImageWriter::supportedImageFormats().contains("webp");
}

}  // namespace

class TestCoverFitting : public QObject {
    Q_OBJECT

  private slots:
    // Covers players already show as they are: never touched, and no offer.
    void needs_nothing_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("small JPEG") << encode(cornered({800, 600}), "jpeg", 90);
        QTest::newRow("PNG at the side limit")
            << encode(cornered({cover_fit::kMaxShownSide, 1000}), "png");
        // Stored wider than the limit, but the limit is on what is shown.
        QTest::newRow("JPEG whose 1500 side is its shown one") << encode(
            cornered({1500, 1000}), "jpeg", 90, false, QImageIOHandler::TransformationRotate90);
        QTest::newRow("not an image") << QByteArray("ID3 tag text, not a picture");
        QTest::newRow("empty") << QByteArray();
    }

    void needs_nothing() {
        QFETCH(QByteArray, bytes);
        QVERIFY(!cover_offer(bytes));
    }

    // Covers over a limit or of a format few players read, and what they are fitted to.
    void offered_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("needs_webp");
        QTest::addColumn<bool>("oversized");
        QTest::addColumn<bool>("unusual_format");
        QTest::addColumn<QSize>("fitted");
        QTest::addColumn<QByteArray>("format");
        const QImage photo = cornered({1600, 1200});
        QTest::newRow("baseline JPEG over the side limit")
            << encode(photo, "jpeg", 95) << false << true << false << QSize(1200, 900)
            << QByteArray("JPEG");
        QTest::newRow("progressive JPEG") << encode(photo, "jpeg", 95, true) << false << true
                                          << false << QSize(1200, 900) << QByteArray("JPEG");
        // Not a scale libjpeg makes exactly (1250 x 937.5 at five eighths).
        QTest::newRow("JPEG of uneven eighths")
            << encode(cornered({2000, 1500}), "jpeg", 95) << false << true << false
            << QSize(1200, 900) << QByteArray("JPEG");
        QTest::newRow("JPEG over the byte limit alone")
            << padded_with_comments(encode(cornered({1000, 750}), "jpeg", 95),
                                    cover_fit::kMaxShownBytes)
            << false << true << false << QSize(1000, 750) << QByteArray("JPEG");
        QTest::newRow("tall PNG") << encode(cornered({900, 2400}), "png") << false << true << false
                                  << QSize(450, 1200) << QByteArray("JPEG");
        QTest::newRow("PNG with an alpha channel, every pixel opaque")
            << encode(photo.convertToFormat(QImage::Format_ARGB32), "png") << false << true << false
            << QSize(1200, 900) << QByteArray("JPEG");
        QTest::newRow("small WebP")
            << QByteArray() << true << false << true << QSize(400, 300) << QByteArray("JPEG");
        QTest::newRow("large WebP")
            << QByteArray() << true << true << true << QSize(1200, 900) << QByteArray("JPEG");
    }

    void offered() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, needs_webp);
        QFETCH(bool, oversized);
        QFETCH(bool, unusual_format);
        QFETCH(QSize, fitted);
        QFETCH(QByteArray, format);
        if (needs_webp) {
            if (!has_webp()) {
                QSKIP("Qt has no WebP plugin here");
            }
            bytes = encode(cornered(oversized ? QSize(1600, 1200) : fitted), "webp", 95);
        }

        const std::optional<CoverOffer> offer = cover_offer(bytes);
        QVERIFY(offer);
        QCOMPARE(offer->original.bytes, bytes.size());
        QCOMPARE(offer->oversized, oversized);
        QCOMPARE(offer->unusual_format, unusual_format);
        QCOMPARE(offer->fitted.size, fitted);
        QCOMPARE(offer->fitted.format, format);
        QCOMPARE(offer->fitted.shrunk, fitted != offer->original.size);
        verify_bare(offer->fitted);
        if (QTest::currentTestFailed()) {
            return;
        }
        // The picture itself, not only its frame: corners where they were, and grey between.
        const QImage shown = decoded(offer->fitted.bytes);
        QCOMPARE(shown.size(), fitted);
        const int w = fitted.width();
        const int h = fitted.height();
        QVERIFY(near(shown.pixel(w / 8, h / 8), kTopLeft));
        QVERIFY(near(shown.pixel(w - w / 8, h / 8), kTopRight));
        QVERIFY(near(shown.pixel(w / 8, h - h / 8), kBottomLeft));
        QVERIFY(near(shown.pixel(w - w / 8, h - h / 8), kBottomRight));
        QVERIFY(near(shown.pixel(w / 2, h / 2), QColor(Qt::gray)));
    }

    // A phone photo stored lying on its side, its EXIF saying to turn it clockwise.
    void turned_by_exif_data() {
        QTest::addColumn<QSize>("stored");
        QTest::newRow("1600 x 1200, decoded at six eighths exactly") << QSize(1600, 1200);
        QTest::newRow("2000 x 1500, resampled after the decode") << QSize(2000, 1500);
        QTest::newRow("4000 x 3000, at three eighths") << QSize(4000, 3000);
    }

    void turned_by_exif() {
        QFETCH(QSize, stored);
        const QByteArray bytes =
            encode(cornered(stored), "jpeg", 95, false, QImageIOHandler::TransformationRotate90);
        QCOMPARE(picture_info(bytes).size, stored.transposed());  // the fixture's EXIF took

        const std::optional<FittedCover> fitted = fit_cover(bytes);
        QVERIFY(fitted);
        QCOMPARE(fitted->size, QSize(900, 1200));
        QVERIFY(fitted->shrunk);
        verify_bare(*fitted);
        if (QTest::currentTestFailed()) {
            return;
        }
        const QImage shown = decoded(fitted->bytes);
        QCOMPARE(shown.size(), QSize(900, 1200));
        // Turned clockwise, the stored left side is the shown top.
        QVERIFY(near(shown.pixel(900 / 8, 1200 / 8), kBottomLeft));
        QVERIFY(near(shown.pixel(900 - 900 / 8, 1200 / 8), kTopLeft));
        QVERIFY(near(shown.pixel(900 / 8, 1200 - 1200 / 8), kBottomRight));
        QVERIFY(near(shown.pixel(900 - 900 / 8, 1200 - 1200 / 8), kTopRight));
    }

    // A picture that really has transparency stays a PNG, its alpha kept.
    void transparency_data() {
        QTest::addColumn<QByteArray>("format");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QSize>("fitted");
        QTest::newRow("PNG") << QByteArray("png") << QSize(1600, 1200) << QSize(1200, 900);
        QTest::newRow("WebP") << QByteArray("webp") << QSize(400, 300) << QSize(400, 300);
    }

    void transparency() {
        QFETCH(QByteArray, format);
        QFETCH(QSize, size);
        QFETCH(QSize, fitted);
        if (format == "webp" && !has_webp()) {
            QSKIP("Qt has no WebP plugin here");
        }
        // Opaque blue on the left half, see-through on the right.
        QImage image = solid(size, Qt::transparent, QImage::Format_ARGB32);
        QPainter(&image).fillRect(0, 0, size.width() / 2, size.height(), Qt::blue);
        const QByteArray bytes = encode(image, format, 100);

        const std::optional<CoverOffer> offer = cover_offer(bytes);
        QVERIFY(offer);
        QCOMPARE(offer->fitted.format, QByteArray("PNG"));
        QCOMPARE(offer->fitted.size, fitted);
        verify_bare(offer->fitted);
        if (QTest::currentTestFailed()) {
            return;
        }
        const QImage shown = decoded(offer->fitted.bytes);
        QVERIFY(near(shown.pixel(fitted.width() / 4, fitted.height() / 2), QColor(Qt::blue), 0));
        QCOMPARE(qAlpha(shown.pixel(fitted.width() * 3 / 4, fitted.height() / 2)), 0);
    }

    // Players that ignore a profile show every value as sRGB: the fitted values must be.
    void converted_to_srgb_data() {
        QTest::addColumn<QByteArray>("format");
        QTest::addColumn<int>("space");
        QTest::newRow("Display P3 JPEG") << QByteArray("jpeg") << int(QColorSpace::DisplayP3);
        QTest::newRow("Adobe RGB PNG") << QByteArray("png") << int(QColorSpace::AdobeRgb);
    }

    void converted_to_srgb() {
        QFETCH(QByteArray, format);
        QFETCH(int, space);
        const QColor colour(60, 170, 90);
        QImage image = solid({1600, 1200}, colour);
        image.setColorSpace(QColorSpace::NamedColorSpace(space));
        QImage expected_pixel = solid({1, 1}, colour);
        expected_pixel.setColorSpace(QColorSpace::NamedColorSpace(space));
        expected_pixel.convertToColorSpace(QColorSpace::SRgb);
        const QColor expected = expected_pixel.pixelColor(0, 0);
        // Well apart, so that values left unconverted could not pass for converted ones.
        QVERIFY(std::abs(expected.red() - colour.red()) > 20);

        const std::optional<FittedCover> fitted = fit_cover(encode(image, format, 100));
        QVERIFY(fitted);
        QCOMPARE(fitted->format, QByteArray("JPEG"));
        verify_bare(*fitted);
        if (QTest::currentTestFailed()) {
            return;
        }
        const QImage shown = decoded(fitted->bytes);
        QVERIFY(!shown.colorSpace().isValid());
        const QRgb got = shown.pixel(shown.width() / 2, shown.height() / 2);
        QVERIFY2(near(got, expected, 3), qPrintable(QColor(got).name()));
    }
};

QTEST_GUILESS_MAIN(TestCoverFitting)
#include "tst_cover_fitting.moc"
