// Times the editor's save path without a window: save_tag_file on a large
// MP3, once where the new tag fits the old one's room and once where it
// grows, against `cp` + `sync` of the same file on the same file system.
//
// Usage: save_benchmark [--size-mb N] [--runs R] [--json OUT] [--fits-only]
//                       [--fits-budget X] [--grows-budget Y] [FILE.mp3 [COVER]]
// With --json the medians and every run's time are also written to OUT. The
// budgets, as multiples of cp + sync, are 1.3 and 2.5 unless given: a larger
// file has its own (bench/compare gives them). --fits-only leaves out the
// save that grows the tag, for files whose fitting saves alone are compared
// (bench/compare's saves on btrfs and XFS). --at-rest drops each fresh
// copy's pages from the system's cache once it is on disk, as a song the
// user opens lies on the disk, not in memory: a clone's cost on btrfs and
// XFS grows with how much of its source is cached.

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "checking/failures.h"
#include "core/files/file_safety.h"
#include "core/id3/id3v2_numbers.h"
#include "core/id3/tag_data.h"
#include "core/id3/tag_reader.h"
#include "core/id3/tag_writer.h"

namespace {

constexpr qint64 kMiB = 1024 * 1024;
constexpr qsizetype kCoverSize = 300 * 1024;
// Far more than kTagPadding, so a tag with only 1024 spare bytes cannot take the added picture
// bytes without growing.
constexpr qsizetype kCoverGrowth = 300 * 1024;
// Zero bytes after the last frame, counted in the tag's size.
constexpr qsizetype kTagPadding = 1024;
// 144 * 128000 / 44100 is 417.96, cut to 417 because the padding bit is clear. The frame header
// bytes written in generate_mp3 must describe the same format, or a parser stepping from frame to
// frame would miss the next header.
constexpr int kFrameSize = 417;  // MPEG1 Layer III, 128 kbit/s, 44.1 kHz, no padding bit
constexpr double kDefaultFitsBudget = 1.3;
constexpr double kDefaultGrowsBudget = 2.5;

// Callers rely on this not returning: they use a descriptor or a result right after the check,
// with no failure path of their own. The message goes to stderr, so stdout keeps just the report.
[[noreturn]] void die(const QString& message) {
    std::fprintf(stderr, "save_benchmark: %s\n", message.toUtf8().constData());
    std::exit(1);
}

void print(const QString& text) {
    std::fputs(text.toUtf8().constData(), stdout);
    // Flushed at once, so that progress shows before a long step and stays in order with whatever
    // cp and sync write to the same stdout.
    std::fflush(stdout);
}

// Incompressible, but the same on every run.
class Noise {
  public:
    // One engine feeds the cover, the audio and the grown picture in turn, so an extra draw
    // anywhere changes all bytes drawn after it.
    explicit Noise(quint64 seed) : engine_(seed) {}
    // Takes one engine word per 8 bytes, then one word for each byte left over: 13 bytes cost one
    // word and five more draws.
    void fill(char* data, qsizetype size) {
        qsizetype i = 0;
        for (; i + 8 <= size; i += 8) {
            const quint64 word = engine_();
            // memcpy because data need not be aligned for a 64-bit store.
            std::memcpy(data + i, &word, 8);
        }
        for (; i < size; ++i) {
            data[i] = static_cast<char>(engine_());
        }
    }
    QByteArray bytes(qsizetype size) {
        // Left uninitialized because fill writes each byte.
        QByteArray out(size, Qt::Uninitialized);
        fill(out.data(), size);
        return out;
    }

