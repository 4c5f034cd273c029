// Files where a tagger added a whole ID3v2 tag of its own after the first
// one: they are MP3s all the same, the form shows the first tag, and a save
// rewrites only that one, keeping the others and the audio byte for byte.
#include <QTemporaryDir>
#include <QTest>

#include "checking/failures.h"
#include "core/files/file_safety.h"
#include "core/id3/id3v2_container.h"
#include "core/id3/mpeg_audio.h"
#include "core/id3/tag_reader.h"
#include "core/id3/tag_writer.h"
#include "support/counting_buffer.h"
#include "support/id3_builder.h"
#include "support/taglib_view.h"
#include "support/test_files.h"

using namespace Qt::StringLiterals;
using id3::Encoding;
using id3::v3;
using id3::v4;

namespace {

QByteArray latin1(const QString& text) {
    return id3::text_body(Encoding::Latin1, text);
}

// A cover longer than the audio search's window: a JPEG's first bytes, and
// no frame sync after them.
QByteArray large_cover() {
    return QByteArray("\xFF\xD8\xFF\xDB", 4) + QByteArray(100'000, 'p');
}

QByteArray apic(int major, const QByteArray& picture) {
    return id3::frame(major, "APIC",
                      id3::apic_body(Encoding::Latin1, "image/jpeg", 3, {}, picture));
}

// The tag the form shows.
QByteArray first_tag() {
    return id3::Tag(3).padding(200).build(v3("TIT2", latin1(u"First"_s)) +
                                          v3("TPE1", latin1(u"Artist"_s)));
}

QByteArray second_tag_with_cover() {
    return id3::Tag(3).build(v3("TIT2", latin1(u"Second"_s)) + apic(3, large_cover()));
}

QByteArray empty_tag() {
    return id3::Tag(3).build({});
}

// A header whose tag would end past the file's end: no tag at all.
QByteArray header_past_the_end() {
    return id3::tag_header(3, 0, 0, id3::syncsafe(10'000'000)) + v3("TIT2", latin1(u"Lost"_s));
}

// Bytes with no frame sync in them.
QByteArray junk(qsizetype size) {
    return QByteArray(size, 'j');
}

const QByteArray kAudio = id3::mpeg_frames(30);

}  // namespace

class TestStackedTags : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

    QString song_path(const QByteArray& bytes) {
        const QString path = dir_.filePath(u"Сборник 🎵.mp3"_s);
        QFile::remove(backup_path_for(path));
        test_files::write(path, bytes);
        return path;
    }

  private slots:
    void initTestCase() { QVERIFY(dir_.isValid()); }

