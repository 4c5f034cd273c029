// Covers that players and Telegram cannot use as they come: a phone's photo,
// a picture in a format few readers show. The editor asks once, and what it
// holds and saves is the fitted cover on "yes" and the bytes as read on "no".
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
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

// A picture with something in it: a gradient, and a distinct corner so that
// a turned picture shows it.
QImage picture(QSize size, bool transparent = false) {
    QImage image(size, transparent ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, size.width(), size.height());
    gradient.setColorAt(0, QColor(40, 80, 160, transparent ? 128 : 255));
    gradient.setColorAt(1, QColor(230, 190, 60, transparent ? 128 : 255));
    painter.fillRect(image.rect(), gradient);
    painter.fillRect(QRect(0, 0, size.width() / 4, size.height() / 4), Qt::red);
    return image;
}

// Random pixels: they compress badly, so that a small picture weighs a lot.
QImage noise(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    quint32 state = 12345;
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            state = state * 1664525u + 1013904223u;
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

}  // namespace

class TestCoverOffer : public QObject {
    Q_OBJECT

  private slots:
    void covers_players_show_are_never_asked_about_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("600 x 600 JPEG") << encode(picture({600, 600}), "jpeg");
        QTest::newRow("1500 x 1000 PNG") << encode(picture({1500, 1000}), "png");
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

    // The question's numbers are the picture's as shown and what it becomes.
    void the_question_names_the_numbers_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("starts");  // the question up to its estimate
        QTest::addColumn<QString>("yes");
        QTest::addColumn<QSize>("fitted");
        QTest::addColumn<QByteArray>("format");
        const QByteArray photo = encode(picture({1600, 1200}), "jpeg");
        QTest::newRow("oversized JPEG")
            << photo
            << QStringLiteral("Обложка 1600 × 1200, %1 КБ").arg((photo.size() + 512) / 1024) +
                   kTooLarge + QStringLiteral("Уменьшить до 1200 × 900 (≈ ")
            << QStringLiteral("Уменьшить") << QSize(1200, 900) << QByteArray("JPEG");
        // Stored lying on its side: the numbers are those of the picture standing.
        const QByteArray turned = encode(picture({1600, 1200}), "jpeg", -1, false,
                                         QImageIOHandler::TransformationRotate90);
        QTest::newRow("EXIF 6")
            << turned
            << QStringLiteral("Обложка 1200 × 1600, %1 КБ").arg((turned.size() + 512) / 1024) +
                   kTooLarge + QStringLiteral("Уменьшить до 900 × 1200 (≈ ")
            << QStringLiteral("Уменьшить") << QSize(900, 1200) << QByteArray("JPEG");
        // Within the sides, heavy by its bytes alone: re-encoded at its size.
        const QByteArray heavy = encode(noise({1000, 800}), "png");
        QTest::newRow("heavy PNG")
            << heavy
            << QStringLiteral("Обложка 1000 × 800, %1 МБ")
                       .arg(QLocale(QLocale::Russian).toString(heavy.size() / 1048576.0, 'f', 1)) +
                   kTooLarge + QStringLiteral("Уменьшить до 1000 × 800 (≈ ")
            << QStringLiteral("Уменьшить") << QSize(1000, 800) << QByteArray("JPEG");
        const QByteArray clear = encode(picture({2000, 2000}, true), "png");
        QTest::newRow("oversized transparent PNG")
            << clear
            << QStringLiteral("Обложка 2000 × 2000, %1 КБ").arg((clear.size() + 512) / 1024) +
                   kTooLarge + QStringLiteral("Уменьшить до 1200 × 1200 (≈ ")
            << QStringLiteral("Уменьшить") << QSize(1200, 1200) << QByteArray("PNG");
        const QByteArray bitmap = encode(picture({400, 300}), "bmp");
        QTest::newRow("small BMP")
            << bitmap
            << QStringLiteral(
                   "Обложка 400 × 300 в формате BMP — многие плееры и Telegram "
                   "показывают только JPEG и PNG. Сохранить её как JPEG (≈ ")
            << QStringLiteral("Преобразовать") << QSize(400, 300) << QByteArray("JPEG");
        if (can_encode("webp")) {
            const QByteArray webp = encode(picture({1600, 1200}), "webp");
            QTest::newRow("oversized WebP")
                << webp
                << QStringLiteral(
                       "Обложка 1600 × 1200, %1 КБ, WEBP — больше, чем покажут "
                       "плееры и Telegram, а формат WEBP многие из них не "
                       "показывают. Уменьшить до 1200 × 900 в JPEG (≈ ")
                       .arg((webp.size() + 512) / 1024)
                << QStringLiteral("Уменьшить") << QSize(1200, 900) << QByteArray("JPEG");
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

        QCOMPARE(e.questions().size(), 1);
        const FakeDialogs::Shown asked = e.questions().first();
        QCOMPARE(asked.title, QStringLiteral("Обложка"));
        QVERIFY2(asked.message.startsWith(starts), qPrintable(asked.message));
        QVERIFY2(asked.message.endsWith(QStringLiteral(")?")), qPrintable(asked.message));
        QCOMPARE(asked.answers, QStringList({yes, kKeep}));
        QVERIFY(!asked.busy_pointer);

        // "Yes": the fitted cover is held, and the tooltip gives its size.
        const PictureInfo held = e.held();
        QCOMPARE(held.size, fitted);
        QCOMPARE(held.format, format);
        QCOMPARE(e.editor.view.art_label->toolTip(),
                 QStringLiteral("%1 × %2, %3, ")
                         .arg(fitted.width())
                         .arg(fitted.height())
                         .arg(QString::fromLatin1(format)) +
                     asked.message.section(QStringLiteral("(≈ "), 1).chopped(2));
        QCOMPARE(e.editor.view.status_bar->text(), QStringLiteral("✅ Обложка: обложка"));
    }

    // "Leave as it is", and a box closed without an answer, keep the bytes.
    void keeping_holds_the_bytes_as_read_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("answered");
        QTest::addColumn<QString>("tooltip_ends");
        const QByteArray photo = encode(picture({1600, 1200}), "jpeg");
        QTest::newRow("oversized JPEG, no") << photo << true << QStringLiteral("КБ");
        QTest::newRow("oversized JPEG, closed") << photo << false << QStringLiteral("КБ");
        QTest::newRow("BMP, no") << encode(picture({400, 300}), "bmp") << true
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
        const QByteArray photo = encode(picture({1600, 1200}), "jpeg");
        QTest::newRow("shrunk JPEG") << photo << true << QStringLiteral("image/jpeg");
        QTest::newRow("kept JPEG") << photo << false << QStringLiteral("image/jpeg");
        QTest::newRow("converted BMP")
            << encode(picture({400, 300}), "bmp") << true << QStringLiteral("image/jpeg");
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

    // A dropped picture takes the same way in as a chosen one.
    void a_dropped_photo_is_asked_about_too() {
        OfferWindow e;
        const QString path =
            e.write(QStringLiteral("фото.jpg"), encode(picture({1600, 1200}), "jpeg"));
        e.dialogs.answer_question(true);
        e.editor.load_cover_art_from(path);
        QCOMPARE(e.questions().size(), 1);
        QCOMPARE(e.held().size, QSize(1200, 900));
    }
};

QTEST_MAIN(TestCoverOffer)
#include "tst_cover_offer.moc"