  private:
    std::mt19937_64 engine_;
};

QByteArray v23_frame(const char* id, const QByteArray& body) {
    // The size given to the header is the body's alone; an ID3v2.3 frame size leaves out the
    // frame's own 10-byte header.
    return frame_header(3, id, static_cast<quint32>(body.size())) + body;
}

// A JPEG's first bytes, then noise: what the tag stores is never decoded here.
QByteArray generated_cover(Noise& noise) {
    QByteArray cover = noise.bytes(kCoverSize);
    static const char kSignature[] = "\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00";
    // The signature holds zero bytes, so its length must come from sizeof, less the literal's
    // closing zero: 14 bytes. strlen would stop after 4.
    std::memcpy(cover.data(), kSignature, sizeof kSignature - 1);
    return cover;
}

QByteArray tag_with(const QString& title, const QByteArray& cover) {
    // The zero byte that opens each body declares Latin-1 text, which is why the title goes
    // through toLatin1. In APIC it is followed by the zero-terminated MIME type, picture type 3
    // (front cover), the zero-terminated description and the picture itself.
    const QByteArray frames = v23_frame("TIT2", QByteArray(1, '\0') + title.toLatin1()) +
                              v23_frame("APIC", QByteArray(1, '\0') + "image/jpeg" + '\0' +
                                                    char(3) + "Cover" + '\0' + cover);
    // The size field counts frames and padding but not the 10-byte tag header. With the generated
    // cover and the title "Benchmark title A" the frames take 28 + 307229 bytes, so the field says
    // 308281 and the whole tag is 308291 bytes long.
    return QByteArrayLiteral("ID3\x03\x00\x00") +
           syncsafe_bytes(static_cast<quint32>(frames.size() + kTagPadding)) + frames +
           QByteArray(kTagPadding, '\0');
}

bool sync_fd(int fd) {
    int status = -1;
    // A signal can interrupt fsync before the data is on disk, so EINTR means try again and not
    // failure.
    do {
        status = ::fsync(fd);
    } while (status != 0 && errno == EINTR);
    return status == 0;
}

// write may take fewer bytes than asked, so the loop moves on by what was taken until nothing is
// left. A return of 0 counts as failure, or the loop could spin forever. A size of 0 succeeds
// without a call.
bool write_all(int fd, const char* data, qint64 size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, static_cast<size_t>(size));
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

// The caller owns the descriptor and hands it to finish_file, which closes it. O_CLOEXEC keeps it
// out of the child processes, and O_TRUNC empties a file already there.
int create_file(const QString& path) {
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        die(QStringLiteral("cannot create %1: %2").arg(path, qt_error_string(errno)));
    }
    return fd;
}

void finish_file(int fd, const QString& path) {
    // The sync has to come before the close, while the descriptor is still valid. It also makes
    // the pages clean, which drop_from_cache depends on.
    if (!sync_fd(fd) || ::close(fd) != 0) {
        die(QStringLiteral("cannot write %1: %2").arg(path, qt_error_string(errno)));
    }
}

void generate_mp3(const QString& path, qint64 size, const QByteArray& tag, Noise& noise) {
    const int fd = create_file(path);
    if (!write_all(fd, tag.constData(), tag.size())) {
        die(QStringLiteral("cannot write %1: %2").arg(path, qt_error_string(errno)));
    }
    // Whole frames only, so the file ends a little under the size asked: 100 MB less the
    // 308291-byte tag leaves room for 250717 frames, and 320 bytes stay unused. At least two
    // frames are written even when the tag alone exceeds the size.
    const qint64 frames = qMax<qint64>(2, (size - tag.size()) / kFrameSize);
    constexpr qint64 kFramesPerBlock = 2048;
    QByteArray block(kFramesPerBlock * kFrameSize, Qt::Uninitialized);
    for (qint64 done = 0; done < frames; done += kFramesPerBlock) {
        // The last block is usually short: of 250717 frames, 122 full blocks take 249856 and the
        // last one holds 861.
        const qint64 count = qMin(kFramesPerBlock, frames - done);
        noise.fill(block.data(), count * kFrameSize);
        for (qint64 i = 0; i < count; ++i) {
            // Stamped over the noise at each frame start: MPEG1 Layer III, 128 kbit/s, 44.1 kHz,
            // padding bit clear, in agreement with kFrameSize.
            std::memcpy(block.data() + i * kFrameSize, "\xFF\xFB\x90\x64", 4);
        }
        if (!write_all(fd, block.constData(), count * kFrameSize)) {
            die(QStringLiteral("cannot write %1: %2").arg(path, qt_error_string(errno)));
        }
    }
    finish_file(fd, path);
}

