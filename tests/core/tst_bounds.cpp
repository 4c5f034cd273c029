// Memory bounds of opening and saving: a large picture costs a few times its
// size, a size a file only claims costs nothing, and the audio is never read
// into memory whole. Each operation runs in a child process of its own, which
// reports how far its peak resident memory rose above where it started.
#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <cstring>

#include "checking/failures.h"
#include "core/cover/cover_preview.h"
#include "core/id3/tag_reader.h"
#include "core/id3/tag_writer.h"
#include "support/id3_builder.h"
#include "support/resident_memory.h"
#include "support/test_files.h"

using namespace Qt::StringLiterals;
using id3::Encoding;

namespace {

constexpr qint64 kMb = 1024 * 1024;

// The child: runs `operation` on `path` as the editor does and prints how
// many bytes its peak resident memory rose.
int measure(const QString& operation, const QString& path) {
    std::optional<TagData> form;
    if (operation == u"save"_s) {
        // The editor holds the loaded form, picture and all, while it saves.
        Result<TagData> read = read_tag_file(path);
        if (read) {
            form = std::move(read).value();
        }
        if (!form) {
            std::fprintf(stderr, "cannot read %s to save it\n", qPrintable(path));
            return 2;
        }
        form->texts[Field::Title] = u"Новое название"_s;
        form->texts[Field::Lyrics] = QString(100'000, u'ж');  // the tag outgrows its padding
    }
    // Where the kernel does not allow a reset, the peak so far counts against
    // the operation.
    resident_memory::reset_peak();
    const qint64 before = resident_memory::status_bytes("VmRSS");
    bool done = false;
    if (operation == u"open"_s) {
        // Reading the tag, then the preview of its picture.
        const Result<TagData> read = read_tag_file(path);
        done = read.ok();
        if (done && read->picture) {
            done = make_cover_preview(*read->picture).has_value();
        }
    } else if (operation == u"save"_s) {
        done = save_tag_file(path, *form).ok();
    }
    const qint64 peak = resident_memory::status_bytes("VmHWM");
    if (!done || before < 0 || peak < 0) {
        std::fprintf(stderr, "%s of %s failed\n", qPrintable(operation), qPrintable(path));
        return 2;
    }
    std::printf("%lld\n", static_cast<long long>(peak - before));
    return 0;
}

// A picture of about 50 MB that decodes as such: 4096 x 4096 of noise, which
// PNG cannot compress.
QByteArray large_png() {
    QImage noise(4096, 4096, QImage::Format_RGB32);
    QRandomGenerator(20240611).fillRange(reinterpret_cast<quint32*>(noise.bits()),
                                         noise.sizeInBytes() / 4);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    writer.setQuality(100);  // least compression, fastest
    writer.write(noise);
    return bytes;
}

QByteArray title(const QString& text) {
    return id3::frame(3, "TIT2", id3::text_body(Encoding::Latin1, text));
}

}  // namespace

class TestBounds : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    qint64 picture_size_ = 0;

    // The peak growth the child reports for `operation` on `path`.
    qint64 growth(const QString& operation, const QString& path) {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {u"--peak"_s, operation, path});
        if (!child.waitForFinished(-1) || child.exitStatus() != QProcess::NormalExit ||
            child.exitCode() != 0) {
            qWarning("%s", child.readAllStandardError().constData());
            return -1;
        }
        return child.readAllStandardOutput().trimmed().toLongLong();
    }

  private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        const QByteArray picture = large_png();
        picture_size_ = picture.size();
        QVERIFY(picture_size_ > 48 * kMb);
        QVERIFY(QImage::fromData(picture).size() == QSize(4096, 4096));
        const QByteArray audio = id3::mpeg_frames(20);

        test_files::write(
            dir_.filePath(u"picture.mp3"_s),
            id3::Tag(3).padding(1024).build(
                title(u"Big cover"_s) +
                id3::frame(3, "APIC",
                           id3::apic_body(Encoding::Latin1, "image/png", 3, {}, picture))) +
                audio);

        // 7F 7F 7F 7F: the largest size a tag can claim, 256 MB, in a file of a few kB.
        test_files::write(dir_.filePath(u"claims.mp3"_s),
                          id3::tag_header(3, 0, 0, "\x7F\x7F\x7F\x7F") + title(u"t"_s) + audio);

        // A frame that claims 256 MB inside a tag of a few bytes.
        const QByteArray huge_frame =
            QByteArray("APIC") + id3::big_endian(0x0FFFFFFF, 4) + QByteArray(2, '\0');
        test_files::write(dir_.filePath(u"frame_claims.mp3"_s),
                          id3::Tag(3).build(title(u"t"_s) + huge_frame) + audio);

        // 128 MB of audio, most of it a hole in the file.
        const QString long_audio = dir_.filePath(u"long.mp3"_s);
        test_files::write(long_audio, id3::Tag(3).padding(256).build(title(u"t"_s)) + audio);
        QFile file(long_audio);
        QVERIFY(file.resize(128 * kMb));

        // 20 000 frames, a reader's and a converter's worst case.
        QByteArray frames;
        for (int i = 0; i < 20'000; ++i) {
            frames +=
                id3::frame(4, "TXXX", id3::text_body(Encoding::Utf8, {u"ключ%1"_s.arg(i), u"з"_s}));
        }
        test_files::write(dir_.filePath(u"many.mp3"_s), id3::Tag(4).build(frames) + audio);
    }

    void peak_memory_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<qint64>("bound");
        // A few times the picture: its bytes, the decoded image and the copies between.
        const qint64 picture_bound = 4 * picture_size_;
        QTest::newRow("50 MB picture, open") << "picture.mp3"
                                             << "open" << picture_bound;
        QTest::newRow("50 MB picture, save") << "picture.mp3"
                                             << "save" << picture_bound;
        // Nothing in proportion to what is only claimed, nor to the audio.
        const qint64 small = 24 * kMb;
        QTest::newRow("tag claims 256 MB, open") << "claims.mp3"
                                                 << "open" << small;
        QTest::newRow("tag claims 256 MB, save") << "claims.mp3"
                                                 << "save" << small;
        QTest::newRow("frame claims 256 MB, open") << "frame_claims.mp3"
                                                   << "open" << small;
        QTest::newRow("frame claims 256 MB, save") << "frame_claims.mp3"
                                                   << "save" << small;
        QTest::newRow("128 MB of audio, open") << "long.mp3"
                                               << "open" << small;
        QTest::newRow("128 MB of audio, save") << "long.mp3"
                                               << "save" << small;
        QTest::newRow("20 000 frames, open") << "many.mp3"
                                             << "open" << small;
        QTest::newRow("20 000 frames, save") << "many.mp3"
                                             << "save" << small;
    }

    void peak_memory() {
        QFETCH(QString, file);
        QFETCH(QString, operation);
        QFETCH(qint64, bound);
        const qint64 grew = growth(operation, dir_.filePath(file));
        QVERIFY2(grew >= 0, "the child failed");
        qInfo("peak grew by %.1f MB (bound %.1f MB)", double(grew) / kMb, double(bound) / kMb);
        QVERIFY2(grew <= bound, qPrintable(u"%1 MB"_s.arg(grew / kMb)));
    }
};

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc == 4 && std::strcmp(argv[1], "--peak") == 0) {
        return measure(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    }
    TestBounds test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_bounds.moc"
