/*
 * Checks the reading of ID3 tags from the bottom up: single MPEG frame headers and the search for
 * where audio starts, then the ID3v2 container and its frames, then whole reads that give texts
 * and a picture, or a failure. Qt Test calls a slot once for each row its "_data" twin adds.
 * Inputs are built as bytes, so expected sizes and offsets come from the same pieces. Whole files
 * go to one temporary folder, often under a reused name; the checks on bytes read and on disk
 * errors use devices in memory. Throughout, damage in a tag costs only what is damaged, while
 * missing audio or a failed read fails the whole reading.
 */
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <taglib/tfilestream.h>

#include "checking/failures.h"
#include "core/id3/id3v2_container.h"
#include "core/id3/mpeg_audio.h"
#include "core/id3/tag_reader.h"
#include "core/id3/taglib_strings.h"
#include "support/code_page.h"
#include "support/counting_buffer.h"
#include "support/form_texts.h"
#include "support/id3_builder.h"
#include "support/system_errors.h"
#include "support/test_files.h"

using namespace Qt::StringLiterals;
using id3::Encoding;

using form_texts::form;
using form_texts::texts_of;

namespace {

using id3::v2;
using id3::v3;
using id3::v4;
using test_files::write_in;

// The 32 zero bytes of default padding end the frame walk before the tag's end. A row that needs
// its last frame to touch the end, so that a wrong size runs out of the tag, must pass 0.
QByteArray tag3(const QByteArray& frames, int padding = 32) {
    return id3::Tag(3).padding(padding).build(frames);
}
// Same as for v2.3, but frames given here must come from v4(), since frame sizes and flag bits are
// stored differently in the two versions.
QByteArray tag4(const QByteArray& frames, int padding = 32) {
    return id3::Tag(4).padding(padding).build(frames);
}

// Picture bytes full of what unsynchronisation changes (FF 00, FF E0) and of NULs.
const QByteArray kJpeg("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\xFF\x00\xFF\xFF\xD9", 17);
// The length is given because the bytes hold NULs: measured as a C string the picture would end
// after the first 8 bytes.
const QByteArray kPng("\x89PNG\r\n\x1A\n\x00\x00\x00\x00IEND", 16);

}  // namespace