// The untimed copy each run starts from, on disk so that its own write-back
// is not charged to the run.
void fresh_copy(const QString& from, const QString& to) {
    // Removed first so that the copy is a new file and not an old one truncated. The result is
    // ignored because on the first run there is nothing to remove.
    QFile::remove(to);
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly)) {
        die(QStringLiteral("cannot read %1: %2").arg(from, in.errorString()));
    }
    const int fd = create_file(to);
    QByteArray buffer(4 * kMiB, Qt::Uninitialized);
    for (;;) {
        // Going through a buffer instead of a clone gives the copy its own data blocks. read
        // returns 0 at the end of the file and a negative count on an error, so the two are told
        // apart below.
        const qint64 count = in.read(buffer.data(), buffer.size());
        if (count < 0) {
            die(QStringLiteral("cannot read %1: %2").arg(from, in.errorString()));
        }
        if (count == 0) {
            break;
        }
        if (!write_all(fd, buffer.constData(), count)) {
            die(QStringLiteral("cannot write %1: %2").arg(to, qt_error_string(errno)));
        }
    }
    finish_file(fd, to);
}

void run_command(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(program, arguments);
    // -1 waits without a limit, where the default would give up after 30 seconds on a slow disk. A
    // program that could not be started also makes waitForFinished return false, and a crash is
    // checked separately because the exit code means nothing then.
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        die(QStringLiteral("%1 %2 failed: %3")
                .arg(program, arguments.join(QLatin1Char(' ')), process.errorString()));
    }
}

// times_ms keeps the order in which the runs were made. A default Timing, all zeros, stands for a
// scenario that was left out.
struct Timing {
    double median_ms = 0;
    double min_ms = 0;
    std::vector<double> times_ms;
};

// The file's pages out of the system's cache: it is on disk, and read from there.
void drop_from_cache(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    // A length of 0 means up to the end of the file. The kernel drops only clean pages on this
    // advice, so the file must have been synced before.
    if (fd < 0 || ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) != 0) {
        die(QStringLiteral("cannot drop %1 from the cache: %2").arg(path, qt_error_string(errno)));
    }
    ::close(fd);
}

// `prepare` is untimed; a global sync after it leaves no write-back pending
// from earlier runs. The page cache is never dropped.
Timing measure(int runs, const std::function<void()>& prepare, const std::function<void()>& body,
               const std::function<void()>& check) {
    // Needs runs >= 1, which parse ensures: with no times there would be no median and no minimum.
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        prepare();
        ::sync();
        QElapsedTimer timer;
        timer.start();
        body();
        // Taken before check runs, so that reading the file back is not charged to the save.
        // 1500000 ns become 1.5 ms.
        times.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        check();
    }
    // Copied before the sort, which would lose the order of the runs that the JSON reports.
    std::vector<double> in_order = times;
    std::sort(times.begin(), times.end());
    const std::size_t n = times.size();
    // Five runs give times[2]; four give the mean of times[1] and times[2].
    const double median = n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
    return {median, times.front(), in_order};
}

qint64 file_size(const QString& path) {
    // A new QFileInfo on each call, since one that is kept may go on reporting the size it cached
    // before a save. A missing file gives 0.
    return QFileInfo(path).size();
}

// An empty file means that one of size_mb is generated, an empty cover that none was given, and an
// empty json that nothing is written.
struct Options {
    qint64 size_mb = 100;
    int runs = 5;
    QString file;
    QString cover;
    QString json;
    double fits_budget = kDefaultFitsBudget;
    double grows_budget = kDefaultGrowsBudget;
    bool fits_only = false;
    bool at_rest = false;
};

