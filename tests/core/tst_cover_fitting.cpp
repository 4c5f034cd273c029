#include <QBuffer>
#include <QColorSpace>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QRandomGenerator>
#include <QTest>
#include <QTransform>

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

// A picture of `size` as shown whose middle square is cornered() and whose parts beyond it,
// which a crop cuts off, are magenta.
const QColor kCutOff = Qt::magenta;
QImage banded(QSize size) {
    QImage image = solid(size, kCutOff);
    const int side = std::min(size.width(), size.height());
    QPainter(&image).drawImage((size.width() - side) / 2, (size.height() - side) / 2,
                               cornered({side, side}));
    return image;
}

// `shown` stored lying on its side, its EXIF saying to turn it clockwise: as a phone stores
// a photo taken upright.
QByteArray stored_turned(const QImage& shown) {
    return encode(shown.transformed(QTransform().rotate(-90)), "jpeg", 95, false,
                  QImageIOHandler::TransformationRotate90);
}

// Whether `shown` is cornered(), at whatever size: corners where they were, and grey between.
void verify_cornered(const QImage& shown) {
    const int w = shown.width();
    const int h = shown.height();
    QVERIFY(near(shown.pixel(w / 8, h / 8), kTopLeft));
    QVERIFY(near(shown.pixel(w - w / 8, h / 8), kTopRight));
    QVERIFY(near(shown.pixel(w / 8, h - h / 8), kBottomLeft));
    QVERIFY(near(shown.pixel(w - w / 8, h - h / 8), kBottomRight));
    QVERIFY(near(shown.pixel(w / 2, h / 2), QColor(Qt::gray)));
}

