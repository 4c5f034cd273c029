#include <QTemporaryDir>
#include <QTest>

#include "checking/failures.h"
#include "core/id3/tag_reader.h"
#include "support/code_page.h"
#include "support/form_texts.h"
#include "support/id3_builder.h"
#include "support/test_files.h"

using namespace Qt::StringLiterals;
using id3::Encoding;
using id3::V1Tag;

using form_texts::form;
using form_texts::texts_of;

namespace {

// The fields shown in another encoding than ISO-8859-1, by their letter in
// "TAAYGL" (title, artist, album, year, genre, lyrics); '.' for the others.
QString rescued_of(const TagData& tag) {
    const QString letters = u"TAAYGL"_s;
    QString out;
    for (const Field field : all_fields) {
        out += tag.rescued[field] == RescuedFrom::Windows1251 ? letters[index_of(field)] : u'.';
    }
    return out;
}

const QByteArray kPng("\x89PNG\r\n\x1A\n\x00\x00\x00\x00IEND", 16);

}  // namespace

class TestId3v1 : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

  private slots:
    void initTestCase() { QVERIFY(dir_.isValid()); }

    // What comes before the audio, the ID3v1 tag after it, and what the
    // reader makes of the file.
    void fields_from_the_old_tag_data() {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QByteArray>("tail");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<bool>("from_id3v1");
        QTest::addColumn<QString>("rescued");
        QTest::addColumn<bool>("picture");

        const QByteArray kino = code_page::windows_1251(u"Кино"_s);
        const QByteArray blood = code_page::windows_1251(u"Группа крови"_s);

        QTest::newRow("latin-1 stays latin-1")
            << QByteArray()
            << V1Tag{.title = "Caf\xE9 del Mar",
                     .artist = "Bj\xF6rk",
                     .album = "Homogenic",
                     .year = "1997"}
                   .bytes()
            << form(u"Café del Mar"_s, u"Björk"_s, u"Homogenic"_s, u"1997"_s) << true << u"......"_s
            << false;
        QTest::newRow("windows-1251 is rescued, genre by name")
            << QByteArray()
            << V1Tag{.title = blood, .artist = kino, .album = blood, .year = "1988", .genre = 17}
                   .bytes()
            << form(u"Группа крови"_s, u"Кино"_s, u"Группа крови"_s, u"1988"_s, u"Rock"_s) << true
            << u"TAA..."_s << false;
        // The last byte of each text is its own: 30 letters, then the next field.
        QTest::newRow("full fields, v1.1 track not shown")
            << QByteArray()
            << V1Tag{.title = QByteArray(29, 't') + 'T',
                     .artist = QByteArray(29, 'a') + 'A',
                     .album = QByteArray(29, 'b') + 'B',
                     .year = "2001",
                     .comment = QByteArray(28, 'c'),
                     .track = 7,
                     .genre = 0}
                   .bytes()
            << form(QString(29, u't') + u'T', QString(29, u'a') + u'A', QString(29, u'b') + u'B',
                    u"2001"_s, u"Blues"_s)
            << true << u"......"_s << false;
        QTest::newRow("space padding and what follows a NUL are no text")
            << QByteArray()
            << V1Tag{.title = "Song" + QByteArray(26, ' '),
                     .artist = QByteArray("Band\0junk", 9),
                     .album = "   ",
                     .year = "    "}
                   .bytes()
            << form(u"Song"_s, u"Band"_s) << true << u"......"_s << false;
        QTest::newRow("a number without a genre is none")
            << QByteArray() << V1Tag{.title = "x", .genre = 200}.bytes() << form(u"x"_s) << true
            << u"......"_s << false;
        QTest::newRow("empty ID3v2 tag")
            << id3::Tag(3).padding(100).build({}) << V1Tag{.artist = "Kino", .genre = 17}.bytes()
            << form({}, u"Kino"_s, {}, {}, u"Rock"_s) << true << u"......"_s << false;
        // Lyrics are one of the six fields too: there is text, so ID3v2 wins.
        QTest::newRow("ID3v2 lyrics win")
            << id3::Tag(3).build(
                   id3::v3("USLT", id3::uslt_body(Encoding::Latin1, "eng", {}, u"la la"_s)))
            << V1Tag{.title = "Old"}.bytes() << form({}, {}, {}, {}, {}, u"la la"_s) << false
            << u"......"_s << false;
        QTest::newRow("ID3v2 title wins, the rest stays empty")
            << id3::Tag(3).build(id3::v3("TIT2", id3::text_body(Encoding::Latin1, u"New"_s)))
            << V1Tag{.title = "Old", .artist = "Kino", .genre = 17}.bytes() << form(u"New"_s)
            << false << u"......"_s << false;
        QTest::newRow("ID3v2 with only a cover: its cover, the old tag's texts")
            << id3::Tag(3).build(
                   id3::v3("APIC", id3::apic_body(Encoding::Latin1, "image/png", 3, {}, kPng)))
            << V1Tag{.title = "Old"}.bytes() << form(u"Old"_s) << true << u"......"_s << true;
        QTest::newRow("blank ID3v2 texts count as none")
            << id3::Tag(3).build(id3::v3("TIT2", id3::text_body(Encoding::Latin1, u"  "_s)))
            << V1Tag{.title = "Old"}.bytes() << form(u"Old"_s) << true << u"......"_s << false;
        // Blank fields and no genre: nothing to show, and nothing to say.
        QTest::newRow("a tag of blanks is none")
            << QByteArray() << V1Tag{.title = "   ", .genre = 255}.bytes() << form() << false
            << u"......"_s << false;
        QTest::newRow("no TAG, no old tag")
            << QByteArray() << "TAB" + V1Tag{.title = "Old"}.bytes().sliced(3) << form() << false
            << u"......"_s << false;
    }
    void fields_from_the_old_tag() {
        QFETCH(QByteArray, head);
        QFETCH(QByteArray, tail);
        QFETCH(QStringList, texts);
        QFETCH(bool, from_id3v1);
        QFETCH(QString, rescued);
        QFETCH(bool, picture);
        const QString path = test_files::write_in(dir_, QStringLiteral("song.mp3"),
                                                  head + id3::mpeg_frames(4) + tail);
        const Result<TagData> result = read_tag_file(path);
        QVERIFY2(result.ok(), qPrintable(failures::describe(result)));
        QCOMPARE(texts_of(*result), texts);
        QCOMPARE(result->from_id3v1, from_id3v1);
        QCOMPARE(rescued_of(*result), rescued);
        QCOMPARE(result->picture, picture ? std::optional<QByteArray>(kPng) : std::nullopt);
        // No frame holds the old tag's texts: a save writes every one.
        if (from_id3v1) {
            QCOMPARE(shown_on_loading(*result).texts, FieldTexts{});
        }
    }
};

QTEST_GUILESS_MAIN(TestId3v1)
#include "tst_id3v1.moc"
