// The backup on a file system whose files can share their blocks (btrfs,
// XFS): made as a clone, it writes next to none of its own data however
// large the file, and it is still a whole, byte-exact and independent copy,
// with the file's mode and times, that a save can be put back from. A save
// whose tag fits reads none of it back but its tag, and needs room only for
// what it writes.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "checking/failures.h"
#include "core/files/file_safety.h"
#include "core/id3/tag_reader.h"
#include "core/id3/tag_writer.h"
#include "support/fault_mounts.h"
#include "support/id3_builder.h"
#include "support/test_files.h"

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 kMiB = qint64(1) << 20;

// A song of some tens of MB: a small tag, then audio frames whose bytes do
// not repeat, so that no file system could store them shared by chance.
QByteArray long_song() {
    QByteArray audio = id3::mpeg_frames(100'000);
    quint32 seed = 7;
    for (qsizetype at = 0; at < audio.size(); at += id3::kMpegFrameLength) {
        for (qsizetype i = 4; i < id3::kMpegFrameLength; ++i) {
            seed = seed * 1664525 + 1013904223;
            audio[at + i] = char(seed >> 24);
        }
    }
    const QByteArray frames = id3::v3("TIT2", id3::text_body(id3::Encoding::Latin1, u"Old"_s)) +
                              id3::v3("TPE1", id3::text_body(id3::Encoding::Utf16LeBom, u"Кино"_s));
    return id3::Tag(3).padding(2048).build(frames) + audio;
}

// The bytes the file system at `folder` holds, all its files' and its own
// records', once everything cached is written.
qint64 used_bytes(const QString& folder) {
    ::sync();
    struct statvfs info {};
    if (::statvfs(QFile::encodeName(folder).constData(), &info) != 0) {
        return -1;
    }
    return qint64(info.f_blocks - info.f_bfree) * qint64(info.f_frsize);
}

struct stat stat_of(const QString& path) {
    struct stat info {};
    ::stat(QFile::encodeName(path).constData(), &info);
    return info;
}

QStringList left_in(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// What this process has read so far through the system's read calls.
qint64 bytes_read_so_far() {
    QFile io(u"/proc/self/io"_s);
    if (!io.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : io.readAll().split('\n')) {
        if (line.startsWith("rchar: ")) {
            return line.mid(7).toLongLong();
        }
    }
    return -1;
}

void add_disk_rows() {
    QTest::addColumn<QString>("disk");
    QTest::newRow("btrfs") << u"btrfs"_s;
    QTest::newRow("XFS") << u"XFS"_s;
}

}  // namespace

class TestBackupCopy : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    std::optional<fault_mounts::BtrfsImage> disk_;
    std::optional<fault_mounts::XfsImage> xfs_;
    QByteArray original_;

    QString mount_point(const QString& disk = u"btrfs"_s) const { return dir_.filePath(disk); }

    // A folder of its own on the disk, made afresh, holding the song.
    QString song_in(const QString& name, const QString& disk = u"btrfs"_s) const {
        const QString folder = mount_point(disk) + u'/' + name;
        QDir(folder).removeRecursively();
        if (!QDir().mkpath(folder)) {
            qFatal("cannot make the folder %s", qPrintable(folder));
        }
        const QString path = folder + u"/песня.mp3"_s;
        test_files::write(path, original_);
        return path;
    }

  private slots:
    void initTestCase() {
        REQUIRE_MOUNT_TOOLS(fault_mounts::BtrfsImage::tools() + fault_mounts::XfsImage::tools());
        QVERIFY(dir_.isValid());
        disk_.emplace(dir_.filePath(u"btrfs.img"_s), mount_point(), 512 * kMiB);
        if (!disk_->problem().isEmpty()) {
            QSKIP(qPrintable(disk_->problem()));
        }
        xfs_.emplace(dir_.filePath(u"xfs.img"_s), mount_point(u"XFS"_s), 512 * kMiB);
        if (!xfs_->problem().isEmpty()) {
            QSKIP(qPrintable(xfs_->problem()));
        }
        original_ = long_song();
    }

    void cleanupTestCase() {
        disk_.reset();
        xfs_.reset();
    }

    // A title changed on a clone: the save reads the tag, and the backup's
    // bytes where it writes, which its mark knows the backup by, but not
    // the audio, neither for a checksum nor to compare.
    void a_fitting_save_reads_only_around_its_tag_data() { add_disk_rows(); }

    void a_fitting_save_reads_only_around_its_tag() {
        QFETCH(QString, disk);
        const QString path = song_in(u"reads"_s, disk);
        const Result<TagData> read = read_tag_file(path);
        QVERIFY(read.ok());
        TagData form = *read;
        form.texts[Field::Title] = u"Новое"_s;
        const qint64 before = bytes_read_so_far();
        QVERIFY(before >= 0);
        QVERIFY(save_tag_file(path, form).ok());
        const qint64 bytes = bytes_read_so_far() - before;
        QVERIFY2(bytes < kMiB,
                 qPrintable(u"the save read %1 bytes of a %2-byte song"_s.arg(bytes).arg(
                     original_.size())));
        QCOMPARE(test_files::contents(backup_path_for(path)), original_);
        QCOMPARE(read_tag_file(path)->texts[Field::Title], u"Новое"_s);
    }

    // With less room left than the song takes, a title changed in place
    // still fits: the rewrite, and putting its tag back were it to fail,
    // write the tag alone anew.
    void a_fitting_save_needs_room_for_its_tag_alone_data() { add_disk_rows(); }

    void a_fitting_save_needs_room_for_its_tag_alone() {
        QFETCH(QString, disk);
        const QString path = song_in(u"tag room"_s, disk);
        const QString folder = QFileInfo(path).path();
        QVERIFY(fault_mounts::fill_leaving(folder, 4 * kMiB));
        const Result<TagData> read = read_tag_file(path);
        QVERIFY(read.ok());
        TagData form = *read;
        form.texts[Field::Title] = u"Новое"_s;
        const Status saved = save_tag_file(path, form);
        // The room back first, whatever the save did: the next test needs it.
        QVERIFY(QFile::remove(folder + u"/fill"_s));
        QVERIFY2(saved.ok(), saved ? "" : qPrintable(failures::describe(saved.failure())));
        QCOMPARE(read_tag_file(path)->texts[Field::Title], u"Новое"_s);
        QCOMPARE(test_files::contents(backup_path_for(path)), original_);
    }

    // A title changed in place: the backup shares the file's blocks, and
    // only the tag's few KB are written anew, into the file alone.
    void a_save_shares_the_files_blocks_with_its_backup() {
        const QString path = song_in(u"save"_s);
        const QString backup = backup_path_for(path);
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0640) == 0);
        // The access time is the system's to change whenever the save reads.
        const struct timespec times[2] = {{0, UTIME_OMIT}, {1'600'000'000, 987'654'321}};
        QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0);
        const qint64 used_before = used_bytes(mount_point());

        const Result<TagData> read = read_tag_file(path);
        QVERIFY(read.ok());
        TagData form = *read;
        form.texts[Field::Title] = u"Новое"_s;
        QVERIFY(save_tag_file(path, form).ok());

        const qint64 grown = used_bytes(mount_point()) - used_before;
        QVERIFY2(used_before >= 0 && grown < kMiB,
                 qPrintable(
                     u"the disk's used space grew by %1 bytes for a backup of %2"_s.arg(grown).arg(
                         original_.size())));
        QCOMPARE(test_files::contents(backup), original_);
        const struct stat kept = stat_of(backup);
        QCOMPARE(kept.st_mode & 07777, mode_t(0640));
        QCOMPARE(kept.st_mtim.tv_sec, times[1].tv_sec);
        QCOMPARE(kept.st_mtim.tv_nsec, times[1].tv_nsec);
        QCOMPARE(read_tag_file(path)->texts[Field::Title], u"Новое"_s);
        QCOMPARE(left_in(QFileInfo(path).path()),
                 (QStringList{QFileInfo(path).fileName(), QFileInfo(backup).fileName()}));

        // The shared blocks are the file system's to copy when one side is
        // written: the backup stays as it was.
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.seek(original_.size() / 2));
        QCOMPARE(file.write(QByteArray(2 * kMiB, 'x')), 2 * kMiB);
        file.close();
        ::sync();
        QCOMPARE(test_files::contents(backup), original_);
    }

    // Nearly full: the backup, a clone, fits, but a rewrite that moves the
    // audio writes every block anew, and so would putting the file back.
    // Without room for that the save stops before anything changes, the
    // last save's backup included; with room it goes through.
    void a_nearly_full_disk_stops_a_growing_save_before_it_writes() {
        const QString path = song_in(u"nearly full"_s);
        const QString folder = QFileInfo(path).path();
        const QString backup = backup_path_for(path);
        const QByteArray last_backup = "the last good save's backup";
        test_files::write(backup, last_backup);
        QVERIFY(fault_mounts::fill_leaving(folder, 10 * kMiB));

        const Result<TagData> read = read_tag_file(path);
        QVERIFY(read.ok());
        TagData form = *read;
        // Past the tag's padding: the audio moves.
        form.texts[Field::Lyrics] = QString(20'000, u'ж');
        const Status full = save_tag_file(path, form);
        QVERIFY(!full.ok());
        QCOMPARE(full.failure().kind, FailureKind::CannotWrite);
        QCOMPARE(full.failure().error_number, ENOSPC);
        QCOMPARE(test_files::contents(path), original_);
        QCOMPARE(test_files::contents(backup), last_backup);
        QCOMPARE(left_in(folder), (QStringList{u"fill"_s, QFileInfo(path).fileName(),
                                               QFileInfo(backup).fileName()}));

        QVERIFY(QFile::remove(folder + u"/fill"_s));
        ::sync();
        QVERIFY(save_tag_file(path, form).ok());
        QCOMPARE(read_tag_file(path)->texts[Field::Lyrics], QString(20'000, u'ж'));
        QCOMPARE(test_files::contents(backup), original_);
    }

    // Cancelled while the clone is read back for its checksum: the copy
    // goes, and no backup is left, old file untouched.
    void cancelled_while_the_clone_is_read_back_leaves_no_copy() {
        const QString path = song_in(u"cancel"_s);
        const QString backup = backup_path_for(path);
        std::optional<SaveProgress> cancelled_at;
        const Status copied = copy_to_backup(path, backup, [&](const SaveProgress& progress) {
            if (progress.step == SaveStep::Backup && progress.done > 0) {
                cancelled_at = progress;
                return false;
            }
            return true;
        });
        QVERIFY(!copied.ok());
        QCOMPARE(copied.failure().kind, FailureKind::Cancelled);
        QVERIFY(cancelled_at);
        QVERIFY2(cancelled_at->done < cancelled_at->total,
                 "the copy ended before it was cancelled");
        QCOMPARE(left_in(QFileInfo(path).path()), QStringList{QFileInfo(path).fileName()});
        QCOMPARE(test_files::contents(path), original_);
    }
};

QTEST_GUILESS_MAIN(TestBackupCopy)
#include "tst_backup_copy.moc"
