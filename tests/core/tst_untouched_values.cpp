// Files as other programs leave them, loaded and saved with only a new
// title: every value the user did not touch must come out as it went in.
#include <QTemporaryDir>
#include <QTest>

#include "checking/failures.h"
#include "core/id3/id3v2_container.h"
#include "core/id3/tag_reader.h"
#include "core/id3/tag_writer.h"
#include "support/id3_builder.h"
#include "support/peer_readers.h"
#include "support/taglib_view.h"
#include "support/test_files.h"

using namespace Qt::StringLiterals;
using id3::Encoding;
using id3::v2;
using id3::v3;
using id3::v4;

namespace {

// The strings passed here are plain ASCII, so the same body is right on both sides of a row: as
// v2.4 or v2.2 input and as the expected v2.3 frame, with no change of encoding between them.
QByteArray latin1(const QString& text) {
    return id3::text_body(Encoding::Latin1, text);
}

// UTF-8 belongs on the input side of v2.4 rows. ID3v2.3 has no such encoding, so the expected
// frame has to be spelled out with another helper.
QByteArray utf8(const QString& text) {
    return id3::text_body(Encoding::Utf8, text);
}

// Several values inside one frame body, sharing its single encoding byte. This differs from
// repeating the frame, one value in each; rows below try both, because the form shows just the
// first value either way.
QByteArray values(Encoding encoding, const QStringList& texts) {
    return id3::text_body(encoding, texts);
}

// Raw bytes behind an encoding byte, as a file from another program has them.
QByteArray raw_text(char encoding, const QByteArray& bytes) {
    // The count-and-character constructor keeps an encoding byte of zero, which a C string literal
    // would lose as its terminator. Going around text_body lets a row claim an encoding number
    // that does not exist, such as 7, or put bytes behind the wrong one.
    return QByteArray(1, encoding) + bytes;
}

// UTF-16 code units without a byte order mark.
QByteArray utf16_without_mark(const QString& text, bool little_endian) {
    // Works on UTF-16 code units, not characters, so a character outside the basic plane would
    // come out as its two surrogates in turn, which is right for UTF-16.
    QByteArray out;
    for (const QChar c : text) {
        // The 16-bit unit is split by hand, so the result does not depend on the byte order of the
        // machine. U+0410 gives high 0x04 and low 0x10: stored as 10 04 in little-endian order and
        // 04 10 in big-endian order.
        const char high = static_cast<char>(c.unicode() >> 8);
        const char low = static_cast<char>(c.unicode() & 0xFF);
        out.append(little_endian ? low : high).append(little_endian ? high : low);
    }
    return out;
}

// The title is what the tests type over, so its old text matters little. It stands first in the
// tags built from it and gives the save something to replace. There is one constant for each
// version because the frame has to be built for the tag that holds it.
const QByteArray kOldTitle3 = v3("TIT2", latin1(u"Old"_s));
const QByteArray kOldTitle4 = v4("TIT2", latin1(u"Old"_s));

// The saved tag's frames other than the title, each as v2.3 stores it.
QByteArray frames_besides_title(const Id3v2Tag& tag) {
    // Frames are put back together from the parsed tag, so one comparison covers their ids, order,
    // bodies and flags. A frame that was lost, added, moved or re-encoded makes the two byte
    // strings differ.
    QByteArray out;
    for (const Id3v2Frame& frame : tag.frames) {
        if (frame.id != "TIT2") {
            out += v3(frame.id.constData(), frame.body, frame.flags);
        }
    }
    return out;
}

// Loads `path` as the editor does, types a new title (and `text` into `field`)
// and saves with what loading showed: what loading showed, or why it failed.
Result<FieldTexts> edit_and_save(const QString& path, Field field = Field::Title,
                                 const QString& text = u"Новое"_s) {
    // A failed read or save is returned at once as the failure of the result, so a caller checks
    // one value and need not know which step went wrong.
    const Result<TagData> loaded = read_tag_file(path);
    if (!loaded) {
        return loaded.failure();
    }
    // The edit goes into a copy. `loaded` has to stay as it was read, because the save below is
    // also given what loading showed, and the two are told apart by comparing them.
    TagData form = *loaded;
    // The title is set first and `field` second. With the default arguments both lines write the
    // same text; for another field the title changes as well, so a save from here has a new title
    // in it either way.
    form.texts[Field::Title] = u"Новое"_s;
    form.texts[field] = text;
    // What loading showed, as the editor remembers it.
    if (const Status saved = save_tag_file(path, form, shown_on_loading(*loaded)); !saved) {
        return saved.failure();
    }
    // These are the texts from before the edit, not the ones just saved. Tests compare them with
    // what the form should have shown when the file was opened.
    return loaded->texts;
}

}  // namespace

