// ID3v2.2 and ID3v2.4 frames as saving turns them into ID3v2.3: the id
// tables row by row through the whole save, dates split the way v2.3 stores
// them, and text moved out of the encodings v2.3 lacks.
#include <QTemporaryDir>
#include <QTest>

#include <optional>

#include "checking/failures.h"
#include "checking/v23_reference.h"
#include "core/id3/fields.h"
#include "core/id3/frame_body.h"
#include "core/id3/frame_layout.h"
#include "core/id3/id3v2_container.h"
#include "core/id3/id3v2_conversion.h"
#include "core/id3/tag_reader.h"
#include "core/id3/tag_writer.h"
#include "support/id3_builder.h"
#include "support/taglib_view.h"
#include "support/test_files.h"

using namespace Qt::StringLiterals;
using id3::Encoding;
using id3::v2;
using id3::v3;
using id3::v4;

namespace {

// One byte a character: "Café" ends in E9. ID3v2.3 has this encoding too, so frames built with it
// should come through a save byte for byte unless their layout changes.
QByteArray latin1(const QString& text) {
    return id3::text_body(Encoding::Latin1, text);
}
// The values share one encoding byte and are parted by a NUL: "a" and "b" give 00 61 00 62. An
// empty last value therefore leaves just the NUL in front of it, which the tests of joined people
// turn on.
QByteArray latin1(const QStringList& values) {
    return id3::text_body(Encoding::Latin1, values);
}
// Saving writes UTF-16 little-endian behind a mark.
QByteArray utf16(const QString& text) {
    return id3::text_body(Encoding::Utf16LeBom, text);
}
// For frames with several strings where one does not fit ISO-8859-1. The single encoding byte then
// holds for them all, ASCII ones included.
QByteArray utf16(const QStringList& values) {
    return id3::text_body(Encoding::Utf16LeBom, values);
}
// An encoding of v2.4. A frame built with it stands on the input side, or in an expected frame
// whose bytes are meant to stay as they were.
QByteArray utf8(const QString& text) {
    return id3::text_body(Encoding::Utf8, text);
}
QByteArray utf8(const QStringList& values) {
    return id3::text_body(Encoding::Utf8, values);
}

// Bytes that are no text in any encoding, for frames saving must not read.
const QByteArray kBytes("\x00\x01\x7F\xFF\x00 bytes", 11);

// Reads the file back from disk, so the tests look at what was written and not at what the save
// had in memory.
Id3v2Tag saved_tag(const QString& path) {
    const QByteArray file = test_files::contents(path);
    return parse_id3v2_tag(file, file.size());
}

// Frames as an ID3v2.3 tag stores them, one after the other.
QByteArray as_v23(const Id3v2Tag& tag) {
    // Flags are passed on as well as ids and bodies, so a flag that survives a conversion it
    // should not survive shows up as a difference.
    QByteArray out;
    for (const Id3v2Frame& frame : tag.frames) {
        out += v3(frame.id.constData(), frame.body, frame.flags);
    }
    return out;
}

// The same for frames that have not been through a file, as the conversion functions return them.
// Both overloads give plain bytes, so either result can be compared with frames built by hand.
QByteArray as_v23(const QList<V23Frame>& frames) {
    QByteArray out;
    for (const V23Frame& frame : frames) {
        out += v3(frame.id.constData(), frame.body, frame.flags);
    }
    return out;
}

// Loads the file as the editor does, types `text` into `field` and saves
// with what loading showed, so that every other field is left untouched.
QString save_with_edit(const QString& path, Field field, const QString& text) {
    // Returns an empty string on success and otherwise the reason for the failure, so a test can
    // check the string and print it in one line.
    const Result<TagData> read = read_tag_file(path);
    if (!read) {
        return u"cannot load: "_s + failures::describe(read);
    }
    // The edit is made in a copy, because `read` is needed unedited below as what loading showed.
    // A field that is equal in both counts as untouched, and its frames are to be kept.
    TagData form = *read;
    form.texts[field] = text;
    const Status saved = save_tag_file(path, form, ShownTag{read->texts, read->picture});
    return saved ? QString() : failures::describe(saved);
}

// Frames with an encoding byte, which get a row in either encoding v2.2 has.
bool holds_text(QByteArrayView id) {
    // The other frames carry no text of their own in the frame's encoding as far as these rows go,
    // so a second row in UTF-16 would repeat the first.
    return id.startsWith('T') || id == "COM" || id == "ULT" || id == "IPL";
}

// A body of the kind the v2.2 frame `id` holds; LNK links to the lyricist TXT.
QByteArray v22_body(QByteArrayView id, Encoding encoding) {
    // Neither word is plain ASCII, so a body that was decoded and written again in the wrong
    // encoding would not come out the same by chance.
    const QString text = encoding == Encoding::Latin1 ? u"Café"_s : u"Кино"_s;
    if (id == "COM" || id == "ULT") {
        return id3::uslt_body(encoding, "rus", {}, text);
    }
    // TXX has to be caught before the general test for a leading T below, since it holds a
    // description and a value and not a plain text. WXX stands before the other W frames for the
    // same reason.
    if (id == "TXX") {
        return id3::text_body(encoding, QStringList{u"Note"_s, text});
    }
    if (id == "IPL") {
        return id3::text_body(encoding, QStringList{u"producer"_s, text});
    }
    if (id.startsWith('T')) {
        return id3::text_body(encoding, text);
    }
    // The length is given because the body starts with a NUL, the encoding byte, and has another
    // after "site": 1 + 4 + 1 + 19 characters of URL make 25.
    if (id == "WXX") {
        return QByteArray("\x00site\x00http://example.com/", 25);
    }
    if (id.startsWith('W')) {
        // URL frames have no encoding byte. The id at the end of the address makes each body
        // different, so a body that landed under another frame's id would be noticed.
        return "http://example.com/" + id.toByteArray().toLower();
    }
    if (id == "LNK") {
        // The first three letters name the frame the link points to, in v2.2's own ids, so this
        // body cannot be kept as it is. The length, 31, takes in the NUL and the "id" behind it.
        return QByteArray("TXThttp://example.com/lyrics\x00id", 31);
    }
    // The remaining frames are binary here. These bytes hold NULs and a 0xFF, so treating them as
    // text or as a C string would damage them visibly.
    return kBytes;
}

}  // namespace

