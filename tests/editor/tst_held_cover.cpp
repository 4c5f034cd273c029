// The held cover without a window: what it holds, what the panel is to show
// of it, and which chosen files it refuses.
#include <QTemporaryDir>
#include <QTest>

#include "cover/held_cover.h"
#include "support/test_files.h"

using namespace Qt::StringLiterals;
using State = CoverShown::State;

class TestHeldCover : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

  private slots:
    void what_it_holds_and_shows() {
        HeldCover cover;
        QVERIFY(!cover.image());
        const QByteArray png = test_files::image_bytes(300, 200, "PNG");

        CoverShown shown = cover.hold_loaded(std::nullopt);
        QCOMPARE(shown.state, State::NotFound);
        QVERIFY(!cover.image());

        shown = cover.hold_loaded(png);
        QCOMPARE(shown.state, State::Preview);
        QCOMPARE(cover.image(), std::optional<QByteArray>(png));
        QCOMPARE(shown.info.size, QSize(300, 200));
        QCOMPARE(shown.info.format, QByteArray("PNG"));
        QVERIFY(shown.preview);
        QVERIFY(shown.preview->width() <= kPreviewSize && shown.preview->height() <= kPreviewSize);

        // Held as read, even when it is no picture: the panel says it cannot
        // show it, and the bytes stay for saving to refuse.
        shown = cover.take(QByteArray("no picture"));
        QCOMPARE(shown.state, State::PreviewFailed);
        QVERIFY(!shown.preview);
        QCOMPARE(shown.info.bytes, qint64(10));
        QCOMPARE(cover.image(), std::optional<QByteArray>("no picture"));

        // A preview made as the bytes were checked is the one shown.
        QImage made(7, 7, QImage::Format_ARGB32);
        made.fill(Qt::blue);
        shown = cover.take(png, made);
        QCOMPARE(shown.state, State::Preview);
        QCOMPARE(*shown.preview, made);
        QCOMPARE(cover.image(), std::optional<QByteArray>(png));

        QCOMPARE(cover.remove().state, State::Removed);
        QVERIFY(!cover.image());
        cover.take(png);
        QCOMPARE(cover.clear().state, State::NotLoaded);
        QVERIFY(!cover.image());

        // Showing bytes holds nothing.
        QCOMPARE(HeldCover::preview_of(png).state, State::Preview);
        QVERIFY(!cover.image());
    }

    void a_chosen_file_is_checked_before_it_is_held() {
        const QByteArray jpeg = test_files::image_bytes(400, 400, "JPEG");
        struct Case {
            const char* name;
            QString file;
            std::optional<FailureKind> refused;
        };
        const Case cases[] = {
            {"a whole JPEG", test_files::write_in(dir_, u"whole.jpg"_s, jpeg), std::nullopt},
            {"an empty file", test_files::write_in(dir_, u"empty.jpg"_s, {}),
             FailureKind::EmptyFile},
            {"a JPEG cut short",
             test_files::write_in(dir_, u"cut.jpg"_s, jpeg.left(jpeg.size() / 2)),
             FailureKind::CoverDamaged},
            {"no such file", dir_.filePath(u"missing.jpg"_s), FailureKind::CannotOpen},
            // No reader knows it: taken, and the panel says it shows nothing.
            {"a text file", test_files::write_in(dir_, u"notes.jpg"_s, "just some text"),
             std::nullopt},
        };
        for (const Case& c : cases) {
            const Result<ReadCover> read = HeldCover::read(c.file);
            if (c.refused) {
                QVERIFY2(!read, c.name);
                QVERIFY2(read.failure().kind == *c.refused, c.name);
                QVERIFY2(read.failure().path == c.file, c.name);
            } else {
                QVERIFY2(read, c.name);
                QVERIFY2(read->bytes == test_files::contents(c.file), c.name);
            }
        }
        const Result<ReadCover> whole = HeldCover::read(dir_.filePath(u"whole.jpg"_s));
        QVERIFY(whole && whole->preview);
    }

    void an_offer_only_for_what_players_cannot_show() {
        // A small JPEG shows everywhere as it is; a photo larger than any
        // screen is offered shrunk.
        QVERIFY(!HeldCover::offer_for(test_files::image_bytes(500, 500, "JPEG")));
        const std::optional<CoverOffer> offer =
            HeldCover::offer_for(test_files::image_bytes(3000, 2000, "JPEG"));
        QVERIFY(offer);
        QVERIFY(offer->oversized);
        QCOMPARE(offer->fitted->size,
                 QSize(cover_fit::kFittedSide, cover_fit::kFittedSide * 2 / 3));
    }
};

QTEST_GUILESS_MAIN(TestHeldCover)
#include "tst_held_cover.moc"