// Qt Test runs the private slots as tests and calls the slot with the `_data` suffix first to fill
// the table; the test then runs once for each row. The files of the tests share one temporary
// directory, which goes away with the object, so tests must not depend on files left by another.
class TestUntouchedValues : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

  private slots:
    // A row streams its values in the order and with the exact types of the columns below. The
    // row's name also becomes the file's name in the test, so it has to be unique, in Latin-1, and
    // free of characters a file name cannot hold, such as a slash.
    void untouched_fields_keep_their_frames_data() {
        QTest::addColumn<QByteArray>("tag");
        QTest::addColumn<QStringList>("shown");     // what loading shows, title to lyrics
        QTest::addColumn<QByteArray>("expected");   // saved frames but the title, as v2.3
        QTest::addColumn<QByteArray>("taglib_id");  // and what TagLib reads there
        QTest::addColumn<QStringList>("taglib_values");

        // The same id twice in one tag. The form has room for one artist and shows "piman", so
        // writing that text back as the artist would lose "jzig".
        const QByteArray two_artists =
            v3("TPE1", latin1(u"piman"_s)) + v3("TPE1", latin1(u"jzig"_s));
        // The list of shown texts may stop early: fields past its end are expected to be empty.
        // Here that leaves album, year, genre and lyrics blank.
        QTest::newRow("an artist in two frames")
            << id3::Tag(3).build(kOldTitle3 + two_artists) << QStringList{u"Old"_s, u"piman"_s}
            << two_artists << QByteArray("TPE1") << QStringList{u"piman"_s, u"jzig"_s};
        // The form trims what it saves, "piman": still the text shown once
        // both are trimmed, so the second artist stays.
        const QByteArray spaced_artists =
            v3("TPE1", latin1(u"piman "_s)) + v3("TPE1", latin1(u"jzig"_s));
        QTest::newRow("an artist in spaces, in two frames")
            << id3::Tag(3).build(kOldTitle3 + spaced_artists) << QStringList{u"Old"_s, u"piman "_s}
            << spaced_artists << QByteArray("TPE1") << QStringList{u"piman "_s, u"jzig"_s};

        // One frame with seven values, of which the form shows the first. The expected bytes are
        // the very frame that went in, so neither its encoding nor the values behind the first may
        // change.
        const QByteArray seven =
            v3("TPE1", values(Encoding::Utf16LeBom, {u"Один"_s, u"Два"_s, u"Три"_s, u"Четыре"_s,
                                                     u"Пять"_s, u"Шесть"_s, u"Семь"_s}));
        QTest::newRow("seven artists in one frame")
            << id3::Tag(3).build(kOldTitle3 + seven) << QStringList{u"Old"_s, u"Один"_s} << seven
            << QByteArray("TPE1") << QStringList{u"Один"_s, u"Два"_s,   u"Три"_s, u"Четыре"_s,
                                                 u"Пять"_s, u"Шесть"_s, u"Семь"_s};

        // A body has a single encoding byte, so its values are converted together. "Поп" does not
        // fit ISO-8859-1, and that takes "Rock" to UTF-16 along with it.
        const QByteArray genres = v4("TCON", values(Encoding::Utf8, {u"Rock"_s, u"Поп"_s}));
        // The three empty entries stand for artist, album and year, which come before the genre in
        // the order of the fields.
        QTest::newRow("v2.4 genres, UTF-8")
            << id3::Tag(4).build(kOldTitle4 + genres)
            << QStringList{u"Old"_s, {}, {}, {}, u"Rock"_s}
            << v3("TCON", values(Encoding::Utf16LeBom, {u"Rock"_s, u"Поп"_s})) << QByteArray("TCON")
            << QStringList{u"Rock"_s, u"Поп"_s};

        // ID3v2.3 splits the date over two frames: 1987 goes to TYER, and the day before the month
        // to TDAT, so 03-31 becomes "3103". TagLib joins them again, which is why it is asked for
        // TDRC although the saved tag holds no such frame.
        QTest::newRow("v2.4 date")
            << id3::Tag(4).build(kOldTitle4 + v4("TDRC", latin1(u"1987-03-31"_s)))
            << QStringList{u"Old"_s, {}, {}, u"1987-03-31"_s}
            << v3("TYER", latin1(u"1987"_s)) + v3("TDAT", latin1(u"3103"_s)) << QByteArray("TDRC")
            << QStringList{u"1987-03-31"_s};

        // With a time there is a third frame: 2009-09-04T14:20 gives TYER "2009", TDAT "0409" and
        // TIME "1420". The form showed the whole stamp, and the whole stamp must be readable
        // afterwards.
        QTest::newRow("v2.4 time stamp")
            << id3::Tag(4).build(kOldTitle4 + v4("TDRC", latin1(u"2009-09-04T14:20"_s)))
            << QStringList{u"Old"_s, {}, {}, u"2009-09-04T14:20"_s}
            << v3("TYER", latin1(u"2009"_s)) + v3("TDAT", latin1(u"0409"_s)) +
                   v3("TIME", latin1(u"1420"_s))
            << QByteArray("TDRC") << QStringList{u"2009-09-04T14:20"_s};

        // No recording date: the release date, else the original year, shows
        // its year; v2.3 has no release date and keeps it as it is, and holds
        // the original year as TORY.
        QTest::newRow("v2.4 release date for the year")
            << id3::Tag(4).build(kOldTitle4 + v4("TDRL", latin1(u"2003-05-01"_s)))
            << QStringList{u"Old"_s, {}, {}, u"2003"_s} << v3("TDRL", latin1(u"2003-05-01"_s))
            << QByteArray("TDRL") << QStringList{u"2003-05-01"_s};
        // The year on the form comes from another frame here, and the user did not touch it. So
        // the expected tag has TORY and no TYER: the save must not turn a borrowed year into a
        // recording date.
        QTest::newRow("v2.4 original year for the year")
            << id3::Tag(4).build(kOldTitle4 + v4("TDOR", latin1(u"1975"_s)))
            << QStringList{u"Old"_s, {}, {}, u"1975"_s} << v3("TORY", latin1(u"1975"_s))
            << QByteArray("TDOR") << QStringList{u"1975"_s};
        // TORY has room for a year alone, so the month and day of 1975-03-01 do not survive the
        // move to v2.3, and TagLib then reads back "1975". The text is digits, so it also leaves
        // UTF-8 for ISO-8859-1.
        QTest::newRow("v2.4 original date, its year shown")
            << id3::Tag(4).build(kOldTitle4 + v4("TDOR", utf8(u"1975-03-01"_s)))
            << QStringList{u"Old"_s, {}, {}, u"1975"_s} << v3("TORY", latin1(u"1975"_s))
            << QByteArray("TDOR") << QStringList{u"1975"_s};
        // The original year stands first in the tag, yet 2003 is shown: the choice goes by frame
        // id, not by position. The saved frames still keep the order they had in the file.
        QTest::newRow("the release date before the original year")
            << id3::Tag(4).build(kOldTitle4 + v4("TDOR", latin1(u"1975"_s)) +
                                 v4("TDRL", latin1(u"2003"_s)))
            << QStringList{u"Old"_s, {}, {}, u"2003"_s}
            << v3("TORY", latin1(u"1975"_s)) + v3("TDRL", latin1(u"2003"_s)) << QByteArray("TDRL")
            << QStringList{u"2003"_s};
        // The recording date comes last and still wins over the release date before it. Both are
        // kept, TDRC renamed to TYER, TDRL with its id and text unchanged.
        QTest::newRow("a recording date after its stand-ins")
            << id3::Tag(4).build(kOldTitle4 + v4("TDRL", latin1(u"2003"_s)) +
                                 v4("TDRC", latin1(u"2001"_s)))
            << QStringList{u"Old"_s, {}, {}, u"2001"_s}
            << v3("TDRL", latin1(u"2003"_s)) + v3("TYER", latin1(u"2001"_s)) << QByteArray("TDRC")
            << QStringList{u"2001"_s};
        // A frame that cannot be read stands for nothing.
        QTest::newRow("an unreadable year, its stand-in shown")
            << id3::Tag(3).build(kOldTitle3 + v3("TYER", raw_text(7, "1999"_ba)) +
                                 v3("TORY", latin1(u"1975"_s)))
            << QStringList{u"Old"_s, {}, {}, u"1975"_s}
            << v3("TYER", raw_text(7, "1999"_ba)) + v3("TORY", latin1(u"1975"_s)) << QByteArray()
            << QStringList{};

        // The flag promises an extended header; the next bytes are already a frame.
        const QByteArray private1("\x01\x02", 2);
        const QByteArray private2("\x03\x04", 2);
        // A reader that believed the flag would take the letters of the first frame's id for the
        // size of an extended header and miss the frames. The two PRIV frames at the end show that
        // repeated binary frames also come through in order; the `_ba` suffix keeps the NUL after
        // each owner name.
        QTest::newRow("extended header flag without one")
            << id3::Tag(4).flags(0x40).build(
                   kOldTitle4 + v4("TPE1", latin1(u"Artist"_s)) + v4("TALB", latin1(u"Album"_s)) +
                   v4("TDRC", latin1(u"2001"_s)) + v4("TCON", latin1(u"Jazz"_s)) +
                   v4("TRCK", latin1(u"3"_s)) + v4("PRIV", "one\0"_ba + private1) +
                   v4("PRIV", "two\0"_ba + private2))
            << QStringList{u"Old"_s, u"Artist"_s, u"Album"_s, u"2001"_s, u"Jazz"_s}
            << v3("TPE1", latin1(u"Artist"_s)) + v3("TALB", latin1(u"Album"_s)) +
                   v3("TYER", latin1(u"2001"_s)) + v3("TCON", latin1(u"Jazz"_s)) +
                   v3("TRCK", latin1(u"3"_s)) + v3("PRIV", "one\0"_ba + private1) +
                   v3("PRIV", "two\0"_ba + private2)
            << QByteArray("TALB") << QStringList{u"Album"_s};

        // Encoding byte 1 normally goes with a byte order mark, and here there is none. The artist
        // is little-endian and the album big-endian in the same tag, so the order has to be found
        // for each frame by itself. The form shows both texts properly, yet the frames are saved
        // without a mark, as they came.
        const QByteArray no_marks = v3("TPE1", raw_text(1, utf16_without_mark(u"Artist"_s, true))) +
                                    v3("TALB", raw_text(1, utf16_without_mark(u"Альбом"_s, false)));
        QTest::newRow("UTF-16 without a byte order mark")
            << id3::Tag(3).build(kOldTitle3 + no_marks)
            << QStringList{u"Old"_s, u"Artist"_s, u"Альбом"_s} << no_marks << QByteArray()
            << QStringList{};

        // Three-letter ids become four-letter ones while the bodies stay as they are. The form
        // shows "1990" without the day, although TDA holds 12 May; the day and time must survive
        // all the same in TDAT and TIME.
        QTest::newRow("v2.2 lyricist and date")
            << id3::Tag(2).build(v2("TT2", latin1(u"Old"_s)) + v2("TXT", latin1(u"Poet"_s)) +
                                 v2("TYE", latin1(u"1990"_s)) + v2("TDA", latin1(u"1205"_s)) +
                                 v2("TIM", latin1(u"0930"_s)))
            << QStringList{u"Old"_s, {}, {}, u"1990"_s}
            << v3("TEXT", latin1(u"Poet"_s)) + v3("TYER", latin1(u"1990"_s)) +
                   v3("TDAT", latin1(u"1205"_s)) + v3("TIME", latin1(u"0930"_s))
            << QByteArray("TEXT") << QStringList{u"Poet"_s};

        // The form shows the text after the number. Writing "Metalcore" back would lose the
        // reference "(9)", so the expected frame is the original one.
        const QByteArray refined = v3("TCON", latin1(u"(9)Metalcore"_s));
        QTest::newRow("genre number refined by text")
            << id3::Tag(3).build(kOldTitle3 + refined)
            << QStringList{u"Old"_s, {}, {}, {}, u"Metalcore"_s} << refined << QByteArray()
            << QStringList{};
        // A number that has no name is shown without its parentheses, "255". The frame must still
        // hold "(255)" after the save, so the shown text and the stored text differ here on
        // purpose.
        const QByteArray number = v3("TCON", latin1(u"(255)"_s));
        QTest::newRow("genre number without a name")
            << id3::Tag(3).build(kOldTitle3 + number) << QStringList{u"Old"_s, {}, {}, {}, u"255"_s}
            << number << QByteArray() << QStringList{};

        // "Кино" in Windows-1251, marked ISO-8859-1: shown as meant, so saved as
        // UTF-16; the album artist, which the form does not show, keeps its bytes.
        const QByteArray band = v3("TPE2", raw_text(0, "\xC3\xF0\xF3\xEF\xEF\xE0"_ba));
        // Among the rows that start from a v2.3 tag, this is the one where an untouched frame
        // comes out changed. TagLib can then read the artist as the form showed it, while the
        // bytes of TPE2 stay in their code page.
        QTest::newRow("code-page text marked ISO-8859-1")
            << id3::Tag(3).build(kOldTitle3 + v3("TPE1", raw_text(0, "\xCA\xE8\xED\xEE"_ba)) + band)
            << QStringList{u"Old"_s, u"Кино"_s}
            << v3("TPE1", id3::text_body(Encoding::Utf16LeBom, u"Кино"_s)) + band
            << QByteArray("TPE1") << QStringList{u"Кино"_s};

        // Nothing to show, so the field is empty; its bytes still go with the file.
        const QByteArray unknown = v3("TPE1", raw_text(7, "\x01\x02 text"_ba));
        // The expected list ends after the title, so the artist must load as empty. An empty field
        // that was empty on loading does not count as emptied by the user, and the frame stays.
        QTest::newRow("text in an unknown encoding")
            << id3::Tag(3).build(kOldTitle3 + unknown) << QStringList{u"Old"_s} << unknown
            << QByteArray() << QStringList{};

        // The frames differ in language, description and encoding, and the form shows the text of
        // the first. The second must come through whole, its description included.
        const QByteArray lyrics =
            v3("USLT", id3::uslt_body(Encoding::Latin1, "eng", {}, u"first"_s)) +
            v3("USLT", id3::uslt_body(Encoding::Utf16LeBom, "rus", u"перевод"_s, u"второй"_s));
        QTest::newRow("two lyrics frames") << id3::Tag(3).build(kOldTitle3 + lyrics)
                                           << QStringList{u"Old"_s, {}, {}, {}, {}, u"first"_s}
                                           << lyrics << QByteArray() << QStringList{};
    }

    // Runs one file through load, edit, save and reload. It checks what the form showed first,
    // then the raw frames, then what this program's reader and TagLib make of the result.
    void untouched_fields_keep_their_frames() {
        QFETCH(QByteArray, tag);
        QFETCH(QStringList, shown);
        QFETCH(QByteArray, expected);
        QFETCH(QByteArray, taglib_id);
        QFETCH(QStringList, taglib_values);

        // Naming the file after the row gives each row a file of its own, so an earlier row's tag
        // cannot be mistaken for this one's.
        const QString path =
            dir_.filePath(QString::fromLatin1(QTest::currentDataTag()) + u".mp3"_s);
        // Some audio follows the tag. The save may change the tag's length, and the check on the
        // end of the file below shows that these bytes are still there and still last.
        test_files::write(path, tag + id3::mpeg_frames(4));
        const Result<FieldTexts> loaded = edit_and_save(path);
        QVERIFY2(loaded.ok(), qPrintable(failures::describe(loaded)));
        // value() gives an empty string for an index past the end of the list. That is what lets a
        // row name just the fields it fills, without listing the rest.
        FieldTexts expected_shown;
        for (const Field field : all_fields) {
            expected_shown[field] = shown.value(static_cast<qsizetype>(index_of(field)));
        }
        QCOMPARE(*loaded, expected_shown);

        const QByteArray bytes = test_files::contents(path);
        const Id3v2Tag written = parse_id3v2_tag(bytes, bytes.size());
        // The saved tag is v2.3 whichever version the file came with. The cast gives both sides of
        // the comparison the same type.
        QCOMPARE(written.header.major, quint8(3));
        QCOMPARE(frames_besides_title(written), expected);
        QVERIFY(bytes.endsWith(id3::mpeg_frames(4)));

        const Result<TagData> read = read_tag_file(path);
        QVERIFY2(read.ok(), qPrintable(failures::describe(read)));
        QCOMPARE(read->texts[Field::Title], u"Новое"_s);
        // An empty id means that the row makes no claim about TagLib, as where the frame is
        // unreadable or where TagLib would show it in a form of its own.
        if (!taglib_id.isEmpty()) {
            QCOMPARE(taglib_view::values(path, taglib_id.constData()), taglib_values);
        }

        // Saved again as it now reads, nothing changes.
        QVERIFY(save_tag_file(path, *read, ShownTag{read->texts, read->picture}).ok());
        // The file must settle after one save. If a second save still converted, reordered or
        // padded something, the bytes would differ from those of the first.
        QCOMPARE(test_files::contents(path), bytes);
    }

    // The held picture is still the one loading showed unless the user chose
    // or removed one. By the save the file may hold other pictures, another
    // program's: an untouched picture keeps them all, converted only as other
    // frames are; a changed one replaces them.
    void pictures_follow_the_held_one_data() {
        // The pictures are optional values, so "no picture" is an empty optional and not an empty
        // byte array. `shown` equal to `held` stands for a picture the user left alone; a
        // difference stands for a chosen or removed one.
        QTest::addColumn<QByteArray>("tag");                   // the file when it is saved
        QTest::addColumn<std::optional<QByteArray>>("shown");  // the picture loading showed
        QTest::addColumn<std::optional<QByteArray>>("held");
        QTest::addColumn<QByteArray>("expected");  // saved frames but the title, as v2.3

        const QByteArray png = test_files::image_bytes(8, 8, "PNG");
        const QByteArray jpeg = test_files::image_bytes(8, 8, "JPEG");
        // Loaded earlier, and no longer in the file.
        const std::optional<QByteArray> loaded = test_files::image_bytes(6, 6, "PNG", Qt::blue);
        // Streaming into a row takes the type from the argument, and it has to match the column
        // exactly. A named optional does; a bare std::nullopt would not. The wrapped values
        // further down are there for the same reason.
        const std::optional<QByteArray> none;
        const QByteArray track = v3("TRCK", latin1(u"4"_s));
        // Two pictures that differ in format, picture type, description and encoding, so that
        // swapping or merging them would show in the bytes.
        const QByteArray front =
            v3("APIC", id3::apic_body(Encoding::Latin1, "image/png", 3, {}, png));
        const QByteArray back =
            v3("APIC", id3::apic_body(Encoding::Utf16LeBom, "image/jpeg", 4, u"Оборот"_s, jpeg));

        // The held picture is in neither APIC frame of the file, yet it equals the one loading
        // showed. The save therefore goes by that comparison and not by what the file holds now,
        // and the three frames stay in their order.
        QTest::newRow("several pictures") << id3::Tag(3).build(kOldTitle3 + front + track + back)
                                          << loaded << loaded << front + track + back;
        // The first picture has a UTF-8 description and moves to UTF-16; the image behind it must
        // not be touched. The second is stored unsynchronised, which its frame flag 0x0002
        // announces. The save has to undo that, so the expected frame has the plain JPEG bytes and
        // no flag.
        QTest::newRow("v2.4 pictures")
            << id3::Tag(4).build(
                   kOldTitle4 +
                   v4("APIC", id3::apic_body(Encoding::Utf8, "image/png", 3, u"Обложка"_s, png)) +
                   v4("TRCK", latin1(u"4"_s)) +
                   v4("APIC",
                      id3::unsynchronise(
                          id3::apic_body(Encoding::Latin1, "image/jpeg", 4, {}, jpeg)),
                      0x0002))
            << loaded << loaded
            << v3("APIC", id3::apic_body(Encoding::Utf16LeBom, "image/png", 3, u"Обложка"_s, png)) +
                   track + v3("APIC", id3::apic_body(Encoding::Latin1, "image/jpeg", 4, {}, jpeg));
        // PIC names the format with three letters and APIC with a MIME type, so "JPG" becomes
        // "image/jpeg". The picture type, the empty description and the image go over as they are.
        QTest::newRow("a v2.2 picture")
            << id3::Tag(2).build(v2("TT2", latin1(u"Old"_s)) +
                                 v2("PIC", id3::pic_body(Encoding::Latin1, "JPG", 3, {}, jpeg)) +
                                 v2("TRK", latin1(u"4"_s)))
            << loaded << loaded
            << v3("APIC", id3::apic_body(Encoding::Latin1, "image/jpeg", 3, {}, jpeg)) + track;
        // Both optionals are empty, so the user neither had nor chose a picture. An empty form is
        // not a request to remove one: the picture that turned up in the file since then stays.
        QTest::newRow("a picture where none was shown")
            << id3::Tag(3).build(kOldTitle3 + front + track) << none << none << front + track;
        // Saving it as the cover is refused; as the file's own, it is kept.
        const QByteArray junk = v3(
            "APIC", id3::apic_body(Encoding::Latin1, "image/png", 3, {}, "not a picture at all"));
        QTest::newRow("a picture that is no image")
            << id3::Tag(3).build(kOldTitle3 + junk + track)
            << std::optional<QByteArray>("not a picture at all")
            << std::optional<QByteArray>("not a picture at all") << junk + track;

        // A third image, unlike those in the file and unlike the one shown, so the saved bytes
        // tell which of them was written.
        const QByteArray chosen = test_files::image_bytes(5, 5, "JPEG", Qt::green);
        // The new cover takes the place of the first picture, in front of the track, and the back
        // cover is gone as well. It is written as picture type 3 with the description "Cover", not
        // with what the old frame said.
        QTest::newRow("a chosen cover replaces them all")
            << id3::Tag(3).build(kOldTitle3 + front + track + back) << loaded
            << std::optional<QByteArray>(chosen)
            << v3("APIC", id3::apic_body(Encoding::Latin1, "image/jpeg", 3, u"Cover"_s, chosen)) +
                   track;
        // Here the shown picture is the very one in the file, unlike the row above. The result is
        // a v2.3 frame made from the chosen image, with nothing left of the old PIC.
        QTest::newRow("a chosen cover replaces v2.2's")
            << id3::Tag(2).build(v2("TT2", latin1(u"Old"_s)) +
                                 v2("PIC", id3::pic_body(Encoding::Latin1, "JPG", 3, {}, jpeg)) +
                                 v2("TRK", latin1(u"4"_s)))
            << std::optional<QByteArray>(jpeg) << std::optional<QByteArray>(chosen)
            << v3("APIC", id3::apic_body(Encoding::Latin1, "image/jpeg", 3, u"Cover"_s, chosen)) +
                   track;
        // A picture was shown and none is held, which is how a removal looks. Both pictures go,
        // although neither is the one that was shown, and the track stays.
        QTest::newRow("a removed cover removes them all")
            << id3::Tag(3).build(kOldTitle3 + front + track + back) << loaded << none << track;
    }

    // The file on disk is one thing and what the editor remembers is another. The test sets the
    // two apart by hand, as when another program has written to the file since it was loaded.
    void pictures_follow_the_held_one() {
        QFETCH(QByteArray, tag);
        QFETCH(std::optional<QByteArray>, shown);
        QFETCH(std::optional<QByteArray>, held);
        QFETCH(QByteArray, expected);

        const QString path =
            dir_.filePath(QString::fromLatin1(QTest::currentDataTag()) + u".mp3"_s);
        test_files::write(path, tag + id3::mpeg_frames(4));
        const Result<TagData> read = read_tag_file(path);
        QVERIFY2(read.ok(), qPrintable(failures::describe(read)));
        TagData form = *read;
        form.texts[Field::Title] = u"Новое"_s;
        form.picture = held;
        // The remembered texts come from the file itself, so the title is the one text that counts
        // as changed. The picture is then overwritten with the row's own, so the save sees what
        // was shown earlier and not what this read has just found.
        ShownTag loaded = shown_on_loading(*read);
        loaded.picture = shown;
        const Status saved = save_tag_file(path, form, loaded);
        QVERIFY2(saved.ok(), qPrintable(failures::describe(saved)));

        const QByteArray bytes = test_files::contents(path);
        const Id3v2Tag written = parse_id3v2_tag(bytes, bytes.size());
        QCOMPARE(written.header.major, quint8(3));
        QCOMPARE(frames_besides_title(written), expected);
        QVERIFY(bytes.endsWith(id3::mpeg_frames(4)));
    }

    // A field the user changed is written as typed, in place of all its frames.
    void changed_fields_replace_all_their_frames_data() {
        // There is no column for what was shown: these rows type into a field, and the expected
        // frames say what must take the place of the old ones.
        QTest::addColumn<QByteArray>("tag");
        QTest::addColumn<Field>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QByteArray>("expected");  // saved frames but the title

        const QByteArray date = v3("TYER", latin1(u"1987"_s)) + v3("TDAT", latin1(u"3103"_s)) +
                                v3("TIME", latin1(u"1200"_s));
        const QByteArray track = v3("TRCK", latin1(u"2"_s));
        // The old 3103 and 1200 belong to 1987. Kept beside a new year they would read as 31 March
        // 1990, noon, which nobody typed. The new TYER stands where the old date was, in front of
        // the track.
        QTest::newRow("a new year drops the old day and time")
            << id3::Tag(3).build(kOldTitle3 + date + track) << Field::Year << u"1990"_s
            << v3("TYER", latin1(u"1990"_s)) + track;
        // The typed date brings its own day, so TDAT is written anew as "0407", the fourth of
        // July. No time was typed, so the old TIME goes.
        QTest::newRow("a year typed as a date")
            << id3::Tag(3).build(kOldTitle3 + date + track) << Field::Year << u"1990-07-04"_s
            << v3("TYER", latin1(u"1990"_s)) + v3("TDAT", latin1(u"0407"_s)) + track;
        const QByteArray two_artists =
            v3("TPE1", latin1(u"piman"_s)) + v3("TPE1", latin1(u"jzig"_s));
        // One frame takes the place of two. What the form held was the artist as a whole, so the
        // second artist is not kept once the user has typed another.
        QTest::newRow("a new artist for two")
            << id3::Tag(3).build(kOldTitle3 + two_artists + track) << Field::Artist << u"Кино"_s
            << v3("TPE1", id3::text_body(Encoding::Utf16LeBom, u"Кино"_s)) + track;
        // Two spaces count as nothing once trimmed. The frames are removed rather than replaced by
        // a blank one.
        QTest::newRow("an emptied artist") << id3::Tag(3).build(kOldTitle3 + two_artists + track)
                                           << Field::Artist << u"  "_s << track;
        // The whole stamp goes with the old year: the result has neither a TDAT "3103" nor a TIME
        // "1200".
        QTest::newRow("a new v2.4 date")
            << id3::Tag(4).build(kOldTitle4 + v4("TDRC", latin1(u"1987-03-31T12:00"_s)))
            << Field::Year << u"2000"_s << v3("TYER", latin1(u"2000"_s));
        // A typed year takes the place of the stand-in the field showed; the
        // original year behind it stays. Emptied, the field takes them all,
        // or the next would show.
        const QByteArray stand_ins =
            v4("TDRL", latin1(u"2003-05-01"_s)) + v4("TDOR", latin1(u"1975"_s));
        // The form showed 2003 from TDRL, so that is the frame the typed year replaces. TDOR was
        // hidden behind it and comes out as TORY, the way an untouched frame does.
        QTest::newRow("a year typed over the release date")
            << id3::Tag(4).build(kOldTitle4 + stand_ins) << Field::Year << u"2010"_s
            << v3("TYER", latin1(u"2010"_s)) + v3("TORY", latin1(u"1975"_s));
        // The new year is written as a recording date, not as another original year, and it sits
        // where TORY was.
        QTest::newRow("a year typed over the original year")
            << id3::Tag(3).build(kOldTitle3 + v3("TORY", latin1(u"1975"_s)) + track) << Field::Year
            << u"2010"_s << v3("TYER", latin1(u"2010"_s)) + track;
        // The form showed TYER, so the typed year replaces the three frames of that date. TORY was
        // not what the user saw and is left alone.
        QTest::newRow("a new year keeps the original year behind it")
            << id3::Tag(3).build(kOldTitle3 + date + v3("TORY", latin1(u"1975"_s))) << Field::Year
            << u"1990"_s << v3("TYER", latin1(u"1990"_s)) + v3("TORY", latin1(u"1975"_s));
        // Removing TDRL alone would bring 1975 up from TDOR, and the field the user emptied would
        // be filled again on the next load. So both have to go.
        QTest::newRow("an emptied year takes its stand-ins")
            << id3::Tag(4).build(kOldTitle4 + stand_ins + v4("TRCK", latin1(u"2"_s))) << Field::Year
            << QString() << track;
    }

    // The rows share one file name, so each has to write the whole file before loading it. The
    // title is typed over as well but left out of the comparison; the first test checks it.
    void changed_fields_replace_all_their_frames() {
        QFETCH(QByteArray, tag);
        QFETCH(Field, field);
        QFETCH(QString, typed);
        QFETCH(QByteArray, expected);

        const QString path = dir_.filePath(u"changed.mp3"_s);
        test_files::write(path, tag + id3::mpeg_frames(4));
        const Result<FieldTexts> saved = edit_and_save(path, field, typed);
        QVERIFY2(saved.ok(), qPrintable(failures::describe(saved)));
        const QByteArray bytes = test_files::contents(path);
        QCOMPARE(frames_besides_title(parse_id3v2_tag(bytes, bytes.size())), expected);
    }

    // After a save that leaves the year as it was, the programs that read
    // the file still find it where its stand-in was: FFmpeg shows TDRL as
    // the date and TORY by its id, mutagen both as v2.4 frames.
    void stand_in_years_read_back_for_readers_data() {
        // The two readers name the same frame differently, so each has its own key. `stored` is
        // the full text they should give, which can be longer than what the form shows.
        QTest::addColumn<QByteArray>("tag");
        QTest::addColumn<QString>("ffprobe_key");
        QTest::addColumn<QString>("mutagen_key");
        QTest::addColumn<QString>("stored");
        // TDRL keeps its id and its full date in the v2.3 tag, so readers still get the day,
        // although the form shows the year alone.
        QTest::newRow("release date")
            << id3::Tag(4).build(kOldTitle4 + v4("TDRL", latin1(u"2003-05-01"_s))) << u"date"_s
            << u"TDRL"_s << u"2003-05-01"_s;
        // The saved frame is TORY. FFmpeg gives it under that id, while mutagen and TagLib give it
        // under its v2.4 name, TDOR.
        QTest::newRow("original year")
            << id3::Tag(4).build(kOldTitle4 + v4("TDOR", latin1(u"1975"_s))) << u"TORY"_s
            << u"TDOR"_s << u"1975"_s;
    }

    void stand_in_years_read_back_for_readers() {
        QFETCH(QByteArray, tag);
        QFETCH(QString, ffprobe_key);
        QFETCH(QString, mutagen_key);
        QFETCH(QString, stored);
        const QString path = dir_.filePath(u"stand-in.mp3"_s);
        const QByteArray audio = id3::mpeg_frames(4);
        test_files::write(path, tag + audio);
        const Result<FieldTexts> loaded = edit_and_save(path);
        QVERIFY2(loaded.ok(), qPrintable(failures::describe(loaded)));
        // The form shows the first four characters, "2003" of "2003-05-01". After the save the
        // same four must show again, with no recording date written in between.
        QCOMPARE((*loaded)[Field::Year], stored.first(4));

        const QByteArray bytes = test_files::contents(path);
        // Cutting the file at the end of the tag is stricter than asking how the file ends: a
        // stray byte between tag and audio would fail here as well.
        QCOMPARE(bytes.sliced(parse_id3v2_tag(bytes, bytes.size()).end()), audio);
        const Result<TagData> read = read_tag_file(path);
        QVERIFY2(read.ok(), qPrintable(failures::describe(read)));
        QCOMPARE(read->texts[Field::Year], stored.first(4));
        // The temporary made by toLatin1() lives until the end of the full expression, so the
        // pointer taken from it stays valid for the call.
        QCOMPARE(taglib_view::values(path, mutagen_key.toLatin1().constData()),
                 QStringList{stored});
#ifndef _WIN32
        // These two checks go through outside programs and are not built on Windows. The TagLib
        // check above runs on every platform.
        QCOMPARE(peer_readers::ffprobe_tags(path).value(ffprobe_key), stored);
        QCOMPARE(peer_readers::mutagen_frames(path).value(mutagen_key), QStringList{stored});
#endif
    }

    void tag_size_running_into_the_audio_data() {
        // With real padding the save could be tempted to reuse the space, so the case is tried
        // with and without it.
        QTest::addColumn<int>("zeros");  // real padding before the audio
        QTest::newRow("no padding") << 0;
        QTest::newRow("padding") << 300;
    }

    // The declared size runs 5000 bytes into the audio, as in files whose
    // size field was damaged: those bytes are audio, not padding to reuse.
    void tag_size_running_into_the_audio() {
        // Builds a sound tag and then changes its size field, so that the header is the one thing
        // wrong with the file.
        QFETCH(int, zeros);
        QByteArray tag =
            id3::Tag(3).padding(zeros).build(kOldTitle3 + v3("TPE1", latin1(u"Artist"_s)));
        // Bytes 6 to 9 of the header hold the tag's size without the ten bytes of the header
        // itself. The number is syncsafe, seven bits to a byte: 5031 would be stored as 00 00 27
        // 27, because 39 * 128 + 39 is 5031.
        tag.replace(6, 4, id3::syncsafe(static_cast<quint32>(tag.size() - 10 + 5000)));
        const QByteArray audio = id3::mpeg_frames(40);
        const QString path = dir_.filePath(u"into the audio.mp3"_s);
        test_files::write(path, tag + audio);

        const Result<FieldTexts> loaded = edit_and_save(path);
        QVERIFY2(loaded.ok(), qPrintable(failures::describe(loaded)));
        QCOMPARE((*loaded)[Field::Artist], u"Artist"_s);

        const QByteArray bytes = test_files::contents(path);
        const Id3v2Tag written = parse_id3v2_tag(bytes, bytes.size());
        // The audio must be there from its first byte, including the 5000 bytes the old header
        // claimed. Had the save cut the file at the declared end, or written over the bytes as
        // padding, this would differ.
        QCOMPARE(bytes.sliced(written.end()), audio);
        const Result<TagData> read = read_tag_file(path);
        QVERIFY2(read.ok(), qPrintable(failures::describe(read)));
        QCOMPARE(read->texts[Field::Title], u"Новое"_s);
        QCOMPARE(read->texts[Field::Artist], u"Artist"_s);
    }
};

// The guiless main creates a QCoreApplication, so the tests run without a display and must not use
// anything that needs one. The moc file is included below because the Q_OBJECT class is defined in
// this source file and not in a header.
QTEST_GUILESS_MAIN(TestUntouchedValues)
#include "tst_untouched_values.moc"
