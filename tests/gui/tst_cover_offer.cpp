// Covers that players and Telegram cannot use as they come: a phone's photo,
// a picture in a format few readers show. The editor asks once, and what it
// holds and saves is the fitted cover on "yes" and the bytes as read on "no".
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QRegularExpression>
#include <QTest>

#include <taglib/attachedpictureframe.h>

#include "app/mp3_tag_editor.h"
#include "core/cover/cover_preview.h"
#include "support/editor_fixture.h"
#include "support/song.h"
#include "support/taglib_view.h"
#include "support/test_files.h"

using test_files::encode;

namespace {

const QString kTooLarge = QStringLiteral(" — больше, чем покажут плееры и Telegram. ");
const QString kKeep = QStringLiteral("Оставить как есть");
const QString kCrop = QStringLiteral("Обрезать до квадрата");
const QString kNotSquare = QStringLiteral(
    "не квадратная, а Telegram и плееры телефонов показывают её кругом или квадратом, обрезая "
    "края.");

// A question with its estimates ("≈ 85 КБ") put as "≈ …", and the estimates in order.
struct Estimated {
    QString text;
    QStringList estimates;
};
Estimated estimated(const QString& question) {
    static const QRegularExpression estimate(QStringLiteral("≈ ([0-9,]+ (?:Б|КБ|МБ))"));
    Estimated split{question, {}};
    for (const QRegularExpressionMatch& match : estimate.globalMatch(question)) {
        split.estimates << match.captured(1);
    }
    split.text.replace(estimate, QStringLiteral("≈ …"));
    return split;
}

// How the size of `bytes` reads in the question.
QString kilobytes(const QByteArray& bytes) {
    return QStringLiteral("%1 КБ").arg((bytes.size() + 512) / 1024);
}

// Whether the cover panel shows a circle: a square preview, clear outside the circle
// inscribed in it and drawn (the picture's own alpha) inside, out to its edges.
bool shows_a_circle(const QPixmap& preview) {
    const QImage image = preview.toImage().convertToFormat(QImage::Format_ARGB32);
    const int side = image.width();
    return !image.isNull() && image.height() == side && qAlpha(image.pixel(1, 1)) == 0 &&
           qAlpha(image.pixel(side - 2, side - 2)) == 0 &&
           qAlpha(image.pixel(side / 2, side / 2)) != 0 && qAlpha(image.pixel(side / 2, 1)) != 0 &&
           qAlpha(image.pixel(1, side / 2)) != 0;
}

// A picture with something in it: a gradient, and a distinct corner so that
// a turned picture shows it.
QImage picture(QSize size, bool transparent = false) {
    QImage image(size, transparent ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    // A new QImage's pixels are uninitialised and the painter blends onto them, so without this
    // the half-transparent gradient would mix with whatever was in memory.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, size.width(), size.height());
    // Alpha 128 leaves the whole gradient half transparent, which is what makes the rows below
    // expect PNG and not JPEG.
    gradient.setColorAt(0, QColor(40, 80, 160, transparent ? 128 : 255));
    gradient.setColorAt(1, QColor(230, 190, 60, transparent ? 128 : 255));
    painter.fillRect(image.rect(), gradient);
    painter.fillRect(QRect(0, 0, size.width() / 4, size.height() / 4), Qt::red);
    return image;
}

// Random pixels: they compress badly, so that a small picture weighs a lot.
QImage noise(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    // A fixed start gives the same pixels on every run, so the encoded size does not drift between
    // runs.
    quint32 state = 12345;
    for (int y = 0; y < size.height(); ++y) {
        // The cast holds because Format_RGB32 keeps each pixel as one 32-bit QRgb and scan lines
        // are 32-bit aligned.
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            state = state * 1664525u + 1013904223u;
            // The shift drops the eight lowest bits, the least random ones of such a generator,
            // and leaves the top byte zero for the opaque 0xFF.
            line[x] = 0xFF000000u | (state >> 8);
        }
    }
    return image;
}

bool can_encode(const QByteArray& format) {
    return QImageReader::supportedImageFormats().contains(format);
}

// The editor with a song open, ready to be given a cover.
struct OfferWindow : EditorFixture {
    QString song;
    OfferWindow() {
        song =
            write(QStringLiteral("песня.mp3"), id3::Song().title(QStringLiteral("Песня")).bytes());
        open(song);
    }
    // Chooses `bytes`, saved as `name`, answering the question `yes`.
    QString choose(const QString& name, const QByteArray& bytes, std::optional<bool> yes) {
        const QString path = write(name, bytes);
        if (yes) {
            dialogs.answer_question(*yes);
        }
        choose_cover(path);
        return path;
    }
    QList<FakeDialogs::Shown> questions() const {
        QList<FakeDialogs::Shown> asked;
        for (const FakeDialogs::Shown& box : boxes()) {
            if (box.kind == QLatin1String("question")) {
                asked.append(box);
            }
        }
        return asked;
    }
    PictureInfo held() const {
        return picture_info(editor.album_art_image().value_or(QByteArray()));
    }
};

// What the editor holds once an offer for the cover chosen as "обложка" was taken: a picture
// of `size` in `format`, which the panel's tooltip describes with the question's `estimate`,
// and which the status line names.
void verify_taken(const OfferWindow& e, QSize size, const QByteArray& format,
                  const QString& estimate) {
    const PictureInfo held = e.held();
    QCOMPARE(held.size, size);
    QCOMPARE(held.format, format);
    QCOMPARE(e.editor.view.art_label->toolTip(), QStringLiteral("%1 × %2, %3, %4")
                                                     .arg(size.width())
                                                     .arg(size.height())
                                                     .arg(QString::fromLatin1(format), estimate));
    QCOMPARE(e.editor.view.status_bar->text(), QStringLiteral("✅ Обложка: обложка"));
}

// The one box shown is the cover's question, asked with the pointer as ever.
void verify_one_cover_question(const OfferWindow& e) {
    QCOMPARE(e.questions().size(), 1);
    QCOMPARE(e.questions().first().title, QStringLiteral("Обложка"));
    QVERIFY(!e.questions().first().busy_pointer);
}

}  // namespace

