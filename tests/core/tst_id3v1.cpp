#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <utility>

#include <taglib/id3v1genres.h>
#include <taglib/id3v1tag.h>
#include <taglib/mpegfile.h>

#include "checking/failures.h"
#include "core/id3/id3v1.h"
#include "core/id3/id3v2_container.h"
#include "core/id3/tag_layout.h"
#include "core/id3/tag_reader.h"
#include "core/id3/tag_writer.h"
#include "core/id3/taglib_strings.h"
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
    // Indexed by index_of(field), so the letters must keep the order of those indexes. Title,
    // artist and album rescued give "TAA...".
    const QString letters = u"TAAYGL"_s;
    QString out;
    for (const Field field : all_fields) {
        out += tag.rescued[field] == RescuedFrom::Windows1251 ? letters[index_of(field)] : u'.';
    }
    return out;
}

// The length is given because the bytes contain NULs: without it QByteArray would stop at the
// first one and keep 8 of the 16.
const QByteArray kPng("\x89PNG\r\n\x1A\n\x00\x00\x00\x00IEND", 16);

// Edits of the fields named, the others left as they were.
Id3v1Edits edits(std::initializer_list<std::pair<Field, QString>> typed) {
    Id3v1Edits out;
    for (const auto& [field, text] : typed) {
        out[field] = text;
    }
    return out;
}

QByteArray cp1251(const QString& text) {
    return code_page::windows_1251(text);
}

// A field's bytes as readers take them: up to the first NUL, without the
// spaces around.
QByteArray as_read(const QByteArray& field) {
    const qsizetype nul = field.indexOf('\0');
    return (nul < 0 ? field : field.first(nul)).trimmed();
}

// The file's ID3v1 tag as TagLib, which many players use, reads it: each
// text as ISO-8859-1, which gives its bytes back one for one.
struct TagLibV1 {
    QByteArray title, artist, album, comment;
    unsigned year = 0;
    unsigned track = 0;
    unsigned genre = 255;
};

TagLibV1 taglib_v1(const QString& path) {
    const TagLibFileName name(path);
    TagLib::MPEG::File file(name, false);
    const TagLib::ID3v1::Tag* tag = file.ID3v1Tag();
    if (!tag) {
        return {};
    }
    const auto bytes = [](const TagLib::String& text) { return to_qstring(text).toLatin1(); };
    return {bytes(tag->title()), bytes(tag->artist()), bytes(tag->album()), bytes(tag->comment()),
            tag->year(),         tag->track(),         tag->genreNumber()};
}

// That TagLib and mutagen read from the song at `path` the fields `expected`
// holds, byte for byte: the layout is the readers', not only the test's.
void check_readers(const QString& path, const V1Tag& expected) {
    const TagLibV1 taglib = taglib_v1(path);
    QCOMPARE(taglib.title, as_read(expected.title));
    QCOMPARE(taglib.artist, as_read(expected.artist));
    QCOMPARE(taglib.album, as_read(expected.album));
    QCOMPARE(taglib.year, as_read(expected.year).toUInt());
    QCOMPARE(taglib.comment, as_read(expected.comment));
    QCOMPARE(taglib.track, unsigned(expected.track));
    QCOMPARE(taglib.genre, unsigned(expected.genre));
#ifndef _WIN32
    // mutagen reads the old tag as ISO-8859-1 too, a frame for each text it holds.
    const QMap<QString, QStringList> mutagen = peer_readers::mutagen_frames(path);
    QVERIFY(!mutagen.isEmpty());
    const auto latin1 = [&](const char* key) {
        return mutagen.value(QLatin1String(key)).value(0).toLatin1();
    };
    QCOMPARE(latin1("TIT2"), as_read(expected.title));
    QCOMPARE(latin1("TPE1"), as_read(expected.artist));
    QCOMPARE(latin1("TALB"), as_read(expected.album));
    QCOMPARE(latin1("TDRC"), as_read(expected.year));
    const QString genre =
        expected.genre == 255 ? QString() : to_qstring(TagLib::ID3v1::genre(expected.genre));
    QCOMPARE(mutagen.value(u"TCON"_s).value(0), genre);
#endif
}

}  // namespace

