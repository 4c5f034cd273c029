// Saves cut short on file systems whose files share their blocks, btrfs and
// XFS: there the backup is a clone, and a save whose tag fits knows it by
// its bytes where the save writes, never reading the rest back. The real
// save_once killed at every write, flush and rename it makes, the disk then
// unmounted and mounted again (the system's cache gone, the disk read anew),
// and only then the file opened through the editor: it is the original or
// the saved file, put back where it was torn. A head a power cut tore
// between its sectors is put back too, while audio another program wrote
// since, which the clone no longer shares, leaves the file to the user.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

#include "core/files/file_safety.h"
#include "support/cut_short.h"
#include "support/editor_fixture.h"
#include "support/fault_mounts.h"
#include "support/test_files.h"

using namespace Qt::StringLiterals;
using namespace cut_short;

namespace {

const QStringList kDisks{u"btrfs"_s, u"XFS"_s};

// The first line of the mark at `path`: which way it knows the backup.
QByteArray kind_of_mark(const QString& path) {
    return test_files::contents(path).split('\n').first();
}

}  // namespace

class TestCloningDisk : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QString save_once_ = QStringLiteral(SAVE_ONCE_PATH);
    std::optional<fault_mounts::BtrfsImage> btrfs_;
    std::optional<fault_mounts::XfsImage> xfs_;

    fault_mounts::KernelImage& disk(const QString& name) {
        if (name == u"btrfs") {
            return *btrfs_;
        }
        return *xfs_;
    }

    QString path(const QString& disk) const { return dir_.filePath(disk + u"/Музыка/песня.mp3"_s); }

    // The disk pulled out and plugged back in.
    void replug(const QString& name, const QString& where) {
        QVERIFY2(disk(name).replug(), qPrintable(where + disk(name).problem()));
    }

  private slots:
    void initTestCase() {
        REQUIRE_MOUNT_TOOLS(QStringList{u"strace"_s} + fault_mounts::BtrfsImage::tools() +
                            fault_mounts::XfsImage::tools());
        const QString strace = strace_runs::why_not_traceable();
        if (!strace.isEmpty()) {
            QSKIP(qPrintable(strace));
        }
        QVERIFY(dir_.isValid());
        QVERIFY(QFileInfo(save_once_).isExecutable());
        // Sparse images: each takes only what its file system writes.
        btrfs_.emplace(dir_.filePath(u"btrfs.img"_s), dir_.filePath(u"btrfs"_s), 512 << 20);
        if (!btrfs_->problem().isEmpty()) {
            QSKIP(qPrintable(btrfs_->problem()));
        }
        xfs_.emplace(dir_.filePath(u"xfs.img"_s), dir_.filePath(u"XFS"_s), 512 << 20);
        if (!xfs_->problem().isEmpty()) {
            QSKIP(qPrintable(xfs_->problem()));
        }
        test_files::write(dir_.filePath(u"cover.png"_s),
                          test_files::image_bytes(400, 400, "PNG", Qt::darkGreen));
    }

    void cleanupTestCase() {
        btrfs_.reset();
        xfs_.reset();
    }

    void killed_and_replugged_data() { add_rewrite_rows(dir_.filePath(u"cover.png"_s), kDisks); }

    void killed_and_replugged() {
        QFETCH(QString, disk);
        QFETCH(QStringList, extra);
        QFETCH(bool, tears);
        QFETCH(QByteArray, original);
        const QByteArray saved =
            saved_song(save_once_, dir_.filePath(u"reference/песня.mp3"_s), original, extra);
        QVERIFY(saved != original);
        const QString song = path(disk);
        const QString mark = save_mark_path_for(backup_path_for(song));
        Kills kills;
        QSet<QByteArray> kinds;  // of the marks the kills left
        kill_at_every_call(QStringList{save_once_, song, u"Новое"_s} + extra, song, original, saved,
                           kCalls, kills, [&](const QString& where) {
                               // A mark killed before its one write is empty.
                               if (QFileInfo(mark).size() > 0) {
                                   kinds << kind_of_mark(mark);
                               }
                               replug(disk, where);
                           });
        if (QTest::currentTestFailed()) {
            return;
        }
        QVERIFY(kills.before_the_write);
        QVERIFY(kills.after_the_write);
        QCOMPARE(kills.restores > 0, tears);
        // A tag that fits knows the clone by the spans it writes; one that
        // moves the audio rewrites the whole file from it, and knows it
        // whole, with a line for each span when it writes more than the head.
        const bool id3v1 = original.last(128).startsWith("TAG");
        QCOMPARE(kinds, QSet<QByteArray>{extra.isEmpty() ? "mp3-tag-editor save 3"
                                         : id3v1         ? "mp3-tag-editor save 4"
                                                         : "mp3-tag-editor save 2"});
    }

    // A fitting save killed as it writes the tag, its mark and backup in
    // place, and then what a power cut at that write may leave: the tag's
    // first sector new and the rest old. Put back from the clone; unless
    // another program has written the audio since, which only the file
    // then holds: that is no tearing of the save's, and the file is left.
    void a_torn_head_on_a_clone_data() {
        QTest::addColumn<QString>("disk");
        QTest::addColumn<bool>("audio_written");
        for (const QString& name : kDisks) {
            QTest::newRow(qPrintable(name + u": the head torn"_s)) << name << false;
            QTest::newRow(qPrintable(name + u": the head torn, the audio written since"_s))
                << name << true;
        }
    }

    void a_torn_head_on_a_clone() {
        QFETCH(QString, disk);
        QFETCH(bool, audio_written);
        // A cover of noise, which the longer title moves along: the new tag
        // differs from the old in every sector up to the padding.
        const QByteArray original = strace_runs::original_song(strace_runs::large_cover());
        const QByteArray saved =
            saved_song(save_once_, dir_.filePath(u"reference/песня.mp3"_s), original, {});
        QCOMPARE(saved.size(), original.size());
        const QString song = path(disk);
        const QString folder = QFileInfo(song).absolutePath();
        const QString backup = backup_path_for(song);
        const QString mark = save_mark_path_for(backup);
        // The kill that leaves the mark and the backup, the file untouched:
        // the one at the tag's write.
        bool before_the_tag = false;
        for (int nth = 1; nth < 10 && !before_the_tag; ++nth) {
            QDir(folder).removeRecursively();
            QVERIFY(QDir().mkpath(folder));
            test_files::write(song, original);
            if (!run_killed({save_once_, song, u"Новое"_s}, u"pwrite64"_s, nth).killed) {
                break;
            }
            before_the_tag = QFileInfo(mark).size() > 0 && QFile::exists(backup) &&
                             test_files::contents(song) == original;
        }
        QVERIFY2(before_the_tag, "no kill left the mark and the backup before the tag's write");
        QCOMPARE(kind_of_mark(mark), QByteArray("mp3-tag-editor save 3"));

        QByteArray torn = original;
        torn.replace(0, 512, saved.first(512));
        QVERIFY(torn != original && torn != saved);
        if (audio_written) {
            torn[torn.size() - 100] = char(torn[torn.size() - 100] ^ 0x5A);
        }
        {
            QFile file(song);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.seek(0));
            QCOMPARE(file.write(torn.first(512)), qint64(512));
            if (audio_written) {
                QVERIFY(file.seek(torn.size() - 100));
                QCOMPARE(file.write(torn.mid(torn.size() - 100, 1)), qint64(1));
            }
        }
        replug(disk, QString());
        QCOMPARE(test_files::contents(song), torn);
        QCOMPARE(test_files::contents(backup), original);

        const QString status = open_in_editor(song);
        QCOMPARE(test_files::contents(backup), original);
        if (audio_written) {
            QCOMPARE(status, kChangedElsewhere.arg(backup));
            QCOMPARE(test_files::contents(song), torn);
            QVERIFY(QFile::exists(mark));
            return;
        }
        QCOMPARE(status, kRestored);
        QCOMPARE(test_files::contents(song), original);
        QCOMPARE(left_in(folder),
                 (QStringList{QFileInfo(song).fileName(), QFileInfo(backup).fileName()}));
    }
};

QTEST_MAIN(TestCloningDisk)
#include "tst_cloning_disk.moc"