Options parse(const QStringList& arguments) {
    Options options;
    QStringList positional;
    const QString usage = QStringLiteral(
        "usage: save_benchmark [--size-mb N] [--runs R] [--json OUT] [--fits-only] [--at-rest] "
        "[--fits-budget X] [--grows-budget Y] [FILE.mp3 [COVER]]");
    for (int i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument == QLatin1String("--size-mb") || argument == QLatin1String("--runs")) {
            bool ok = false;
            // When the option is the last argument there is no value to convert, so ok stays false
            // and the usage message follows.
            const qint64 value = i + 1 < arguments.size() ? arguments[i + 1].toLongLong(&ok) : 0;
            if (!ok || value < 1) {
                die(usage);
            }
            if (argument == QLatin1String("--runs")) {
                // Capped at 1000 without a message, which also keeps the cast to int in range.
                options.runs = static_cast<int>(qMin<qint64>(value, 1000));
            } else {
                options.size_mb = value;
            }
            ++i;
        } else if ((argument == QLatin1String("--fits-budget") ||
                    argument == QLatin1String("--grows-budget")) &&
                   i + 1 < arguments.size()) {
            bool ok = false;
            const double value = arguments[++i].toDouble(&ok);
            // Zero is refused because row takes a budget of 0 to mean that there is none.
            if (!ok || value <= 0) {
                die(usage);
            }
            (argument == QLatin1String("--fits-budget") ? options.fits_budget
                                                        : options.grows_budget) = value;
        } else if (argument == QLatin1String("--fits-only")) {
            options.fits_only = true;
        } else if (argument == QLatin1String("--at-rest")) {
            options.at_rest = true;
        } else if (argument == QLatin1String("--json") && i + 1 < arguments.size()) {
            options.json = arguments[++i];
        } else if (argument == QLatin1String("-h") || argument == QLatin1String("--help")) {
            print(usage + QLatin1Char('\n'));
            std::exit(0);
        } else if (argument.startsWith(QLatin1Char('-'))) {
            // Also reached by a known option whose value is missing at the end of the line, such
            // as a final --json, so this branch must stay after the options above.
            die(usage);
        } else {
            positional.append(argument);
        }
    }
    if (positional.size() > 2) {
        die(usage);
    }
    // value() gives an empty string for an argument that is absent, where operator[] would be out
    // of range.
    options.file = positional.value(0);
    options.cover = positional.value(1);
    return options;
}

QByteArray read_whole(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        die(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    }
    return file.readAll();
}

TagData read_or_die(const QString& path) {
    const Result<TagData> read = read_tag_file(path);
    if (!read) {
        die(QStringLiteral("cannot read the tag of %1: %2").arg(path, failures::describe(read)));
    }
    return *read;
}

// A save that failed or wrote something else is not worth timing.
void verify_save(const std::optional<Status>& result, const QString& path, const TagData& form) {
    // The outer optional tells whether a save has been run at all, the inner Status how it went.
    if (!result || !*result) {
        die(QStringLiteral("save_tag_file(%1) failed: %2")
                .arg(path, result ? failures::describe(*result) : QStringLiteral("not run")));
    }
    const TagData saved = read_or_die(path);
    // Only the form's title is trimmed here: a title with spaces around it is expected to come
    // back without them.
    if (saved.texts[Field::Title] != form.texts[Field::Title].trimmed()) {
        die(QStringLiteral("%1 reads back the title \"%2\", not \"%3\"")
                .arg(path, saved.texts[Field::Title], form.texts[Field::Title]));
    }
    // No picture and an empty picture count as the same.
    if (saved.picture.value_or(QByteArray()) != form.picture.value_or(QByteArray())) {
        die(QStringLiteral("%1 reads back another picture than the one saved").arg(path));
    }
}

void write_json(const QString& path, const std::vector<std::pair<QString, Timing>>& timings) {
    QString text = QStringLiteral("{");
    for (std::size_t i = 0; i < timings.size(); ++i) {
        const Timing& timing = timings[i].second;
        QStringList times;
        for (const double t : timing.times_ms) {
            times.append(QString::number(t, 'f', 3));
        }
        // %1 is the separator, empty before the first entry. The names go in unescaped, so they
        // must hold no quote or backslash; main passes fixed words.
        text += QStringLiteral("%1\"%2\": {\"median_ms\": %3, \"min_ms\": %4, \"times_ms\": [%5]}")
                    .arg(i ? QStringLiteral(", ") : QString(), timings[i].first)
                    .arg(timing.median_ms, 0, 'f', 3)
                    .arg(timing.min_ms, 0, 'f', 3)
                    .arg(times.join(QStringLiteral(", ")));
    }
    QFile out(path);
    // QFile buffers, so a full disk may show only at the flush; checking the write alone would
    // miss it.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        out.write((text + QStringLiteral("}\n")).toUtf8()) < 0 || !out.flush()) {
        die(QStringLiteral("cannot write %1: %2").arg(path, out.errorString()));
    }
}

