// Saves cut short on a USB stick: the real save_once program killed at every
// write, flush and rename it makes on an exFAT file system, the stick then
// pulled out and plugged back in, and only then the file opened through the
// editor. The driver numbers the files afresh at every mount, so nothing of
// the save is known by its inode; a power cut may also leave the file's new
// bytes under its old size and time. The file is the original or the saved
// one all the same, and put back where it was torn.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

#include <sys/stat.h>
#include <unistd.h>

#include "core/files/file_safety.h"
#include "support/cut_short.h"
#include "support/fault_mounts.h"
#include "support/test_files.h"

using namespace Qt::StringLiterals;
using namespace cut_short;

namespace {

// The file's number on its file system; 0 when there is no such file.
ino_t inode_of(const QString& path) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

}  // namespace

class TestRemovableDisk : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QString save_once_ = QStringLiteral(SAVE_ONCE_PATH);
    std::optional<fault_mounts::ExfatStick> stick_;

    QString path() const { return dir_.filePath(u"stick/Музыка/песня.mp3"_s); }

    QStringList save(const QStringList& extra) const {
        return QStringList{save_once_, path(), u"Новое"_s} + extra;
    }

    // The stick pulled out and plugged back in.
    void replug(const QString& where) {
        QVERIFY2(stick_->replug(), qPrintable(where + stick_->problem()));
    }

  private slots:
    void initTestCase() {
        REQUIRE_MOUNT_TOOLS(QStringList{u"strace"_s} + fault_mounts::ExfatStick::tools());
        if (!QFileInfo::exists(u"/dev/fuse"_s)) {
            QSKIP("/dev/fuse is missing: no FUSE file system can be mounted here");
        }
        if (QProcess::execute(u"strace"_s, {u"-qq"_s, u"-o"_s, u"/dev/null"_s, u"true"_s}) != 0) {
            QSKIP("strace cannot trace here (ptrace is not allowed)");
        }
        QVERIFY(dir_.isValid());
        QVERIFY(QFileInfo(save_once_).isExecutable());
        // A few MB: the file, its backup and the save's copy of it.
        stick_.emplace(dir_.filePath(u"stick.img"_s), dir_.filePath(u"stick"_s), 8 << 20);
        if (!stick_->problem().isEmpty()) {
            QSKIP(qPrintable(stick_->problem()));
        }
        test_files::write(dir_.filePath(u"cover.png"_s),
                          test_files::image_bytes(400, 400, "PNG", Qt::darkGreen));
    }

    void cleanupTestCase() { stick_.reset(); }

    void killed_and_replugged_data() { add_rewrite_rows(dir_.filePath(u"cover.png"_s)); }

    void killed_and_replugged() {
        QFETCH(QStringList, extra);
        QFETCH(bool, tears);
        QFETCH(QByteArray, original);
        const QByteArray saved =
            saved_song(save_once_, dir_.filePath(u"reference/песня.mp3"_s), original, extra);
        QVERIFY(saved != original);
        Kills kills;
        bool renumbered = false;
        kill_at_every_call(save(extra), path(), original, saved, kCalls, kills,
                           [&](const QString& where) {
                               const ino_t before = inode_of(path());
                               replug(where);
                               renumbered = renumbered || inode_of(path()) != before;
                           });
        if (QTest::currentTestFailed()) {
            return;
        }
        QVERIFY(kills.before_the_write);
        QVERIFY(kills.after_the_write);
        QCOMPARE(kills.restores > 0, tears);
        // Else the replugs would not show what they stand for.
        QVERIFY2(renumbered, "no replug gave the file a new inode number");
    }

    // A power cut on FAT or exFAT can leave a file's new bytes on the stick
    // and its directory entry as it was, with the original's size and time:
    // a torn file, or the whole new file while its mark says that the save
    // had not yet flushed it, cut at the old size. Either is put back.
    void new_bytes_under_the_old_size_and_time_data() {
        add_rewrite_rows(dir_.filePath(u"cover.png"_s));
    }

    void new_bytes_under_the_old_size_and_time() {
        QFETCH(QStringList, extra);
        QFETCH(bool, tears);
        QFETCH(QByteArray, original);
        const QByteArray saved =
            saved_song(save_once_, dir_.filePath(u"reference/песня.mp3"_s), original, extra);
        const QString backup = backup_path_for(path());
        Kills kills;
        int set_back = 0;
        int cut = 0;  // of those, how many lost bytes past the old size
        kill_at_every_call(
            save(extra), path(), original, saved, kCalls, kills, [&](const QString& where) {
                const QByteArray now = test_files::contents(path());
                const bool torn = now != original && now != saved;
                // A smaller file's old size cannot be had back this way:
                // the stick would show its old clusters, not zeros.
                const bool unflushed = now == saved && saved.size() > original.size() &&
                                       QFile::exists(save_mark_path_for(backup));
                if (torn || unflushed) {
                    QVERIFY2(QFile::resize(path(), original.size()), qPrintable(where));
                    QVERIFY2(QProcess::execute(u"touch"_s, {u"-r"_s, backup, path()}) == 0,
                             qPrintable(where));
                }
                replug(where);
                if (torn || unflushed) {
                    ++set_back;
                    cut += now.size() > original.size() ? 1 : 0;
                    const QFileInfo entry(path());
                    QCOMPARE(entry.size(), original.size());
                    QCOMPARE(entry.lastModified(), QFileInfo(backup).lastModified());
                    QVERIFY2(test_files::contents(path()) != original, qPrintable(where));
                }
            });
        if (QTest::currentTestFailed()) {
            return;
        }
        QCOMPARE(set_back > 0, tears);
        QCOMPARE(cut > 0, saved.size() > original.size());
        QCOMPARE(kills.restores, set_back);
    }
};

QTEST_MAIN(TestRemovableDisk)
#include "tst_removable_disk.moc"