class TestCoverOffer : public QObject {
    Q_OBJECT

  private slots:
    void covers_players_show_are_never_asked_about_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("600 x 600 JPEG") << encode(picture({600, 600}), "jpeg");
        QTest::newRow("1500 x 1480 PNG") << encode(picture({1500, 1480}), "png");
        QTest::newRow("JPEG 1.5 % off square") << encode(picture({600, 609}), "jpeg");
        QTest::newRow("not a picture") << QByteArray("GIF89a but nothing more");
    }
    void covers_players_show_are_never_asked_about() {
        QFETCH(QByteArray, bytes);
        OfferWindow e;
        e.choose(QStringLiteral("cover.jpg"), bytes, std::nullopt);
        QVERIFY(e.questions().isEmpty());
        QCOMPARE(e.editor.album_art_image(), std::optional<QByteArray>(bytes));
        QCOMPARE(e.editor.view.status_bar->text(), QStringLiteral("✅ Обложка: cover.jpg"));
    }

    // The question's numbers are the picture's as shown and what it becomes; these are
    // square enough that only the fitting is offered.
    void the_question_names_the_numbers_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("starts");  // the question up to its estimate
        QTest::addColumn<QString>("yes");
        QTest::addColumn<QSize>("fitted");
        QTest::addColumn<QByteArray>("format");
        const QByteArray photo = encode(picture({1600, 1580}), "jpeg");
        QTest::newRow("oversized JPEG")
            << photo
            << QStringLiteral("Обложка 1600 × 1580, %1 КБ").arg((photo.size() + 512) / 1024) +
                   kTooLarge + QStringLiteral("Уменьшить до 1200 × 1185 (≈ ")
            << QStringLiteral("Уменьшить") << QSize(1200, 1185) << QByteArray("JPEG");
        // Stored lying on its side: the numbers are those of the picture standing.
        const QByteArray turned = encode(picture({1600, 1576}), "jpeg", -1, false,
                                         QImageIOHandler::TransformationRotate90);
        QTest::newRow("EXIF 6")
            << turned
            << QStringLiteral("Обложка 1576 × 1600, %1 КБ").arg((turned.size() + 512) / 1024) +
                   kTooLarge + QStringLiteral("Уменьшить до 1182 × 1200 (≈ ")
            << QStringLiteral("Уменьшить") << QSize(1182, 1200) << QByteArray("JPEG");
        // Within the sides, heavy by its bytes alone: re-encoded at its size.
        const QByteArray heavy = encode(noise({1000, 990}), "png");
        QTest::newRow("heavy PNG")
            << heavy
            << QStringLiteral("Обложка 1000 × 990, %1 МБ")
                       .arg(QLocale(QLocale::Russian).toString(heavy.size() / 1048576.0, 'f', 1)) +
                   kTooLarge + QStringLiteral("Уменьшить до 1000 × 990 (≈ ")
            << QStringLiteral("Уменьшить") << QSize(1000, 990) << QByteArray("JPEG");
        const QByteArray clear = encode(picture({2000, 2000}, true), "png");
        QTest::newRow("oversized transparent PNG")
            << clear
            << QStringLiteral("Обложка 2000 × 2000, %1 КБ").arg((clear.size() + 512) / 1024) +
                   kTooLarge + QStringLiteral("Уменьшить до 1200 × 1200 (≈ ")
            << QStringLiteral("Уменьшить") << QSize(1200, 1200) << QByteArray("PNG");
        const QByteArray bitmap = encode(picture({400, 396}), "bmp");
        QTest::newRow("small BMP")
            << bitmap
            << QStringLiteral(
                   "Обложка 400 × 396 в формате BMP — многие плееры и Telegram "
                   "показывают только JPEG и PNG. Сохранить её как JPEG (≈ ")
            << QStringLiteral("Преобразовать") << QSize(400, 396) << QByteArray("JPEG");
        if (can_encode("webp")) {
            const QByteArray webp = encode(picture({1600, 1580}), "webp");
            QTest::newRow("oversized WebP")
                << webp
                << QStringLiteral(
                       "Обложка 1600 × 1580, %1 КБ, WEBP — больше, чем покажут "
                       "плееры и Telegram, а формат WEBP многие из них не "
                       "показывают. Уменьшить до 1200 × 1185 в JPEG (≈ ")
                       .arg((webp.size() + 512) / 1024)
                << QStringLiteral("Уменьшить") << QSize(1200, 1185) << QByteArray("JPEG");
            QTest::newRow("transparent WebP")
                << encode(picture({300, 300}, true), "webp")
                << QStringLiteral(
                       "Обложка 300 × 300 в формате WEBP — многие плееры и Telegram "
                       "показывают только JPEG и PNG. Сохранить её как PNG (≈ ")
                << QStringLiteral("Преобразовать") << QSize(300, 300) << QByteArray("PNG");
        }
    }
    void the_question_names_the_numbers() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, starts);
        QFETCH(QString, yes);
        QFETCH(QSize, fitted);
        QFETCH(QByteArray, format);
        OfferWindow e;
        e.choose(QStringLiteral("обложка"), bytes, true);

        verify_one_cover_question(e);
        if (QTest::currentTestFailed()) {
            return;
        }
        const FakeDialogs::Shown asked = e.questions().first();
        QVERIFY2(asked.message.startsWith(starts), qPrintable(asked.message));
        QVERIFY2(asked.message.endsWith(QStringLiteral(")?")), qPrintable(asked.message));
        QCOMPARE(asked.answers, QStringList({yes, kKeep}));

        // "Yes": the fitted cover is held, and the tooltip gives its size.
        verify_taken(e, fitted, format, asked.message.section(QStringLiteral("(≈ "), 1).chopped(2));
    }

    // "Leave as it is", and a box closed without an answer, keep the bytes.
    void keeping_holds_the_bytes_as_read_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("answered");
        QTest::addColumn<QString>("tooltip_ends");
        const QByteArray photo = encode(picture({1600, 1580}), "jpeg");
        QTest::newRow("oversized JPEG, no") << photo << true << QStringLiteral("КБ");
        QTest::newRow("oversized JPEG, closed") << photo << false << QStringLiteral("КБ");
        const QByteArray portrait = encode(picture({384, 576}), "jpeg");
        QTest::newRow("portrait JPEG, no") << portrait << true << QStringLiteral("КБ");
        QTest::newRow("portrait JPEG, closed") << portrait << false << QStringLiteral("КБ");
        QTest::newRow("BMP, no") << encode(picture({400, 396}), "bmp") << true
                                 << QStringLiteral(
                                        "\nМногие плееры и Telegram не покажут обложку в "
                                        "формате BMP");
    }
    void keeping_holds_the_bytes_as_read() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, answered);
        QFETCH(QString, tooltip_ends);
        OfferWindow e;
        e.choose(QStringLiteral("cover.img"), bytes,
                 answered ? std::optional<bool>(false) : std::nullopt);
        QCOMPARE(e.questions().size(), 1);
        QCOMPARE(e.editor.album_art_image(), std::optional<QByteArray>(bytes));
        QVERIFY2(e.editor.view.art_label->toolTip().endsWith(tooltip_ends),
                 qPrintable(e.editor.view.art_label->toolTip()));
    }

    // What players read back: the fitted JPEG, or the bytes as chosen.
    void the_saved_cover_is_what_was_held_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("yes");
        QTest::addColumn<QString>("mime");
        const QByteArray photo = encode(picture({1600, 1580}), "jpeg");
        QTest::newRow("shrunk JPEG") << photo << true << QStringLiteral("image/jpeg");
        QTest::newRow("kept JPEG") << photo << false << QStringLiteral("image/jpeg");
        QTest::newRow("converted BMP")
            << encode(picture({400, 396}), "bmp") << true << QStringLiteral("image/jpeg");
        QTest::newRow("squared JPEG")
            << encode(picture({384, 576}), "jpeg") << true << QStringLiteral("image/jpeg");
        QTest::newRow("squared transparent PNG")
            << encode(picture({600, 400}, true), "png") << true << QStringLiteral("image/png");
        QTest::newRow("shrunk transparent PNG")
            << encode(picture({2000, 2000}, true), "png") << true << QStringLiteral("image/png");
    }
    void the_saved_cover_is_what_was_held() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, yes);
        QFETCH(QString, mime);
        OfferWindow e;
        e.choose(QStringLiteral("cover"), bytes, yes);
        const QByteArray held = e.editor.album_art_image().value();
        QCOMPARE(held == bytes, !yes);
        e.editor.save_tags();
        QCOMPARE(e.editor.view.status_bar->text(), QStringLiteral("✅ Теги успешно сохранены!"));

        const taglib_view::Tag tag(e.song);
        const TagLib::ID3v2::FrameList frames = tag.frames("APIC");
        QCOMPARE(frames.size(), 1u);
        const auto* apic = dynamic_cast<const TagLib::ID3v2::AttachedPictureFrame*>(frames.front());
        QVERIFY(apic != nullptr);
        QCOMPARE(QString::fromStdString(apic->mimeType().to8Bit()), mime);
        QCOMPARE(apic->type(), TagLib::ID3v2::AttachedPictureFrame::FrontCover);
        QCOMPARE(QByteArray(apic->picture().data(), int(apic->picture().size())), held);
    }

    // A picture that is not square is offered its middle square, alone or beside the
    // fitting it needs; taken, the square is held and the panel shows the circle Telegram
    // will.
    void a_picture_not_square_is_offered_its_square_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");  // estimates as "≈ …"
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<QSize>("squared");
        QTest::addColumn<QByteArray>("format");
        const QStringList alone{kCrop, kKeep};
        const QStringList or_shrunk{kCrop, QStringLiteral("Уменьшить"), kKeep};
        QTest::newRow("portrait JPEG")
            << encode(picture({384, 576}), "jpeg")
            << QStringLiteral("Обложка 384 × 576 ") + kNotSquare +
                   QStringLiteral(" Обрезать до квадрата 384 × 384 (≈ …)?")
            << alone << QSize(384, 384) << QByteArray("JPEG");
        // Within the limits, but its square is larger than a fitted cover.
        QTest::newRow("wide PNG") << encode(picture({1500, 1300}), "png")
                                  << QStringLiteral("Обложка 1500 × 1300 ") + kNotSquare +
                                         QStringLiteral(" Обрезать до квадрата 1200 × 1200 (≈ …)?")
                                  << alone << QSize(1200, 1200) << QByteArray("JPEG");
        QTest::newRow("transparent PNG")
            << encode(picture({600, 400}, true), "png")
            << QStringLiteral("Обложка 600 × 400 ") + kNotSquare +
                   QStringLiteral(" Обрезать до квадрата 400 × 400 (≈ …)?")
            << alone << QSize(400, 400) << QByteArray("PNG");
        const QByteArray photo = encode(picture({1600, 1200}), "jpeg");
        QTest::newRow("oversized JPEG")
            << photo
            << QStringLiteral("Обложка 1600 × 1200, ") + kilobytes(photo) + kTooLarge +
                   QStringLiteral("Она ") + kNotSquare +
                   QStringLiteral(
                       " Обрезать до квадрата 1200 × 1200 (≈ …) или только уменьшить "
                       "до 1200 × 900 (≈ …)?")
            << or_shrunk << QSize(1200, 1200) << QByteArray("JPEG");
        // Stored lying on its side: the numbers are those of the picture standing.
        const QByteArray turned = encode(picture({2400, 1600}), "jpeg", -1, false,
                                         QImageIOHandler::TransformationRotate90);
        QTest::newRow("EXIF 6")
            << turned
            << QStringLiteral("Обложка 1600 × 2400, ") + kilobytes(turned) + kTooLarge +
                   QStringLiteral("Она ") + kNotSquare +
                   QStringLiteral(
                       " Обрезать до квадрата 1200 × 1200 (≈ …) или только уменьшить "
                       "до 800 × 1200 (≈ …)?")
            << or_shrunk << QSize(1200, 1200) << QByteArray("JPEG");
        QTest::newRow("small BMP")
            << encode(picture({400, 300}), "bmp")
            << QStringLiteral(
                   "Обложка 400 × 300 в формате BMP — многие плееры и Telegram показывают "
                   "только JPEG и PNG. Она ") +
                   kNotSquare +
                   QStringLiteral(
                       " Обрезать до квадрата 300 × 300 в JPEG (≈ …) или только преобразовать "
                       "в JPEG (≈ …)?")
            << QStringList{kCrop, QStringLiteral("Преобразовать"), kKeep} << QSize(300, 300)
            << QByteArray("JPEG");
        if (can_encode("webp")) {
            const QByteArray webp = encode(picture({1600, 1200}), "webp");
            QTest::newRow("oversized WebP")
                << webp
                << QStringLiteral("Обложка 1600 × 1200, ") + kilobytes(webp) +
                       QStringLiteral(
                           ", WEBP — больше, чем покажут плееры и Telegram, а формат WEBP "
                           "многие из них не показывают. Она ") +
                       kNotSquare +
                       QStringLiteral(
                           " Обрезать до квадрата 1200 × 1200 в JPEG (≈ …) или только "
                           "уменьшить до 1200 × 900 в JPEG (≈ …)?")
                << or_shrunk << QSize(1200, 1200) << QByteArray("JPEG");
        }
    }
    void a_picture_not_square_is_offered_its_square() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QFETCH(QStringList, answers);
        QFETCH(QSize, squared);
        QFETCH(QByteArray, format);
        OfferWindow e;
        // The crop is the first answer, the default, whichever box asks.
        e.dialogs.answer_question(true);
        e.dialogs.answer_one_of_three(Dialogs::OneOfThree::First);
        e.choose(QStringLiteral("обложка"), bytes, std::nullopt);

        verify_one_cover_question(e);
        if (QTest::currentTestFailed()) {
            return;
        }
        const FakeDialogs::Shown asked = e.questions().first();
        const Estimated question = estimated(asked.message);
        QCOMPARE(question.text, text);
        QCOMPARE(asked.answers, answers);

        // The square's estimate, the first, is what is held.
        verify_taken(e, squared, format, question.estimates.value(0));
        QVERIFY(shows_a_circle(e.editor.view.art_label->pixmap()));
    }

    // Beside the square, the fitting alone keeps the picture's shape, and keeping it as it
    // is, or closing the box, holds the bytes as read.
    void the_other_answers_to_the_square_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QSize>("held");  // none: the bytes as read
        QTest::addColumn<QSize>("preview");
        using Answer = Dialogs::OneOfThree;
        const QByteArray photo = encode(picture({1600, 1200}), "jpeg");
        QTest::newRow("oversized JPEG, Уменьшить")
            << photo << int(Answer::Second) << QSize(1200, 900) << QSize(180, 135);
        QTest::newRow("oversized JPEG, Оставить как есть")
            << photo << int(Answer::Last) << QSize() << QSize(180, 135);
        QTest::newRow("oversized JPEG, closed") << photo << -1 << QSize() << QSize(180, 135);
        const QByteArray bitmap = encode(picture({400, 300}), "bmp");
        QTest::newRow("BMP, Преобразовать")
            << bitmap << int(Answer::Second) << QSize(400, 300) << QSize(180, 135);
        QTest::newRow("BMP, Оставить как есть")
            << bitmap << int(Answer::Last) << QSize() << QSize(180, 135);
    }
    void the_other_answers_to_the_square() {
        QFETCH(QByteArray, bytes);
        QFETCH(int, answer);
        QFETCH(QSize, held);
        QFETCH(QSize, preview);
        OfferWindow e;
        if (answer >= 0) {
            e.dialogs.answer_one_of_three(Dialogs::OneOfThree(answer));
        }
        e.choose(QStringLiteral("обложка"), bytes, std::nullopt);
        QCOMPARE(e.questions().size(), 1);
        QCOMPARE(e.questions().first().answers.size(), 3);
        if (held.isValid()) {
            QCOMPARE(e.held().size, held);
            QCOMPARE(e.held().format, QByteArray("JPEG"));
        } else {
            QCOMPARE(e.editor.album_art_image(), std::optional<QByteArray>(bytes));
        }
        // An ellipse, as the picture is wide: not the circle a square would show.
        QCOMPARE(e.editor.view.art_label->pixmap().size(), preview);
        QVERIFY(!shows_a_circle(e.editor.view.art_label->pixmap()));
    }

    // A dropped picture takes the same way in as a chosen one.
    void a_dropped_photo_is_asked_about_too() {
        OfferWindow e;
        const QString path =
            e.write(QStringLiteral("фото.jpg"), encode(picture({1600, 1580}), "jpeg"));
        e.dialogs.answer_question(true);
        e.editor.load_cover_art_from(path);
        QCOMPARE(e.questions().size(), 1);
        QCOMPARE(e.held().size, QSize(1200, 1185));
    }
};

QTEST_MAIN(TestCoverOffer)
#include "tst_cover_offer.moc"
