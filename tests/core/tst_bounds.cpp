// Memory bounds of opening and saving: a large picture costs a few times its
// size, a size a file only claims costs nothing, the audio is never read
// into memory whole, a hostile tag costs at most twice the file, and a
// cover's preview stays within its decode budget. Each operation runs in a
// child process of its own, which reports how far its peak resident memory
// rose above where it started; a hostile tag's child is also denied more
// address space than that bound, so that a regression fails at once rather
// than after taking gigabytes from the machine.
#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#ifndef Q_OS_WIN
#include <sys/resource.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "checking/failures.h"
#include "core/cover/cover_file.h"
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

// No more address space than the process holds now and `budget` bytes
// besides; false where the system refuses, as Windows does.
bool limit_address_space(qint64 budget) {
#ifdef Q_OS_WIN
    Q_UNUSED(budget);
    return false;
#else
    const qint64 now = resident_memory::status_bytes("VmSize");
    const rlimit limit{rlim_t(now + budget), rlim_t(now + budget)};
    return now >= 0 && setrlimit(RLIMIT_AS, &limit) == 0;
#endif
}

// The child: runs `operation` on `path` as the editor does and prints how
// many bytes its peak resident memory rose. With a `budget` (bytes, 0 for
// none) it gets no more address space than that for the operation.
int measure(const QString& operation, const QString& path, qint64 budget) {
    std::optional<TagData> form;
    std::optional<ShownTag> shown;
    if (operation == u"save"_s) {
        // The editor holds the loaded form, picture and all, and what loading
        // showed, while it saves.
        Result<TagData> read = read_tag_file(path);
        if (read) {
            form = std::move(read).value();
        }
        if (!form) {
            std::fprintf(stderr, "cannot read %s to save it\n", qPrintable(path));
            return 2;
        }
        shown = shown_on_loading(*form);
        // A new title, long enough that the tag outgrows its padding, and a
        // new cover of the same size in place of one the file has.
        form->texts[Field::Title] = QString(2000, u'ж');
        if (form->picture) {
            form->picture->back() = char(form->picture->back() ^ 1);
        }
    }
    // Where the kernel does not allow a reset, the peak so far counts against
    // the operation.
    resident_memory::reset_peak();
    const qint64 before = resident_memory::status_bytes("VmRSS");
    if (budget > 0 && !limit_address_space(budget)) {
        std::fprintf(stderr, "cannot limit the address space\n");
        return 2;
    }
    bool done = false;
    if (operation == u"open"_s) {
        // Reading the tag, then the preview of its picture.
        const Result<TagData> read = read_tag_file(path);
        done = read.ok();
        if (done && read->picture) {
            done = make_cover_preview(*read->picture).has_value();
        }
    } else if (operation == u"save"_s) {
        done = save_tag_file(path, *form, shown).ok();
    } else if (operation == u"preview"_s) {
        // A cover chosen from a file, as the cover panel shows it.
        const Result<QByteArray> cover = read_cover_file(path);
        done = cover.ok() && make_cover_preview(*cover).has_value();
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

#ifndef Q_OS_WIN
QByteArray png_of(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// What an attacker packs a tag with, about `size` bytes of it: each costs
// the reader or the writer a value or a frame for every few bytes.
struct HostileTag {
    const char* name;
    std::function<QByteArray(qsizetype size)> frames;
    int major;
};

const HostileTag kHostileTags[] = {
    // One value a byte, each empty.
    {"title of NULs", [](qsizetype size) { return id3::frame(3, "TIT2", QByteArray(size, '\0')); },
     3},
    // Kept by the save, converted from UTF-8 value by value.
    {"v2.4 album of NULs in UTF-8",
     [](qsizetype size) {
         return id3::frame(4, "TALB", QByteArray(1, '\3') + QByteArray(size, '\0'));
     },
     4},
    // A value of one letter every two bytes: none collapses.
    {"title of one-letter values",
     [](qsizetype size) {
         return id3::frame(3, "TIT2",
                           QByteArray(1, '\0') + QByteArray("a\0", 2).repeated(size / 2));
     },
     3},
    // Two involved-people lists the save joins into one.
    {"v2.4 people lists of NULs",
     [](qsizetype size) {
         const QByteArray names = QByteArray(1, '\0') + QByteArray(size / 2, '\0');
         return id3::frame(4, "TIPL", names) + id3::frame(4, "TMCL", names);
     },
     4},
    // A frame header and nothing else, again and again.
    {"empty frames", [](qsizetype size) { return id3::frame(3, "TXXX", {}).repeated(size / 10); },
     3},
    // Frames of one byte, each kept and converted by the save.
    {"v2.4 one-byte frames",
     [](qsizetype size) { return id3::frame(4, "TXXX", QByteArray(1, '\0')).repeated(size / 11); },
     4},
    {"v2.2 empty frames",
     [](qsizetype size) { return id3::frame(2, "TXX", {}).repeated(size / 6); }, 2},
    // Lyrics in Windows-1251 marked ISO-8859-1, shown and saved as Cyrillic:
    // every byte a character the form shows and the save writes in UTF-16.
    {"lyrics in Windows-1251",
     [](qsizetype size) {
         const QByteArray line = u"Ãðóïïà êðîâè íà ðóêàâå\n"_s.toLatin1();
         return id3::frame(
             3, "USLT",
             id3::uslt_body(Encoding::Latin1, "rus", {}, {}) + line.repeated(size / line.size()));
     },
     3},
};
#endif

}  // namespace

class TestBounds : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    qint64 picture_size_ = 0;

    // The peak growth the child reports for `operation` on `path`, given no
    // more than `budget` bytes of address space when it is not 0.
    qint64 growth(const QString& operation, const QString& path, qint64 budget = 0) {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(),
                    {u"--peak"_s, operation, path, QString::number(budget)});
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
        test_files::write(dir_.filePath(u"picture.png"_s), picture);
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

#ifndef Q_OS_WIN
        // Covers at the decode budget, 256 MB of pixels, and a grey one a
        // quarter of it, both a few hundred kB as PNG.
        QImage rgba(16384, 4096, QImage::Format_ARGB32);
        rgba.fill(qRgba(40, 80, 120, 128));
        test_files::write(dir_.filePath(u"rgba.png"_s), png_of(rgba));
        rgba = QImage();
        QImage grey(8192, 8192, QImage::Format_Grayscale8);
        grey.fill(128);
        test_files::write(dir_.filePath(u"grey.png"_s), png_of(grey));
#endif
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
        // Its bytes and little else: a PNG is shrunk as its rows are read, and its 64 MB of
        // pixels never stand whole.
        QTest::newRow("50 MB PNG cover, preview") << "picture.png"
                                                  << "preview" << picture_size_ + 16 * kMb;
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
#ifndef Q_OS_WIN
        // The decoded picture and little else: it is shrunk a row at a
        // time, never converted whole to four bytes a pixel.
        const qint64 slack = 32 * kMb;
        QTest::newRow("16384 x 4096 RGBA cover, preview")
            << "rgba.png"
            << "preview" << 16384LL * 4096 * 4 + slack;
        QTest::newRow("8192 x 8192 grey cover, preview") << "grey.png"
                                                         << "preview" << 8192LL * 8192 + slack;
#endif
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

#ifndef Q_OS_WIN
    // Linux's alone: the bounds are the logic's, the same on every system, and
    // a Windows program cannot be held to an address space; under Wine these
    // hundreds of megabytes would only cost the Windows run its time.
    void hostile_tag_data() {
        QTest::addColumn<int>("shape");
        QTest::addColumn<QString>("operation");
        for (int i = 0; i < int(std::size(kHostileTags)); ++i) {
            for (const QString& operation : {u"open"_s, u"save"_s}) {
                QTest::addRow("%s, %s", kHostileTags[i].name, qPrintable(operation))
                    << i << operation;
            }
        }
    }

    // A 32 MB tag of what costs a reader most: opening or saving it takes at
    // most twice the file and 64 MB, however it is packed.
    void hostile_tag() {
        QFETCH(int, shape);
        QFETCH(QString, operation);
        const HostileTag& hostile = kHostileTags[shape];
        const QString path = dir_.filePath(u"hostile.mp3"_s);
        test_files::write(
            path, id3::Tag(hostile.major).build(hostile.frames(32 * kMb)) + id3::mpeg_frames(20));
        const qint64 bound = 2 * QFileInfo(path).size() + 64 * kMb;
        const qint64 grew = growth(operation, path, bound);
        QFile::remove(path);
        QFile::remove(path + u".backup"_s);
        QVERIFY2(grew >= 0, "the child failed, or ran out of the address space it was given");
        qInfo("peak grew by %.1f MB (bound %.1f MB)", double(grew) / kMb, double(bound) / kMb);
        QVERIFY2(grew <= bound, qPrintable(u"%1 MB"_s.arg(grew / kMb)));
    }
#endif
};

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc == 5 && std::strcmp(argv[1], "--peak") == 0) {
        return measure(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                       std::atoll(argv[4]));
    }
    TestBounds test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_bounds.moc"