// The tests work at two levels. Some send a file through the whole save by way of song() and
// save_with_edit(); others call one conversion function directly, where the details would be hard
// to see from outside. Qt Test fills each table from the slot with the `_data` suffix.
class TestVersionConversion : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

    // Writes over the same path each time, so a test must finish with one song before asking for
    // the next. The Cyrillic file name takes the path handling through non-ASCII names along the
    // way. It stands outside the slots, so it is not run as a test.
    QString song(const QByteArray& tag) {
        const QString path = dir_.filePath(u"Песня.mp3"_s);
        test_files::write(path, tag + id3::mpeg_frames(12));
        return path;
    }

  private slots:
    // Every v2.2 frame saved beside a changed field: renamed, its body kept.
    void v22_frames_data() {
        // `expected` covers the whole saved tag, title included, because the rows do not all edit
        // the same field.
        QTest::addColumn<QByteArray>("frames");    // after the title TT2 "Old"
        QTest::addColumn<Field>("edited");         // the field typed into
        QTest::addColumn<QByteArray>("expected");  // the saved tag's frames
        const QByteArray new_title = v3("TIT2", latin1(u"New"_s));
        // Covers the usual row, where the title is typed over: the result is then the new title
        // followed by the converted frame. An empty `converted` says that the frame is dropped.
        const auto add = [&](const QByteArray& name, const QByteArray& frame,
                             const QByteArray& converted) {
            // newRow copies the name, so the temporary byte arrays passed in here need not outlive
            // the call.
            QTest::newRow(name.constData()) << frame << Field::Title << new_title + converted;
        };

        // The v2.2 frames as the standards list them, not as the code's table does.
        for (const v23_reference::IdPair& pair : v23_reference::kV22Ids) {
            const QByteArrayView from(pair.v22);
            // Every picture gives way to the one the form holds: v22_picture.
            if (from == "PIC") {
                continue;
            }
            // Both branches spell out QList so that they have one type, as the conditional
            // operator needs.
            const QList<Encoding> encodings = holds_text(from)
                                                  ? QList{Encoding::Latin1, Encoding::Utf16LeBom}
                                                  : QList{Encoding::Latin1};
            for (const Encoding encoding : encodings) {
                const QByteArray body = v22_body(from, encoding);
                // The link's target is renamed along with the frame: "TXThttp..." becomes
                // "TEXThttp...". Only the three letters are replaced, and the URL and the id data
                // after it stay.
                const QByteArray converted =
                    v3(pair.v23, from == "LNK" ? "TEXT" + body.sliced(3) : body);
                // The encoding goes into the name because a text frame gets two rows, "TXT to
                // TEXT" and "TXT to TEXT, UTF-16", which could not be told apart otherwise.
                const QByteArray name = QByteArray(pair.v22) + " to " + pair.v23 +
                                        (encoding == Encoding::Latin1 ? "" : ", UTF-16");
                // The file already has the title "Old", so this frame is a second one. Typing a
                // new title would replace both and hide the conversion. With the artist typed
                // instead, both titles stay in order and the new TPE1 is added at the end.
                if (QByteArrayView(pair.v23) == "TIT2") {
                    // A second title: left as loaded while the artist changes.
                    QTest::newRow(name.constData())
                        << v2(pair.v22, body) << Field::Artist
                        << v3("TIT2", latin1(u"Old"_s)) + converted + v3("TPE1", latin1(u"New"_s));
                } else {
                    add(name, v2(pair.v22, body), converted);
                }
            }
        }

        // Renames that are easy to get wrong: TXT is the lyricist, TOL the original one.
        const IdPair fixed[] = {{"TXT", "TEXT"}, {"TOL", "TOLY"}, {"TDA", "TDAT"}, {"TIM", "TIME"},
                                {"TYE", "TYER"}, {"RVA", "RVAD"}, {"EQU", "EQUA"}, {"TSI", "TSIZ"}};
        // These pairs are written out by hand beside the rows made from the reference list, so a
        // mistake in that list would not pass unnoticed here.
        for (const IdPair& pair : fixed) {
            const QByteArray body = v22_body(pair.from, Encoding::Latin1);
            add(QByteArray(pair.from) + " is " + pair.to, v2(pair.from, body), v3(pair.to, body));
        }

        // The empty expectation means that the saved tag holds the new title and nothing else.
        add("CRM is dropped", v2("CRM", kBytes), {});
        // A text frame with no v2.3 name is kept as a user text: the old id becomes the
        // description, so the body reads "TZZ", a NUL and "Café". The reader can still tell where
        // the text came from.
        add("unknown text frame as TXXX", v2("TZZ", latin1(u"Café"_s)),
            v3("TXXX", latin1(QStringList{u"TZZ"_s, u"Café"_s})));
        add("unknown text frame as TXXX, UTF-16", v2("TZZ", utf16(u"Кино"_s)),
            v3("TXXX", utf16(QStringList{u"TZZ"_s, u"Кино"_s})));
        // Encodings only v2.4 has: the description in the frame's own.
        add("unknown text frame as TXXX, UTF-8", v2("TZZ", utf8(u"Кино"_s)),
            v3("TXXX", utf8(QStringList{u"TZZ"_s, u"Кино"_s})));
        // Description and value share the body's one encoding byte, so the id has to be written in
        // big-endian UTF-16 too. Adding it in ISO-8859-1 would make the body unreadable.
        add("unknown text frame as TXXX, UTF-16BE",
            v2("TZZ", id3::text_body(Encoding::Utf16Be, u"Кино"_s)),
            v3("TXXX", id3::text_body(Encoding::Utf16Be, QStringList{u"TZZ"_s, u"Кино"_s})));
        // With encoding number 9 there is no telling how to write the description in front of the
        // text, so the frame cannot become a TXXX.
        add("unknown text frame in an unknown encoding is dropped",
            v2("TZZ", QByteArray("\x09text")), {});
        // The same idea for links: encoding byte 0, the old id as description, a NUL and the URL,
        // which makes 1 + 3 + 1 + 19 = 24 bytes.
        add("unknown URL frame as WXXX", v2("WZZ", QByteArray("http://example.com/")),
            v3("WXXX", QByteArray("\x00WZZ\x00http://example.com/", 24)));
        add("unknown frame is dropped", v2("ZZZ", kBytes), {});
        // The target id has no v2.3 name to be replaced with. A link that kept "ZZZ" would point
        // to no frame, so it is not saved.
        add("link to an unknown frame is dropped",
            v2("LNK", QByteArray("ZZZhttp://example.com/\x00", 23)), {});
    }

    // The code's table holds the standards' rows and no others, so that the
    // rows above walk all of it.
    void v22_table_is_the_standards() {
        // Each row of a table becomes one string such as "TXT to TEXT". Two lists of strings are
        // easy to compare, and a failure prints the pair that differs.
        QStringList code;
        for (const IdPair& pair : v22_to_v23_ids()) {
            code.append(QString::fromLatin1(pair.from) + u" to "_s + QString::fromLatin1(pair.to));
        }
        QStringList stated;
        for (const v23_reference::IdPair& pair : v23_reference::kV22Ids) {
            stated.append(QString::fromLatin1(pair.v22) + u" to "_s +
                          QString::fromLatin1(pair.v23));
        }
        // The order of the tables does not matter, so both lists are sorted first. A pair that one
        // of them has twice, or lacks, still makes them differ.
        code.sort();
        stated.sort();
        QCOMPARE(code, stated);
        // CRM is the single id the code drops by name. Other unknown ids are dropped too, but by
        // falling through the rules for text and URL frames.
        QCOMPARE(v22_dropped_ids().size(), std::size_t(1));
        QCOMPARE(QByteArray(v22_dropped_ids().front()), QByteArray("CRM"));
    }

    // The title comes first in the file and the row's frames after it, so the expected bytes start
    // with a title whichever field was edited.
    void v22_frames() {
        QFETCH(QByteArray, frames);
        QFETCH(Field, edited);
        QFETCH(QByteArray, expected);
        const QString path = song(id3::Tag(2).build(v2("TT2", latin1(u"Old"_s)) + frames));
        const QString error = save_with_edit(path, edited, u"New"_s);
        QVERIFY2(error.isEmpty(), qPrintable(error));

        const Id3v2Tag saved = saved_tag(path);
        QCOMPARE(saved.header.major, quint8(3));
        QCOMPARE(as_v23(saved), expected);
    }

    // PIC's three-letter format as APIC's MIME type.
    void v22_picture_data() {
        // Bodies go straight into the conversion, without a file. The rows are about how the frame
        // is rewritten, and there is no form picture that could replace it.
        QTest::addColumn<QByteArray>("body");      // PIC's
        QTest::addColumn<QByteArray>("expected");  // what it becomes
        const QByteArray jpeg = test_files::image_bytes(4, 4, "JPEG");
        const QByteArray png = test_files::image_bytes(4, 4, "PNG");
        QTest::newRow("JPG") << id3::pic_body(Encoding::Latin1, "JPG", 3, u"Front"_s, jpeg)
                             << v3("APIC", id3::apic_body(Encoding::Latin1, "image/jpeg", 3,
                                                          u"Front"_s, jpeg));
        // The description is already in an encoding v2.3 has and must keep it. The format and the
        // picture type, 4, are checked along with it.
        QTest::newRow("PNG, UTF-16 description")
            << id3::pic_body(Encoding::Utf16LeBom, "PNG", 4, u"Обложка"_s, png)
            << v3("APIC", id3::apic_body(Encoding::Utf16LeBom, "image/png", 4, u"Обложка"_s, png));
        // The format "-->" says that the data is an address and not an image. It must be carried
        // over as it stands and not be turned into a MIME type like the other formats.
        QTest::newRow("a link to the picture")
            << id3::pic_body(Encoding::Latin1, "-->", 3, {}, "http://example.com/cover.jpg")
            << v3("APIC",
                  id3::apic_body(Encoding::Latin1, "-->", 3, {}, "http://example.com/cover.jpg"));
        // An encoding byte and two letters, where the format needs three. Nothing can be made of
        // that, so the expected result is no frame at all.
        QTest::newRow("too short for a format") << QByteArray("\x00JP", 3) << QByteArray();
    }

    // The version has to be set in the header by hand, because it tells to_v23 how to understand
    // the frame's id and layout. The result is a list of frames, which for a dropped picture is
    // empty and gives empty bytes.
    void v22_picture() {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, expected);
        Id3v2Header header;
        header.present = true;
        header.major = 2;
        QCOMPARE(as_v23(to_v23(header, Id3v2Frame{"PIC", 0, body, 10})), expected);
    }

    // v2.4 frames saved beside a changed title, and what TagLib reads of them.
    void v24_frames_data() {
        // The title is left out of both byte columns and added in the test. An empty `taglib_id`
        // skips the question to TagLib, just as a year of 0 does.
        QTest::addColumn<QByteArray>("frames");    // after the title
        QTest::addColumn<QByteArray>("expected");  // after the new title
        QTest::addColumn<QByteArray>("taglib_id");
        QTest::addColumn<QStringList>("taglib_values");
        QTest::addColumn<int>("year");  // TagLib's; 0 where the year is no four digits
        // Short forms for rows of plain ISO-8859-1 text, one for each version, so that input and
        // expected output can be read side by side.
        const auto v4_text = [](const char* id, const QString& text) {
            return v4(id, latin1(text));
        };
        const auto v3_text = [](const char* id, const QString& text) {
            return v3(id, latin1(text));
        };
        const QByteArray tyer_1987 = v3_text("TYER", u"1987"_s);
        // Shared by the rows with minutes and with seconds. ID3v2.3 has no place for seconds, so
        // the two stamps must give the very same frames.
        const QByteArray tyer_2009 =
            v3_text("TYER", u"2009"_s) + v3_text("TDAT", u"0409"_s) + v3_text("TIME", u"1420"_s);

        // The recording time as v2.3 keeps it: year, day and month, hour and minute.
        QTest::newRow("TDRC year") << v4_text("TDRC", u"1987"_s) << tyer_1987 << QByteArray("TDRC")
                                   << QStringList{u"1987"_s} << 1987;
        // Day before month: 1987-03-31 becomes "3103" in TDAT. TagLib's answer puts the two frames
        // back into one date and so confirms the order.
        QTest::newRow("TDRC date")
            << v4_text("TDRC", u"1987-03-31"_s) << tyer_1987 + v3_text("TDAT", u"3103"_s)
            << QByteArray("TDRC") << QStringList{u"1987-03-31"_s} << 1987;
        QTest::newRow("TDRC minutes")
            << v4_text("TDRC", u"2009-09-04T14:20"_s) << tyer_2009 << QByteArray("TDRC")
            << QStringList{u"2009-09-04T14:20"_s} << 2009;
        // The 33 seconds are dropped, not rounded: TIME stays "1420", and the stamp read back ends
        // at the minutes.
        QTest::newRow("TDRC seconds")
            << v4_text("TDRC", u"2009-09-04T14:20:33"_s) << tyer_2009 << QByteArray("TDRC")
            << QStringList{u"2009-09-04T14:20"_s} << 2009;
        // TDAT needs both a day and a month. With the month alone there is nothing valid to put in
        // it, so 1987-03 keeps just its year.
        QTest::newRow("TDRC month") << v4_text("TDRC", u"1987-03"_s) << tyer_1987
                                    << QByteArray("TDRC") << QStringList{u"1987"_s} << 1987;
        // What cannot be split is not thrown away: the whole text goes into TYER. No number is
        // expected from TagLib here, which the 0 says.
        QTest::newRow("TDRC no time stamp")
            << v4_text("TDRC", u"circa 1987"_s) << v3_text("TYER", u"circa 1987"_s)
            << QByteArray("TDRC") << QStringList{u"circa 1987"_s} << 0;
        // The date is split after decoding, so the input's encoding makes no difference. The new
        // frames hold digits alone and are written in ISO-8859-1.
        QTest::newRow("TDRC date in UTF-16")
            << v4("TDRC", utf16(u"1987-03-31"_s)) << tyer_1987 + v3_text("TDAT", u"3103"_s)
            << QByteArray("TDRC") << QStringList{u"1987-03-31"_s} << 1987;
        // The same as the row in ISO-8859-1, but with a word that needs more than ASCII, so the
        // text moves from UTF-8 to UTF-16.
        QTest::newRow("TDRC no time stamp, UTF-8")
            << v4("TDRC", utf8(u"зима 1987"_s)) << v3("TYER", utf16(u"зима 1987"_s))
            << QByteArray("TDRC") << QStringList{u"зима 1987"_s} << 0;
        // The month and day have no frame in v2.3 that goes with TORY, so they are lost. The 0
        // skips the recording year, which this tag does not have.
        QTest::newRow("TDOR date") << v4_text("TDOR", u"1975-06-01"_s) << v3_text("TORY", u"1975"_s)
                                   << QByteArray("TDOR") << QStringList{u"1975"_s} << 0;

        // v2.3 holds one year: the first one the tag has.
        QTest::newRow("TYER before TDRC")
            << v4_text("TYER", u"1999"_s) + v4_text("TDRC", u"2001"_s) << v3_text("TYER", u"1999"_s)
            << QByteArray("TDRC") << QStringList{u"1999"_s} << 1999;
        // The same two years the other way round. Position decides and not the id, so this time
        // the text from TDRC is kept and TYER's is dropped.
        QTest::newRow("TDRC before TYER")
            << v4_text("TDRC", u"2001"_s) + v4_text("TYER", u"1999"_s) << v3_text("TYER", u"2001"_s)
            << QByteArray("TDRC") << QStringList{u"2001"_s} << 2001;
        // The later date's day belongs to its own year, not to the one kept.
        QTest::newRow("TYER before a full TDRC")
            << v4_text("TYER", u"1999"_s) + v4_text("TDRC", u"2001-05-12"_s)
            << v3_text("TYER", u"1999"_s) << QByteArray("TDRC") << QStringList{u"1999"_s} << 1999;

        // Role and name take turns in this list. The first pair goes into TIPL and the second into
        // TMCL, two frames that v2.3 does not tell apart.
        const QStringList people{u"producer"_s, u"Bob"_s, u"guitar"_s, u"Пётр"_s};
        // The lists are joined in the order of the frames. TIPL came in ISO-8859-1, but "Пётр"
        // does not fit there, so the joined frame is in UTF-16 as a whole. TagLib shows the result
        // under TIPL.
        QTest::newRow("TIPL and TMCL in one IPLS")
            << v4("TIPL", latin1(people.first(2))) + v4("TMCL", utf8(people.sliced(2)))
            << v3("IPLS", utf16(people)) << QByteArray("TIPL") << people << 0;

        // Text in the encodings v2.3 has.
        const QStringList artists{u"piman"_s, u"jzig"_s};
        // ASCII reads the same in UTF-8 and ISO-8859-1, so just the encoding byte changes, from 3
        // to 0. Both values stay in one frame.
        QTest::newRow("UTF-8 ASCII values")
            << v4("TPE1", utf8(artists)) << v3("TPE1", latin1(artists)) << QByteArray("TPE1")
            << artists << 0;
        QTest::newRow("UTF-8 Cyrillic")
            << v4("TCOM", utf8(u"Чайковский"_s)) << v3("TCOM", utf16(u"Чайковский"_s))
            << QByteArray("TCOM") << QStringList{u"Чайковский"_s} << 0;
        // "Café" would fit ISO-8859-1, and still it goes to UTF-16. The narrow encoding is used
        // for pure ASCII, not for whatever letters Latin-1 has.
        QTest::newRow("UTF-8 Latin-1 letters")
            << v4("TCOM", utf8(u"Café"_s)) << v3("TCOM", utf16(u"Café"_s)) << QByteArray("TCOM")
            << QStringList{u"Café"_s} << 0;
        // Big-endian UTF-16 stays big-endian. Encoding 2 has no byte order mark and encoding 1
        // asks for one, so marks are added and the letters' bytes are not swapped.
        const QStringList bands{u"Ария"_s, u"Кино"_s};
        QTest::newRow("UTF-16BE values") << v4("TPE2", id3::text_body(Encoding::Utf16Be, bands))
                                         << v3("TPE2", id3::text_body(Encoding::Utf16BeBom, bands))
                                         << QByteArray("TPE2") << bands << 0;
        // The text already starts with a mark although encoding 2 does not call for it. The
        // encoding byte changes from 2 to 1 and no second mark may be added, since it would end up
        // in the album's name.
        const QByteArray marked_be = id3::encode(u"Кино"_s, Encoding::Utf16BeBom);
        QTest::newRow("UTF-16BE with a mark of its own")
            << v4("TALB", QByteArray(1, '\x02') + marked_be)
            << v3("TALB", QByteArray(1, '\x01') + marked_be) << QByteArray("TALB")
            << QStringList{u"Кино"_s} << 0;
        // In UTF-8 the byte C3 has to be followed by one from 80 to BF, and "(" is 28. The literal
        // is cut after "\x03" because C, a and f are hex digits and would be read as part of the
        // escape.
        const QByteArray bad_utf8(
            "\x03"
            "Caf\xC3("
            "\x00"
            "x",
            8);
        // Text that cannot be decoded cannot be converted either. The body goes over unchanged,
        // even its encoding byte of 3, rather than being saved with letters lost.
        QTest::newRow("invalid UTF-8")
            << v4("TCOM", bad_utf8) << v3("TCOM", bad_utf8) << QByteArray() << QStringList{} << 0;
        // Encodings 0 and 1 mean the same in both versions, so the bodies are kept. "Café" staying
        // in ISO-8859-1 here shows that the move to UTF-16 above comes from UTF-8 input and not
        // from the letter.
        QTest::newRow("ISO-8859-1 and UTF-16")
            << v4("TPE2", latin1(u"Café"_s)) + v4("TCOM", utf16(u"Кино"_s))
            << v3("TPE2", latin1(u"Café"_s)) + v3("TCOM", utf16(u"Кино"_s)) << QByteArray("TPE2")
            << QStringList{u"Café"_s} << 0;

        // Flags that announce a group and a data length the frame is too short
        // to hold were never set: its bytes go as they are, without a group.
        QTest::newRow("group and data length past the frame's end")
            << v4("PRIV", QByteArray("g\x01x", 3), 0x0041) << v3("PRIV", QByteArray("g\x01x", 3))
            << QByteArray() << QStringList{} << 0;

        // Frames v2.3 has no form of.
        QTest::newRow("v2.4-only frames")
            << v4_text("TMOO", u"calm"_s) + v4("RVA2", kBytes) + v4_text("TSST", u"Disc one"_s)
            << v3_text("TMOO", u"calm"_s) + v3("RVA2", kBytes) + v3_text("TSST", u"Disc one"_s)
            << QByteArray("TSST") << QStringList{u"Disc one"_s} << 0;
    }

    // The whole tag is compared, from the new title to the last converted frame, so a frame too
    // many fails as surely as one too few.
    void v24_frames() {
        QFETCH(QByteArray, frames);
        QFETCH(QByteArray, expected);
        QFETCH(QByteArray, taglib_id);
        QFETCH(QStringList, taglib_values);
        QFETCH(int, year);
        const QString path = song(id3::Tag(4).build(v4("TIT2", latin1(u"Old"_s)) + frames));
        const QString error = save_with_edit(path, Field::Title, u"New"_s);
        QVERIFY2(error.isEmpty(), qPrintable(error));

        const Id3v2Tag saved = saved_tag(path);
        QCOMPARE(saved.header.major, quint8(3));
        QCOMPARE(as_v23(saved), v3("TIT2", latin1(u"New"_s)) + expected);
        // TagLib reads the file independently of the code being tested. It would catch a tag that
        // this program writes and reads with the same mistake.
        if (!taglib_id.isEmpty()) {
            QCOMPARE(taglib_view::values(path, taglib_id.constData()), taglib_values);
        }
        if (year) {
            QCOMPARE(taglib_view::year(path), static_cast<unsigned>(year));
        }
    }

    // Frame fields by layout: only the strings in the frame's encoding change.
    void v23_fields_by_layout_data() {
        // `fields` is the body with its encoding byte, and `expected` is an optional: an empty one
        // means that the body cannot be converted, which is different from an empty body.
        QTest::addColumn<QByteArray>("id");
        QTest::addColumn<QByteArray>("fields");
        QTest::addColumn<std::optional<QByteArray>>("expected");  // nothing: keep them as they are
        // The helpers here give bare strings, without encoding byte or terminator. The rows put
        // those in by hand, so each one shows its layout byte by byte.
        const auto u8 = [](const QString& text) { return text.toUtf8(); };
        const auto u16 = [](const QString& text) {
            return id3::encode(text, Encoding::Utf16LeBom);
        };
        const auto be = [](const QString& text) { return id3::encode(text, Encoding::Utf16Be); };
        const auto be_marked = [](const QString& text) {
            return id3::encode(text, Encoding::Utf16BeBom);
        };
        // The terminators are byte arrays because a "\0" literal would add nothing when joined as
        // a C string. UTF-16 needs two zero bytes, so a converted string changes the width of its
        // terminator as well.
        const QByteArray end(1, '\0');
        const QByteArray wide_end(2, '\0');
        // Stands for a picture or other binary data. The two NULs in a row look like the end of a
        // UTF-16 string, and the 0xFF is not valid in UTF-8, so treating it as text would show.
        const QByteArray data("\x89PNG\x00\x00\xFF\x01\x00", 9);
        // Four big-endian bytes each: 03 E8 is 1000 and 07 D0 is 2000. Both start with two zero
        // bytes, which a careless reader could take for a terminator.
        const QByteArray stamp1("\x00\x00\x03\xE8", 4);
        const QByteArray stamp2("\x00\x00\x07\xD0", 4);
        using Fields = std::optional<QByteArray>;

        // After the encoding byte come three letters of language, which are left alone. The
        // description has a terminator and the text has none, because it runs to the end of the
        // body.
        QTest::newRow("COMM") << QByteArray("COMM")
                              << "\x03rus" + u8(u"Описание"_s) + end + u8(u"Текст"_s)
                              << Fields("\x01rus" + u16(u"Описание"_s) + wide_end +
                                        u16(u"Текст"_s));
        // Lyrics and comments are one string to the end, NULs and all.
        QTest::newRow("USLT, a NUL inside the lyrics")
            << QByteArray("USLT") << "\x03rus" + end + u8(u"ключ"_s) + end + "A"
            << Fields("\x01rus" + u16({}) + wide_end + u16(u"ключ\u0000A"_s));
        // All the text is ASCII, so the body becomes ISO-8859-1 and its first byte a zero. The
        // literal is split after "\x03" because the "e" of "eng" would count as a hex digit.
        QTest::newRow("USLT, ASCII") << QByteArray("USLT")
                                     << "\x03"
                                        "eng" +
                                            end + "la la"
                                     << Fields(QByteArray(1, '\0') + "eng" + end + "la la");
        // The value "calm" is ASCII, but the description is not. One encoding byte serves both, so
        // both are converted.
        QTest::newRow("TXXX, one string not ASCII")
            << QByteArray("TXXX") << "\x03" + u8(u"Настроение"_s) + end + "calm"
            << Fields("\x01" + u16(u"Настроение"_s) + wide_end + u16(u"calm"_s));
        // A URL is ISO-8859-1 by the standard, whatever the encoding byte says. The description in
        // front of it is converted, and the address must not be.
        QTest::newRow("WXXX, URL untouched")
            << QByteArray("WXXX") << "\x03" + u8(u"Сайт"_s) + end + "http://example.com/"
            << Fields("\x01" + u16(u"Сайт"_s) + wide_end + "http://example.com/");
        // The MIME type keeps its one-byte terminator while the description gets a two-byte one.
        // The picture type between them is a single number, not a character.
        QTest::newRow("APIC, MIME type and picture untouched")
            << QByteArray("APIC") << "\x03image/png" + end + "\x03" + u8(u"Обложка"_s) + end + data
            << Fields("\x01image/png" + end + "\x03" + u16(u"Обложка"_s) + wide_end + data);
        // The terminator of the description is two bytes wide already. What changes is the
        // encoding byte and the mark in front of "Фото"; the body grows by those two bytes.
        QTest::newRow("APIC, UTF-16BE")
            << QByteArray("APIC")
            << "\x02image/jpeg" + end + "\x04" + be(u"Фото"_s) + wide_end + data
            << Fields("\x01image/jpeg" + end + "\x04" + be_marked(u"Фото"_s) + wide_end + data);
        // Lyrics that stop after their language stay unreadable: a byte
        // order mark would give them a description.
        QTest::newRow("USLT, UTF-16BE, nothing after the language")
            << QByteArray("USLT") << QByteArray("\x02rus") << Fields("\x01rus");
        // No text is there to need UTF-16, so the encoding byte becomes 0. The length is given
        // because the expected body starts with that zero byte.
        QTest::newRow("USLT, UTF-8, nothing after the language")
            << QByteArray("USLT") << QByteArray("\x03rus") << Fields(QByteArray("\x00rus", 4));
        // Two strings in a row follow the encoding, file name and description, with a MIME type
        // before them and binary data behind. A terminator taken at the wrong width would shift
        // whatever comes after it.
        QTest::newRow("GEOB") << QByteArray("GEOB")
                              << "\x03text/plain" + end + u8(u"файл.txt"_s) + end +
                                     u8(u"Описание"_s) + end + data
                              << Fields("\x01text/plain" + end + u16(u"файл.txt"_s) + wide_end +
                                        u16(u"Описание"_s) + wide_end + data);
        // Language, two single bytes and a description come once, and then text and time stamp
        // take turns to the end. The stamps have no terminator, so they must be passed over by
        // their length of four bytes.
        QTest::newRow("SYLT, time stamps untouched")
            << QByteArray("SYLT")
            << "\x03rus\x02\x01" + u8(u"Слова"_s) + end + u8(u"Раз"_s) + end + stamp1 +
                   u8(u"Два"_s) + end + stamp2
            << Fields("\x01rus\x02\x01" + u16(u"Слова"_s) + wide_end + u16(u"Раз"_s) + wide_end +
                      stamp1 + u16(u"Два"_s) + wide_end + stamp2);
        // Like a comment without a description: the text follows the language directly, so no
        // terminator is needed.
        QTest::newRow("USER") << QByteArray("USER") << "\x03rus" + u8(u"Условия"_s)
                              << Fields("\x01rus" + u16(u"Условия"_s));
        // The price ends with a NUL, but the date is always eight characters and has none. The
        // seller's name starts right behind it and is the one part in the frame's encoding.
        QTest::newRow("OWNE, price and date untouched")
            << QByteArray("OWNE") << "\x03RUB100" + end + "20240101" + u8(u"Магазин"_s)
            << Fields("\x01RUB100" + end + "20240101" + u16(u"Магазин"_s));
        // The longest layout here: a price, a date of eight characters, an address, one byte, two
        // strings in the frame's encoding, a MIME type and the logo. The two strings in the middle
        // change; the parts on both sides must keep their bytes.
        QTest::newRow("COMR, logo untouched")
            << QByteArray("COMR")
            << "\x03RUB100" + end + "20241231" + "http://shop/" + end + "\x01" + u8(u"Магазин"_s) +
                   end + u8(u"Альбом"_s) + end + "image/png" + end + data
            << Fields("\x01RUB100" + end + "20241231" + "http://shop/" + end + "\x01" +
                      u16(u"Магазин"_s) + wide_end + u16(u"Альбом"_s) + wide_end + "image/png" +
                      end + data);
        // A list of strings without a fixed number, converted one by one. "producer" goes to
        // UTF-16 because of the name beside it.
        QTest::newRow("IPLS") << QByteArray("IPLS") << utf8(QStringList{u"producer"_s, u"Иван"_s})
                              << Fields(utf16(QStringList{u"producer"_s, u"Иван"_s}));
        // Some files end a text with a terminator it does not need. It is kept and widened from
        // one byte to two, so the value reads as before.
        QTest::newRow("value ended by a NUL")
            << QByteArray("TPE1") << utf8(u"Да"_s) + end << Fields(utf16(u"Да"_s) + wide_end);
        // The mark EF BB BF is not part of the text and is left out, after which plain ASCII
        // remains and ISO-8859-1 will do. The literal is split because "abc" would continue the
        // hex escape.
        QTest::newRow("UTF-8 with a byte order mark") << QByteArray("TPE1")
                                                      << QByteArray(
                                                             "\x03\xEF\xBB\xBF"
                                                             "abc")
                                                      << Fields(latin1(u"abc"_s));
        // The same zero byte is used twice: first as encoding byte 0, then as the terminator of an
        // empty description.
        const QByteArray latin1_comment = end + "eng" + end + "Caf\xE9";
        QTest::newRow("ISO-8859-1 untouched")
            << QByteArray("COMM") << latin1_comment << Fields(latin1_comment);
        // The first byte is 3, but PRIV has no encoding byte: it begins with the owner's name.
        // Reading the 3 as UTF-8 would lead to a change in a frame that holds no text.
        QTest::newRow("no encoding byte in the frame")
            << QByteArray("PRIV") << "\x03owner" + end + data << Fields("\x03owner" + end + data);
        // The language takes three letters and there are two, so the body does not fit its layout.
        // The empty optional tells the caller to keep the frame as it is.
        QTest::newRow("shorter than its layout") << QByteArray("COMM")
                                                 << QByteArray(
                                                        "\x03"
                                                        "en")
                                                 << Fields();
        // One bad string is enough to give up the whole body, although the text after the
        // description could be converted. Half of a frame in another encoding could not be
        // described by one encoding byte.
        QTest::newRow("invalid UTF-8 in a description") << QByteArray("COMM")
                                                        << QByteArray(
                                                               "\x03"
                                                               "eng\xC3("
                                                               "\x00"
                                                               "text",
                                                               11)
                                                        << Fields();
        // The standard's encodings run from 0 to 3. With 5 there is no way to decode the text, so
        // it is left alone like the two rows before it.
        QTest::newRow("unknown encoding") << QByteArray("TIT2")
                                          << QByteArray(
                                                 "\x05"
                                                 "abc")
                                          << Fields();
    }

    // A comparison of optionals: both have to be empty, or both have to hold the same bytes.
    void v23_fields_by_layout() {
        QFETCH(QByteArray, id);
        QFETCH(QByteArray, fields);
        QFETCH(std::optional<QByteArray>, expected);
        QCOMPARE(v23_body(id, fields), expected);
    }

    // Each described layout against a body laid out by hand as the standard
    // has it: reading finds each field's bytes, writing those bytes gives
    // the body again.
    void frame_layouts_data() {
        // TIT2 is added by hand and the other rows come from the table itself. A layout that is
        // added to the table therefore gets a row without a change here.
        QTest::addColumn<QByteArray>("id");
        QTest::newRow("TIT2") << QByteArray("TIT2");
        for (const FrameLayout& layout : frame_layouts::kTable) {
            // The table's id is copied into a byte array first, because newRow expects a string
            // that ends with a NUL.
            const QByteArray id(layout.id.data(), qsizetype(layout.id.size()));
            QTest::newRow(id.constData()) << id;
        }
    }

    void frame_layouts() {
        QFETCH(QByteArray, id);
        // The body is written out whole and the fields separately, so the expected split is stated
        // by hand and not worked out by the code being tested.
        struct Sample {
            QByteArray body;
            QList<QByteArray> fields;  // after the encoding byte; strings unterminated
        };
        const auto u16 = [](const QString& text) {
            return id3::encode(text, Encoding::Utf16LeBom);
        };
        const QByteArray end(1, '\0');
        const QByteArray wide_end(2, '\0');
        const QByteArray data("\x89PNG\x00\x00\xFF\x01\x00", 9);
        const QByteArray stamp1("\x00\x00\x03\xE8", 4);
        const QByteArray stamp2("\x00\x00\x07\xD0", 4);
        const QByteArray description = u16(u"Описание"_s);
        const QByteArray text = u16(u"Текст"_s);
        // A NUL inside a text. In COMM, USER and OWNE the last string runs to the end of the body,
        // so this must be read as one field. In TXXX and TIT2 a NUL parts two values instead, as
        // their samples show.
        const QByteArray with_nul = u16(u"Раз\u0000два"_s);
        // Looked up by frame id. The lists of fields leave out the encoding byte and the
        // terminators, which belong to the layout and not to the values.
        const QHash<QByteArray, Sample> samples{
            {"TIT2", {"\x01" + text + wide_end + description, {text, description}}},
            {"TXXX",
             {"\x01" + description + wide_end + text + wide_end + u16(u"ещё"_s),
              {description, text, u16(u"ещё"_s)}}},
            {"WXXX",
             {"\x01" + description + wide_end + "http://example.com/",
              {description, "http://example.com/"}}},
            {"COMM",
             {"\x01rus" + description + wide_end + with_nul, {"rus", description, with_nul}}},
            {"USLT", {QByteArray(1, '\0') + "eng" + end + "la\0la", {"eng", "", "la\0la"}}},
            {"USER", {"\x01rus" + with_nul, {"rus", with_nul}}},
            {"APIC",
             {"\x01image/png" + end + "\x03" + description + wide_end + data,
              {"image/png", "\x03", description, data}}},
            {"PIC",
             {"\x01PNG\x03" + description + wide_end + data, {"PNG", "\x03", description, data}}},
            {"GEOB",
             {"\x01text/plain" + end + text + wide_end + description + wide_end + data,
              {"text/plain", text, description, data}}},
            {"SYLT",
             {"\x01rus\x02\x01" + description + wide_end + text + wide_end + stamp1 +
                  u16(u"Два"_s) + wide_end + stamp2,
              {"rus", "\x02", "\x01", description, text, stamp1, u16(u"Два"_s), stamp2}}},
            {"OWNE",
             {"\x01RUB100" + end + "20240101" + with_nul, {"RUB100", "20240101", with_nul}}},
            {"COMR",
             {"\x01RUB100" + end + "20241231" + "http://shop/" + end + "\x01" + text + wide_end +
                  description + wide_end + "image/png" + end + data,
              {"RUB100", "20241231", "http://shop/", "\x01", text, description, "image/png",
               data}}},
            {"IPLS",
             {"\x01" + u16(u"producer"_s) + wide_end + u16(u"Иван"_s),
              {u16(u"producer"_s), u16(u"Иван"_s)}}},
        };
        // Fails for a layout that has no entry above. Without this check value() would give an
        // empty sample, and the failure below would not say why.
        QVERIFY2(samples.contains(id), "a layout without a sample");
        const Sample sample = samples.value(id);
        const FrameParts layout = frame_layout(id.toStdString());
        // The pieces mark places inside the body and hold no copy, which is why piece_bytes() is
        // given the body again. The sample must stay alive and unchanged while they are used.
        const std::optional<QList<BodyPiece>> pieces = read_body(sample.body, layout);
        QVERIFY(pieces.has_value());
        QList<QByteArray> read;
        // The same pieces are collected twice: as byte arrays to compare with the sample, and as
        // values to hand to write_body().
        QList<PartValue> values;
        for (const BodyPiece& piece : *pieces) {
            // The encoding byte is left out because the sample's fields do not list it and
            // write_body() takes it as an argument of its own.
            if (piece.kind != PartKind::Encoding) {
                read.append(piece_bytes(sample.body, piece).toByteArray());
                values.append(piece_bytes(sample.body, piece));
            }
        }
        QCOMPARE(read, sample.fields);
        // The round trip: the fields go back in with the encoding byte, and the terminators have
        // to reappear in the right places and widths for the bodies to match.
        QCOMPARE(write_body(layout, static_cast<quint8>(sample.body[0]), values), sample.body);
    }

    // An empty day or time on a valid row means that v2.3 gets no such frame. On an invalid row
    // the last three columns are not looked at.
    void timestamps_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("year");
        QTest::addColumn<QString>("day_month");
        QTest::addColumn<QString>("hour_minute");
        // Keeps the valid rows to one line each. The invalid ones come from a list of their own
        // below, as they need just a name and a text.
        const auto valid = [](const char* name, const QString& text, const QString& year,
                              const QString& day_month, const QString& hour_minute) {
            QTest::newRow(name) << text << true << year << day_month << hour_minute;
        };
        valid("year", u"1987"_s, u"1987"_s, {}, {});
        // A month without a day leaves day_month empty: 1987-03 is valid, but TDAT could not hold
        // half a date.
        valid("month", u"1987-03"_s, u"1987"_s, {}, {});
        valid("day", u"1987-03-31"_s, u"1987"_s, u"3103"_s, {});
        // An hour without minutes is treated the same way: the day is kept as "0409" and the time
        // is left out, not filled up to "1400".
        valid("hour", u"2009-09-04T14"_s, u"2009"_s, u"0409"_s, {});
        valid("minutes", u"2009-09-04T14:20"_s, u"2009"_s, u"0409"_s, u"1420"_s);
        valid("seconds", u"2009-09-04T14:20:33"_s, u"2009"_s, u"0409"_s, u"1420"_s);
        // This row and the next hold the limits that still count as valid: month 12 and day 31,
        // hour 23 and minute 59, and at the other end the year 0000.
        valid("highest values", u"2000-12-31T23:59:59"_s, u"2000"_s, u"3112"_s, u"2359"_s);
        // Midnight gives "0000", which is a time and must not be confused with the empty string
        // for a missing one.
        valid("lowest values", u"0000-01-01T00:00:00"_s, u"0000"_s, u"0101"_s, u"0000"_s);
        // The white space is trimmed before the text is checked, a line break included, so it does
        // not make the date invalid as other characters around it do.
        valid("white space around", u" 1987-03-31\n"_s, u"1987"_s, u"3103"_s, {});
        // As some writers and people put it.
        valid("space for T", u"2009-09-04 14:20"_s, u"2009"_s, u"0409"_s, u"1420"_s);

        // Each entry is a name and a text. Most change one detail of a valid stamp, so a row that
        // fails points to the check that is missing.
        const char* invalid[][2] = {
            {"month 13", "1987-13-01"},
            {"month 00", "1987-00-10"},
            {"day 00", "1987-03-00"},
            {"day 32", "1987-03-32"},
            {"hour 24", "2009-09-04T24:00"},
            {"minute 60", "2009-09-04T14:60"},
            {"second 60", "2009-09-04T14:20:60"},
            {"one-digit month", "1987-3-31"},
            {"two-digit year", "87"},
            {"five-digit year", "19870"},
            {"no dashes", "19870331"},
            {"trailing garbage", "1987-03-31x"},
            {"time zone", "2009-09-04T14:20Z"},
            {"T without a time", "1987-03-31T"},
            {"time without a T", "2009-09-0414:20"},
            {"one-digit minute", "2009-09-04T14:2"},
            {"words", "circa 1987"},
            {"empty", ""},
            // A v2.3 year is four ASCII digits.
            {"Arabic-Indic digits", "١٩٨٧"},
            {"full-width digits", "１９８７"},
        };
        for (const auto& [name, text] : invalid) {
            // The texts are UTF-8 in this source file and have to be decoded as such, or the rows
            // with digits from other scripts would test something else.
            QTest::newRow(name) << QString::fromUtf8(text) << false << QString() << QString()
                                << QString();
        }
    }

    void timestamps() {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(QString, year);
        QFETCH(QString, day_month);
        QFETCH(QString, hour_minute);
        const std::optional<V23Date> date = split_timestamp(text);
        // Whether there is a date is compared first. Only then are its parts looked at, so an
        // invalid text does not lead to reading an empty optional.
        QCOMPARE(date.has_value(), valid);
        if (date) {
            QCOMPARE(date->year, year);
            QCOMPARE(date->day_month, day_month);
            QCOMPARE(date->hour_minute, hour_minute);
        }
    }

    void repeated_single_frames_data() {
        // `kept` and `unreadable` hold positions in `ids`, counted from zero, so a row can say
        // which of several equal ids is meant.
        QTest::addColumn<QList<QByteArray>>("ids");
        QTest::addColumn<QList<int>>("kept");        // of the frames given
        QTest::addColumn<QList<int>>("unreadable");  // frames in an unknown encoding
        // Of each pair the first one stays, so positions 0 to 3 are kept and 4 to 7 go. TORY is
        // held to one frame just as the frames of the recording date are.
        QTest::newRow("the date's frames once each")
            << QList<QByteArray>{"TYER", "TDAT", "TIME", "TORY", "TYER", "TDAT", "TIME", "TORY"}
            << QList<int>{0, 1, 2, 3} << QList<int>{};
        // The year the reader showed is not given up for one it could not read.
        QTest::newRow("an unreadable year holds no place")
            << QList<QByteArray>{"TYER", "TYER", "TDAT", "TYER"} << QList<int>{0, 1, 2}
            << QList<int>{0};
        // ID3v2.3 allows several comments, user texts and pictures, and files also repeat the
        // artist. These frames must come through in full.
        QTest::newRow("other ids repeat")
            << QList<QByteArray>{"TPE1", "TPE1", "COMM", "COMM", "TXXX", "TXXX", "APIC", "APIC"}
            << QList<int>{0, 1, 2, 3, 4, 5, 6, 7} << QList<int>{};
        // The second year, at position 3, goes. TALB behind it moves up, and the frames around the
        // gap keep their order.
        QTest::newRow("order around a dropped frame")
            << QList<QByteArray>{"TPE1", "TYER", "TCON", "TYER", "TALB"} << QList<int>{0, 1, 2, 4}
            << QList<int>{};
    }

    void repeated_single_frames() {
        QFETCH(QList<QByteArray>, ids);
        QFETCH(QList<int>, kept);
        QFETCH(QList<int>, unreadable);
        QList<V23Frame> frames;
        for (qsizetype i = 0; i < ids.size(); ++i) {
            // The frame's position is its text, so frames with the same id can be told apart and
            // the comparison shows which of them was kept.
            const QByteArray body = latin1(QString::number(i));
            // For an unreadable frame the encoding byte is replaced with 9, which no encoding has.
            // The text behind it stays, so the frame can still be recognised.
            frames.append({ids[i], 0, unreadable.contains(i) ? "\x09" + body.sliced(1) : body});
        }
        // The expected frames are copied out before the call below, because that call changes
        // `frames` in place and the positions would no longer fit.
        QList<V23Frame> expected;
        for (const int i : kept) {
            expected.append(frames[i]);
        }
        drop_repeated_single_frames(frames);
        QCOMPARE(as_v23(frames), as_v23(expected));
    }

    // Involved-people lists are joined into the first in turn, the names
    // joined so far read back from the join each time: in ISO-8859-1 an empty
    // last name is only the terminator before it, and is lost once another
    // list follows.
    void joined_people_data() {
        // Each entry of `lists` is the body of one IPLS frame, in the order of the tag. `joined`
        // is the body of the single frame that must be left.
        QTest::addColumn<QByteArrayList>("lists");
        QTest::addColumn<QByteArray>("joined");
        const QByteArray wide = utf16(u"Ж"_s);
        // Encoding byte 0 and one terminator, which is a list with one empty name. The length is
        // given because a C string would stop before the first byte.
        const QByteArray empty_name("\0\0", 2);
        // The simple case: 00 a 00 b joined with 00 c gives 00 a 00 b 00 c, with a single encoding
        // byte in front.
        QTest::newRow("names in order")
            << QByteArrayList{latin1(QStringList{u"a"_s, u"b"_s}), latin1(u"c"_s)}
            << latin1(QStringList{u"a"_s, u"b"_s, u"c"_s});
        // The result is 00 a 00. Nothing is joined after it, so the last NUL is not read again and
        // the empty name is still there in the bytes.
        QTest::newRow("an empty name at the end stays")
            << QByteArrayList{latin1(u"a"_s), empty_name} << latin1(QStringList{u"a"_s, {}});
        // The first body is 00 a 00 00. Read back, its last NUL is a terminator, which leaves "a"
        // and one empty name, and "b" is added behind those two.
        QTest::newRow("the first list's empty last name stays")
            << QByteArrayList{latin1(QStringList{u"a"_s, {}, {}}), latin1(u"b"_s)}
            << latin1(QStringList{u"a"_s, {}, u"b"_s});
        // After two lists the join is 00 a 00. Before "b" is added it is read again, and the NUL
        // now ends "a" and stands for no name, so the result is just "a" and "b".
        QTest::newRow("an empty name before another list goes")
            << QByteArrayList{latin1(u"a"_s), empty_name, latin1(u"b"_s)}
            << latin1(QStringList{u"a"_s, u"b"_s});
        // The same order of lists, but "Ж" has put the join into UTF-16. There an empty name has
        // its byte order mark, so it is more than a terminator and is found again when the join is
        // read for "b".
        QTest::newRow("an empty name behind its mark stays")
            << QByteArrayList{wide, empty_name, latin1(u"b"_s)}
            << utf16(QStringList{u"Ж"_s, {}, u"b"_s});
        // The empty name is gone by the time "Ж" arrives, because the join was still in ISO-8859-1
        // when it was read back. Changing to UTF-16 afterwards cannot bring it back.
        QTest::newRow("lost before UTF-16 was needed")
            << QByteArrayList{latin1(u"a"_s), empty_name, wide}
            << utf16(QStringList{u"a"_s, u"Ж"_s});
    }

    // The lists go in as frames with the same id, and one frame must come out. The joining is part
    // of dropping repeated frames, so the function is the one used for the years above.
    void joined_people() {
        QFETCH(QByteArrayList, lists);
        QFETCH(QByteArray, joined);
        QList<V23Frame> frames;
        for (const QByteArray& body : lists) {
            frames.append({"IPLS", 0, body});
        }
        drop_repeated_single_frames(frames);
        // Comparing with a list of one frame also checks that the later frames are gone, not just
        // that the first has the joined body.
        QCOMPARE(as_v23(frames), as_v23(QList<V23Frame>{{"IPLS", 0, joined}}));
    }

    // A year typed as a date or time stamp is split as v2.3 keeps it, and
    // replaces every frame of the old date.
    void typed_year_data() {
        // Rows are made from two tags and four typed texts. The result is the same for both tags,
        // because either way the file is saved as v2.3.
        QTest::addColumn<QByteArray>("tag");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QByteArray>("year_frames");
        QTest::addColumn<QStringList>("taglib_date");
        QTest::addColumn<int>("year");  // TagLib's; 0 where the year is no four digits
        // The old date has a day and a time, so each of the typed texts has something to replace
        // or remove. The track behind it shows where the new frames are put.
        const QByteArray v23 =
            id3::Tag(3).build(v3("TIT2", latin1(u"Old"_s)) + v3("TYER", latin1(u"1999"_s)) +
                              v3("TDAT", latin1(u"0101"_s)) + v3("TIME", latin1(u"1200"_s)) +
                              v3("TRCK", latin1(u"1"_s)));
        // The same title, date and track in v2.4 form, where one TDRC frame holds what takes three
        // frames in v2.3.
        const QByteArray v24 = id3::Tag(4).build(v4("TIT2", latin1(u"Old"_s)) +
                                                 v4("TDRC", latin1(u"1999-01-01T12:00"_s)) +
                                                 v4("TRCK", latin1(u"1"_s)));
        // What a row needs apart from the tag, gathered in a type of its own so that the list can
        // be written once and used with both versions.
        struct Typed {
            const char* name;
            QString text;
            QByteArray frames;
            QStringList taglib_date;
            int year;
        };
        const Typed typed[] = {
            {"date",
             u"1987-03-31"_s,
             v3("TYER", latin1(u"1987"_s)) + v3("TDAT", latin1(u"3103"_s)),
             {u"1987-03-31"_s},
             1987},
            {"time stamp",
             u"2009-09-04T14:20"_s,
             v3("TYER", latin1(u"2009"_s)) + v3("TDAT", latin1(u"0409"_s)) +
                 v3("TIME", latin1(u"1420"_s)),
             {u"2009-09-04T14:20"_s},
             2009},
            {"year", u"1987"_s, v3("TYER", latin1(u"1987"_s)), {u"1987"_s}, 1987},
            {"words", u"зима 1987"_s, v3("TYER", utf16(u"зима 1987"_s)), {u"зима 1987"_s}, 0},
        };
        // Four texts over two tags give eight rows. addRow() puts the name together from its
        // parts, for example "date over v2.3", so each row has a name of its own.
        for (const auto& [version, tag] : {std::pair{"v2.3", v23}, std::pair{"v2.4", v24}}) {
            for (const Typed& row : typed) {
                QTest::addRow("%s over %s", row.name, version)
                    << tag << row.text << row.frames << row.taglib_date << row.year;
            }
        }
    }

    // Types into the year alone. The title must therefore still be "Old", unlike in most of the
    // tests above, where it is what changes.
    void typed_year() {
        QFETCH(QByteArray, tag);
        QFETCH(QString, typed);
        QFETCH(QByteArray, year_frames);
        QFETCH(QStringList, taglib_date);
        QFETCH(int, year);
        const QString path = song(tag);
        const QString error = save_with_edit(path, Field::Year, typed);
        QVERIFY2(error.isEmpty(), qPrintable(error));

        // The new frames stand between title and track, where the old date was. A TDAT or TIME
        // left over from 1999 would show up here as extra bytes.
        QCOMPARE(as_v23(saved_tag(path)),
                 v3("TIT2", latin1(u"Old"_s)) + year_frames + v3("TRCK", latin1(u"1"_s)));
        // TagLib is asked for TDRC because it joins v2.3's separate frames under that id, so the
        // answer should be the date as it was typed.
        QCOMPARE(taglib_view::values(path, "TDRC"), taglib_date);
        // A year of 0 marks a text with no year at its start, such as "зима 1987", for which no
        // number is compared.
        if (year) {
            QCOMPARE(taglib_view::year(path), static_cast<unsigned>(year));
        }
    }
};

// Runs the tests with a QCoreApplication and no display. The generated moc code has to follow the
// class, which is declared in this source file.
QTEST_GUILESS_MAIN(TestVersionConversion)
#include "tst_version_conversion.moc"
