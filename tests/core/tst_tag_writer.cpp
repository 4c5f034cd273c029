/*
 * Checks that saving ID3 fields into an MP3 changes what was edited and keeps the rest. A typical
 * test builds a file in memory from a tag and MPEG frames, writes it to a shared temporary folder,
 * saves a form into it and compares the result with expected bytes, with this program's own reader
 * and with TagLib. Outside Windows some tests also ask FFmpeg, mutagen and eyeD3. The slots whose
 * names end in _data supply rows to the test of the same name. Other tests make a save fail and
 * require the song to be as it was.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <optional>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <taglib/attachedpictureframe.h>
#include <taglib/unsynchronizedlyricsframe.h>

#include "checking/failures.h"
#include "core/files/file_safety.h"
#include "core/id3/id3v2_container.h"
#include "core/id3/tag_reader.h"
#include "core/id3/tag_writer.h"
#include "core/id3/taglib_strings.h"
#include "support/code_page.h"
#include "support/id3_builder.h"
#include "support/peer_readers.h"
#include "support/system_errors.h"
#include "support/taglib_view.h"
#include "support/test_files.h"
#ifdef _WIN32
#include "support/windows_faults.h"
#else
#include "support/fault_mounts.h"
#endif

using namespace Qt::StringLiterals;
using id3::Encoding;

namespace {

using id3::v2;
using id3::v3;
using id3::v4;
using test_files::contents;
using test_files::image_bytes;
using test_files::try_write;
// Here and in the two helpers below, the body starts with one encoding byte and the text follows
// it. The v2.4 conversion test relies on that when it drops the first byte of a utf8() body to
// reuse the bare text.
QByteArray latin1(const QString& text) {
    return id3::text_body(Encoding::Latin1, text);
}
QByteArray utf16(const QString& text) {
    return id3::text_body(Encoding::Utf16LeBom, text);
}
QByteArray utf8(const QString& text) {
    return id3::text_body(Encoding::Utf8, text);
}

// Bytes with no MPEG frame sync in them.
// An ID3v1 tag of blanks, as some rippers leave.
const QByteArray kBlankId3v1 = QByteArray("TAG") + QByteArray(125, ' ');

// The letter 'p' is 0x70, while an MPEG frame header starts with 0xFF, so a search for audio finds
// nothing in this run however long it is. A size of zero gives an empty array, which the padding
// test uses when its audio is already as long as wanted.
QByteArray filler(qsizetype size) {
    return QByteArray(size, 'p');
}

// A stand-in for a large picture: a JPEG's first bytes, and no frame sync.
QByteArray cover_filler(qsizetype size) {
    // The size counts the four JPEG bytes, so cover_filler(1000) is 4 + 996 bytes; pass at least
    // 4. A save refuses a cover it cannot recognise, hence the JPEG start. A frame sync needs 0xFF
    // followed by a byte whose top three bits are set, and neither 0xD8 nor 0xDB has them.
    return QByteArray("\xFF\xD8\xFF\xDB", 4) + filler(size - 4);
}

// The old values of every field, a track number, a comment and two covers.
QByteArray full_tag_frames() {
    // Several tests depend on these exact values: typed_text_reads_back lists the six texts again
    // and expects the PNG, which has picture type 3, the front cover, and not the JPEG of type 4.
    // TRCK and COMM belong to no field of the form, so they must outlive a save that clears it.
    // Change a value here and the expectations there must follow.
    return v3("TIT2", latin1(u"Old title"_s)) + v3("TPE1", utf16(u"Старый артист"_s)) +
           v3("TALB", latin1(u"Old album"_s)) + v3("TYER", latin1(u"1999"_s)) +
           v3("TCON", latin1(u"Rock"_s)) +
           v3("USLT", id3::uslt_body(Encoding::Latin1, "eng", {}, u"old lyrics"_s)) +
           v3("TRCK", latin1(u"7"_s)) +
           v3("COMM", id3::uslt_body(Encoding::Utf16LeBom, "rus", {}, u"Заметка"_s)) +
           v3("APIC",
              id3::apic_body(Encoding::Latin1, "image/png", 3, {}, image_bytes(8, 8, "PNG"))) +
           v3("APIC", id3::apic_body(Encoding::Latin1, "image/jpeg", 4, u"back"_s,
                                     image_bytes(8, 8, "JPEG")));
}

// The audio is needed for more than realism: a tag with no MPEG frames after it is refused as
// NotMp3, as refuses_what_is_not_an_mp3 shows. Tests that compare the audio afterwards build
// mpeg_frames(12) again and expect the same bytes.
QByteArray song(const QByteArray& tag) {
    return tag + id3::mpeg_frames(12);
}
QByteArray full_song() {
    return song(id3::Tag(3).padding(256).build(full_tag_frames()));
}

// Texts go in field order: title, artist, album, year, genre, lyrics. A list may be shorter than
// that, as value() gives an empty string past its end, but an empty field is saved as a cleared
// one. So form({u"T"_s}) means title T, the other five fields removed and, without a picture
// argument, the covers removed too.
TagData form(const QStringList& texts, std::optional<QByteArray> picture = std::nullopt) {
    TagData data;
    for (const Field field : all_fields) {
        data.texts[field] = texts.value(static_cast<qsizetype>(index_of(field)));
    }
    data.picture = std::move(picture);
    return data;
}

// The parser gets the whole file, so offsets in its result count from the start of the file. That
// is why saved.sliced(tag.end()) in the tests below is what follows the tag, padding excluded.
Id3v2Tag tag_of(const QByteArray& file) {
    return parse_id3v2_tag(file, file.size());
}

// Keeps the stored order and repeats an id for repeated frames, so comparing two of these lists
// checks the place and the number of frames as well as their names.
QList<QByteArray> ids_of(const Id3v2Tag& tag) {
    QList<QByteArray> ids;
    for (const Id3v2Frame& frame : tag.frames) {
        ids.append(frame.id);
    }
    return ids;
}

// Each frame as stored in a v2.3 tag: header and body.
QList<QByteArray> stored_frames(const Id3v2Tag& tag, const QByteArray& id) {
    // The header is built afresh in v2.3 form from the parsed id, body and flags, not copied from
    // the file. Frames of a v2.4 original can therefore be compared with those of the saved v2.3
    // tag: equal results mean equal id, body and flags, although the headers on disk differ
    // between the versions.
    QList<QByteArray> frames;
    for (const Id3v2Frame& frame : tag.frames) {
        if (frame.id == id) {
            frames.append(v3(frame.id.constData(), frame.body, frame.flags));
        }
    }
    return frames;
}

// Takes the first frame of that id. A missing frame gives an empty array, which fails a comparison
// with an expected body because even an empty text has its encoding byte.
QByteArray body_of(const Id3v2Tag& tag, const QByteArray& id) {
    for (const Id3v2Frame& frame : tag.frames) {
        if (frame.id == id) {
            return frame.body;
        }
    }
    return {};
}

// A failed read gives an empty TagData, so the caller's comparison with real values fails, and the
// warning in the log tells why. Tests use this both to fill a form before editing, as loading a
// song does, and to check the file after the save.
TagData read_back(const QString& path) {
    const Result<TagData> read = read_tag_file(path);
    if (!read) {
        qWarning("%s", qPrintable(failures::describe(read)));
        return {};
    }
    return *read;
}

}  // namespace

// One temporary folder serves the whole run and most tests write the same file name in it. A test
// therefore must not count on a clean folder: it starts from song_path(), or removes by itself
// what an earlier row may have left.
class TestTagWriter : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

    // Deletes the backup of an earlier test first, so a backup found later was made by this test's
    // own save. The default name has Cyrillic letters, a space and an emoji outside the 16-bit
    // range, which makes ordinary tests exercise such paths too. A name of plain ASCII is passed
    // where the outside programs open the file.
    QString song_path(const QByteArray& bytes, const QString& name = u"Песня 🎵.mp3"_s) {
        const QString path = dir_.filePath(name);
        QFile::remove(backup_path_for(path));
        test_files::write(path, bytes);
        return path;
    }

  private slots:
    // The "stored" column differs from "typed" in two cases. White space is trimmed at both ends,
    // Unicode spaces such as U+00A0 and U+3000 included, while spaces and blank lines inside stay.
    // And a genre typed as a number in parentheses is shown by its name when read.
    void typed_text_reads_back_data() {
        QTest::addColumn<Field>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored");
        QTest::newRow("ASCII title") << Field::Title << u"Yesterday"_s << u"Yesterday"_s;
        QTest::newRow("Cyrillic artist") << Field::Artist << u"Кино"_s << u"Кино"_s;
        QTest::newRow("emoji and CJK") << Field::Album << u"Лето 🎸 夏"_s << u"Лето 🎸 夏"_s;
        QTest::newRow("year") << Field::Year << u"1987"_s << u"1987"_s;
        QTest::newRow("Latin-1 letters")
            << Field::Genre << u"Chanson française"_s << u"Chanson française"_s;
        QTest::newRow("genre in parentheses")
            << Field::Genre << u"(Live) Rock"_s << u"(Live) Rock"_s;
        QTest::newRow("genre by its number") << Field::Genre << u"(17)"_s << u"Rock"_s;
        QTest::newRow("lines of lyrics") << Field::Lyrics << u"Первая строка\nВторая\n\n  Конец"_s
                                         << u"Первая строка\nВторая\n\n  Конец"_s;
        QTest::newRow("white space around")
            << Field::Title << u" \t Группа крови\n "_s << u"Группа крови"_s;
        QTest::newRow("Unicode spaces around")
            << Field::Album << u"\u00A0Альбом\u3000"_s << u"Альбом"_s;
        QTest::newRow("spaces inside") << Field::Artist << u"A  B"_s << u"A  B"_s;
        QTest::newRow("lyrics around") << Field::Lyrics << u"\n\n  Текст \n"_s << u"Текст"_s;
    }

    // Edits one field of a loaded song and saves the whole form, then compares all six texts at
    // once. A save that disturbed a neighbouring field or the front cover would fail here, not
    // just one that lost the typed text.
    void typed_text_reads_back() {
        QFETCH(Field, field);
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        const QString path = song_path(full_song());
        TagData edit = read_back(path);
        edit.texts[field] = typed;
        // The other fields as full_tag_frames() holds them, and its front cover.
        FieldTexts expected{u"Old title"_s, u"Старый артист"_s, u"Old album"_s,
                            u"1999"_s,      u"Rock"_s,          u"old lyrics"_s};
        expected[field] = stored;

        const Status result = save_tag_file(path, edit);
        QVERIFY2(result.ok(), qPrintable(failures::describe(result)));
        const TagData saved = read_back(path);
        QCOMPARE(saved.texts, expected);
        QCOMPARE(saved.picture, std::optional<QByteArray>(image_bytes(8, 8, "PNG")));
        // Players that read the tag with TagLib see the same text.
        if (field == Field::Title || field == Field::Artist || field == Field::Album) {
            QCOMPARE(taglib_view::Tag(path).text(frame_id_of(field)), stored);
        }
    }

    // A typed genre as the programs that read the saved file show it:
    // FFmpeg (and so Telegram), mutagen, eyeD3, TagLib and this reader.
    // v2.3 numbers a genre as "(17)" and refines it after that; other
    // parentheses are the name's own.
    void typed_genre_as_readers_show_it_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QByteArray>("body");  // the TCON frame's
        QTest::addColumn<QString>("shown");    // by every reader but TagLib
        QTest::addColumn<QString>("taglib");   // by TagLib; null: misread (see the row)

        QTest::newRow("a number refined by its name")
            << u"(17)Rock"_s << latin1(u"(17)Rock"_s) << u"Rock"_s << u"Rock"_s;
        QTest::newRow("a number in parentheses")
            << u"(17)"_s << latin1(u"(17)"_s) << u"Rock"_s << u"Rock"_s;
        QTest::newRow("a plain number") << u"17"_s << latin1(u"17"_s) << u"Rock"_s << u"Rock"_s;
        QTest::newRow("a name") << u"Rock"_s << latin1(u"Rock"_s) << u"Rock"_s << u"Rock"_s;
        QTest::newRow("a Cyrillic name")
            << u"Шансон"_s << utf16(u"Шансон"_s) << u"Шансон"_s << u"Шансон"_s;
        // TagLib 1.13 takes whatever starts a v2.3 genre in parentheses for
        // a number and drops it: " Rock", however the name is stored.
        QTest::newRow("a name that starts with parentheses")
            << u"(Live) Rock"_s << latin1(u"(Live) Rock"_s) << u"(Live) Rock"_s << QString();
    }

    // Checks one typed genre at three levels: the exact bytes of the TCON frame, this program's
    // reader, and the other readers. The byte check matters because "(17)" and "17" are both shown
    // as Rock, so the shown text alone could not tell which was written.
    void typed_genre_as_readers_show_it() {
        QFETCH(QString, typed);
        QFETCH(QByteArray, body);
        QFETCH(QString, shown);
        QFETCH(QString, taglib);
        const QString path = song_path(full_song(), u"genre.mp3"_s);
        TagData edit = read_back(path);
        edit.texts[Field::Genre] = typed;
        const Status result = save_tag_file(path, edit);
        QVERIFY2(result.ok(), qPrintable(failures::describe(result)));

        const QByteArray saved = contents(path);
        const Id3v2Tag tag = tag_of(saved);
        QCOMPARE(body_of(tag, "TCON"), body);
        // Saving must not touch the audio: what follows the tag has to be the same twelve frames
        // full_song() put there.
        QCOMPARE(saved.sliced(tag.end()), id3::mpeg_frames(12));
        QCOMPARE(read_back(path).texts[Field::Genre], shown);
        // A null QString, as opposed to an empty one, marks the row whose TagLib reading is not
        // compared. An expected empty genre would still be checked.
        if (!taglib.isNull()) {
            QCOMPARE(taglib_view::Tag(path).genre(), taglib);
        }
#ifndef _WIN32
        QCOMPARE(peer_readers::ffprobe_tags(path).value(u"genre"_s), shown);
        QCOMPARE(peer_readers::mutagen_frames(path).value(u"TCON"_s), QStringList{shown});
        QCOMPARE(peer_readers::eyed3_view(path).value(u"genre"_s), shown);
#endif
    }

    // Texts in the wrong encoding, loaded, saved with a new title as the
    // editor saves them, and read back by the reader and by TagLib: each
    // rescued field, every value of it, as it stands for.
    void rescued_fields_saved_data() {
        QTest::addColumn<QByteArray>("tag");
        QTest::addColumn<QStringList>("shown");    // the six fields on loading
        QTest::addColumn<QStringList>("artists");  // every TPE1 value TagLib reads back
        QTest::addColumn<bool>("artist_kept");     // TPE1 byte for byte
        // Builds the damage that is to be rescued: the encoding byte says ISO-8859-1, but the
        // bytes are Windows-1251. Read as labelled, "Кино" (CA E8 ED EE) would come out as "Êèíî".
        const auto cp = [](const QString& text) {
            return QByteArray(1, '\0') + code_page::windows_1251(text);
        };
        // Ends each value with a NUL, the way v2.4 lists several values in one text frame.
        // {"Кино", "ДДТ"} becomes 1 + 4 + 1 + 3 + 1 = 10 bytes. The NUL after the last value must
        // not turn into a third, empty artist, and the "artists" column would show it if it did.
        const auto cp_values = [](const QStringList& values) {
            QByteArray body(1, '\0');
            for (const QString& value : values) {
                body += code_page::windows_1251(value) + QByteArray(1, '\0');
            }
            return body;
        };
        // "Ёж" and "Ў" have two letters and one, little to judge an encoding by on their own. The
        // row requires them to be rescued together with the longer artist in the same tag.
        QTest::newRow("short fields beside long ones")
            << id3::Tag(3).build(v3("TIT2", cp(u"Ёж"_s)) + v3("TPE1", cp(u"Группа крови"_s)) +
                                 v3("TALB", cp(u"Ў"_s)))
            << QStringList{u"Ёж"_s, u"Группа крови"_s, u"Ў"_s, {}, {}, {}}
            << QStringList{u"Группа крови"_s} << false;
        // The form shows just the first artist, Кино, yet TagLib must find both after the save.
        // Writing back what the form shows would lose ДДТ, though the user did not touch that
        // field.
        QTest::newRow("two artists in v2.4")
            << id3::Tag(4).build(v4("TPE1", cp_values({u"Кино"_s, u"ДДТ"_s})) +
                                 v4("TALB", cp(u"Ў"_s)))
            << QStringList{{}, u"Кино"_s, u"Ў"_s, {}, {}, {}} << QStringList{u"Кино"_s, u"ДДТ"_s}
            << false;
        QTest::newRow("two artists in v2.4 beside a short title")
            << id3::Tag(4).build(v4("TIT2", cp(u"Ёж"_s)) +
                                 v4("TPE1", cp_values({u"Кино"_s, u"Аквариум"_s})))
            << QStringList{u"Ёж"_s, u"Кино"_s, {}, {}, {}, {}}
            << QStringList{u"Кино"_s, u"Аквариум"_s} << false;
        // Here the frame is proper UTF-16, but each Windows-1251 byte was turned into a character
        // of its own: CA E8 ED EE became U+00CA U+00E8 U+00ED U+00EE. The encoding byte is right
        // and the text still needs rescuing.
        QTest::newRow("UTF-16 widened from Windows-1251")
            << id3::Tag(3).build(v3(
                   "TPE1", id3::text_body(Encoding::Utf16LeBom,
                                          QString::fromLatin1(code_page::windows_1251(u"Кино"_s)))))
            << QStringList{{}, u"Кино"_s, {}, {}, {}, {}} << QStringList{u"Кино"_s} << false;
        // The counterpart of the rescue rows: é, ö and ó are real ISO-8859-1 letters in a
        // correctly labelled frame. They must be shown as they are and TPE1 must keep its bytes,
        // hence the true at the end.
        QTest::newRow("ISO-8859-1 names untouched")
            << id3::Tag(3).build(v3("TIT2", latin1(u"Café del Mar"_s)) +
                                 v3("TPE1", latin1(u"Björk"_s)) +
                                 v3("TALB", latin1(u"Sigur Rós"_s)))
            << QStringList{u"Café del Mar"_s, u"Björk"_s, u"Sigur Rós"_s, {}, {}, {}}
            << QStringList{u"Björk"_s} << true;
        // The seven bytes are the encoding, the language "rus", the NUL that ends an empty
        // description, and two more NULs in front of the text. The length is given because a plain
        // C string would end at the first NUL. The lyrics must be found after those leading NULs
        // and not be taken for empty.
        QTest::newRow("lyrics after NULs")
            << id3::Tag(3).build(
                   v3("TPE1", cp(u"Кино"_s)) +
                   v3("USLT", QByteArray("\0rus\0\0\0", 7) + code_page::windows_1251(u"Кино"_s)))
            << QStringList{{}, u"Кино"_s, {}, {}, {}, u"Кино"_s} << QStringList{u"Кино"_s} << false;
    }

    // Loads, changes the title alone and saves, passing what the form showed on loading so that
    // untouched fields can be told from edited ones. The other fields are then compared three
    // ways: as this reader shows them, as TagLib reads them, and for the artist also by its bytes.
    void rescued_fields_saved() {
        QFETCH(QByteArray, tag);
        QFETCH(QStringList, shown);
        QFETCH(QStringList, artists);
        QFETCH(bool, artist_kept);
        const QString path = song_path(song(tag));
        const TagData loaded = read_back(path);
        QCOMPARE(loaded.texts, form(shown).texts);

        TagData edit = loaded;
        edit.texts[Field::Title] = u"Новое название"_s;
        const Status result = save_tag_file(path, edit, shown_on_loading(loaded));
        QVERIFY2(result.ok(), qPrintable(failures::describe(result)));

        // The title is expected to be the new one in every row, including rows whose tag had no
        // TIT2 and so gain the frame with this save.
        FieldTexts expected = form(shown).texts;
        expected[Field::Title] = u"Новое название"_s;
        const TagData saved = read_back(path);
        QCOMPARE(saved.texts, expected);
        const taglib_view::Tag taglib(path);
        QCOMPARE(taglib.values("TPE1"), artists);
        QCOMPARE(taglib.text("TALB"), expected[Field::Album]);
        QCOMPARE(taglib.text("USLT"), expected[Field::Lyrics]);
        // Compares a comparison: the frames must be equal when artist_kept is true and must differ
        // when it is false. A rescued artist left in its wrong encoding would thus fail, even if
        // this program's own reader could rescue it again.
        QCOMPARE(stored_frames(tag_of(contents(path)), "TPE1") ==
                     stored_frames(tag_of(song(tag)), "TPE1"),
                 artist_kept);
    }

    // A rescued field the user changes is saved as typed, its other values
    // gone; a NUL typed or pasted into a field is not saved.
    void rescued_field_changed() {
        // The same mislabelled two-artist frame as in the rows above, Кино and ДДТ with a NUL
        // between them, but without a NUL at the end. The form shows the first value, and the test
        // then types a different text over it.
        QByteArray artists(1, '\0');
        artists += code_page::windows_1251(u"Кино"_s) + QByteArray(1, '\0') +
                   code_page::windows_1251(u"ДДТ"_s);
        const QString path = song_path(song(id3::Tag(4).build(v4("TPE1", artists))));
        const TagData loaded = read_back(path);
        TagData edit = loaded;
        edit.texts[Field::Artist] = u"Кино и ДДТ"_s;
        // The _s literal takes its length from the array, so both written NULs are really in the
        // string. They have to go before the save, since a NUL separates values in a text frame:
        // kept, TagLib could read the title as several values instead of the one expected below.
        edit.texts[Field::Title] = u"Звезда\0 по имени\0"_s;
        QVERIFY(save_tag_file(path, edit, shown_on_loading(loaded)).ok());
        QCOMPARE(taglib_view::values(path, "TPE1"), QStringList{u"Кино и ДДТ"_s});
        QCOMPARE(taglib_view::values(path, "TIT2"), QStringList{u"Звезда по имени"_s});
        QCOMPARE(read_back(path).texts[Field::Title], u"Звезда по имени"_s);
    }

    // Bodies are given with their length because they contain zero bytes. Some literals are split
    // after "\x00", as a hexadecimal escape takes as many hex digits as follow: "\x00Abc" would be
    // read as one escape, and the 'e' of "eng" would be swallowed the same way.
    void stored_bytes_data() {
        QTest::addColumn<Field>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("ASCII as ISO-8859-1") << Field::Title << u"Abc"_s
                                             << QByteArray(
                                                    "\x00"
                                                    "Abc",
                                                    4);
        // Encoding byte 1, the byte order mark FF FE, then little-endian units: Ж is U+0416,
        // stored as 16 04, and а is U+0430, stored as 30 04. No terminating zero is written, so
        // the body is 1 + 2 + 4 = 7 bytes.
        QTest::newRow("Cyrillic as UTF-16")
            << Field::Title << u"Жа"_s << QByteArray("\x01\xFF\xFE\x16\x04\x30\x04", 7);
        // The letter é would fit ISO-8859-1 in one byte, but one-byte text is what gets misread as
        // Windows-1251. Text outside ASCII is expected in UTF-16, here E9 00 after the mark.
        QTest::newRow("Latin-1 letters as UTF-16")
            << Field::Title << u"é"_s << QByteArray("\x01\xFF\xFE\xE9\x00", 5);
        // U+1F3B5 less 0x10000 is 0xF3B5. Its upper ten bits, 0x3C, give the high surrogate D83C
        // and its lower ten, 0x3B5, the low one DFB5. With the low byte first that is 3C D8 B5 DF.
        QTest::newRow("emoji as a surrogate pair")
            << Field::Title << u"🎵"_s << QByteArray("\x01\xFF\xFE\x3C\xD8\xB5\xDF", 7);
        QTest::newRow("ASCII lyrics") << Field::Lyrics << u"la la"_s
                                      << QByteArray(
                                             "\x00"
                                             "eng"
                                             "\x00"
                                             "la la",
                                             10);
        // The language is "eng" even for Cyrillic text, as there was no lyrics frame to take one
        // from. In UTF-16 the empty description has a byte order mark and a two-byte terminator of
        // its own, and the text has its own mark: 1 + 3 + 4 + 6 = 14 bytes.
        QTest::newRow("Cyrillic lyrics") << Field::Lyrics << u"Да"_s
                                         << QByteArray(
                                                "\x01"
                                                "eng"
                                                "\xFF\xFE\x00\x00"
                                                "\xFF\xFE\x14\x04\x30\x04",
                                                14);
    }

    // Starts from a v2.4 tag holding one title, so the header checks also prove the change to
    // v2.3. The form has a single field set; in the lyrics rows the old TIT2 must therefore be
    // gone, and the saved tag holds exactly one frame.
    void stored_bytes() {
        QFETCH(Field, field);
        QFETCH(QString, typed);
        QFETCH(QByteArray, body);
        const QString path = song_path(song(id3::Tag(4).build(v4("TIT2", utf8(u"Old"_s)))));
        // Made with kFieldCount empty strings, so that the element can be assigned by the field's
        // index. An empty list would have no such element.
        QStringList texts(kFieldCount);
        texts[static_cast<qsizetype>(index_of(field))] = typed;
        QVERIFY(save_tag_file(path, form(texts)).ok());

        const Id3v2Tag saved = tag_of(contents(path));
        QCOMPARE(saved.header.major, quint8(3));
        QCOMPARE(saved.header.revision, quint8(0));
        QCOMPARE(saved.header.flags, quint8(0));
        QCOMPARE(ids_of(saved), QList<QByteArray>{frame_id_of(field)});
        QCOMPARE(saved.frames.front().flags, quint16(0));
        QCOMPARE(saved.frames.front().body, body);
    }

    // White space alone clears a field just as a null string does. No picture is passed, so the
    // back cover goes together with the front one. The track number and the comment, which the
    // form does not show, must keep their bytes.
    void cleared_form_removes_its_frames() {
        const QByteArray original = full_song();
        const QString path = song_path(original);
        QVERIFY(save_tag_file(path, form({u" "_s, {}, u"\t"_s, {}, u"\n"_s, u"  \n "_s})).ok());

        const Id3v2Tag before = tag_of(original);
        const Id3v2Tag saved = tag_of(contents(path));
        // The parentheses around the list are for the preprocessor: the commas inside braces would
        // otherwise split it into several arguments of QCOMPARE.
        QCOMPARE(ids_of(saved), (QList<QByteArray>{"TRCK", "COMM"}));
        QCOMPARE(stored_frames(saved, "TRCK"), stored_frames(before, "TRCK"));
        QCOMPARE(stored_frames(saved, "COMM"), stored_frames(before, "COMM"));
        const TagData read = read_back(path);
        QCOMPARE(read.texts, TagData{}.texts);
        QCOMPARE(read.picture, std::nullopt);
    }

    // One save covers the four things that can happen to a frame. TIT2 and the first APIC are
    // replaced where they stand, and TYER takes the place of the year frame TDRC. TPE1, now empty,
    // and the second APIC go. TALB, which had no frame before, is added at the end. TRCK, PRIV and
    // COMM are not the form's and stay as they were, the flag on PRIV included.
    void other_frames_keep_their_bytes_and_place() {
        const QByteArray private_data("\x00\xFF\x03owner\x00", 9);
        const QByteArray original = song(id3::Tag(3).padding(64).build(
            v3("TRCK", latin1(u"1/9"_s)) + v3("TIT2", latin1(u"Old"_s)) +
            v3("PRIV", QByteArray("me\0", 3) + private_data, 0x2000) +
            v3("TPE1", latin1(u"Someone"_s)) +
            v3("APIC",
               id3::apic_body(Encoding::Latin1, "image/png", 3, {}, image_bytes(8, 8, "PNG"))) +
            v3("TDRC", latin1(u"2001"_s)) +
            v3("APIC",
               id3::apic_body(Encoding::Latin1, "image/png", 4, {}, image_bytes(8, 8, "PNG"))) +
            v3("COMM", id3::uslt_body(Encoding::Latin1, "eng", {}, u"note"_s))));
        const QString path = song_path(original);
        const QByteArray cover = image_bytes(8, 8, "JPEG");
        const Status result =
            save_tag_file(path, form({u"New"_s, {}, u"Альбом"_s, u"2024"_s}, cover));
        QVERIFY2(result.ok(), qPrintable(failures::describe(result)));

        const Id3v2Tag before = tag_of(original);
        const Id3v2Tag saved = tag_of(contents(path));
        QCOMPARE(ids_of(saved),
                 (QList<QByteArray>{"TRCK", "TIT2", "PRIV", "APIC", "TYER", "COMM", "TALB"}));
        for (const char* id : {"TRCK", "PRIV", "COMM"}) {
            QCOMPARE(stored_frames(saved, id), stored_frames(before, id));
        }
        // The same tag as TagLib lists it. TagLib turns the v2.3 year frame TYER into its v2.4
        // name TDRC on reading, which is the one difference from the list above.
        QCOMPARE(taglib_view::Tag(path).ids(),
                 (QList<QByteArray>{"TRCK", "TIT2", "PRIV", "APIC", "TDRC", "COMM", "TALB"}));
    }

    // The lower-case id and the frame without a body are dropped, while TPE2 behind them must
    // survive. Had either been written back, TagLib would stop there and not see Band. "tit2" does
    // not count as an old title, so the new TIT2 is added at the end instead of taking its place.
    void damaged_frames_are_left_out() {
        // TagLib stops reading a tag at a bad frame id or an empty frame.
        const QString path = song_path(song(
            id3::Tag(3).padding(64).build(v3("TRCK", latin1(u"1"_s)) + v3("tit2", latin1(u"x"_s)) +
                                          v3("TXXX", {}) + v3("TPE2", latin1(u"Band"_s)))));
        QVERIFY(save_tag_file(path, form({u"Title"_s})).ok());

        QCOMPARE(ids_of(tag_of(contents(path))), (QList<QByteArray>{"TRCK", "TPE2", "TIT2"}));
        const taglib_view::Tag taglib(path);
        QCOMPARE(taglib.ids(), (QList<QByteArray>{"TRCK", "TPE2", "TIT2"}));
        QCOMPARE(taglib.text("TPE2"), u"Band"_s);
    }

    // The expected type comes from the first bytes of the picture, not from decoding it. An
    // optional that holds an empty array means the same as one that holds nothing: no picture
    // frame is written.
    void pictures_data() {
        QTest::addColumn<std::optional<QByteArray>>("held");
        QTest::addColumn<QByteArray>("mime");  // empty: no picture frame
        QTest::newRow("none held") << std::optional<QByteArray>() << QByteArray();
        QTest::newRow("empty bytes") << std::optional<QByteArray>(QByteArray()) << QByteArray();
        QTest::newRow("PNG") << std::optional<QByteArray>(image_bytes(8, 8, "PNG"))
                             << QByteArray("image/png");
        QTest::newRow("JPEG") << std::optional<QByteArray>(image_bytes(500, 500, "JPEG"))
                              << QByteArray("image/jpeg");
        // Kept, named by their first bytes, although Qt cannot decode them.
        QTest::newRow("a damaged JPEG")
            << std::optional<QByteArray>(QByteArray("\xFF\xD8\xFF\xE0 cut short", 14))
            << QByteArray("image/jpeg");
        QTest::newRow("a GIF Qt does not read")
            << std::optional<QByteArray>(QByteArray("GIF89a\x01")) << QByteArray("image/gif");
        // "RIFF", four bytes of size, "WEBP" and "VP8 " make 16 bytes, with the length given
        // because the size contains zeros. The type is recognised from this start although no
        // image follows it.
        QTest::newRow("a WebP without the plugin")
            << std::optional<QByteArray>(QByteArray("RIFF\x10\0\0\0WEBPVP8 ", 16))
            << QByteArray("image/webp");
        // Its frame is written as a piece of the tag of its own, between the
        // frames before and after it, at no sector's boundary.
        QByteArray large("\xFF\xD8\xFF\xE0", 4);
        // Adds one byte a turn, so the size ends at exactly 3 MiB + 77 = 3,145,805 bytes, 77 past
        // a multiple of 512. The bytes come from a generator with a fixed start whose quint32
        // arithmetic wraps as defined, so each run has the same picture, and a piece written at
        // the wrong offset would not match it.
        for (quint32 seed = 11; large.size() < 3 * 1024 * 1024 + 77;) {
            seed = seed * 1664525 + 1013904223;
            large += char(seed >> 24);
        }
        QTest::newRow("a 3 MB JPEG")
            << std::optional<QByteArray>(large) << QByteArray("image/jpeg");
    }

    // The cover has to be judged before the disk is touched. Besides the failure kind, the test
    // requires the same file bytes and no backup at all, so a refused cover does not cost the user
    // the backup of an earlier save.
    void bytes_that_are_no_picture_stop_the_save_first() {
        const QString path = song_path(full_song());
        const QByteArray before = contents(path);
        QFile::remove(backup_path_for(path));
        const Status result =
            save_tag_file(path, form({u"T"_s}, QByteArray("just some text, no picture")));
        QVERIFY(!result);
        QCOMPARE(result.failure().kind, FailureKind::CoverNotImage);
        QCOMPARE(contents(path), before);
        QVERIFY(!QFile::exists(backup_path_for(path)));
    }

    // The song starts with a front and a back cover, so a single APIC afterwards shows that the
    // save replaced the whole set. TagLib gives the frame's type, description, MIME type and bytes
    // separately; the last line checks that this reader finds the same picture.
    void pictures() {
        QFETCH(std::optional<QByteArray>, held);
        QFETCH(QByteArray, mime);
        const QString path = song_path(full_song());
        QVERIFY(save_tag_file(path, form({u"T"_s}, held)).ok());

        // TagLib's frame lists hold plain pointers to frames that belong to the tag. The view is
        // therefore kept in a variable for as long as the list and the cast frame are used.
        const taglib_view::Tag taglib(path);
        const TagLib::ID3v2::FrameList pictures = taglib.frames("APIC");
        if (mime.isEmpty()) {
            QVERIFY(pictures.isEmpty());
            QCOMPARE(read_back(path).picture, std::nullopt);
            return;
        }
        QCOMPARE(pictures.size(), 1u);
        const auto* picture =
            dynamic_cast<const TagLib::ID3v2::AttachedPictureFrame*>(pictures.front());
        QVERIFY(picture);
        QCOMPARE(to_qstring(picture->mimeType()), QString::fromLatin1(mime));
        QCOMPARE(picture->type(), TagLib::ID3v2::AttachedPictureFrame::FrontCover);
        QCOMPARE(to_qstring(picture->description()), u"Cover"_s);
        QCOMPARE(to_qbytearray(picture->picture()), *held);
        QCOMPARE(read_back(path).picture, held);
    }

    // The "lyrics" column lists the USLT frames expected after the save, in order and byte for
    // byte. The rows fix which old frame the typed text replaces, what it takes over from that
    // frame, and which others go with it.
    void lyrics_data() {
        QTest::addColumn<QByteArray>("frames");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QList<QByteArray>>("lyrics");  // USLT frames after the save
        const auto uslt = [](Encoding encoding, const char* language, const QString& description,
                             const QString& text) {
            return v3("USLT", id3::uslt_body(encoding, language, description, text));
        };
        const QByteArray eng_old = uslt(Encoding::Latin1, "eng", {}, u"old"_s);
        const QByteArray rus = uslt(Encoding::Utf16LeBom, "rus", u"Куплет"_s, u"Старый"_s);
        const QByteArray deu = uslt(Encoding::Latin1, "deu", {}, u"Alt"_s);
        const QByteArray eng_new = uslt(Encoding::Utf16LeBom, "eng", {}, u"Новый"_s);
        // Encoding byte 9: the reader cannot show it, so the box never held it.
        const QByteArray unreadable = v3("USLT", QByteArray("\x09"
                                                            "eng"
                                                            "\x00"
                                                            "???",
                                                            8));

        const QByteArray rus_new = uslt(Encoding::Utf16LeBom, "rus", u"Куплет"_s, u"Новый"_s);
        const QByteArray rus_plain = uslt(Encoding::Utf16LeBom, "rus", {}, u"Старый"_s);

        QTest::newRow("typed replaces the shown lyrics")
            << eng_old << u"Новый"_s << QList<QByteArray>{eng_new};
        // The typed text takes the place of the first frame the reader can show, here the Russian
        // one, with its "rus" and "Куплет". The German frame behind it was not what the user saw
        // and is left alone.
        QTest::newRow("shown lyrics keep their language and description, later ones kept")
            << rus + deu << u"Новый"_s << QList<QByteArray>{rus_new, deu};
        QTest::newRow("ASCII lyrics in Russian are ISO-8859-1")
            << rus_plain << u"la la"_s
            << QList<QByteArray>{uslt(Encoding::Latin1, "rus", {}, u"la la"_s)};
        // One encoding byte rules both the description and the text. "la la" alone would be stored
        // as ISO-8859-1, as in the row above, but "Куплет" cannot be, so the whole frame is
        // UTF-16.
        QTest::newRow("ASCII lyrics with a Cyrillic description are UTF-16")
            << rus << u"la la"_s
            << QList<QByteArray>{uslt(Encoding::Utf16LeBom, "rus", u"Куплет"_s, u"la la"_s)};
        // A tag holds one lyrics frame of a language and description.
        QTest::newRow("a later frame of the same label goes")
            << rus + deu + uslt(Encoding::Latin1, "rus", u"Kuplet"_s, u"x"_s) +
                   uslt(Encoding::Utf16LeBom, "rus", u"Куплет"_s, u"копия"_s)
            << u"Новый"_s
            << QList<QByteArray>{rus_new, deu, uslt(Encoding::Latin1, "rus", u"Kuplet"_s, u"x"_s)};
        // The old English frame has the language and empty description this program gives to new
        // lyrics, but the typed text went into the Russian frame. The two labels differ, so there
        // is no duplicate and the English frame stays.
        QTest::newRow("a later copy of this program's own lyrics stays beside others")
            << rus + eng_old << u"Новый"_s << QList<QByteArray>{rus_new, eng_old};
        QTest::newRow("a later copy of this program's own lyrics goes")
            << eng_old + uslt(Encoding::Latin1, "eng", {}, u"copy"_s) << u"Новый"_s
            << QList<QByteArray>{eng_new};
        // The front frame cannot be shown, so it is not the one replaced: the text goes to eng_old
        // behind it. Both then carry "eng" and an empty description, and the unreadable one is
        // still kept, as the user had no chance to see it.
        QTest::newRow("unreadable lyrics stay in front")
            << unreadable + eng_old << u"Новый"_s << QList<QByteArray>{unreadable, eng_new};
        QTest::newRow("lyrics added where there were none")
            << QByteArray() << u"Новый"_s << QList<QByteArray>{eng_new};
        // Removing the first frame alone would make the next one appear in a box the user had just
        // emptied. So the three readable frames go together, whatever their language.
        QTest::newRow("emptied box removes all lyrics that could show")
            << rus + eng_old + deu << u" \n"_s << QList<QByteArray>{};
        QTest::newRow("emptied box keeps lyrics it could not show")
            << unreadable + deu << QString() << QList<QByteArray>{unreadable};
    }

    // The title is the same before and after, which leaves the lyrics as the only change. Reading
    // back gives the typed text trimmed, and in the rows with an emptied box that is an empty
    // string, even where an unreadable frame is still in the tag.
    void lyrics() {
        QFETCH(QByteArray, frames);
        QFETCH(QString, typed);
        QFETCH(QList<QByteArray>, lyrics);
        const QString path =
            song_path(song(id3::Tag(3).build(v3("TIT2", latin1(u"T"_s)) + frames)));
        QVERIFY(save_tag_file(path, form({u"T"_s, {}, {}, {}, {}, typed})).ok());

        QCOMPARE(stored_frames(tag_of(contents(path)), "USLT"), lyrics);
        QCOMPARE(read_back(path).texts[Field::Lyrics], typed.trimmed());
    }

    // Lyrics typed in place of a frame are read in its language, under its
    // description, by the programs that read the saved file.
    void edited_lyrics_keep_their_language_for_readers_data() {
        QTest::addColumn<QByteArray>("frame");      // the lyrics frame before the save, if any
        QTest::addColumn<QString>("ffprobe_key");   // FFmpeg: lyrics-[description-]language
        QTest::addColumn<QString>("mutagen_key");   // USLT:description:language
        QTest::addColumn<QString>("eyed3_prefix");  // language|description|
        QTest::newRow("Russian") << v3("USLT", id3::uslt_body(Encoding::Utf16LeBom, "rus", {},
                                                              u"Старый текст"_s))
                                 << u"lyrics-rus"_s << u"USLT::rus"_s << u"rus||"_s;
        QTest::newRow("Russian with a description")
            << v3("USLT", id3::uslt_body(Encoding::Latin1, "rus", u"Text"_s, u"old"_s))
            << u"lyrics-Text-rus"_s << u"USLT:Text:rus"_s << u"rus|Text|"_s;
        QTest::newRow("none before")
            << QByteArray() << u"lyrics-eng"_s << u"USLT::eng"_s << u"eng||"_s;
    }

    // Replaces the lyrics through the load and edit path, then looks for the new text under the
    // old label in each program. The text is Cyrillic even in the row whose old frame was
    // ISO-8859-1, so that frame has to change its encoding and still keep its label.
    void edited_lyrics_keep_their_language_for_readers() {
        QFETCH(QByteArray, frame);
        QFETCH(QString, ffprobe_key);
        QFETCH(QString, mutagen_key);
        QFETCH(QString, eyed3_prefix);
        const QString lyrics = u"Группа крови на рукаве"_s;
        const QByteArray audio = id3::mpeg_frames(12);
        const QString path = song_path(
            id3::Tag(3).build(v3("TIT2", latin1(u"T"_s)) + frame) + audio, u"lyrics.mp3"_s);
        TagData edit = read_back(path);
        edit.texts[Field::Lyrics] = lyrics;
        QVERIFY(save_tag_file(path, edit, shown_on_loading(read_back(path))).ok());

        const QByteArray saved = contents(path);
        QCOMPARE(saved.sliced(tag_of(saved).end()), audio);
        QCOMPARE(read_back(path).texts[Field::Lyrics], lyrics);
        const taglib_view::Tag taglib_tag(path);
        const TagLib::ID3v2::FrameList taglib = taglib_tag.frames("USLT");
        QCOMPARE(taglib.size(), 1u);
        const auto* uslt =
            dynamic_cast<const TagLib::ID3v2::UnsynchronizedLyricsFrame*>(taglib.front());
        QVERIFY(uslt);
        // The prefix begins with the three-letter language code, so its first three characters
        // serve as the expected language for TagLib as well.
        QCOMPARE(QString::fromLatin1(to_qbytearray(uslt->language())), eyed3_prefix.first(3));
        QCOMPARE(to_qstring(uslt->text()), lyrics);
#ifndef _WIN32
        const QMap<QString, QString> ffprobe = peer_readers::ffprobe_tags(path);
        QCOMPARE(ffprobe.value(ffprobe_key), lyrics);
        // Filtering the keys makes sure there is one lyrics entry. The lookup above would also
        // succeed if a second frame with another language had been added beside it.
        QCOMPARE(ffprobe.keys().filter(u"lyrics"_s), QStringList{ffprobe_key});
        QCOMPARE(peer_readers::mutagen_frames(path).value(mutagen_key), QStringList{lyrics});
        QCOMPARE(peer_readers::eyed3_view(path).value(u"lyrics"_s), eyed3_prefix + lyrics);
#endif
    }

    // Covers the frame flags, whose bits lie elsewhere in the two versions: read-only goes from
    // 0x1000 to 0x2000, grouping from 0x0040 to 0x0020, compression from 0x0008 to 0x0080 and
    // encryption from 0x0004 to 0x0040. The v2.4 bits for a data length (0x0001) and
    // unsynchronisation (0x0002) have no counterpart on a v2.3 frame, so the bodies change
    // instead.
    void v24_tag_is_converted() {
        const QByteArray track = latin1(u"3/12"_s);
        // In ISO-8859-1 this text is FF E0 FF FF. The first pair looks like an MPEG frame sync, so
        // unsynchronise() has something to change, and the saved v2.3 frame must hold the plain
        // bytes again with no flag.
        const QByteArray comment = id3::uslt_body(Encoding::Latin1, "eng", {}, u"ÿàÿ\u00FF"_s);
        const QByteArray owner("me\0\xFF\x00\xFF", 6);
        const QByteArray packed_text = utf8(u"Сжатый текст, сжатый текст"_s);
        // The body before compression: encoding byte 3 for UTF-8, the description "desc", its NUL,
        // then the text. sliced(1) drops the encoding byte utf8() had put first, as the frame has
        // one already.
        const QByteArray packed_body =
            QByteArray(1, '\x03') + "desc" + QByteArray(1, '\x00') + packed_text.sliced(1);
        // qCompress puts the unpacked size in four bytes before the zlib stream, and sliced(4)
        // removes it. ID3 states that size in its own ways: v2.4 as a syncsafe number, v2.3 as a
        // plain big-endian one, so the test adds each where it is needed.
        const QByteArray packed = qCompress(packed_body).sliced(4);
        const QByteArray secret("\xAA\xBB\xCC", 3);
        const QByteArray original = song(id3::Tag(4).padding(100).build(
            v4("TIT2", utf8(u"Старое"_s)) + v4("TDRC", latin1(u"2001-05-12"_s)) +
            v4("TXXX", QByteArray(1, '\x03') + u"Настроение"_s.toUtf8() + QByteArray(1, '\0') +
                           u"Грусть"_s.toUtf8()) +
            v4("TMOO", utf8(u"Спокойно"_s)) + v4("TRCK", track, 0x1000) +     // read-only
            v4("PRIV", QByteArray(1, '\x05') + owner, 0x0040) +               // group 5
            v4("COMM", id3::unsynchronise(comment), 0x0002) +                 // unsynchronised
            v4("TXXX", id3::syncsafe(packed_body.size()) + packed, 0x0009) +  // compressed
            v4("PRIV", QByteArray(1, '\x80') + id3::syncsafe(3) + secret, 0x0005)));  // encrypted
        const QString path = song_path(original);
        const Status result = save_tag_file(path, form({u"Новое"_s, {}, {}, u"2002"_s}));
        QVERIFY2(result.ok(), qPrintable(failures::describe(result)));

        const Id3v2Tag saved = tag_of(contents(path));
        QCOMPARE(saved.header.major, quint8(3));
        QCOMPARE(ids_of(saved), (QList<QByteArray>{"TIT2", "TYER", "TXXX", "TMOO", "TRCK", "PRIV",
                                                   "COMM", "TXXX", "PRIV"}));
        QCOMPARE(stored_frames(saved, "TRCK"), QList<QByteArray>{v3("TRCK", track, 0x2000)});
        // The group byte 5 stays in front of its data. The encrypted frame keeps its method byte
        // 0x80 and its three secret bytes, but loses the four bytes of data length that v2.4 had
        // between them.
        QCOMPARE(stored_frames(saved, "PRIV"),
                 (QList<QByteArray>{v3("PRIV", QByteArray(1, '\x05') + owner, 0x0020),
                                    v3("PRIV", QByteArray(1, '\x80') + secret, 0x0040)}));
        QCOMPARE(stored_frames(saved, "COMM"), QList<QByteArray>{v3("COMM", comment)});
        // The compressed stream is carried over unopened: the same packed bytes, with the size
        // before them rewritten from syncsafe to big-endian. Its text thus stays as it was packed,
        // and the encoding check below looks at the first TXXX, which was not compressed.
        QCOMPARE(stored_frames(saved, "TXXX").back(),
                 v3("TXXX", id3::big_endian(packed_body.size(), 4) + packed, 0x0080));
        // v2.3 has no UTF-8: converted frames hold UTF-16.
        QCOMPARE(body_of(saved, "TXXX").front(), '\x01');
        QCOMPARE(body_of(saved, "TMOO").front(), '\x01');

        const taglib_view::Tag taglib(path);
        QCOMPARE(taglib.text("TIT2"), u"Новое"_s);
        QCOMPARE(taglib.text("TMOO"), u"Спокойно"_s);
        QStringList user_texts;
        for (const TagLib::ID3v2::Frame* frame : taglib.frames("TXXX")) {
            user_texts.append(to_qstring(frame->toString()));
        }
        QCOMPARE(user_texts,
                 (QStringList{u"[Настроение] Грусть"_s, u"[desc] Сжатый текст, сжатый текст"_s}));
        QCOMPARE(read_back(path).texts[Field::Year], u"2002"_s);
    }

    // The three-letter ids of v2.2 become their four-letter v2.3 counterparts in the same order,
    // and PIC, which names its format "JPG", becomes an APIC. The form passes the same cover
    // again, because leaving it out would remove the picture.
    void v22_tag_is_converted() {
        const QByteArray cover = image_bytes(8, 8, "JPEG");
        const QString path = song_path(song(id3::Tag(2).build(
            v2("TT2", latin1(u"Old"_s)) +
            v2("COM", id3::uslt_body(Encoding::Utf16LeBom, "rus", {}, u"Комментарий"_s)) +
            v2("TRK", latin1(u"5"_s)) +
            v2("PIC", id3::pic_body(Encoding::Latin1, "JPG", 3, {}, cover)) +
            v2("TYE", latin1(u"1990"_s)))));
        const Status result = save_tag_file(path, form({u"Новое"_s, {}, {}, u"1991"_s}, cover));
        QVERIFY2(result.ok(), qPrintable(failures::describe(result)));

        const Id3v2Tag saved = tag_of(contents(path));
        QCOMPARE(saved.header.major, quint8(3));
        QCOMPARE(ids_of(saved), (QList<QByteArray>{"TIT2", "COMM", "TRCK", "APIC", "TYER"}));
        const taglib_view::Tag taglib(path);
        QCOMPARE(taglib.text("COMM"), u"Комментарий"_s);
        QCOMPARE(taglib.text("TRCK"), u"5"_s);
        const TagData read = read_back(path);
        QCOMPARE(read.texts[Field::Title], u"Новое"_s);
        QCOMPARE(read.texts[Field::Year], u"1991"_s);
        QCOMPARE(read.picture, cover);
    }

    // The file is given in two parts: "head" is what the new tag replaces, "rest" must come
    // through. The growth column says whether the file should keep its size (0), grow (1) or
    // shrink (-1). With 4096 bytes of padding a cover of 1000 fits and nothing moves; with none, a
    // cover of 100,000 has to push the audio back.
    void rest_of_file_is_kept_data() {
        QTest::addColumn<QByteArray>("head");  // what the new tag takes the place of
        QTest::addColumn<QByteArray>("rest");
        QTest::addColumn<std::optional<QByteArray>>("picture");
        QTest::addColumn<int>("growth");  // sign of the change in file size
        const QByteArray title = v3("TIT2", latin1(u"Old"_s));
        const QByteArray audio = id3::mpeg_frames(30);
        const QByteArray id3v1 = kBlankId3v1;
        const std::optional<QByteArray> none;
        const std::optional<QByteArray> small_cover = cover_filler(1000);
        const std::optional<QByteArray> large_cover = cover_filler(100'000);

        QTest::newRow("fits the old padding")
            << id3::Tag(3).padding(4096).build(title) << audio + id3v1 << small_cover << 0;
        QTest::newRow("grows past the padding")
            << id3::Tag(3).build(title) << audio + id3v1 << large_cover << 1;
        QTest::newRow("shrinks once a large cover goes")
            << id3::Tag(3).build(title + v3("APIC", id3::apic_body(Encoding::Latin1, "image/png", 3,
                                                                   {}, filler(300'000))))
            << audio << none << -1;
        QTest::newRow("no tag before") << QByteArray() << audio << none << 1;
        const QByteArray ape_footer = QByteArray("APETAGEX") + QByteArray("\xD0\x07\0\0", 4) +
                                      QByteArray("\x2A\0\0\0", 4) + QByteArray("\x01\0\0\0", 4) +
                                      QByteArray(4, '\0') + QByteArray(8, '\0');
        const QByteArray ape_item = QByteArray("\x04\0\0\0", 4) + QByteArray(4, '\0') + "Artist" +
                                    QByteArray(1, '\0') + "Band";
        QTest::newRow("APE and ID3v1 at the end")
            << id3::Tag(3).padding(3000).build(title) << audio + ape_item + ape_footer + id3v1
            << small_cover << 0;
        // The 300 bytes belong to "rest", although they are neither tag nor audio. The new tag
        // must end before them and not swallow everything up to the first MPEG frame.
        QTest::newRow("junk between tag and audio")
            << id3::Tag(3).padding(10).build(title) << filler(300) + audio << small_cover << 1;
        // The header claims 10,000,000 bytes, far more than there are. Taking it at its word would
        // count the audio as part of the old tag and lose it. The old tag is instead expected to
        // end after its last real frame.
        QTest::newRow("tag declaring more than the file holds")
            << id3::tag_header(3, 0, 0, id3::syncsafe(10'000'000)) + title << audio << none << 1;
        // The PRIV body has the pairs FF E0 and FF 00, both of which unsynchronisation alters on
        // disk. The tag has to be read with that undone for its frames to be found, and still be
        // replaced within its old size.
        QTest::newRow("unsynchronised")
            << id3::Tag(3).unsynchronised().padding(2000).build(
                   title + v3("PRIV", QByteArray("x\0\xFF\xE0\xFF\x00\xFF", 7)))
            << audio << none << 0;
        // A v2.4 footer follows the body and is not counted in the size the header states. It
        // belongs to "head": left behind, it would stand between the new tag and the audio and
        // break the comparison with "rest".
        QTest::newRow("v2.4 with a footer")
            << id3::Tag(4).footer().padding(500).build(v4("TIT2", utf8(u"Old"_s))) << audio << none
            << 0;
        QTest::newRow("v2.3 with an extended header")
            << id3::Tag(3)
                   .extended_header(id3::v23_extended_header(true))
                   .padding(2000)
                   .build(title)
            << audio << small_cover << 0;
    }

    // Frames TagLib's own v2.3 rendering drops: kept by us, in their place.
    void frames_taglib_would_drop_are_kept_data() {
        QTest::addColumn<int>("major");
        QTest::addColumn<QList<QByteArray>>("ids");
        QTest::newRow("v2.3 frames TagLib reads as unknown")
            << 3 << QList<QByteArray>{"RVAD", "EQUA", "TRDA", "TSIZ"};
        // TDRL, which TagLib drops too, stands in for an empty year, and so
        // goes with the year this form empties (tst_untouched_values keeps it).
        QTest::newRow("v2.4-only frames") << 4 << QList<QByteArray>{"RVA2", "TMOO", "TDTG", "TSST"};
    }

    // Builds the tag from the listed ids in the version of the row and saves a new title. The old
    // frames are then compared by id, body and flags. The text bodies are ISO-8859-1 in the v2.4
    // row too, so no change of encoding is due that would alter them.
    void frames_taglib_would_drop_are_kept() {
        QFETCH(int, major);
        QFETCH(QList<QByteArray>, ids);
        QByteArray frames;
        for (const QByteArray& id : ids) {
            // Text frames get text, the others a few bytes of their own.
            const QByteArray body = id.startsWith('T') ? latin1(QString::fromLatin1(id + " value"))
                                                       : QByteArray("\x03\x10\x00\x7F", 4);
            frames += major == 3 ? v3(id.constData(), body) : v4(id.constData(), body);
        }
        const QByteArray title =
            major == 3 ? v3("TIT2", latin1(u"Old"_s)) : v4("TIT2", latin1(u"Old"_s));
        const QByteArray original = song(id3::Tag(major).padding(100).build(title + frames));
        const QString path = song_path(original);
        QVERIFY(save_tag_file(path, form({u"Новое"_s})).ok());

        const Id3v2Tag before = tag_of(original);
        const Id3v2Tag saved = tag_of(contents(path));
        QCOMPARE(saved.header.major, quint8(3));
        QList<QByteArray> expected{"TIT2"};
        expected += ids;
        QCOMPARE(ids_of(saved), expected);
        for (const QByteArray& id : ids) {
            QCOMPARE(stored_frames(saved, id), stored_frames(before, id));
        }
    }

    // Splits the saved file at the end of its new tag. The size check says that everything after
    // it is as long as "rest", so nothing of the old head remained and nothing was cut; the byte
    // check then covers all but an ID3v1 tag at the end.
    void rest_of_file_is_kept() {
        QFETCH(QByteArray, head);
        QFETCH(QByteArray, rest);
        QFETCH(std::optional<QByteArray>, picture);
        QFETCH(int, growth);
        const QByteArray original = head + rest;
        const QString path = song_path(original);
        const Status result = save_tag_file(path, form({u"Новое"_s}, picture));
        QVERIFY2(result.ok(), qPrintable(failures::describe(result)));

        const QByteArray saved = contents(path);
        const qint64 tag_end = tag_of(saved).end();
        QVERIFY(tag_end > 0);
        QCOMPARE(saved.size(), tag_end + rest.size());
        // An ID3v1 tag at the end takes the new title too (tst_id3v1 has
        // the rules); everything before it stays.
        const bool id3v1 = rest.endsWith(kBlankId3v1);
        const qsizetype kept = rest.size() - (id3v1 ? kBlankId3v1.size() : 0);
        QVERIFY(saved.sliced(tag_end, kept) == rest.first(kept));
        if (id3v1) {
            // An ID3v1 tag is 128 bytes: "TAG", then the fields. last(125) steps over the mark and
            // first(30) is the title, here five Windows-1251 letters and 25 zeros.
            QCOMPARE(saved.last(125).first(30),
                     code_page::windows_1251(u"Новое"_s) + QByteArray(25, '\0'));
        }
        const auto change = saved.size() - original.size();
        // Reduces the difference in size to its sign. The exact amount depends on the padding
        // rule, which has tests of its own below.
        QCOMPARE(change > 0 ? 1 : change < 0 ? -1 : 0, growth);
        const TagData read = read_back(path);
        QCOMPARE(read.texts[Field::Title], u"Новое"_s);
        QCOMPARE(read.picture, picture);
    }

    // The rule itself, for sizes no test file should have: 1 KiB and a
    // thousandth of the audio, at most 1 MiB, and never past what ID3v2 can
    // state (a 28-bit syncsafe size).
    void padding_for_a_resized_tag_data() {
        QTest::addColumn<qint64>("frames");
        QTest::addColumn<qint64>("audio");
        QTest::addColumn<qint64>("padding");
        constexpr qint64 kMaxBody = 0x0FFFFFFF;
        constexpr qint64 kGB = 1'000'000'000;
        QTest::newRow("no audio") << qint64(100) << qint64(0) << qint64(1024);
        QTest::newRow("a song, 5 MB") << qint64(300'000) << qint64(5'000'000) << qint64(6024);
        QTest::newRow("a mix, 100 MB") << qint64(300'000) << qint64(100'000'000) << qint64(101'024);
        QTest::newRow("just below the cap")
            << qint64(300'000) << qint64(1'047'551'999) << qint64(1'048'575);
        QTest::newRow("an audiobook, 1 GB") << qint64(300'000) << kGB << qint64(1'001'024);
        QTest::newRow("at the cap")
            << qint64(300'000) << qint64(1'047'552'000) << qint64(1024 * 1024);
        QTest::newRow("1 GiB: capped")
            << qint64(300'000) << qint64(1024) * 1024 * 1024 << qint64(1024 * 1024);
        QTest::newRow("10 GB: capped") << qint64(300'000) << 10 * kGB << qint64(1024 * 1024);
        QTest::newRow("near the ID3v2 limit: shrunk") << kMaxBody - 5000 << kGB << qint64(5000);
        QTest::newRow("at the ID3v2 limit: none") << kMaxBody << kGB << qint64(0);
        QTest::newRow("past the ID3v2 limit: none") << kMaxBody + 1 << kGB << qint64(0);
    }

    void padding_for_a_resized_tag() {
        QFETCH(qint64, frames);
        QFETCH(qint64, audio);
        QFETCH(qint64, padding);
        QCOMPARE(padding_for_resized_tag(frames, audio), padding);
    }

    // The expected padding follows from the audio's size: 5,000,000 bytes give 1024 + 5000 = 6024.
    // The rows are chosen so that the first save has to move the audio and the second does not,
    // which needs the second cover to fit the room the first save left.
    void a_resized_tag_leaves_room_for_the_next_save_data() {
        QTest::addColumn<QByteArray>("head");  // what the new tag takes the place of
        QTest::addColumn<qsizetype>("audio_size");
        QTest::addColumn<std::optional<QByteArray>>("picture");
        QTest::addColumn<std::optional<QByteArray>>("next_picture");  // of the second save
        QTest::addColumn<qint64>("padding");  // after the first save's frames
        const QByteArray title = v3("TIT2", latin1(u"Old"_s));
        const std::optional<QByteArray> none;
        const std::optional<QByteArray> small_cover = cover_filler(1000);
        const qsizetype short_audio = id3::mpeg_frames(30).size();
        QTest::newRow("grows past its padding")
            << id3::Tag(3).padding(16).build(title) << short_audio << small_cover << small_cover
            << qint64(1024 + short_audio / 1000);
        QTest::newRow("no tag before")
            << QByteArray() << short_audio << none << none << qint64(1024 + short_audio / 1000);
        // More room than is kept: the file is rewritten smaller.
        QTest::newRow("shrinks by more than 64 KiB")
            << id3::Tag(3).build(title + v3("APIC", id3::apic_body(Encoding::Latin1, "image/jpeg",
                                                                   3, {}, cover_filler(100'000))))
            << short_audio << none << none << qint64(1024 + short_audio / 1000);
        // 5 MB of audio leave 6 KiB: a cover 4 KB larger fits next time.
        QTest::newRow("a larger cover in a song")
            << id3::Tag(3).padding(16).build(title) << qsizetype(5'000'000)
            << std::optional<QByteArray>(cover_filler(200'000))
            << std::optional<QByteArray>(cover_filler(204'000)) << qint64(6024);
        // 34 MB leave 35,024 bytes, and a cover 33 KB smaller leaves 67,924
        // free in place: more than 64 KiB, not more than twice the padding.
        QTest::newRow("a smaller cover in a mix")
            << id3::Tag(3).padding(16).build(title) << qsizetype(34'000'000)
            << std::optional<QByteArray>(cover_filler(300'000))
            << std::optional<QByteArray>(cover_filler(267'000)) << qint64(35'024);
    }

    // A tag that takes a new size, and with it moves the audio, is written
    // with padding_for_resized_tag's zeros after its frames: a next save a
    // little longer, or with a cover of about the same size, fits there, and
    // the file keeps its size and its audio's place.
    void a_resized_tag_leaves_room_for_the_next_save() {
        QFETCH(QByteArray, head);
        QFETCH(qsizetype, audio_size);
        QFETCH(std::optional<QByteArray>, picture);
        QFETCH(std::optional<QByteArray>, next_picture);
        QFETCH(qint64, padding);
        // Real frames first, as saving looks for them; the rest needs none.
        QByteArray audio = id3::mpeg_frames(30);
        audio += filler(audio_size - audio.size());
        const QByteArray original = head + audio;
        const QString path = song_path(original);
        const Status first_save = save_tag_file(path, form({u"Новое"_s}, picture));
        QVERIFY2(first_save.ok(), qPrintable(failures::describe(first_save)));

        const QByteArray first = contents(path);
        // A condition of the test itself: had the first save fitted the old tag, the old padding
        // would remain and the checks below would say nothing about the rule.
        QVERIFY(first.size() != original.size());
        const Id3v2Tag tag = tag_of(first);
        QCOMPARE(tag.end() - tag.frames_end, padding);
        // The rule counts the frames without the tag's header, so the header is taken off the
        // offset where the frames end. This ties the function tested above to what a save really
        // writes.
        QCOMPARE(padding_for_resized_tag(tag.frames_end - kId3v2HeaderSize, audio.size()), padding);
        QVERIFY(first.sliced(tag.frames_end, padding) == QByteArray(padding, '\0'));
        QVERIFY(first.sliced(tag.end()) == audio);

        // 50 more characters, 100 more bytes in UTF-16, and the next cover.
        const QString longer = u"Новое"_s + QString(50, u'ж');
        const Status second_save = save_tag_file(path, form({longer}, next_picture));
        QVERIFY2(second_save.ok(), qPrintable(failures::describe(second_save)));
        const QByteArray second = contents(path);
        QCOMPARE(second.size(), first.size());
        const Id3v2Tag again = tag_of(second);
        QCOMPARE(again.end(), tag.end());
        // Can be negative: in the row with the smaller cover it is 100 + 267,000 - 300,000 =
        // -32,900. The frames then end earlier, and the bytes freed by the old cover must be
        // overwritten with zeros, which the next check looks at.
        const qint64 growth = 100 + next_picture.value_or(QByteArray()).size() -
                              picture.value_or(QByteArray()).size();
        QCOMPARE(again.frames_end, tag.frames_end + growth);
        QVERIFY(second.sliced(again.frames_end, again.end() - again.frames_end) ==
                QByteArray(again.end() - again.frames_end, '\0'));
        QVERIFY(second.sliced(again.end()) == audio);
        const TagData read = read_back(path);
        QCOMPARE(read.texts[Field::Title], longer);
        QCOMPARE(read.picture, next_picture);
    }

    // What a save writes, handed out in slices of a size (the mark's
    // sectors, the rewrite's writes) however its pieces fall.
    void save_head_slices_data() {
        QTest::addColumn<QList<int>>("pieces");
        QTest::addColumn<int>("slice");
        QTest::newRow("one piece, exact slices") << QList<int>{1024} << 512;
        QTest::newRow("one piece, a short last slice") << QList<int>{1300} << 512;
        QTest::newRow("slices across pieces") << QList<int>{3, 5000, 1, 700} << 512;
        QTest::newRow("pieces smaller than a slice") << QList<int>{100, 100, 100} << 512;
        QTest::newRow("empty pieces") << QList<int>{0, 600, 0} << 512;
        QTest::newRow("nothing") << QList<int>{} << 512;
    }

    // Checks SaveHead twice over the same pieces: once with a callback that takes everything,
    // which must see the bytes in order, and once with one that refuses, which must end the walk
    // at once.
    void save_head_slices() {
        QFETCH(QList<int>, pieces);
        QFETCH(int, slice);
        SaveHead head;
        QByteArray expected;
        for (const int size : pieces) {
            QByteArray piece(size, Qt::Uninitialized);
            for (int i = 0; i < size; ++i) {
                // The letters run on from piece to piece, as expected grows only after a piece is
                // filled: after a piece of three the next begins with 'd'. A piece skipped,
                // repeated or put in the wrong order would therefore break the sequence.
                piece[i] = char('a' + (expected.size() + i) % 26);
            }
            expected += piece;
            head.append(piece);
        }
        QCOMPARE(head.size(), expected.size());
        QCOMPARE(head.joined(), expected);
        QByteArray sliced;
        bool in_order = true;
        bool whole_slices = true;
        QVERIFY(head.each_slice(slice, [&](qint64 at, QByteArrayView bytes) {
            // The offset handed over must equal the number of bytes received so far, which rules
            // out gaps and overlaps. The size check follows the append on purpose: a slice may be
            // short only if it completes the data.
            in_order = in_order && at == sliced.size();
            sliced += bytes;
            whole_slices =
                whole_slices && (bytes.size() == slice || sliced.size() == expected.size());
            return true;
        }));
        QCOMPARE(sliced, expected);
        QVERIFY(in_order);
        QVERIFY(whole_slices);
        int visited = 0;
        const bool finished = head.each_slice(slice, [&](qint64, QByteArrayView) {
            ++visited;
            return false;
        });
        // A callback that returns false stops after one visit and makes each_slice return false.
        // With nothing to hand out the callback is not called, and the walk counts as finished.
        QCOMPARE(finished, expected.isEmpty());
        QCOMPARE(visited, expected.isEmpty() ? 0 : 1);
    }

    // Prepares a song with a mode, a modification time and, outside Windows, a second name of its
    // own, next to an old read-only backup. After one save the backup must have the song's old
    // bytes, time and mode, and the song must still be the same file.
    void backup_is_an_exact_copy() {
        const QByteArray original = full_song();
        const QString path = song_path(original);
        const QString backup = path + u".backup"_s;
        // Read-only, as a rename replaces it (on Windows: the attribute).
        QVERIFY(try_write(backup, "an older backup"));
        QVERIFY(QFile::setPermissions(backup, QFile::ReadOwner));
        const auto mode = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup;
        QVERIFY(QFile::setPermissions(path, mode));
        const QDateTime modified(QDate(2001, 2, 3), QTime(4, 5, 6, 789), Qt::UTC);
        {
            // The block closes the file before the save. The time is set after the contents and
            // the mode, since writing the contents later would replace it with the current time.
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(modified, QFileDevice::FileModificationTime));
        }
#ifndef _WIN32
        const QByteArray native_path = QFile::encodeName(path);
        const QString alias = dir_.filePath(u"alias.mp3"_s);
        // A hard link cannot be made over an existing name, so one left in the folder has to go
        // first.
        QFile::remove(alias);
        // Gives the same file a second name. If a save wrote a new file and renamed it over the
        // old one, this name would go on showing the old bytes, and the comparison after the save
        // would fail.
        QCOMPARE(::link(native_path.constData(), QFile::encodeName(alias).constData()), 0);
#endif

        QVERIFY(save_tag_file(path, form({u"Новое"_s})).ok());

        QCOMPARE(contents(backup), original);
        QCOMPARE(QFileInfo(backup).lastModified(), modified);
        QVERIFY(contents(path) != original);
#ifndef _WIN32
        struct stat file_info {};
        struct stat backup_info {};
        QCOMPARE(::stat(native_path.constData(), &file_info), 0);
        QCOMPARE(::stat(QFile::encodeName(backup).constData(), &backup_info), 0);
        // 0640 is what the three permissions set above amount to: the owner reads and writes, the
        // group reads. The backup must not be open to more users than the song was.
        QCOMPARE(file_info.st_mode & 07777, mode_t(0640));
        QCOMPARE(backup_info.st_mode & 07777, mode_t(0640));
        // Written in place: the same file, as another name for it shows.
        QCOMPARE(contents(alias), contents(path));
        QFile::remove(alias);
#else
        // The backup can be replaced by the next save.
        QVERIFY(QFileInfo(backup).isWritable());
#endif
        // Lists what begins like the song's name. Two entries are allowed, the song and its
        // backup, so a temporary file left over under a similar name would be noticed.
        const QStringList left = QDir(dir_.path()).entryList({u"Песня*"_s}, QDir::Files);
        QCOMPARE(left, (QStringList{u"Песня 🎵.mp3"_s, u"Песня 🎵.mp3.backup"_s}));
    }

    void backup_replaces_a_link_at_its_path() {
#ifdef _WIN32
        QSKIP("QFile::link makes a shortcut file on Windows, not a link");
#else
        const QByteArray original = full_song();
        const QString path = song_path(original);
        const QString other = dir_.filePath(u"other.txt"_s);
        QVERIFY(try_write(other, "keep me"));
        // A symbolic link now stands where the backup belongs. Writing through it would overwrite
        // other.txt; the backup must take the link's place instead, which the three checks below
        // confirm: the target unchanged, no link left, the song's bytes in the backup.
        QVERIFY(QFile::link(other, backup_path_for(path)));

        QVERIFY(save_tag_file(path, form({u"Новое"_s})).ok());

        QCOMPARE(contents(other), QByteArray("keep me"));
        QVERIFY(!QFileInfo(backup_path_for(path)).isSymLink());
        QCOMPARE(contents(backup_path_for(path)), original);
#endif
    }

    // There is one backup for a file, and it holds the state before the latest save, not the
    // oldest one. After the second save the original song is therefore in neither file, and the
    // backup has the title Первое.
    void second_backup_holds_the_first_save() {
        const QString path = song_path(full_song());
        QVERIFY(save_tag_file(path, form({u"Первое"_s})).ok());
        const QByteArray first = contents(path);
        QVERIFY(save_tag_file(path, form({u"Второе"_s})).ok());
        QCOMPARE(contents(backup_path_for(path)), first);
        QCOMPARE(read_back(path).texts[Field::Title], u"Второе"_s);
    }

    // The failures are compared whole, so a row also fixes the system error and the recognised
    // format, not just the kind. The text row begins with "ID3" and the next ones have a real tag:
    // neither is enough without audio.
    void refuses_what_is_not_an_mp3_data() {
        QTest::addColumn<QString>("kind");  // "file", "folder", "pipe" or "missing"
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<Failure>("failure");  // with the path left out
        QTest::newRow("missing") << u"missing"_s << QByteArray()
                                 << Failure(FailureKind::CannotOpen, {}, system_errors::kNotFound);
        QTest::newRow("folder") << u"folder"_s << QByteArray()
                                << Failure(FailureKind::IsFolder, {});
#ifndef _WIN32
        QTest::newRow("named pipe")
            << u"pipe"_s << QByteArray() << Failure(FailureKind::NotRegularFile, {});
#endif
        QTest::newRow("empty") << u"file"_s << QByteArray() << Failure(FailureKind::EmptyFile, {});
        QTest::newRow("text") << u"file"_s << QByteArray("ID3 is in here, audio is not")
                              << Failure(FailureKind::NotMp3, {});
        QTest::newRow("tag without audio")
            << u"file"_s << id3::Tag(3).build(v3("TIT2", latin1(u"T"_s)))
            << Failure(FailureKind::NotMp3, {});
        // The reason names what the file holds instead.
        Failure ogg(FailureKind::NotMp3, {});
        ogg.format = FileFormat::Ogg;
        QTest::newRow("Ogg behind an ID3v2 tag") << u"file"_s
                                                 << id3::Tag(3).build(v3("TIT2", latin1(u"T"_s))) +
                                                        "OggS\0\x02"_ba + QByteArray(100, '\0')
                                                 << ogg;
    }

    // Makes the object the row asks for, tries to save into it and compares the failure. For files
    // the bytes are compared too, since a refusal must not have written anything.
    void refuses_what_is_not_an_mp3() {
        QFETCH(QString, kind);
        QFETCH(QByteArray, bytes);
        QFETCH(Failure, failure);
        const QString path = dir_.filePath(u"Не песня.mp3"_s);
        QFile::remove(backup_path_for(path));
        // The rows share one path, and mkdir or mkfifo fails where something exists. The guard
        // runs also when a check ends the test early; the first call removes a file or a pipe, the
        // second a folder.
        const auto cleanup = qScopeGuard([&] {
            QFile::remove(path);
            QDir(path).removeRecursively();
        });
        if (kind == u"file") {
            QVERIFY(try_write(path, bytes));
        } else if (kind == u"folder") {
            QVERIFY(QDir().mkdir(path));
        }
#ifndef _WIN32
        if (kind == u"pipe") {
            // Opening a pipe for reading waits until someone writes to it. A save that opened the
            // path before looking at its kind could hang in this row instead of failing.
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0644), 0);
        }
#endif

        const Status result = save_tag_file(path, form({u"T"_s}));
        QVERIFY(!result);
        failure.path = path;
        QCOMPARE(result.failure(), failure);
        if (kind == u"file") {
            QCOMPARE(contents(path), bytes);
        }
    }

#ifndef _WIN32
    // The rows differ in how far a save gets before it fails. An immutable file or a read-only
    // mount stops it before the backup, so the last good backup remains. Once the backup has been
    // replaced, the failure comes from the song itself, either for lack of room or in the middle
    // of writing, and the song must still end up whole.
    void unwritable_file_is_left_whole_data() {
        QTest::addColumn<QString>("obstacle");
        QTest::addColumn<bool>("names_backup");  // the failure names the backup, not the file
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("error");
        // Whether the last save's backup is replaced by a copy of the file
        // before the failure: only once the file is known to be writable.
        QTest::addColumn<bool>("backup_replaced");
        QTest::newRow("immutable")
            << u"immutable"_s << false << int(FailureKind::CannotWrite) << EPERM << false;
        QTest::newRow("read-only mount")
            << u"read-only"_s << false << int(FailureKind::CannotWrite) << EROFS << false;
        QTest::newRow("no room for the backup")
            << u"full"_s << true << int(FailureKind::BackupFailed) << ENOSPC << false;
        QTest::newRow("no room for the grown file")
            << u"almost full"_s << false << int(FailureKind::CannotWrite) << ENOSPC << true;
        QTest::newRow("size limit reached half-way")
            << u"size limit"_s << false << int(FailureKind::WriteFailed) << EFBIG << true;
    }

    // Sets up a song and an older backup, puts one obstacle in the way and saves a form that needs
    // 300,000 bytes more. Whatever the obstacle, the song must keep its bytes and its modification
    // time; the row says which path is named and which backup is left.
    void unwritable_file_is_left_whole() {
        QFETCH(QString, obstacle);
        QFETCH(bool, names_backup);
        QFETCH(int, kind);
        QFETCH(int, error);
        QFETCH(bool, backup_replaced);
        const QByteArray original = song(id3::Tag(3).padding(100).build(full_tag_frames()));
        const TagData grown = form({u"Новое"_s}, cover_filler(300'000));
        const QByteArray last_backup = "the last good save's backup";

        // A small file system of its own for the rows that need one.
        const QString mount_point = dir_.filePath(u"mnt"_s);
        const bool needs_mount = obstacle == u"read-only" || obstacle.endsWith(u"full");
        // Locals are destroyed in reverse order, so this guard, declared before the mount, runs
        // after the mount is gone. Declared later, it would try to remove the folder with the file
        // system still mounted on it.
        const auto remove_mount_point = qScopeGuard([&] { QDir(mount_point).removeRecursively(); });
        // Undone however the test ends, the mount before its folder is removed.
        std::optional<fault_mounts::Tmpfs> tmpfs;
        std::optional<fault_mounts::Immutable> immutable;
        std::optional<fault_mounts::FileSizeLimit> size_limit;
        if (needs_mount) {
            tmpfs.emplace(mount_point, 1 << 20);
            if (!tmpfs->mounted()) {
                QSKIP("mounting a small tmpfs is not allowed here");
            }
        }
        const QString path =
            needs_mount ? mount_point + u"/Песня 🎵.mp3"_s : dir_.filePath(u"Песня 🎵.mp3"_s);
        // Both files have to be written before the obstacle is set up, as an immutable file or a
        // read-only mount would refuse these writes too. The modification time is noted at the
        // same point for the check after the save.
        QVERIFY(try_write(backup_path_for(path), last_backup));
        QVERIFY(try_write(path, original));
        const QDateTime modified = QFileInfo(path).lastModified();

        if (obstacle == u"immutable") {
            immutable.emplace(path);
            if (!immutable->made()) {
                QSKIP("chattr +i is not allowed here");
            }
        } else if (obstacle == u"read-only") {
            QVERIFY(fault_mounts::remount_read_only(mount_point));
        } else if (obstacle == u"full") {
            QVERIFY(fault_mounts::leave_no_room_for_a_copy(mount_point, original.size()));
        } else if (obstacle == u"almost full") {
            // Room for the backup, not for 300 KB more.
            QVERIFY(fault_mounts::leave_room_for_one_copy(mount_point, original.size()));
        } else if (obstacle == u"size limit") {
            // The limit lies 100,000 bytes above the old size and the new cover needs 300,000, so
            // the write starts and breaks off part of the way. The save then has to put back what
            // it had already changed.
            size_limit.emplace(original.size() + 100'000);
            QVERIFY(size_limit->set());
        }

        const Status result = save_tag_file(path, grown);
        // Lifted before the checks, so that nothing written from here on, the test's own output
        // included, can run into the limit.
        size_limit.reset();
        QVERIFY(!result);
        const QString named = names_backup ? backup_path_for(path) : path;
        QCOMPARE(result.failure().kind, FailureKind(kind));
        QCOMPARE(result.failure().path, named);
        QCOMPARE(result.failure().error_number, error);
        QCOMPARE(contents(path), original);
        QCOMPARE(QFileInfo(path).lastModified(), modified);
        // No half-made backup is left behind.
        const QStringList left =
            QDir(QFileInfo(path).absolutePath()).entryList({u"Песня*"_s}, QDir::Files);
        QVERIFY2(left.size() <= 2, qPrintable(left.join(u", "_s)));
        // Where the backup was replaced it must be a full copy of the song; otherwise it must
        // still be the older one. Something in between, such as a half-written copy, fails both.
        QCOMPARE(contents(backup_path_for(path)), backup_replaced ? original : last_backup);
    }

#else
    // What Windows does to a file others use: it is marked read-only, or a
    // player holds it open, letting others read it (most do) or not even that.
    void obstacles_on_windows_leave_the_file_whole_data() {
        // The two held rows differ in what the other program shares. With reading shared the song
        // can be opened and the failure comes on writing; with nothing shared it cannot even be
        // opened. Each of the three is expected to fail before a backup is made.
        QTest::addColumn<QString>("obstacle");
        QTest::addColumn<Failure>("failure");  // with the path left out
        QTest::addColumn<bool>("backup_made");
        QTest::newRow("read-only attribute")
            << u"read-only"_s << Failure(FailureKind::CannotWrite, {}, system_errors::kNoPermission)
            << false;
        QTest::newRow("held open by a player")
            << u"held, reads shared"_s
            << Failure(FailureKind::CannotWrite, {}, system_errors::kInUse) << false;
        QTest::newRow("held open, nothing shared")
            << u"held, nothing shared"_s
            << Failure(FailureKind::CannotOpen, {}, system_errors::kInUse) << false;
    }

    // Puts one obstacle on a song that has no backup yet, tries a save with a much larger cover
    // and compares the whole failure. Then the bytes, the modification time and the number of
    // files in the folder must be as before.
    void obstacles_on_windows_leave_the_file_whole() {
        QFETCH(QString, obstacle);
        QFETCH(Failure, failure);
        QFETCH(bool, backup_made);
        const QByteArray original = song(id3::Tag(3).padding(100).build(full_tag_frames()));
        const QString path = song_path(original);
        const QDateTime modified = QFileInfo(path).lastModified();
        std::optional<windows_faults::ReadOnlyAttribute> read_only;
        std::optional<windows_faults::HeldOpen> held;
        if (obstacle == u"read-only") {
            read_only.emplace(path);
            QVERIFY(read_only->made());
            // Where a program may write in spite of the attribute, the save would succeed and
            // prove nothing, so the row is skipped. The probe lives in the if statement and is
            // closed before the save runs.
            if (QFile probe(path); probe.open(QIODevice::ReadWrite)) {
                QSKIP("the read-only attribute does not stop writing here (Wine run as root)");
            }
        } else {
            held.emplace(path, obstacle == u"held, reads shared" ? FILE_SHARE_READ : 0);
            QVERIFY(held->held());
        }

        const Status result = save_tag_file(path, form({u"Новое"_s}, cover_filler(300'000)));
        // The obstacles go before the checks: with nothing shared, contents() could not open the
        // file either, and the comparison would fail for that reason alone.
        held.reset();
        read_only.reset();
        QVERIFY(!result);
        failure.path = path;
        QCOMPARE(result.failure(), failure);
        QCOMPARE(contents(path), original);
        QCOMPARE(QFileInfo(path).lastModified(), modified);
        QCOMPARE(QFileInfo::exists(backup_path_for(path)), backup_made);
        if (backup_made) {
            QCOMPARE(contents(backup_path_for(path)), original);
        }
        const QStringList left = QDir(dir_.path()).entryList({u"Песня*"_s}, QDir::Files);
        QCOMPARE(left.size(), backup_made ? 2 : 1);
    }
#endif
};

// Runs the slots with a QCoreApplication, so no display is needed. The moc file is included below
// because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestTagWriter)
#include "tst_tag_writer.moc"