// The folder outlives every slot, so a file written by one test is still there for the next. Tests
// that reuse a name, such as song.mp3, write the file again before reading it; a new test must do
// so too.
class TestTagReader : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

  private slots:
    // A failure here stops the whole run, since the later tests that write files have nowhere to
    // put them.
    void initTestCase() { QVERIFY(dir_.isValid()); }

    // Lengths are worked out by hand from bitrate and sample rate, rounded down, then padding
    // added. Layer 3 of MPEG 1 takes 144 * bitrate / rate: 144 * 128000 / 44100 is 417.96, so 417,
    // and 418 with the padding bit. Layer 3 of MPEG 2 and 2.5 takes 72 in place of 144.
    void mpeg_header_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("length");  // 0: not a valid header
        QTest::addColumn<int>("sample_rate");

        // The length 4 is explicit because several headers end in a zero byte, which a plain C
        // string would drop, leaving three bytes and so no header.
        const auto bytes = [](const char* four) { return QByteArray(four, 4); };
        QTest::newRow("mpeg1 layer3 128k 44.1k") << bytes("\xFF\xFB\x90\x64") << 417 << 44100;
        QTest::newRow("mpeg1 layer3 padded") << bytes("\xFF\xFB\x92\x00") << 418 << 44100;
        QTest::newRow("mpeg1 layer3 320k 32k") << bytes("\xFF\xFB\xE8\x00") << 1440 << 32000;
        // Layer 1 counts in slots of four bytes: 12 * 448000 / 32000 is 168 slots, so 672 bytes.
        // Padding adds a slot, not a byte, which is why the next row has 676 and not 673.
        QTest::newRow("mpeg1 layer1 448k 32k") << bytes("\xFF\xFF\xE8\x00") << 672 << 32000;
        QTest::newRow("mpeg1 layer1 padded") << bytes("\xFF\xFF\xEA\x00") << 676 << 32000;
        QTest::newRow("mpeg1 layer2 384k 48k") << bytes("\xFF\xFD\xE4\x00") << 1152 << 48000;
        // 72 * 64000 / 22050 is 208.98, cut to 208, and the padding byte makes 209. Rounding to
        // the nearest before adding padding would give 210.
        QTest::newRow("mpeg2 layer3 64k 22.05k padded")
            << bytes("\xFF\xF3\x82\x00") << 209 << 22050;
        // Layer 2 keeps the factor 144 in MPEG 2, unlike layer 3: 144 * 160000 / 16000 is 1440,
        // plus one byte of padding. Using 72 here would find the next frame in the middle of this
        // one.
        QTest::newRow("mpeg2 layer2 160k 16k padded") << bytes("\xFF\xF5\xEA\x00") << 1441 << 16000;
        QTest::newRow("mpeg2 layer1 256k 24k") << bytes("\xFF\xF7\xE4\x00") << 512 << 24000;
        QTest::newRow("mpeg2.5 layer3 8k 8k") << bytes("\xFF\xE3\x18\x00") << 72 << 8000;
        QTest::newRow("mpeg2.5 layer3 160k 12k") << bytes("\xFF\xE3\xE4\x00") << 960 << 12000;

        // From here on each row spoils one thing. The sync is eleven set bits, so FF is not
        // enough: 7B has its top bit clear.
        QTest::newRow("no sync") << bytes("\xFF\x7B\x90\x64") << 0 << 0;
        QTest::newRow("first byte not FF") << bytes("\xFE\xFB\x90\x64") << 0 << 0;
        QTest::newRow("reserved version") << bytes("\xFF\xEB\x90\x64") << 0 << 0;
        QTest::newRow("reserved layer") << bytes("\xFF\xF9\x90\x64") << 0 << 0;
        // Free format is legal MPEG, but its header gives no bitrate to work a length from, so the
        // parser has to turn it down like the reserved values.
        QTest::newRow("free format bitrate") << bytes("\xFF\xFB\x00\x64") << 0 << 0;
        QTest::newRow("bitrate index 15") << bytes("\xFF\xFB\xF0\x64") << 0 << 0;
        QTest::newRow("reserved sample rate") << bytes("\xFF\xFB\x9C\x64") << 0 << 0;
        QTest::newRow("three bytes") << QByteArray("\xFF\xFB\x90", 3) << 0 << 0;
    }

    void mpeg_header() {
        QFETCH(QByteArray, bytes);
        QFETCH(int, length);
        QFETCH(int, sample_rate);
        const std::optional<MpegFrameHeader> header = parse_mpeg_header(bytes);
        // The table writes "no header" as length 0, so a row with a length must parse and a row
        // without one must not. Only then is there a header to look into.
        QCOMPARE(header.has_value(), length != 0);
        if (header) {
            QCOMPARE(header->frame_length, length);
            QCOMPARE(header->sample_rate, sample_rate);
        }
    }

    // A header alone is four bytes that can turn up by chance, so a start counts only when a
    // matching frame follows it or the file ends there. ends_file tells the search whether the
    // window's end is also the file's end.
    void find_audio_start_data() {
        QTest::addColumn<QByteArray>("window");
        QTest::addColumn<bool>("ends_file");
        QTest::addColumn<int>("start");  // -1: none

        const QByteArray frames = id3::mpeg_frames(3);
        QTest::newRow("at once") << frames << false << 0;
        QTest::newRow("after junk") << QByteArray(100, 'x') + frames << false << 100;
        // Its successor would be at 417, inside the real first frame.
        QTest::newRow("lone header before the audio")
            << QByteArray("\xFF\xFB\x90\x64", 4) + QByteArray(50, '\0') + frames << false << 54;
        // These two rows have the same bytes and differ in ends_file only. With the file ending
        // there, one whole frame is enough; with more to come, a missing successor proves nothing
        // and no start is reported.
        QTest::newRow("one frame ending the file") << id3::mpeg_frame() << true << 0;
        QTest::newRow("one frame, file goes on") << id3::mpeg_frame() << false << -1;
        QTest::newRow("one frame then junk")
            << id3::mpeg_frame() + QByteArray(100, 'x') << true << -1;
        // The header promises 417 bytes and only 200 are there, so the end of the file does not
        // confirm this frame.
        QTest::newRow("truncated frame") << id3::mpeg_frame().first(200) << true << -1;
        // An ID3v1 tag is 128 bytes beginning with TAG, here 3 + 125. It may stand between the
        // last frame and the end of the file without making that frame look like one followed by
        // junk.
        QTest::newRow("one frame then ID3v1")
            << id3::mpeg_frame() + QByteArray("TAG") + QByteArray(125, '\0') << true << 0;
        // The header after the frame is valid in itself, MPEG 2 at 22050 Hz, and the 304 bytes
        // there hold its 209. It is refused because version and sample rate differ from the first
        // frame's, which frames of one stream share.
        QTest::newRow("successor from another stream")
            << id3::mpeg_frame() + QByteArray("\xFF\xF3\x82\x64", 4) + QByteArray(300, '\0') << true
            << -1;
        // The limit itself is still searched and one byte further is not. The two rows hold that
        // edge, so changing the comparison by one breaks one of them.
        QTest::newRow("at the scan limit")
            << QByteArray(kAudioScanLimit, '\0') + frames << false << int(kAudioScanLimit);
        QTest::newRow("past the scan limit")
            << QByteArray(kAudioScanLimit + 1, '\0') + frames << false << -1;
        QTest::newRow("empty") << QByteArray() << true << -1;
    }

    void find_audio_start() {
        QFETCH(QByteArray, window);
        QFETCH(bool, ends_file);
        QFETCH(int, start);
        // The leading :: is needed: inside the class the plain name means this test slot, which
        // hides the free function under test.
        const std::optional<qsizetype> found = ::find_audio_start(window, ends_file);
        QCOMPARE(found.value_or(-1), qsizetype(start));
    }

    // The walk lists frames by id without judging whether they can be decoded. "truncated" is true
    // only where a frame, or the start of one, does not fit in the tag; padding and odd frames do
    // not count.
    void frame_walk_data() {
        QTest::addColumn<QByteArray>("tag");
        QTest::addColumn<QByteArrayList>("ids");
        QTest::addColumn<bool>("truncated");

        const QByteArray title3 = v3("TIT2", id3::text_body(Encoding::Latin1, u"T"_s));
        const QByteArray artist3 = v3("TPE1", id3::text_body(Encoding::Latin1, u"A"_s));
        const QByteArray title4 = v4("TIT2", id3::text_body(Encoding::Latin1, u"T"_s));
        const QByteArray artist4 = v4("TPE1", id3::text_body(Encoding::Latin1, u"A"_s));
        const QByteArrayList both = {"TIT2", "TPE1"};

        QTest::newRow("v2.3 with padding") << tag3(title3 + artist3) << both << false;
        QTest::newRow("v2.4 without padding") << tag4(title4 + artist4, 0) << both << false;
        QTest::newRow("v2.2") << id3::Tag(2).build(
                                     v2("TT2", id3::text_body(Encoding::Latin1, u"T"_s)))
                              << QByteArrayList{"TT2"} << false;
        QTest::newRow("padding only") << tag3({}, 100) << QByteArrayList{} << false;
        QTest::newRow("lower-case id in between")
            << tag3(title3 + v3("tpe1", "\0x") + artist3) << QByteArrayList{"TIT2", "tpe1", "TPE1"}
            << false;
        // A frame of size zero still has a full ten-byte header, so the walk steps over it and
        // goes on. Taking it for padding would lose the artist.
        QTest::newRow("zero size in between") << tag3(title3 + v3("TALB", {}) + artist3)
                                              << QByteArrayList{"TIT2", "TALB", "TPE1"} << false;
        QByteArray overrun = v3("TPE1", QByteArray(20, 'a'));
        // Byte 7 is the lowest byte of the big-endian size, so the frame now claims 200 bytes
        // where 20 follow. With no padding behind it, that reaches past the tag.
        overrun[7] = char(200);
        QTest::newRow("size past the tag")
            << tag3(title3 + overrun, 0) << QByteArrayList{"TIT2"} << true;
        // Six bytes are left where a frame header needs ten. They are not zeros, so this is a cut
        // frame and not padding.
        QTest::newRow("header cut by the tag's end")
            << tag3(title3 + QByteArray("TPE1\0\0", 6), 0) << QByteArrayList{"TIT2"} << true;
        QTest::newRow("v2.3 extended header")
            << id3::Tag(3).extended_header(id3::v23_extended_header()).build(title3 + artist3)
            << both << false;
        // The CRC makes the extended header four bytes longer. A parser that skips a fixed length
        // would start reading frames inside it and miss the title.
        QTest::newRow("v2.3 extended header with CRC")
            << id3::Tag(3).extended_header(id3::v23_extended_header(true)).build(title3)
            << QByteArrayList{"TIT2"} << false;
        // In v2.4 the extended header's size is syncsafe and counts its own four bytes, while in
        // v2.3 it is plain and leaves them out. Mixing up the two moves the first frame by four
        // bytes.
        QTest::newRow("v2.4 extended header")
            << id3::Tag(4).extended_header(id3::v24_extended_header()).build(title4)
            << QByteArrayList{"TIT2"} << false;
        // A size no extended header has: read as none, and zeros are padding.
        QTest::newRow("extended header past the tag")
            << id3::Tag(3).extended_header(id3::big_endian(50, 4)).build({}) << QByteArrayList{}
            << false;
        // The flag set, and the frames start right after the header.
        QTest::newRow("v2.3 extended header flag without one")
            << id3::Tag(3).flags(0x40).build(title3 + artist3) << both << false;
        // Where the extended header's size would stand are the letters TIT2. Even read as syncsafe
        // they make over 176 million, far more than the tag holds, so the flag has to be
        // disbelieved and the frames read from there.
        QTest::newRow("v2.4 extended header flag without one")
            << id3::Tag(4).flags(0x40).build(title4 + artist4) << both << false;

        // 256 stored plainly is 00 00 01 00, which reads as syncsafe 128.
        QByteArray plain = QByteArray("TIT2") + id3::big_endian(256, 4) + QByteArray(2, '\0') +
                           QByteArray(1, '\0') + QByteArray(255, 'a');
        // Read as syncsafe, the title would end after 128 bytes, in the middle of the letters a.
        // Read as plain, it ends after 256, right where TPE1 begins, so the plain reading has to
        // win.
        QTest::newRow("v2.4 plain frame size") << tag4(plain + artist4) << both << false;
        // 128 is 00 00 01 00 syncsafe; a frame follows there, so that reading stands.
        QByteArray safe = v4("TIT2", QByteArray(1, '\0') + QByteArray(127, 'a'));
        // The 200 bytes of padding keep both readings inside the tag. The plain size of 256 would
        // end among zeros, which could pass for padding, and lose the artist; the syncsafe 128
        // ends exactly on TPE1.
        QTest::newRow("v2.4 syncsafe size") << tag4(safe + artist4, 200) << both << false;
    }

    void frame_walk() {
        QFETCH(QByteArray, tag);
        QFETCH(QByteArrayList, ids);
        QFETCH(bool, truncated);
        // The second argument is the size of the whole file, against which the header's size is
        // checked. Here the file is just the tag, so a tag that fills it to the last byte must
        // still count as well formed.
        const Id3v2Tag parsed = parse_id3v2_tag(tag, tag.size());
        QVERIFY(parsed.header.present);
        QVERIFY(!parsed.header.malformed);
        QByteArrayList found;
        for (const Id3v2Frame& frame : parsed.frames) {
            found.append(frame.id);
        }
        QCOMPARE(found, ids);
        QCOMPARE(parsed.truncated, truncated);
        // The end comes from the size in the header, not from the last frame found, so it holds
        // for truncated walks and for any padding. The search for audio can begin there whatever
        // state the frames are in.
        QCOMPARE(parsed.end(), qint64(tag.size()));
    }

    void container_layout() {
        // v2.3, unsynchronised, extended header: offsets count in the resynchronised tag.
        const QByteArray picture =
            v3("APIC", id3::apic_body(Encoding::Latin1, "image/jpeg", 3, {}, kJpeg));
        // Flag 0x0020 marks a group byte in v2.3, yet none is added here. The body's first byte,
        // written as the text encoding, takes that part and is what frame_content() later removes.
        const QByteArray title = v3("TIT2", id3::text_body(Encoding::Utf16LeBom, u"Я"_s), 0x0020);
        const QByteArray ext = id3::v23_extended_header();
        const QByteArray tag =
            id3::Tag(3).extended_header(ext).padding(20).unsynchronised().build(picture + title);
        // Only the tag and two frames of 417 bytes are in play, so the file size passed is the tag
        // plus 834.
        const Id3v2Tag parsed = parse_id3v2_tag(tag + id3::mpeg_frames(2), tag.size() + 834);

        QCOMPARE(parsed.header.major, quint8(3));
        // 0x80 says the tag is unsynchronised and 0x40 that it has an extended header. The flags
        // stay as stored even though the parser has already undone the unsynchronisation.
        QCOMPARE(parsed.header.flags, quint8(0xC0));
        // The declared size counts bytes as stored, with the zeros unsynchronisation added, less
        // the ten of the header. So end() is a position in the file, while the frame offsets below
        // are positions in the shorter resynchronised tag; the two must not be mixed.
        QCOMPARE(parsed.header.declared_size, quint32(tag.size() - 10));
        QCOMPARE(parsed.extended_header, ext);
        QCOMPARE(parsed.frames.size(), 2);
        QCOMPARE(parsed.frames[0].offset, 10 + ext.size());
        QCOMPARE(parsed.frames[0].body, picture.sliced(10));
        QCOMPARE(parsed.frames[1].offset, 10 + ext.size() + picture.size());
        QCOMPARE(parsed.frames[1].flags, quint16(0x0020));
        QCOMPARE(parsed.frames_end, 10 + ext.size() + picture.size() + title.size());
        QCOMPARE(parsed.end(), qint64(tag.size()));
        // The group byte goes; what is left is the text frame's fields.
        QCOMPARE(frame_content(parsed.header, parsed.frames[1]), title.sliced(11));

        // v2.4 keeps each frame as stored; its content undoes the frame's own flags.
        const QByteArray body = id3::apic_body(Encoding::Latin1, "image/jpeg", 3, {}, kJpeg);
        // The order is fixed: group byte, then the four-byte length of the original data, then the
        // data itself. The flags 0x0043 name all three: 0x40 group, 0x02 unsynchronised, 0x01
        // length. The first five bytes must come off before the unsynchronisation is undone.
        const QByteArray stored =
            QByteArray(1, 'g') + id3::syncsafe(body.size()) + id3::unsynchronise(body);
        const QByteArray v24 = id3::Tag(4).footer().build(v4("APIC", stored, 0x0043));
        const Id3v2Tag parsed24 = parse_id3v2_tag(v24, v24.size());
        // The footer is ten more bytes that the header's size leaves out, so end() has to add
        // them. Otherwise the search for audio would begin on the footer.
        QCOMPARE(parsed24.end(), qint64(v24.size()));
        QCOMPARE(parsed24.frames.size(), 1);
        QCOMPARE(parsed24.frames[0].body, stored);
        QCOMPARE(frame_content(parsed24.header, parsed24.frames[0]), body);

        // The same flag bits mean different things in each version, which is why frame_content()
        // needs the tag's header: 0x0080 is compression in v2.3, 0x0004 encryption in v2.4. Such a
        // frame gives no content at all, which differs from empty content.
        const Id3v2Frame compressed{"TIT2", 0x0080, "xxxx", 10};
        QCOMPARE(frame_content(parsed.header, compressed), std::nullopt);
        const Id3v2Frame encrypted{"TIT2", 0x0004, "xxxx", 10};
        QCOMPARE(frame_content(parsed24.header, encrypted), std::nullopt);
    }

    // Every row is a tag put before real audio, with the texts and the picture a whole read must
    // give. Texts are in the order of form(): title, artist, album, year, genre, lyrics, and those
    // left out are expected empty.
    void read_fields_data() {
        QTest::addColumn<QByteArray>("tag");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QByteArray>("picture");  // null: none

        const QString kino = u"Группа крови"_s;
        const QString emoji = u"Песня 🎸🔥 ok"_s;
        // Left null on purpose: read_fields() asks isNull() to tell "no picture expected" from a
        // picture with bytes.
        const QByteArray none;

        // Every encoding, in the versions that define it and in others where writers use it.
        struct Case {
            const char* name;
            int major;
            Encoding encoding;
            QString text;
        };
        const Case encodings[] = {
            {"v2.3 latin1", 3, Encoding::Latin1, u"Café olé"_s},
            {"v2.3 utf16 LE BOM cyrillic", 3, Encoding::Utf16LeBom, kino},
            {"v2.3 utf16 BE BOM cyrillic", 3, Encoding::Utf16BeBom, kino},
            {"v2.3 utf16 emoji", 3, Encoding::Utf16LeBom, emoji},
            {"v2.4 latin1", 4, Encoding::Latin1, u"Café olé"_s},
            {"v2.4 utf16 BE BOM emoji", 4, Encoding::Utf16BeBom, emoji},
            {"v2.4 utf16BE cyrillic", 4, Encoding::Utf16Be, kino},
            {"v2.4 utf16BE emoji", 4, Encoding::Utf16Be, emoji},
            {"v2.4 utf8 cyrillic", 4, Encoding::Utf8, kino},
            {"v2.4 utf8 emoji", 4, Encoding::Utf8, emoji},
            {"v2.2 utf16 cyrillic", 2, Encoding::Utf16LeBom, kino},
        };
        for (const Case& c : encodings) {
            const QByteArray body = id3::text_body(c.encoding, c.text);
            // v2.2 has three-letter ids, so the artist is TP1 there and TPE1 in the later
            // versions. The same text must come out of either.
            const QByteArray tag = c.major == 2
                                       ? id3::Tag(2).build(v2("TP1", body))
                                       : id3::Tag(c.major).build(id3::frame(c.major, "TPE1", body));
            QTest::newRow(c.name) << tag << form({}, c.text) << none;
        }

        const QString lyrics = u"Первая строка\nВторая строка 🎶"_s;
        QTest::newRow("v2.2 all fields")
            << id3::Tag(2).padding(10).build(
                   v2("TT2", id3::text_body(Encoding::Utf16LeBom, u"Кукушка"_s)) +
                   v2("TP1", id3::text_body(Encoding::Latin1, u"Kino"_s)) +
                   v2("TAL", id3::text_body(Encoding::Utf16BeBom, u"Чёрный альбом"_s)) +
                   v2("TYE", id3::text_body(Encoding::Latin1, u"1990"_s)) +
                   v2("TCO", id3::text_body(Encoding::Latin1, u"(17)"_s)) +
                   v2("ULT", id3::uslt_body(Encoding::Utf16LeBom, "rus", {}, lyrics)))
            << form(u"Кукушка"_s, u"Kino"_s, u"Чёрный альбом"_s, u"1990"_s, u"Rock"_s, lyrics)
            << none;
        QTest::newRow("v2.3 all fields")
            << tag3(v3("TIT2", id3::text_body(Encoding::Utf16LeBom, u"Кукушка"_s)) +
                    v3("TPE1", id3::text_body(Encoding::Utf16LeBom, u"Кино"_s)) +
                    v3("TALB", id3::text_body(Encoding::Latin1, u"Black"_s)) +
                    v3("TYER", id3::text_body(Encoding::Latin1, u"1990"_s)) +
                    v3("TCON", id3::text_body(Encoding::Latin1, u"Post-Punk"_s)) +
                    v3("USLT", id3::uslt_body(Encoding::Utf16LeBom, "rus", u"Слова"_s, lyrics)) +
                    v3("APIC", id3::apic_body(Encoding::Latin1, "image/jpeg", 3, {}, kJpeg)))
            << form(u"Кукушка"_s, u"Кино"_s, u"Black"_s, u"1990"_s, u"Post-Punk"_s, lyrics)
            << kJpeg;
        // The v2.4 date comes back whole, 1990-08-15, not cut to its year.
        QTest::newRow("v2.4 all fields")
            << tag4(v4("TIT2", id3::text_body(Encoding::Utf8, u"Кукушка"_s)) +
                    v4("TPE1", id3::text_body(Encoding::Utf8, u"Кино"_s)) +
                    v4("TALB", id3::text_body(Encoding::Utf16Be, u"Чёрный альбом"_s)) +
                    v4("TDRC", id3::text_body(Encoding::Latin1, u"1990-08-15"_s)) +
                    v4("TCON", id3::text_body(Encoding::Utf8, u"Русский рок"_s)) +
                    v4("USLT", id3::uslt_body(Encoding::Utf8, "rus", u"Слова"_s, lyrics)) +
                    v4("APIC", id3::apic_body(Encoding::Utf8, "image/png", 3, u"Обложка"_s, kPng)))
            << form(u"Кукушка"_s, u"Кино"_s, u"Чёрный альбом"_s, u"1990-08-15"_s, u"Русский рок"_s,
                    lyrics)
            << kPng;

        // A frame may hold several values separated by NULs, but the form has room for one, so the
        // first is shown and the separator must not end up in it. The next row does the same with
        // UTF-16, where the separator is two bytes wide.
        QTest::newRow("v2.4 title with two values")
            << tag4(v4("TIT2", id3::text_body(Encoding::Utf8, {u"Первое"_s, u"Второе"_s})))
            << form(u"Первое"_s) << none;
        QTest::newRow("v2.3 title with two utf16 values")
            << tag3(v3("TIT2", id3::text_body(Encoding::Utf16BeBom, {u"Первое"_s, u"Второе"_s})))
            << form(u"Первое"_s) << none;
        QTest::newRow("two titles: first wins")
            << tag3(v3("TIT2", id3::text_body(Encoding::Latin1, u"one"_s)) +
                    v3("TIT2", id3::text_body(Encoding::Latin1, u"two"_s)))
            << form(u"one"_s) << none;
        // In UTF-16 a terminator is two zero bytes. They end the text and must not stay on as an
        // extra character.
        QTest::newRow("text terminated by NUL")
            << tag3(v3("TALB",
                       id3::text_body(Encoding::Utf16LeBom, u"Альбом"_s) + QByteArray(2, '\0')))
            << form({}, {}, u"Альбом"_s) << none;

        QTest::newRow("TYER in v2.3")
            << tag3(v3("TYER", id3::text_body(Encoding::Latin1, u"1987"_s)))
            << form({}, {}, {}, u"1987"_s) << none;
        QTest::newRow("TDRC in v2.4") << tag4(v4("TDRC", id3::text_body(Encoding::Utf8, u"1987"_s)))
                                      << form({}, {}, {}, u"1987"_s) << none;
        // TYER was replaced by TDRC in v2.4, but tags with the newer header and the older frame
        // are still read for their year.
        QTest::newRow("TYER in v2.4")
            << tag4(v4("TYER", id3::text_body(Encoding::Latin1, u"1987"_s)))
            << form({}, {}, {}, u"1987"_s) << none;

        // A number, in brackets or bare, becomes the name in the ID3v1 genre list: 17 is Rock, 0
        // is Blues. Words after the bracket win over the number, of several numbers the first
        // counts, and a doubled bracket stands for a real one, so "((Parens) Pop" is shown as
        // "(Parens) Pop".
        const std::pair<const char*, const char*> genres[] = {
            {"(17)", "Rock"},
            {"17", "Rock"},
            {"(17)Rock", "Rock"},
            {"(17)Hard Rock", "Hard Rock"},
            {"(0)(17)", "Blues"},
            {"(RX)", "Remix"},
            {"((Parens) Pop", "(Parens) Pop"},
            {"Synthpop", "Synthpop"},
            // Spaces hide neither the number nor the words, which saving trims.
            {"(17) ", "Rock"},
            {" 17 ", "Rock"},
            {"(17) Hard Rock ", "Hard Rock"},
        };
        // Each genre is stored twice, as v2.3 in Latin-1 and as v2.4 in UTF-8, since the older
        // bracket form is found in both versions and has to read the same.
        for (const auto& [stored, shown] : genres) {
            const QString text = QString::fromLatin1(stored);
            const QByteArray name = "genre " + QByteArray(stored);
            QTest::newRow((name + " v2.3").constData())
                << tag3(v3("TCON", id3::text_body(Encoding::Latin1, text)))
                << form({}, {}, {}, {}, QString::fromLatin1(shown)) << none;
            QTest::newRow((name + " v2.4").constData())
                << tag4(v4("TCON", id3::text_body(Encoding::Utf8, text)))
                << form({}, {}, {}, {}, QString::fromLatin1(shown)) << none;
        }
        QTest::newRow("v2.4 genre list shows the first")
            << tag4(v4("TCON", id3::text_body(Encoding::Utf8, {u"Шансон"_s, u"17"_s})))
            << form({}, {}, {}, {}, u"Шансон"_s) << none;

        // Cyrillic an old Windows program stored in its code page: shown as
        // meant, the lyrics as much as the title.
        const QString song_lyrics = u"Группа крови на рукаве,\nМой порядковый номер на рукаве"_s;
        // The lyrics frame is put together by hand: encoding 0, the language rus, and a NUL that
        // ends an empty description, five bytes in all. The text after them is in Windows-1251
        // although the first byte says ISO-8859-1.
        QTest::newRow("Windows-1251 marked ISO-8859-1")
            << tag3(v3("TIT2", QByteArray(1, '\0') + code_page::windows_1251(kino)) +
                    v3("USLT", QByteArray("\0rus\0", 5) + code_page::windows_1251(song_lyrics)))
            << form(kino, {}, {}, {}, {}, song_lyrics) << none;
        // The first byte, 3, claims UTF-8, which these bytes are not. A strict decoder would give
        // up on the frame; the reader is expected to fall back to the code page.
        QTest::newRow("Windows-1251 lyrics marked UTF-8")
            << tag4(v4("USLT", QByteArray("\x03rus\0", 5) + code_page::windows_1251(song_lyrics)))
            << form({}, {}, {}, {}, {}, song_lyrics) << none;

        QTest::newRow("two USLT: first wins")
            << tag3(v3("USLT", id3::uslt_body(Encoding::Latin1, "eng", u"first"_s, u"la la"_s)) +
                    v3("USLT", id3::uslt_body(Encoding::Utf16LeBom, "rus", {}, u"ля ля"_s)))
            << form({}, {}, {}, {}, {}, u"la la"_s) << none;
        // Encoding 7 does not exist, so the first frame cannot be decoded. "First wins" therefore
        // means the first that can be read, and the second supplies the lyrics.
        QTest::newRow("undecodable USLT, then a good one")
            << tag3(v3("USLT", QByteArray("\x07rus\0bad", 8)) +
                    v3("USLT", id3::uslt_body(Encoding::Utf16LeBom, "rus", {}, u"ля ля"_s)))
            << form({}, {}, {}, {}, {}, u"ля ля"_s) << none;
        // The first picture has type 0 and a description, the second is marked as front cover,
        // type 3. Order decides, not type, so the JPEG is expected.
        QTest::newRow("two APIC: first wins, any type and description")
            << tag3(v3("APIC",
                       id3::apic_body(Encoding::Utf16LeBom, "image/jpeg", 0, u"Зад"_s, kJpeg)) +
                    v3("APIC", id3::apic_body(Encoding::Latin1, "image/png", 3, {}, kPng)))
            << form() << kJpeg;
        QTest::newRow("undecodable APIC, then a good one")
            << tag4(v4("APIC", QByteArray("\x09image/png\0\x03x\0", 14) + kPng) +
                    v4("APIC", id3::apic_body(Encoding::Latin1, "image/jpeg", 3, {}, kJpeg)))
            << form() << kJpeg;
        // PIC has a three-letter format, JPG, where APIC has a MIME type ended by NUL. Reading one
        // with the other's layout would put the start of the picture in the wrong place.
        QTest::newRow("v2.2 PIC") << id3::Tag(2).build(
                                         v2("PIC", id3::pic_body(Encoding::Latin1, "JPG", 3, u"c"_s,
                                                                 kJpeg)) +
                                         v2("TT2", id3::text_body(Encoding::Latin1, u"t"_s)))
                                  << form(u"t"_s) << kJpeg;

        const QByteArray title3 = v3("TIT2", id3::text_body(Encoding::Utf16LeBom, u"Звезда"_s));
        const QByteArray artist3 = v3("TPE1", id3::text_body(Encoding::Utf16LeBom, u"Кино"_s));
        const QByteArray album3 = v3("TALB", id3::text_body(Encoding::Latin1, u"Black"_s));
        const QStringList both = form(u"Звезда"_s, u"Кино"_s);
        // Each of these frames is broken in its own way but has a size that can be trusted, so the
        // reader can step over it. None may fill the album, and none may cost a neighbour.
        const std::pair<const char*, QByteArray> damaged[] = {
            {"lower-case id", v3("talb", id3::text_body(Encoding::Latin1, u"x"_s))},
            {"zero size", v3("TALB", {})},
            {"unknown encoding", v3("TALB", QByteArray("\x05xyz", 4))},
            {"odd id", v3("T\x01\xFFZ", QByteArray("\0x", 2))},
        };
        // Between good frames, a broken one shows that reading goes on after it; at the end, that
        // what came before is kept.
        for (const auto& [what, frame] : damaged) {
            QTest::newRow((QByteArray(what) + " between good frames").constData())
                << tag3(title3 + frame + artist3) << both << none;
            QTest::newRow((QByteArray(what) + " after good frames").constData())
                << tag3(title3 + artist3 + frame) << both << none;
        }
        // A frame that cannot be decoded must not claim the field: the second TALB still gives the
        // album.
        QTest::newRow("unknown encoding, then the same id")
            << tag3(v3("TALB", QByteArray("\x05xyz", 4)) + album3) << form({}, {}, u"Black"_s)
            << none;
        QByteArray overrun = artist3;
        // 0x7F makes the artist frame claim 127 bytes, more than is left with no padding behind
        // it. The artist is lost, the title and album before it stay.
        overrun[7] = char(0x7F);
        QTest::newRow("frame past the tag keeps earlier ones")
            << tag3(title3 + album3 + overrun, 0) << form(u"Звезда"_s, {}, u"Black"_s) << none;

        QTest::newRow("v2.3 extended header")
            << id3::Tag(3).extended_header(id3::v23_extended_header()).build(title3 + artist3)
            << both << none;
        QTest::newRow("v2.3 extended header with CRC")
            << id3::Tag(3).extended_header(id3::v23_extended_header(true)).build(title3 + artist3)
            << both << none;
        QTest::newRow("v2.4 extended header")
            << id3::Tag(4)
                   .extended_header(id3::v24_extended_header())
                   .build(v4("TIT2", id3::text_body(Encoding::Utf8, u"Звезда"_s)))
            << form(u"Звезда"_s) << none;

        const QByteArray jpeg3 =
            v3("APIC", id3::apic_body(Encoding::Latin1, "image/jpeg", 3, {}, kJpeg));
        // In v2.3 unsynchronisation covers the whole tag, and the picture has FF 00 and FF E0 in
        // it to show any mistake: undone twice or not at all, its bytes would differ.
        QTest::newRow("v2.3 unsynchronised")
            << id3::Tag(3).padding(8).unsynchronised().build(title3 + jpeg3) << form(u"Звезда"_s)
            << kJpeg;
        QTest::newRow("v2.2 unsynchronised")
            << id3::Tag(2).unsynchronised().build(
                   v2("PIC", id3::pic_body(Encoding::Latin1, "JPG", 3, {}, kJpeg)))
            << form() << kJpeg;
        // v2.4 marks unsynchronisation on each frame, so the bodies are prepared bare here and
        // each row wraps them with its own flags and extra bytes.
        const QByteArray jpeg_body = id3::apic_body(Encoding::Latin1, "image/jpeg", 3, {}, kJpeg);
        const QByteArray title_body = id3::text_body(Encoding::Utf16LeBom, u"Звезда"_s);
        QTest::newRow("v2.4 unsynchronised frames")
            << tag4(v4("TIT2", id3::unsynchronise(title_body), 0x0002) +
                    v4("APIC", id3::unsynchronise(jpeg_body), 0x0002))
            << form(u"Звезда"_s) << kJpeg;
        // The tag's flag covers every frame, whether or not the frame says so too.
        QTest::newRow("v2.4 tag-wide unsynchronisation")
            << id3::Tag(4).flags(0x80).build(v4("APIC", id3::unsynchronise(jpeg_body))) << form()
            << kJpeg;
        // Flag 0x0001 puts four bytes of length before the text. Left in place, their first byte
        // would be taken for the text encoding.
        QTest::newRow("v2.4 data length indicator")
            << tag4(v4("TIT2", id3::syncsafe(title_body.size()) + title_body, 0x0001))
            << form(u"Звезда"_s) << none;
        // The group byte has flag 0x0040 in v2.4 but 0x0020 in v2.3, as in the next row. In v2.3
        // 0x0040 means encrypted, so the bits must be read by version.
        QTest::newRow("v2.4 group byte")
            << tag4(v4("TIT2", QByteArray(1, 'g') + title_body, 0x0040)) << form(u"Звезда"_s)
            << none;
        QTest::newRow("v2.3 group byte")
            << tag3(v3("TIT2", QByteArray(1, 'g') + title_body, 0x0020)) << form(u"Звезда"_s)
            << none;
        // 0x0080 is compression and 0x0040 encryption in v2.3. The title has no other frame and
        // stays empty, while the picture comes from the readable APIC after the encrypted one.
        QTest::newRow("v2.3 compressed and encrypted frames skipped")
            << tag3(v3("TIT2", QByteArray("\0\0\0\x10x\x9c", 6), 0x0080) +
                    v3("APIC", QByteArray("\x01secret", 7), 0x0040) + jpeg3 + artist3)
            << form({}, u"Кино"_s) << kJpeg;
        // 0x0009 is compression, 0x08, with the length indicator, 0x01. The title is skipped and
        // the artist after it is still read.
        QTest::newRow("v2.4 compressed frame skipped")
            << tag4(v4("TIT2", QByteArray("\0\0\0\x10x\x9c", 6), 0x0009) +
                    v4("TPE1", id3::text_body(Encoding::Utf8, u"Кино"_s)))
            << form({}, u"Кино"_s) << none;

        // 256 stored plainly is 00 00 01 00, which as syncsafe means 128. Taken that way, the
        // title would be cut to 127 letters and the artist not found.
        QByteArray plain = QByteArray("TIT2") + id3::big_endian(256, 4) + QByteArray(2, '\0') +
                           id3::text_body(Encoding::Latin1, QString(255, u'a'));
        QTest::newRow("v2.4 plain frame sizes")
            << tag4(plain + v4("TPE1", id3::text_body(Encoding::Utf8, u"Кино"_s)))
            << form(QString(255, u'a'), u"Кино"_s) << none;
        QTest::newRow("v2.4 footer")
            << id3::Tag(4).footer().build(v4("TIT2", title_body)) << form(u"Звезда"_s) << none;
        QTest::newRow("junk between tag and audio")
            << tag3(title3) + QByteArray(3000, 'x') << form(u"Звезда"_s) << none;
        // With 20000 bytes of padding the audio starts far from the frames. It has to be looked
        // for after the declared end of the tag, not after the last frame.
        QTest::newRow("large padding") << tag3(title3, 20000) << form(u"Звезда"_s) << none;
        // A tag without frames, like no tag at all in the next row, is no failure: the audio makes
        // it an MP3, and the fields are empty.
        QTest::newRow("empty tag") << tag3({}, 100) << form() << none;
        QTest::newRow("no tag") << QByteArray() << form() << none;
    }

    void read_fields() {
        QFETCH(QByteArray, tag);
        QFETCH(QStringList, texts);
        QFETCH(QByteArray, picture);
        // Four audio frames follow each tag, because a file without audio is refused however good
        // its tag is.
        const QString path = write_in(dir_, QStringLiteral("song.mp3"), tag + id3::mpeg_frames(4));
        const Result<TagData> result = read_tag_file(path);
        QVERIFY2(result.ok(), qPrintable(failures::describe(result)));
        QCOMPARE(texts_of(*result), texts);
        // Whether there is a picture is compared first, since the next step may only look into one
        // that exists.
        QCOMPARE(result->picture.has_value(), !picture.isNull());
        if (!picture.isNull()) {
            QCOMPARE(*result->picture, picture);
        }
    }

    // Text in the wrong encoding: every value of its frame as meant, the
    // ASCII ones among them as they are; read as marked,
    // what readers without the rescue show.
    void rescued_values_and_as_marked() {
        const QString kino = u"Кино"_s;
        // One frame with three values, NULs between them, and a first byte that claims ISO-8859-1.
        // DDT is the same in both encodings, so it must pass through the rescue unchanged and keep
        // its place in the middle.
        const QByteArray artists = QByteArray(1, '\0') + code_page::windows_1251(kino) +
                                   QByteArray(1, '\0') + "DDT" + QByteArray(1, '\0') +
                                   code_page::windows_1251(u"Алиса"_s);
        const QString path = write_in(dir_, QStringLiteral("song.mp3"),
                                      tag3(v3("TPE1", artists)) + id3::mpeg_frames(4));

        const Result<TagData> rescued = read_tag_file(path);
        QVERIFY2(rescued.ok(), qPrintable(failures::describe(rescued)));
        // The field shows the first value only, while rescued_values holds all three, so nothing
        // of the frame is lost to code that needs the rest.
        QCOMPARE(rescued->texts[Field::Artist], kino);
        QCOMPARE(rescued->rescued[Field::Artist], RescuedFrom::Windows1251);
        QCOMPARE(rescued->rescued_values[Field::Artist], (QStringList{kino, u"DDT"_s, u"Алиса"_s}));

        const Result<TagData> as_marked = read_tag_file(path, TextReading::AsMarked);
        QVERIFY2(as_marked.ok(), qPrintable(failures::describe(as_marked)));
        // Taken as marked, the Windows-1251 bytes CA E8 ED EE for Кино come out as Êèíî. Nothing
        // counts as rescued in this mode, so both records of it stay empty.
        QCOMPARE(as_marked->texts[Field::Artist],
                 QString::fromLatin1(code_page::windows_1251(kino)));
        QCOMPARE(as_marked->rescued[Field::Artist], std::nullopt);
        QVERIFY(as_marked->rescued_values[Field::Artist].isEmpty());
    }

    void malformed_header_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("malformed");

        const QByteArray frames = id3::frame(3, "TIT2", id3::text_body(Encoding::Latin1, u"x"_s));
        const QByteArray size = id3::syncsafe(frames.size());
        const QByteArray audio = id3::mpeg_frames(3);
        // Puts the same frames and audio behind any header, so a row differs from the sound one
        // only in its version, revision, flags or size bytes.
        const auto with = [&](int major, int revision, quint8 flags, const QByteArray& size_bytes) {
            return id3::tag_header(major, revision, flags, size_bytes) + frames + audio;
        };
        QTest::newRow("sound v2.3") << with(3, 0, 0, size) << false;
        // Only 0xFF is ruled out as a revision. 0xFE is unusual but valid, and the tag is still
        // read.
        QTest::newRow("revision 0xFE") << with(3, 0xFE, 0, size) << false;
        QTest::newRow("version 5") << with(5, 0, 0, size) << true;
        QTest::newRow("version 1") << with(1, 0, 0, size) << true;
        QTest::newRow("version 0xFF") << with(0xFF, 0, 0, size) << true;
        QTest::newRow("revision 0xFF") << with(3, 0xFF, 0, size) << true;
        QTest::newRow("size high bit, first byte")
            << with(3, 0, 0, QByteArray("\x80\x00\x00", 3) + size.right(1)) << true;
        // The frames take fewer than 128 bytes, so the last syncsafe byte is their size itself: 12
        // bytes are 0C, and with the top bit set 8C. A syncsafe byte may never have that bit,
        // wherever in the size it stands.
        QTest::newRow("size high bit, last byte")
            << with(3, 0, 0, size.left(3) + QByteArray(1, char(0x80 | frames.size()))) << true;
        // The file is 10 + frames + audio bytes long, and the size here makes the tag end one byte
        // after that. A tag that ends exactly with the file is well formed.
        QTest::newRow("size past the end")
            << with(3, 0, 0, id3::syncsafe(frames.size() + audio.size() + 1)) << true;
        // Without the footer's ten bytes the tag would end inside the audio.
        QTest::newRow("v2.4 footer past the end")
            << with(4, 0, 0x10, id3::syncsafe(frames.size() + audio.size() - 5)) << true;
    }

    void malformed_header() {
        QFETCH(QByteArray, file);
        QFETCH(bool, malformed);
        // The header is judged by itself first, with the file's size, since a size past the end
        // can be told only from that.
        QCOMPARE(parse_id3v2_header(file, file.size()).malformed, malformed);

        const Result<TagData> result =
            read_tag_file(write_in(dir_, QStringLiteral("bad.mp3"), file));
        QVERIFY2(result.ok(), qPrintable(failures::describe(result)));
        // A malformed header does not fail the read: the audio is still found, and the tag counts
        // as absent. So the title is empty even though its frame is there in the bytes.
        QCOMPARE(result->texts[Field::Title], malformed ? QString() : u"x"_s);
        QVERIFY(!result->picture);
    }

    void not_mp3_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("kind");
        QTest::addColumn<FileFormat>("format");

        const int no_audio = int(FailureKind::NotMp3);
        const FileFormat unknown = FileFormat::Unknown;
        // The letters ID3 stand at byte 7, after the greeting. They begin a tag only at the very
        // start of the file.
        QTest::newRow("text") << QByteArray("Hello!\nID3 is in this text, a tag is not.\n")
                              << no_audio << unknown;
        // An empty file has a failure kind of its own, apart from a file whose content is not MP3.
        QTest::newRow("empty") << QByteArray() << int(FailureKind::EmptyFile) << unknown;
        QTest::newRow("64 zero bytes") << QByteArray(64, '\0') << no_audio << unknown;
        QTest::newRow("png") << test_files::image_bytes(4, 4, "PNG") << no_audio << unknown;
        QTest::newRow("tag without audio")
            << tag3(v3("TIT2", id3::text_body(Encoding::Latin1, u"x"_s))) << no_audio << unknown;
        // There are real frames behind the junk, but 100000 bytes away, beyond where the search
        // stops. Compare the 3000 bytes in read_fields_data(), after which the audio is still
        // found.
        QTest::newRow("tag then junk")
            << tag3({}) + QByteArray(100000, 'x') + id3::mpeg_frames(3) << no_audio << unknown;
        QTest::newRow("header alone") << id3::Tag(3).build({}) << no_audio << unknown;
        QTest::newRow("malformed tag without audio")
            << id3::tag_header(5, 0, 0, id3::syncsafe(10)) + QByteArray(10, 'x') << no_audio
            << unknown;

        // Songs in other formats renamed to .mp3, each by the first bytes
        // its format fixes, the rest zeros.
        const auto body = [](const QByteArray& mark) { return mark + QByteArray(200, '\0'); };
        // The first four bytes are the length of the box: 0x18 is 24, which is 4 + 4 for length
        // and name and 16 for the brands and version. The literal is split because f is a hex
        // digit and would otherwise become part of the \x18 escape.
        const QByteArray m4a = body(
            "\0\0\0\x18"
            "ftypM4A \0\0\0\0M4A isom"_ba);
        const QByteArray flac = body("fLaC\0\0\0\x22"_ba);
        QTest::newRow("M4A") << m4a << no_audio << FileFormat::Mp4;
        QTest::newRow("FLAC") << flac << no_audio << FileFormat::Flac;
        QTest::newRow("Ogg") << body("OggS\0\x02"_ba) << no_audio << FileFormat::Ogg;
        // RIFF is only the container; what it holds is named at byte 8, after the four bytes of
        // size. WAVE there makes it a WAV, and the AVI row below has the same start without it.
        QTest::newRow("WAV") << body("RIFF\x24\x08\0\0WAVEfmt "_ba) << no_audio << FileFormat::Wav;
        QTest::newRow("AIFF") << body(
                                     "FORM\0\0\x08\x24"
                                     "AIFFCOMM"_ba)
                              << no_audio << FileFormat::Aiff;
        QTest::newRow("WMA") << body("\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9"_ba) << no_audio
                             << FileFormat::Asf;
        QTest::newRow("APE") << body("MAC \x96\x0F"_ba) << no_audio << FileFormat::Ape;
        QTest::newRow("Matroska") << body("\x1A\x45\xDF\xA3\x9F\x42\x86"_ba) << no_audio
                                  << FileFormat::Matroska;
        // 44.1 kHz stereo: not an MPEG header, whose layer is never 0.
        QTest::newRow("raw AAC") << body("\xFF\xF1\x50\x80\x02\x1F\xFC"_ba) << no_audio
                                 << FileFormat::Adts;
        // An ID3v2 tag some taggers put before a FLAC: the bytes after it say what it is.
        QTest::newRow("ID3v2 tag before FLAC")
            << tag3(v3("TIT2", id3::text_body(Encoding::Latin1, u"x"_s))) + flac << no_audio
            << FileFormat::Flac;
        // Both tags have to be skipped, one after the other, and the second holds 70000 bytes. The
        // format is told from bytes far into the file, not from a window at its start.
        QTest::newRow("stacked tags before M4A")
            << tag3({}) + tag3(v3("APIC", QByteArray(70000, 'p'))) + m4a << no_audio
            << FileFormat::Mp4;
        // RIFF holds video too; a mark cut short is no mark.
        QTest::newRow("AVI") << body("RIFF\x24\x08\0\0AVI LIST"_ba) << no_audio << unknown;
        // Seven bytes, one short of the whole name ftyp. The check must not read past them or
        // settle for a partial match.
        QTest::newRow("M4A cut short") << "\0\0\0\x18"
                                          "fty"_ba
                                       << no_audio << unknown;
    }

    void not_mp3() {
        QFETCH(QByteArray, content);
        QFETCH(int, kind);
        QFETCH(FileFormat, format);
        const QString path = write_in(dir_, u"не песня.mp3"_s, content);
        const Result<TagData> result = read_tag_file(path);
        QVERIFY(!result);
        // Failures are compared whole, so the path and the recognised format are checked along
        // with the kind. For an MP3 failure of unknown format the expected value is still set
        // explicitly.
        Failure expected(FailureKind(kind), path);
        expected.format = format;
        QCOMPARE(result.failure(), expected);
    }

    void unopenable_paths() {
        // The folder has a name ending in .mp3, so only asking the file system can tell it from a
        // song. It has its own kind of failure, with no system error code.
        const QString folder = dir_.filePath(u"x.mp3"_s);
        QVERIFY(QDir().mkpath(folder));
        Result<TagData> result = read_tag_file(folder);
        QVERIFY(!result);
        QCOMPARE(result.failure(), Failure(FailureKind::IsFolder, folder));

        const QString missing = dir_.filePath(u"нет такого.mp3"_s);
        result = read_tag_file(missing);
        QVERIFY(!result);
        // ENOENT is the system's code for a missing file. It has to reach the failure unchanged,
        // so that the reason can be told to the user.
        QCOMPARE(result.failure(), Failure(FailureKind::CannotOpen, missing, ENOENT));
    }

    void cyrillic_and_emoji_file_name() {
        const QByteArray bytes =
            tag4(v4("TIT2", id3::text_body(Encoding::Utf8, u"Кукушка"_s))) + id3::mpeg_frames(2);
        const QString path = write_in(dir_, u"Кино — Кукушка 🎵.mp3"_s, bytes);
        const Result<TagData> result = read_tag_file(path);
        QVERIFY2(result.ok(), qPrintable(failures::describe(result)));
        QCOMPARE(result->texts[Field::Title], u"Кукушка"_s);

        // The same name as TagLib opens files for saving.
        const TagLibFileName name(path);
        // The second argument opens the file read-only. The four bytes read, ID3 and the version
        // 4, show that TagLib opened this very file under its Cyrillic and emoji name.
        TagLib::FileStream stream(name, true);
        QVERIFY(stream.isOpen());
        QCOMPARE(to_qbytearray(stream.readBlock(4)), bytes.first(4));
    }

    void device_read_from_anywhere_and_bounded() {
        const QByteArray tag = tag3(v3("TIT2", id3::text_body(Encoding::Utf16LeBom, u"Звезда"_s)) +
                                    v3("APIC", id3::apic_body(Encoding::Latin1, "image/jpeg", 3, {},
                                                              kJpeg.repeated(1000))));
        CountingBuffer device;
        device.setData(tag + id3::mpeg_frames(20000));  // about 8 MB of audio
        QVERIFY(device.open(QIODevice::ReadOnly));
        // The device is left in the middle of the audio, so read_tag() must go to the start by
        // itself and not rely on the position it is given.
        QVERIFY(device.seek(device.size() / 2));

        const Result<TagData> result = read_tag(device);
        QVERIFY2(result.ok(), qPrintable(failures::describe(result)));
        QCOMPARE(result->texts[Field::Title], u"Звезда"_s);
        QCOMPARE(*result->picture, kJpeg.repeated(1000));
        // 20000 frames of 417 bytes are over 8 MB, and at most the tag and 128 KiB more may be
        // read. Scanning all of the audio would break this bound.
        QVERIFY2(device.bytes_read < tag.size() + 128 * 1024,
                 qPrintable(QString::number(device.bytes_read)));

        QBuffer text;
        text.setData("plain text");
        QVERIFY(text.open(QIODevice::ReadOnly));
        // A bare device has no file name, so the failure carries an empty path.
        QCOMPARE(read_tag(text).failure(), Failure(FailureKind::NotMp3, QString()));
    }

    void read_error_fails() {
        const QByteArray file =
            tag3(v3("TIT2", id3::text_body(Encoding::Latin1, u"x"_s))) + id3::mpeg_frames(3);
        // In the tag's header, in its frames, in the audio.
        for (const qint64 readable : {4, 20, int(file.size()) - 100}) {
            // Reads past "readable" fail as a bad disk would. The error must come back as
            // CannotRead with the system's code, not as a shorter tag or as a file that is not
            // MP3.
            CountingBuffer device;
            device.setData(file);
            device.readable = readable;
            QVERIFY(device.open(QIODevice::ReadOnly));
            const Result<TagData> result = read_tag(device);
            QVERIFY(!result);
            QCOMPARE(result.failure(),
                     Failure(FailureKind::CannotRead, QString(), system_errors::kDiskError));
        }
    }

    // The old tag at the end is read where it is, and only it: not the audio before it.
    void id3v1_read_at_the_end_only() {
        // Genre 17 is stored as a number and comes back as Rock. The ID3v2 tag before the audio is
        // empty, so every text found has to come from this old tag.
        const QByteArray old = id3::V1Tag{.title = "Kukushka", .genre = 17}.bytes();
        const QByteArray file = tag3({}) + id3::mpeg_frames(20000) + old;  // about 8 MB of audio
        CountingBuffer device;
        device.setData(file);
        QVERIFY(device.open(QIODevice::ReadOnly));
        const Result<TagData> result = read_tag(device);
        QVERIFY2(result.ok(), qPrintable(failures::describe(result)));
        QCOMPARE(texts_of(*result), form(u"Kukushka"_s, {}, {}, {}, u"Rock"_s));
        // The old tag is 128 bytes at the very end of over 8 MB. It has to be reached by a seek,
        // as reading through the audio would go far beyond the bound.
        QVERIFY2(device.bytes_read < 128 * 1024 + old.size(),
                 qPrintable(QString::number(device.bytes_read)));

        // A disk that fails there fails the reading, as anywhere else in the file.
        CountingBuffer bad;
        bad.setData(file);
        // Reading fails 50 bytes before the end, which is 78 bytes into the old tag: the audio is
        // found without trouble and only the last step meets the error.
        bad.readable = file.size() - 50;
        QVERIFY(bad.open(QIODevice::ReadOnly));
        QCOMPARE(read_tag(bad).failure(),
                 Failure(FailureKind::CannotRead, QString(), system_errors::kDiskError));
    }

    void taglib_strings() {
        const QString text = u"Ёлка, ёж и 🎄 — «тест»"_s;
        const TagLib::String converted = to_taglib(text);
        // to8Bit(true) asks TagLib for UTF-8. The emoji lies outside the basic plane and takes two
        // UTF-16 units, so a conversion that treats units one by one would show here.
        QCOMPARE(QByteArray::fromStdString(converted.to8Bit(true)), text.toUtf8());
        QCOMPARE(to_qstring(converted), text);
        QCOMPARE(to_qstring(TagLib::String()), QString());

        // Six bytes: 00, FF, 01, a space, and the two UTF-8 bytes of Ж. The NUL at the front would
        // give an empty result if the conversion measured the data as a C string.
        const QByteArray bytes("\0\xFF\x01 Ж", 6);
        QCOMPARE(to_qbytearray(to_byte_vector(bytes)), bytes);
        QCOMPARE(to_byte_vector(bytes).size(), 6u);
    }
};

// Runs with a core application only, so the tests need no display.
QTEST_GUILESS_MAIN(TestTagReader)
#include "tst_tag_reader.moc"
