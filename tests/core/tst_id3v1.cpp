#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

#include "checking/failures.h"
#include "core/id3/id3v2_container.h"
#include "core/id3/tag_reader.h"
#include "core/id3/tag_writer.h"
#include "support/code_page.h"
#include "support/form_texts.h"
#include "support/id3_builder.h"
#include "support/peer_readers.h"
#include "support/taglib_view.h"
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

    // The old tag's track number and comment, which the form does not show,
    // are saved with its texts: no value it held is lost to readers of the
    // new ID3v2 tag, who read no ID3v1 tag beside one (FFmpeg, and so
    // Telegram). Each is added only where the ID3v2 tag has none of its own.
    void old_tag_values_are_all_saved_data() {
        QTest::addColumn<QByteArray>("head");  // what comes before the audio
        QTest::addColumn<QByteArray>("tail");  // the ID3v1 tag
        QTest::addColumn<Id3v1Extras>("read");
        QTest::addColumn<QList<QByteArray>>("frames");  // the new tag's TRCK and COMM
        // As FFmpeg, TagLib and mutagen read them after the save; the key of
        // mutagen's comment.
        QTest::addColumn<QString>("track");
        QTest::addColumn<QString>("comment");
        QTest::addColumn<QString>("mutagen_comment");

        const auto v3 = [](const char* id, const QByteArray& body) { return id3::v3(id, body); };
        const auto latin1 = [](const QString& text) {
            return id3::text_body(Encoding::Latin1, text);
        };
        const auto comment = [](Encoding encoding, const char* language, const QString& description,
                                const QString& text) {
            return id3::v3("COMM", id3::uslt_body(encoding, language, description, text));
        };
        const QByteArray v11 = V1Tag{.title = "Song",
                                     .artist = "Band",
                                     .album = "Album",
                                     .year = "1999",
                                     .comment = "Ripped by me",
                                     .track = 5,
                                     .genre = 17}
                                   .bytes();

        QTest::newRow("ID3v1.1: track and comment")
            << QByteArray() << v11 << Id3v1Extras{u"5"_s, u"Ripped by me"_s}
            << QList<QByteArray>{v3("TRCK", latin1(u"5"_s)),
                                 comment(Encoding::Latin1, "XXX", {}, u"Ripped by me"_s)}
            << u"5"_s << u"Ripped by me"_s << u"COMM::XXX"_s;
        QTest::newRow("ID3v1.0: a comment of 30 letters, no track")
            << QByteArray() << V1Tag{.title = "Song", .comment = QByteArray(29, 'c') + 'C'}.bytes()
            << Id3v1Extras{{}, QString(29, u'c') + u'C'}
            << QList<QByteArray>{comment(Encoding::Latin1, "XXX", {}, QString(29, u'c') + u'C')}
            << QString() << QString(29, u'c') + u'C' << u"COMM::XXX"_s;
        QTest::newRow("a comment in the texts' code page")
            << QByteArray()
            << V1Tag{.title = code_page::windows_1251(u"Группа крови"_s),
                     .comment = code_page::windows_1251(u"Лучшая песня"_s),
                     .track = 12}
                   .bytes()
            << Id3v1Extras{u"12"_s, u"Лучшая песня"_s}
            << QList<QByteArray>{v3("TRCK", latin1(u"12"_s)),
                                 comment(Encoding::Utf16LeBom, "XXX", {}, u"Лучшая песня"_s)}
            << u"12"_s << u"Лучшая песня"_s << u"COMM::XXX"_s;
        QTest::newRow("a track and comment alone")
            << QByteArray() << V1Tag{.comment = "only this", .track = 3}.bytes()
            << Id3v1Extras{u"3"_s, u"only this"_s}
            << QList<QByteArray>{v3("TRCK", latin1(u"3"_s)),
                                 comment(Encoding::Latin1, "XXX", {}, u"only this"_s)}
            << u"3"_s << u"only this"_s << u"COMM::XXX"_s;
        // iTunes keeps its loudness in a described comment: not the one shown.
        const QByteArray own_track = v3("TRCK", latin1(u"7/9"_s));
        const QByteArray own_comment = comment(Encoding::Latin1, "eng", {}, u"Mine"_s);
        const QByteArray described = comment(Encoding::Latin1, "eng", u"iTunNORM"_s, u" 0000"_s);
        QTest::newRow("the ID3v2 tag's own track and comment stay alone")
            << id3::Tag(3).build(own_track + own_comment) << v11
            << Id3v1Extras{u"5"_s, u"Ripped by me"_s} << QList<QByteArray>{own_track, own_comment}
            << u"7/9"_s << u"Mine"_s << u"COMM::eng"_s;
        QTest::newRow("a described comment is not the comment")
            << id3::Tag(3).build(described) << v11 << Id3v1Extras{u"5"_s, u"Ripped by me"_s}
            << QList<QByteArray>{described, v3("TRCK", latin1(u"5"_s)),
                                 comment(Encoding::Latin1, "XXX", {}, u"Ripped by me"_s)}
            << u"5"_s << u"Ripped by me"_s << u"COMM::XXX"_s;
        QTest::newRow("ID3v1.0 without a comment")
            << QByteArray() << V1Tag{.title = "Song"}.bytes() << Id3v1Extras{}
            << QList<QByteArray>{} << QString() << QString() << QString();
    }

    void old_tag_values_are_all_saved() {
        QFETCH(QByteArray, head);
        QFETCH(QByteArray, tail);
        QFETCH(Id3v1Extras, read);
        QFETCH(QList<QByteArray>, frames);
        QFETCH(QString, track);
        QFETCH(QString, comment);
        QFETCH(QString, mutagen_comment);
        const QByteArray audio = id3::mpeg_frames(4);
        const QString path = test_files::write_in(dir_, u"old.mp3"_s, head + audio + tail);
#ifndef _WIN32
        const QMap<QString, QString> before = peer_readers::ffprobe_tags(path);
#endif
        const Result<TagData> loaded = read_tag_file(path);
        QVERIFY2(loaded.ok(), qPrintable(failures::describe(loaded)));
        QCOMPARE(loaded->id3v1_extras, read);
        // Saved as the editor saves a form left as loading showed it.
        const Status saved = save_tag_file(path, *loaded, shown_on_loading(*loaded));
        QVERIFY2(saved.ok(), qPrintable(failures::describe(saved)));

        const QByteArray bytes = test_files::contents(path);
        const Id3v2Tag tag = parse_id3v2_tag(bytes, bytes.size());
        QList<QByteArray> stored;
        for (const Id3v2Frame& frame : tag.frames) {
            if (frame.id == "TRCK" || frame.id == "COMM") {
                stored.append(id3::v3(frame.id.constData(), frame.body, frame.flags));
            }
        }
        QCOMPARE(stored, frames);
        // The audio and the old tag after it stay as they were.
        QCOMPARE(bytes.sliced(tag.end()), audio + tail);

        const taglib_view::Tag taglib(path);
        QCOMPARE(taglib.text("TRCK"), track);
        QCOMPARE(taglib.comment(), comment);
#ifndef _WIN32
        const QMap<QString, QString> after = peer_readers::ffprobe_tags(path);
        QCOMPARE(after.value(u"track"_s), track);
        QCOMPARE(after.value(u"comment"_s), comment);
        const QMap<QString, QStringList> mutagen = peer_readers::mutagen_frames(path);
        // mutagen fills what the ID3v2 tag lacks from the ID3v1 tag, where it
        // takes the last letters of a long comment for a track number.
        if (!track.isEmpty()) {
            QCOMPARE(mutagen.value(u"TRCK"_s), QStringList{track});
        }
        if (!mutagen_comment.isEmpty()) {
            QCOMPARE(mutagen.value(mutagen_comment), QStringList{comment});
        }
        // Whatever FFmpeg read from an old tag alone, it reads from the new
        // one; text in a code page, which it read as ISO-8859-1, it reads as
        // meant.
        for (auto it = before.begin(); head.isEmpty() && it != before.end(); ++it) {
            const bool ascii = std::all_of(it.value().begin(), it.value().end(),
                                           [](QChar c) { return c.unicode() < 0x80; });
            if (ascii) {
                QCOMPARE(after.value(it.key()), it.value());
            }
        }
#endif
    }
};

QTEST_GUILESS_MAIN(TestId3v1)
#include "tst_id3v1.moc"