// Whether `shown` is the middle square of banded(): cornered(), and nothing of the cut-off
// parts at its edges: looked at the third pixel in, past the row that a JPEG's chroma,
// smoothed across the cut when it is decoded, tints before any crop.
void verify_middle_square(const QImage& shown) {
    QCOMPARE(shown.width(), shown.height());
    verify_cornered(shown);
    const int side = shown.width();
    for (const QPoint edge : {QPoint(side / 2, 2), QPoint(side / 2, side - 3), QPoint(2, side / 2),
                              QPoint(side - 3, side / 2)}) {
        QVERIFY2(near(shown.pixel(edge), QColor(Qt::gray), 12),
                 qPrintable(QStringLiteral("(%1, %2) is %3")
                                .arg(edge.x())
                                .arg(edge.y())
                                .arg(QColor(shown.pixel(edge)).name())));
    }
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
        QTest::newRow("small JPEG") << encode(cornered({800, 800}), "jpeg", 90);
        QTest::newRow("PNG at the side limit")
            << encode(cornered({cover_fit::kMaxShownSide, 1480}), "png");
        // Stored wider than the limit, but the limit is on what is shown.
        QTest::newRow("JPEG whose 1500 side is its shown one") << encode(
            cornered({1500, 1480}), "jpeg", 90, false, QImageIOHandler::TransformationRotate90);
        // What a circle or a square would cut off of these is a sliver.
        QTest::newRow("JPEG 1.5 % off square") << encode(cornered({400, 406}), "jpeg", 90);
        QTest::newRow("PNG 2 % off square") << encode(cornered({408, 400}), "png");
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
        QCOMPARE(offer->fitted->size, fitted);
        QCOMPARE(offer->fitted->format, format);
        QCOMPARE(offer->fitted->shrunk, fitted != offer->original.size);
        verify_bare(*offer->fitted);
        if (QTest::currentTestFailed()) {
            return;
        }
        // The picture itself, not only its frame: corners where they were, and grey between.
        const QImage shown = decoded(offer->fitted->bytes);
        QCOMPARE(shown.size(), fitted);
        verify_cornered(shown);
    }

    // Square enough: the longer side at most 2 % longer than the shorter, whatever the size.
    void square_enough_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("square");
        QTest::newRow("square") << QSize(400, 400) << true;
        QTest::newRow("1.5 % taller") << QSize(400, 406) << true;
        QTest::newRow("2 % wider") << QSize(408, 400) << true;
        QTest::newRow("a pixel more than 2 % taller") << QSize(400, 409) << false;
        QTest::newRow("a pixel more than 2 % wider") << QSize(409, 400) << false;
        QTest::newRow("large, 2 % taller") << QSize(6000, 6120) << true;
        QTest::newRow("large, a pixel more") << QSize(6000, 6121) << false;
        QTest::newRow("one pixel by two") << QSize(1, 2) << false;
        QTest::newRow("a phone's portrait photo") << QSize(4000, 6000) << false;
    }
    void square_enough() {
        QFETCH(QSize, size);
        QFETCH(bool, square);
        QCOMPARE(is_square_enough(size), square);
    }

    // Pictures that are not square are offered their middle square, fitted and written as
    // a fitted cover is; what else they need is offered beside it.
    void squared_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QSize>("squared");  // none: no square offered
        QTest::addColumn<bool>("shrunk");
        QTest::addColumn<QSize>("fitted");  // none: no fitting offered
        QTest::addColumn<QByteArray>("format");
        // The JPEGs' cuts lie on the edges of their 16-pixel blocks, where the magenta's
        // colour does not bleed into the square before any crop.
        QTest::newRow("portrait JPEG") << encode(banded({384, 576}), "jpeg", 95) << QSize(384, 384)
                                       << false << QSize() << QByteArray("JPEG");
        QTest::newRow("portrait JPEG over the side limit")
            << encode(banded({1600, 2400}), "jpeg", 95) << QSize(1200, 1200) << true
            << QSize(800, 1200) << QByteArray("JPEG");
        QTest::newRow("progressive portrait JPEG over the side limit")
            << encode(banded({1920, 2880}), "jpeg", 95, true) << QSize(1200, 1200) << true
            << QSize(800, 1200) << QByteArray("JPEG");
        QTest::newRow("wide PNG") << encode(banded({600, 400}), "png") << QSize(400, 400) << false
                                  << QSize() << QByteArray("JPEG");
        // Within the side limit, yet its square is larger than a fitted cover.
        QTest::newRow("wide PNG whose square is over the fitted side")
            << encode(banded({1500, 1300}), "png") << QSize(1200, 1200) << true << QSize()
            << QByteArray("JPEG");
        // Stored wide, shown tall: the square is cut from the picture standing.
        QTest::newRow("JPEG turned by EXIF") << stored_turned(banded({384, 576})) << QSize(384, 384)
                                             << false << QSize() << QByteArray("JPEG");
        QTest::newRow("JPEG turned by EXIF, over the side limit")
            << stored_turned(banded({1600, 2400})) << QSize(1200, 1200) << true << QSize(800, 1200)
            << QByteArray("JPEG");
        QTest::newRow("wide BMP") << encode(banded({600, 400}), "bmp") << QSize(400, 400) << false
                                  << QSize(600, 400) << QByteArray("JPEG");
        // Square enough, it is only fitted.
        QTest::newRow("JPEG 1.5 % off square, over the side limit")
            << encode(cornered({1600, 1624}), "jpeg", 95) << QSize() << false << QSize(1182, 1200)
            << QByteArray("JPEG");
    }
    void squared() {
        QFETCH(QByteArray, bytes);
        QFETCH(QSize, squared);
        QFETCH(bool, shrunk);
        QFETCH(QSize, fitted);
        QFETCH(QByteArray, format);

        const std::optional<CoverOffer> offer = cover_offer(bytes);
        QVERIFY(offer);
        QCOMPARE(offer->fitted.has_value(), fitted.isValid());
        if (offer->fitted) {
            QCOMPARE(offer->fitted->size, fitted);
        }
        QCOMPARE(offer->squared.has_value(), squared.isValid());
        if (!offer->squared) {
            return;
        }
        const FittedCover& square = *offer->squared;
        QCOMPARE(square.size, squared);
        QCOMPARE(square.format, format);
        QCOMPARE(square.shrunk, shrunk);
        verify_bare(square);
        if (QTest::currentTestFailed()) {
            return;
        }
        verify_middle_square(decoded(square.bytes));
        if (QTest::currentTestFailed()) {
            return;
        }
        // Asked for alone, the square is the same.
        const std::optional<FittedCover> alone = square_cover(bytes);
        QVERIFY(alone);
        QCOMPARE(alone->size, squared);
        QCOMPARE(alone->format, format);
        verify_middle_square(decoded(alone->bytes));
    }

    // The square stays a PNG when what it keeps of the picture is transparent, and only then.
    void squared_transparency_data() {
        QTest::addColumn<QRect>("clear");  // the see-through part of a 600 x 400 picture
        QTest::addColumn<QByteArray>("format");
        QTest::newRow("see-through in the middle") << QRect(250, 0, 100, 400) << QByteArray("PNG");
        QTest::newRow("see-through only where it is cut off")
            << QRect(0, 0, 100, 400) << QByteArray("JPEG");
    }
    void squared_transparency() {
        QFETCH(QRect, clear);
        QFETCH(QByteArray, format);
        QImage image = solid({600, 400}, Qt::blue, QImage::Format_ARGB32);
        {
            QPainter painter(&image);
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.fillRect(clear, Qt::transparent);
        }
        const std::optional<FittedCover> square = square_cover(encode(image, "png"));
        QVERIFY(square);
        QCOMPARE(square->size, QSize(400, 400));
        QCOMPARE(square->format, format);
        verify_bare(*square);
        if (QTest::currentTestFailed()) {
            return;
        }
        const QImage shown = decoded(square->bytes);
        // The middle square of the picture spans its columns 100 to 499.
        const QRect kept = clear.translated(-100, 0).intersected(shown.rect());
        for (const QPoint at : {QPoint(20, 200), QPoint(200, 200), QPoint(380, 200)}) {
            const QColor wanted = kept.contains(at) ? QColor(Qt::transparent) : QColor(Qt::blue);
            QVERIFY2(near(shown.pixel(at), wanted, 2),
                     qPrintable(QStringLiteral("(%1, %2)").arg(at.x()).arg(at.y())));
        }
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
        QCOMPARE(offer->fitted->format, QByteArray("PNG"));
        QCOMPARE(offer->fitted->size, fitted);
        verify_bare(*offer->fitted);
        if (QTest::currentTestFailed()) {
            return;
        }
        const QImage shown = decoded(offer->fitted->bytes);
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