    void read_and_saved_data() {
        QTest::addColumn<QByteArray>("first");  // at the start of the file
        QTest::addColumn<QByteArray>("rest");   // all that follows it
        QTest::addColumn<QByteArray>("kept");   // what follows the new tag after a save
        QTest::addColumn<QString>("title");     // as read before the save
        QTest::addColumn<QString>("artist");

        const QByteArray second = second_tag_with_cover();
        QTest::newRow("two tags, a large cover in the second")
            << first_tag() << second + kAudio << second + kAudio << u"First"_s << u"Artist"_s;
        const QByteArray third = id3::Tag(4).padding(50).build(v4("TIT2", latin1(u"Third"_s)));
        QTest::newRow("three tags, a large cover in the second")
            << first_tag() << second + third + kAudio << second + third + kAudio << u"First"_s
            << u"Artist"_s;
        // The footer's ten bytes are the second tag's: the third starts after them.
        const QByteArray with_footer =
            id3::Tag(4).footer().padding(20).build(v4("TIT2", latin1(u"Second"_s)));
        QTest::newRow("a v2.4 tag with a footer, then a large one")
            << first_tag() << with_footer + second + kAudio << with_footer + second + kAudio
            << u"First"_s << u"Artist"_s;
        const QByteArray empty_tags = empty_tag().repeated(10'000);
        QTest::newRow("ten thousand empty tags")
            << first_tag() << empty_tags + kAudio << empty_tags + kAudio << u"First"_s
            << u"Artist"_s;
        // Found as before: by the search from the first tag's end.
        const QByteArray past_the_end = header_past_the_end() + junk(300);
        QTest::newRow("a header past the file's end, then audio")
            << first_tag() << past_the_end + kAudio << past_the_end + kAudio << u"First"_s
            << u"Artist"_s;
        // A damaged first tag has no end to follow: all before the audio,
        // the small tag after it too, is what the new tag replaces.
        const QByteArray small_tag = id3::Tag(3).build(v3("TIT2", latin1(u"Small"_s)));
        QTest::newRow("a damaged first tag, then a small one")
            << id3::tag_header(5, 0, 0, id3::syncsafe(10)) + junk(10) << small_tag + kAudio
            << kAudio << QString() << QString();
    }

    void read_and_saved() {
        QFETCH(QByteArray, first);
        QFETCH(QByteArray, rest);
        QFETCH(QByteArray, kept);
        QFETCH(QString, title);
        QFETCH(QString, artist);
        const QString path = song_path(first + rest);

        const Result<TagData> read = read_tag_file(path);
        QVERIFY2(read.ok(), qPrintable(failures::describe(read)));
        QCOMPARE(read->texts[Field::Title], title);
        QCOMPARE(read->texts[Field::Artist], artist);
        QVERIFY(!read->picture);

        TagData form = *read;
        form.texts[Field::Title] = u"Новое"_s;
        const Status saved = save_tag_file(path, form, shown_on_loading(*read));
        QVERIFY2(saved.ok(), qPrintable(failures::describe(saved)));

        const QByteArray bytes = test_files::contents(path);
        const Id3v2Tag written = parse_id3v2_tag(bytes, bytes.size());
        QVERIFY(written.end() > 0);
        QVERIFY(bytes.sliced(written.end()) == kept);
        const Result<TagData> back = read_tag_file(path);
        QVERIFY2(back.ok(), qPrintable(failures::describe(back)));
        QCOMPARE(back->texts[Field::Title], u"Новое"_s);
        QCOMPARE(back->texts[Field::Artist], artist);
        QCOMPARE(taglib_view::Tag(path).text("TIT2"), u"Новое"_s);
    }

    // Stepping over tags finds no audio that is not there, and a header
    // past the end is not stepped over: the search goes on from it as before.
    void still_not_mp3_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("saved_before");  // whether the file was written at all
        QTest::newRow("a large tag and no audio")
            << first_tag() + second_tag_with_cover() + junk(1000) << false;
        QTest::newRow("empty tags to the end")
            << first_tag() + empty_tag().repeated(100'000) << false;
        QTest::newRow("a header past the file's end, audio out of reach")
            << first_tag() + header_past_the_end() + junk(kAudioScanWindow) + kAudio << false;
    }

    void still_not_mp3() {
        QFETCH(QByteArray, file);
        const QString path = song_path(file);
        const Result<TagData> read = read_tag_file(path);
        QVERIFY(!read);
        QCOMPARE(read.failure(), Failure(FailureKind::NotMp3, path));

        TagData form;
        form.texts[Field::Title] = u"Новое"_s;
        const Status saved = save_tag_file(path, form);
        QVERIFY(!saved);
        QCOMPARE(saved.failure(), Failure(FailureKind::NotMp3, path));
        QVERIFY(test_files::contents(path) == file);
    }

    // Of tags stacked after the first, only the headers are read, however
    // large the tags.
    void only_their_headers_are_read() {
        const QByteArray first = first_tag();
        const QByteArray big =
            id3::Tag(3).build(apic(3, QByteArray("\xFF\xD8\xFF\xDB", 4) + junk(1'000'000)));
        CountingBuffer device;
        device.setData(first + big + big + kAudio);
        QVERIFY(device.open(QIODevice::ReadOnly | QIODevice::Unbuffered));

        const Result<TagData> read = read_tag(device);
        QVERIFY2(read.ok(), qPrintable(failures::describe(read)));
        QCOMPARE(read->texts[Field::Title], u"First"_s);
        // The first tag whole, the window after it and after the stack, and
        // the headers: the first's twice, the two stacked ones' and the audio's.
        const qint64 most = first.size() + 2 * kAudioScanWindow + 4 * kId3v2HeaderSize;
        QVERIFY2(device.bytes_read <= most, qPrintable(QString::number(device.bytes_read)));
    }
};

QTEST_GUILESS_MAIN(TestStackedTags)
#include "tst_stacked_tags.moc"