QString row(const QString& name, const Timing& timing, double baseline_ms, double budget) {
    // The verdict uses this unrounded ratio: a median of 250 ms against a baseline of 200 ms is
    // 1.25, within a budget of 1.3 and over one of 1.2.
    const double ratio = timing.median_ms / baseline_ms;
    QString verdict = QStringLiteral("-");
    if (budget > 0) {
        verdict = QStringLiteral("<= %1x  %2")
                      .arg(budget, 0, 'f', 1)
                      .arg(ratio <= budget ? QStringLiteral("within budget")
                                           : QStringLiteral("OVER budget"));
    }
    return QStringLiteral("%1 %2 %3 %4  %5\n")
        .arg(name, -10)
        .arg(timing.median_ms, 10, 'f', 1)
        .arg(timing.min_ms, 10, 'f', 1)
        .arg(ratio, 7, 'f', 2)
        .arg(verdict);
}

}  // namespace

int main(int argc, char** argv) {
    // Image format plugins name the picture's type, and they need an application.
    QCoreApplication app(argc, argv);
    const Options options = parse(QCoreApplication::arguments());

    // Made under the system's temporary path, so TMPDIR chooses the file system that is measured.
    // All three files live here, and the folder is removed when main returns.
    QTemporaryDir dir;
    if (!dir.isValid()) {
        die(QStringLiteral("cannot make a temporary folder: %1").arg(dir.errorString()));
    }
    Noise noise(20240601);
    const QString original = dir.filePath(QStringLiteral("original.mp3"));
    const QString work = dir.filePath(QStringLiteral("work.mp3"));
    const QString copy = dir.filePath(QStringLiteral("copy.mp3"));

    QByteArray cover;
    if (!options.cover.isEmpty()) {
        cover = read_whole(options.cover);
    }
    if (options.file.isEmpty()) {
        if (cover.isEmpty()) {
            cover = generated_cover(noise);
        }
        print(QStringLiteral("generating a %1 MB test MP3...\n").arg(options.size_mb));
        generate_mp3(original, options.size_mb * kMiB,
                     tag_with(QStringLiteral("Benchmark title A"), cover), noise);
    } else {
        // The user's file is only read; the saves go to copies of this copy.
        fresh_copy(options.file, original);
    }

    // What the form holds after loading the file, and the two edits.
    const TagData loaded = read_or_die(original);
    TagData fits = loaded;
    const QString old_title = loaded.texts[Field::Title];
    // Changes the last character and keeps the length, so that the new title should fit the old
    // room: "Song A" becomes "Song B", and "Song B" becomes "Song C" so that the title still
    // differs. An empty title becomes "B".
    fits.texts[Field::Title] =
        old_title.isEmpty() || old_title.endsWith(QLatin1Char('B'))
            ? (old_title.isEmpty() ? QStringLiteral("B") : old_title.chopped(1) + QLatin1Char('C'))
            : old_title.chopped(1) + QLatin1Char('B');
    TagData grows = loaded;
    grows.texts[Field::Title] = fits.texts[Field::Title];
    // Starts from the given or generated cover, else the file's own picture, else a generated one.
    // The noise goes at the end, so the first bytes, which tell the picture's type, stay as they
    // were. value_or evaluates its argument even when the file has a picture, so the engine
    // advances either way.
    grows.picture = (cover.isEmpty() ? loaded.picture.value_or(generated_cover(noise)) : cover) +
                    noise.bytes(kCoverGrowth);

    const qint64 size = file_size(original);
    print(QStringLiteral("file: %1 (%2 bytes), in %3\n")
              .arg(options.file.isEmpty() ? QStringLiteral("generated") : options.file)
              .arg(size)
              .arg(dir.path()));
    print(QStringLiteral("runs: %1 per scenario, each on a fresh copy made and synced before the "
                         "timed region; %2\n\n")
              .arg(options.runs)
              .arg(options.at_rest ? QStringLiteral("the file's pages dropped from the cache "
                                                    "(at rest)")
                                   : QStringLiteral("page cache not dropped (caches warm)")));

    const QString backup = backup_path_for(work);
    const auto prepare_work = [&] {
        // Without this, a backup left by one run would still be there when the next one saves.
        QFile::remove(backup);
        fresh_copy(original, work);
        if (options.at_rest) {
            // Must follow fresh_copy, whose sync leaves the pages clean enough to be dropped.
            drop_from_cache(work);
        }
    };
    // Shared by the lambdas below: the timed body stores the outcome here and the untimed check
    // reads it, so that verifying costs the measurement nothing.
    std::optional<Status> result;
    bool fits_in_place = true;
    bool grows_rewrote = true;

    const Timing baseline = measure(
        options.runs,
        [&] {
            QFile::remove(copy);
            if (options.at_rest) {
                // cp reads the original, whereas the saves read the work file, so each scenario
                // drops the file it is about to read.
                drop_from_cache(original);
            }
        },
        [&] {
            run_command(QStringLiteral("cp"), {original, copy});
            // Given a file, sync flushes that file and not the whole system. Starting the two
            // processes is part of the baseline's time.
            run_command(QStringLiteral("sync"), {copy});
        },
        [&] {
            if (file_size(copy) != size) {
                die(QStringLiteral("cp made a copy of another size"));
            }
        });

    const Timing fits_timing = measure(
        options.runs, prepare_work, [&] { result = save_tag_file(work, fits); },
        [&] {
            verify_save(result, work, fits);
            // Once false it stays false: a single run that changed the size is enough for the note
            // at the end.
            fits_in_place = fits_in_place && file_size(work) == size;
        });

    // With --fits-only the zeros of the empty Timing are not shown, since both the table and the
    // JSON leave the row out.
    const Timing grows_timing =
        options.fits_only
            ? Timing{}
            : measure(
                  options.runs, prepare_work, [&] { result = save_tag_file(work, grows); },
                  [&] {
                      verify_save(result, work, grows);
                      grows_rewrote = grows_rewrote && file_size(work) > size;
                  });

    print(QStringLiteral("%1 %2 %3 %4  %5\n")
              .arg(QStringLiteral("scenario"), -10)
              .arg(QStringLiteral("median ms"), 10)
              .arg(QStringLiteral("min ms"), 10)
              .arg(QStringLiteral("ratio"), 7)
              .arg(QStringLiteral("target")));
    // The baseline is measured against itself, so its ratio is 1.00, and a budget of 0 prints "-"
    // in place of a verdict.
    print(row(QStringLiteral("cp+sync"), baseline, baseline.median_ms, 0));
    print(row(QStringLiteral("fits"), fits_timing, baseline.median_ms, options.fits_budget));
    if (!options.fits_only) {
        print(row(QStringLiteral("grows"), grows_timing, baseline.median_ms, options.grows_budget));
    }
    if (!fits_in_place) {
        print(
            QStringLiteral("note: \"fits\" changed the file's size, so its tag was not "
                           "rewritten in place\n"));
    }
    if (!grows_rewrote) {
        print(QStringLiteral("note: \"grows\" did not make the file larger\n"));
    }
    if (!options.json.isEmpty()) {
        std::vector<std::pair<QString, Timing>> timings{{QStringLiteral("cp_sync"), baseline},
                                                        {QStringLiteral("fits"), fits_timing}};
        if (!options.fits_only) {
            timings.emplace_back(QStringLiteral("grows"), grows_timing);
        }
        write_json(options.json, timings);
    }
    // A save over its budget shows only in the table; the exit status says just that everything
    // could be measured and verified.
    return 0;
}