class TestId3v1 : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

  private slots:
    // Qt Test runs no test function after a failure here, so the rows can rely on dir_ being
    // there.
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

    // A save keeps the old tag in step with what the user changed: old
    // players show what the new ID3v2 tag says. Each row: the tag, the
    // edits, and the tag after them (nothing: no byte changes).
    void kept_in_step_data() {
        QTest::addColumn<QByteArray>("old_tag");
        QTest::addColumn<Id3v1Edits>("edits");
        QTest::addColumn<std::optional<V1Tag>>("expected");

        const V1Tag russian{.title = cp1251(u"Группа крови"_s),
                            .artist = cp1251(u"Кино"_s),
                            .album = cp1251(u"Группа крови"_s),
                            .year = "1988",
                            .genre = 17};
        const V1Tag ascii{.title = "Gruppa krovi", .artist = "Kino", .year = "1988", .genre = 17};
        const V1Tag accented{.title = "Caf\xE9 del Mar", .artist = "Bj\xF6rk", .year = "1997"};
        const V1Tag v11{.title = "Song",
                        .artist = "Band",
                        .album = "Album",
                        .year = "1999",
                        .comment = "Ripped by me",
                        .track = 5,
                        .genre = 17};
        const auto with = [](V1Tag tag, auto&& change) {
            change(tag);
            return std::optional<V1Tag>(tag);
        };
        const std::optional<V1Tag> unchanged;
        const QString star = u"Звезда по имени Солнце"_s;

        QTest::newRow("Cyrillic into a Windows-1251 tag")
            << russian.bytes() << edits({{Field::Title, star}})
            << with(russian, [&](V1Tag& t) { t.title = cp1251(star); });
        QTest::newRow("Cyrillic into an ASCII tag makes it Windows-1251")
            << ascii.bytes() << edits({{Field::Title, u"Группа крови"_s}})
            << with(ascii, [](V1Tag& t) { t.title = cp1251(u"Группа крови"_s); });
        // The accented artist stays, and reads as ISO-8859-1 only.
        QTest::newRow("Cyrillic into an ISO-8859-1 tag keeps its field")
            << accented.bytes() << edits({{Field::Title, u"Кафе"_s}}) << unchanged;
        QTest::newRow("Cyrillic in place of the tag's only accented text")
            << V1Tag{.title = "Caf\xE9", .artist = "Kino"}.bytes()
            << edits({{Field::Title, u"Кафе"_s}})
            << std::optional(V1Tag{.title = cp1251(u"Кафе"_s), .artist = "Kino"});
        QTest::newRow("ISO-8859-1 into a Windows-1251 tag keeps its field")
            << russian.bytes() << edits({{Field::Title, u"Café"_s}}) << unchanged;
        QTest::newRow("Latin letters into an ASCII tag")
            << ascii.bytes() << edits({{Field::Title, u"Café"_s}, {Field::Artist, u"Björk"_s}})
            << with(ascii, [](V1Tag& t) {
                   t.title = "Caf\xE9";
                   t.artist = "Bj\xF6rk";
               });
        QTest::newRow("Cyrillic and accented Latin at once: Windows-1251 wins")
            << ascii.bytes() << edits({{Field::Title, u"Кино"_s}, {Field::Artist, u"Björk"_s}})
            << with(ascii, [](V1Tag& t) { t.title = cp1251(u"Кино"_s); });
        QTest::newRow("cut to 30 bytes")
            << russian.bytes() << edits({{Field::Album, star + u" и другие песни"_s}})
            << with(russian,
                    [&](V1Tag& t) { t.album = cp1251((star + u" и другие песни"_s).first(30)); });
        QTest::newRow("a cut that ends in a space drops it")
            << ascii.bytes() << edits({{Field::Title, QString(29, u'a') + u" tail"_s}})
            << with(ascii, [](V1Tag& t) { t.title = QByteArray(29, 'a'); });
        QTest::newRow("what fits no code page keeps its field, the rest is written")
            << russian.bytes()
            << edits({{Field::Title, u"北京"_s},
                      {Field::Artist, u"Кино 🎸"_s},
                      {Field::Album, u"Звезда"_s}})
            << with(russian, [](V1Tag& t) { t.album = cp1251(u"Звезда"_s); });
        QTest::newRow("a field left alone keeps its padding and what follows its NUL")
            << V1Tag{.title = "Old",
                     .artist = QByteArray("Band\0junk", 9),
                     .album = "Album" + QByteArray(25, ' ')}
                   .bytes()
            << edits({{Field::Title, u"New"_s}})
            << std::optional(V1Tag{.title = "New",
                                   .artist = QByteArray("Band\0junk", 9),
                                   .album = "Album" + QByteArray(25, ' ')});
        QTest::newRow("an edit the tag shows already keeps its bytes")
            << V1Tag{.title = "Song" + QByteArray(26, ' '), .artist = cp1251(u"Кино"_s)}.bytes()
            << edits({{Field::Title, u"  Song "_s}, {Field::Artist, u"Кино"_s}}) << unchanged;
        QTest::newRow("comment, track and ID3v1.1's zero byte stay")
            << v11.bytes()
            << edits({{Field::Title, u"Кино"_s},
                      {Field::Artist, u"Band 2"_s},
                      {Field::Album, u"Album 2"_s},
                      {Field::Year, u"2000"_s},
                      {Field::Genre, u"Pop"_s}})
            << with(v11, [](V1Tag& t) {
                   t.title = cp1251(u"Кино"_s);
                   t.artist = "Band 2";
                   t.album = "Album 2";
                   t.year = "2000";
                   t.genre = 13;
               });
        QTest::newRow("an emptied title is all NULs")
            << V1Tag{.title = QByteArray("Old\0junk", 8), .artist = "Kino"}.bytes()
            << edits({{Field::Title, u"  "_s}}) << std::optional(V1Tag{.artist = "Kino"});
        QTest::newRow("NULs are no characters")
            << ascii.bytes() << edits({{Field::Title, u"Ки\0но"_s}})
            << with(ascii, [](V1Tag& t) { t.title = cp1251(u"Кино"_s); });
        // As macOS names files: "и" and a breve, "e" and an acute accent.
        QTest::newRow("decomposed letters are written composed")
            << ascii.bytes()
            << edits({{Field::Title, u"Йошкар-Ола"_s.normalized(QString::NormalizationForm_D)},
                      {Field::Album, u"Кафе"_s}})
            << with(ascii, [](V1Tag& t) {
                   t.title = cp1251(u"Йошкар-Ола"_s);
                   t.album = cp1251(u"Кафе"_s);
               });
        QTest::newRow("UTF-8 binds no code page")
            << V1Tag{.title = u"Кино"_s.toUtf8(), .artist = "Band"}.bytes()
            << edits({{Field::Album, u"Группа крови"_s}})
            << std::optional(V1Tag{.title = u"Кино"_s.toUtf8(),
                                   .artist = "Band",
                                   .album = cp1251(u"Группа крови"_s)});
        QTest::newRow("UTF-8 leaves room for ISO-8859-1")
            << V1Tag{.title = u"Кино"_s.toUtf8(), .artist = "Band"}.bytes()
            << edits({{Field::Artist, u"Björk"_s}})
            << std::optional(V1Tag{.title = u"Кино"_s.toUtf8(), .artist = "Bj\xF6rk"});
        QTest::newRow("a tag of blanks is kept in step too")
            << V1Tag{}.bytes() << edits({{Field::Artist, u"Кино"_s}})
            << std::optional(V1Tag{.artist = cp1251(u"Кино"_s)});

        QTest::newRow("year") << ascii.bytes() << edits({{Field::Year, u"1986"_s}})
                              << with(ascii, [](V1Tag& t) { t.year = "1986"; });
        QTest::newRow("year of a date") << ascii.bytes() << edits({{Field::Year, u"1986-05-01"_s}})
                                        << with(ascii, [](V1Tag& t) { t.year = "1986"; });
        QTest::newRow("the date of the year there already")
            << ascii.bytes() << edits({{Field::Year, u"1988-05-01"_s}}) << unchanged;
        QTest::newRow("a year that is no date keeps its field")
            << ascii.bytes() << edits({{Field::Year, u"Summer 1986"_s}}) << unchanged;
        QTest::newRow("an emptied year") << ascii.bytes() << edits({{Field::Year, QString()}})
                                         << with(ascii, [](V1Tag& t) { t.year.clear(); });

        QTest::newRow("a genre named in another case")
            << ascii.bytes() << edits({{Field::Genre, u"hard rock"_s}})
            << with(ascii, [](V1Tag& t) { t.genre = 79; });
        QTest::newRow("a genre by its number")
            << V1Tag{.title = "x", .genre = 0}.bytes() << edits({{Field::Genre, u"(17)"_s}})
            << std::optional(V1Tag{.title = "x", .genre = 17});
        QTest::newRow("a genre with no number is none")
            << ascii.bytes() << edits({{Field::Genre, u"Русский рок"_s}})
            << with(ascii, [](V1Tag& t) { t.genre = 255; });
        QTest::newRow("an emptied genre is none")
            << ascii.bytes() << edits({{Field::Genre, QString()}})
            << with(ascii, [](V1Tag& t) { t.genre = 255; });
        QTest::newRow("the genre shown keeps its byte")
            << ascii.bytes() << edits({{Field::Genre, u"Rock"_s}}) << unchanged;
        // A number without a name shows no genre: left empty, it stays.
        QTest::newRow("a number without a name, left empty")
            << V1Tag{.title = "x", .genre = 200}.bytes() << edits({{Field::Genre, QString()}})
            << unchanged;

        QTest::newRow("no edits") << russian.bytes() << Id3v1Edits{} << unchanged;
        QTest::newRow("the lyrics have no place")
            << russian.bytes() << edits({{Field::Lyrics, u"la la"_s}}) << unchanged;
        QTest::newRow("no ID3v1 tag")
            << "TAB" + ascii.bytes().sliced(3) << edits({{Field::Title, u"New"_s}}) << unchanged;
        QTest::newRow("too short for one")
            << ascii.bytes().chopped(1) << edits({{Field::Title, u"New"_s}}) << unchanged;
    }
    void kept_in_step() {
        QFETCH(QByteArray, old_tag);
        QFETCH(Id3v1Edits, edits);
        QFETCH(std::optional<V1Tag>, expected);
        const std::optional<QByteArray> tag = id3v1_in_step(old_tag, edits);
        QCOMPARE(tag, expected ? std::optional(expected->bytes()) : std::nullopt);
        if (!tag) {
            return;
        }
        const QString path =
            test_files::write_in(dir_, u"in_step.mp3"_s, id3::mpeg_frames(4) + *tag);
        check_readers(path, *expected);
        // Written again, the same edits change nothing more.
        QCOMPARE(id3v1_in_step(*tag, edits), std::nullopt);
    }

    // A save writes what the user changed into the old tag too, told as the
    // ID3v2 tag's changes are: against what loading showed, or, where it
    // showed that tag's own texts, against what the tag shows; whether the
    // new ID3v2 tag fits where the old one was or moves the audio. Each
    // row: the song's ID3v2 tag and ID3v1 tag, the form as saved, whether
    // what loading showed is known, and the ID3v1 tag after the save
    // (nothing: as it was, byte for byte).
    void edits_of_the_form_data() {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QByteArray>("tail");
        QTest::addColumn<QStringList>("typed");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<std::optional<V1Tag>>("expected");

        const auto latin1 = [](const char* id, const QString& text) {
            return id3::v3(id, id3::text_body(Encoding::Latin1, text));
        };
        const QByteArray v2 = id3::Tag(3).build(latin1("TIT2", u"A"_s) + latin1("TPE1", u"X"_s));
        const QByteArray v1 = V1Tag{.title = "A-old", .artist = "Y", .genre = 17}.bytes();
        const QByteArray russian =
            V1Tag{.title = cp1251(u"Группа крови"_s), .artist = cp1251(u"Кино"_s), .genre = 17}
                .bytes();
        const std::optional<V1Tag> unchanged;

        QTest::newRow("a field changed goes in, one left alone stays")
            << v2 << v1 << form(u"B"_s, u"X"_s) << true
            << std::optional(V1Tag{.title = "B", .artist = "Y", .genre = 17});
        QTest::newRow("a longer title moves the audio, cut to the field")
            << v2 << v1 << form(u"A much longer title than before"_s, u"X"_s) << true
            << std::optional(
                   V1Tag{.title = "A much longer title than befor", .artist = "Y", .genre = 17});
        QTest::newRow("a shorter tag moves the audio back")
            << id3::Tag(3).build(latin1("TIT2", u"A"_s) + latin1("TPE1", u"X"_s) +
                                 latin1("TALB", QString(70'000, u'a')))
            << v1 << form(u"B"_s, u"X"_s) << true
            << std::optional(V1Tag{.title = "B", .artist = "Y", .genre = 17});
        QTest::newRow("left alone but for spaces around")
            << v2 << v1 << form(u" A "_s, u"X\t"_s) << true << unchanged;
        QTest::newRow("an emptied field goes") << v2 << v1 << form({}, u"X"_s) << true
                                               << std::optional(V1Tag{.artist = "Y", .genre = 17});
        QTest::newRow("a genre typed where the ID3v2 tag had none")
            << v2 << v1 << form(u"A"_s, u"X"_s, {}, {}, u"Pop"_s) << true
            << std::optional(V1Tag{.title = "A-old", .artist = "Y", .genre = 13});
        QTest::newRow("the lyrics alone")
            << v2 << v1 << form(u"A"_s, u"X"_s, {}, {}, {}, u"la"_s) << true << unchanged;
        // ID3v2 rewrites such a field in an encoding every reader knows; the
        // user changed nothing the old tag holds.
        QTest::newRow("a field shown rescued and left so")
            << id3::Tag(3).build(latin1("TIT2", QString::fromLatin1(cp1251(u"Группа крови"_s))))
            << V1Tag{.title = "Gruppa krovi"}.bytes() << form(u"Группа крови"_s) << true
            << unchanged;
        QTest::newRow("the old tag's own texts left as shown")
            << QByteArray() << russian << form(u"Группа крови"_s, u"Кино"_s, {}, {}, u"Rock"_s)
            << true << unchanged;
        QTest::newRow("the old tag's own texts: an emptied title goes")
            << QByteArray() << russian << form({}, u"Кино"_s, {}, {}, u"Rock"_s) << true
            << std::optional(V1Tag{.artist = cp1251(u"Кино"_s), .genre = 17});
        QTest::newRow("the old tag's own texts: a field typed")
            << QByteArray() << russian
            << form(u"Группа крови"_s, u"Кино"_s, u"Звезда"_s, {}, u"Rock"_s) << true
            << std::optional(V1Tag{.title = cp1251(u"Группа крови"_s),
                                   .artist = cp1251(u"Кино"_s),
                                   .album = cp1251(u"Звезда"_s),
                                   .genre = 17});
        QTest::newRow("without what was shown, every field is the form's")
            << v2 << v1 << form(u"B"_s) << false << std::optional(V1Tag{.title = "B"});
        QTest::newRow("no old tag") << v2 << QByteArray() << form(u"B"_s) << true << unchanged;
    }
    void edits_of_the_form() {
        QFETCH(QByteArray, head);
        QFETCH(QByteArray, tail);
        QFETCH(QStringList, typed);
        QFETCH(bool, shown);
        QFETCH(std::optional<V1Tag>, expected);
        const QByteArray audio = id3::mpeg_frames(4);
        const QString path = test_files::write_in(dir_, u"edited.mp3"_s, head + audio + tail);
        const Result<TagData> loaded = read_tag_file(path);
        QVERIFY2(loaded.ok(), qPrintable(failures::describe(loaded)));
        TagData form = *loaded;
        for (const Field field : all_fields) {
            form.texts[field] = typed[index_of(field)];
        }

        const Status saved = save_tag_file(
            path, form, shown ? std::optional(shown_on_loading(*loaded)) : std::nullopt);
        QVERIFY2(saved.ok(), qPrintable(failures::describe(saved)));
        const QByteArray bytes = test_files::contents(path);
        const qint64 tag_end = parse_id3v2_tag(bytes, bytes.size()).end();
        // The audio stays as it was; after it, the old tag as expected.
        const QByteArray old_tag_after = expected ? expected->bytes() : tail;
        QCOMPARE(bytes.sliced(tag_end), audio + old_tag_after);
        // What the new ID3v2 tag says, which FFmpeg reads before the old one.
        // The reader goes at once: on Windows, TagLib holds the file so that
        // a second opening of it fails while the first is open.
        QCOMPARE(taglib_view::Tag(path).text("TIT2"), typed[index_of(Field::Title)].trimmed());
#ifndef _WIN32
        QCOMPARE(peer_readers::ffprobe_tags(path).value(u"title"_s),
                 typed[index_of(Field::Title)].trimmed());
#endif
        if (!expected) {
            return;
        }
        // The old tag as TagLib finds it in the saved song, and as TagLib
        // and mutagen read it alone (mutagen fills only what ID3v2 lacks
        // from it).
        const TagLibV1 in_song = taglib_v1(path);
        QCOMPARE(in_song.title, as_read(expected->title));
        QCOMPARE(in_song.artist, as_read(expected->artist));
        QCOMPARE(in_song.genre, unsigned(expected->genre));
        check_readers(test_files::write_in(dir_, u"old_tag_alone.mp3"_s, audio + old_tag_after),
                      *expected);
    }
};

QTEST_GUILESS_MAIN(TestId3v1)
#include "tst_id3v1.moc"
