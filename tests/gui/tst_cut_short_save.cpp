// Saves killed at every write, flush and rename they make, by strace's fault
// injection on the real save_once program, and then the file opened through
// the editor: it is the original or the saved file, and the status line says
// when it was put back.
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

#include "app/mp3_tag_editor.h"
#include "core/files/file_safety.h"
#include "support/cut_short.h"
#include "support/editor_fixture.h"
#include "support/planted_save.h"
#include "support/test_files.h"

using namespace Qt::StringLiterals;
using namespace cut_short;
using planted_save::Plant;
using planted_save::plant_against;

namespace {

const QString kIgnored =
    u"⚠️ Теги загружены, но %1 рядом с файлом не использован: это ссылка или чужой файл"_s;

// Writes `bytes` to `path` as the user `uid`, the way another user of the
// machine would.
bool write_as(uid_t uid, const QString& path, const QByteArray& bytes) {
    QProcess process;
    process.start(u"setpriv"_s,
                  {u"--reuid=%1"_s.arg(uid), u"--regid=%1"_s.arg(uid), u"--clear-groups"_s, u"--"_s,
                   u"sh"_s, u"-c"_s, u"cat > \"$0\""_s, path});
    process.write(bytes);
    process.closeWriteChannel();
    return process.waitForFinished() && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

}  // namespace

class TestCutShortSave : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QString save_once_ = QStringLiteral(SAVE_ONCE_PATH);
    QString open_once_ = QStringLiteral(OPEN_ONCE_PATH);
    QByteArray cover_ = test_files::image_bytes(400, 400, "PNG", Qt::darkGreen);

    // A growing save of the original killed at each of its writes until one
    // leaves the file torn; the file's path. Fails the test if none does.
    QString torn_song(const QString& folder_name) {
        const QString path = dir_.filePath(folder_name) + u"/песня.mp3"_s;
        const QStringList save{save_once_, path, u"Новое"_s, u"--cover"_s,
                               dir_.filePath(u"cover.png"_s)};
        return strace_runs::tear(save, path, original_song()) ? path : QString();
    }

  private slots:
    void initTestCase() {
        if (QStandardPaths::findExecutable(u"strace"_s).isEmpty()) {
            QSKIP("strace is not installed: saves cannot be killed at a chosen call");
        }
        if (QProcess::execute(u"strace"_s, {u"-qq"_s, u"-o"_s, u"/dev/null"_s, u"true"_s}) != 0) {
            QSKIP("strace cannot trace here (ptrace is not allowed)");
        }
        QVERIFY(dir_.isValid());
        QVERIFY(QFileInfo(save_once_).isExecutable());
        test_files::write(dir_.filePath(u"cover.png"_s), cover_);
    }

    void killed_at_every_call_data() { add_rewrite_rows(dir_.filePath(u"cover.png"_s)); }

    void killed_at_every_call() {
        QFETCH(QStringList, extra);
        QFETCH(bool, tears);
        QFETCH(QByteArray, original);
        const QByteArray saved =
            saved_song(save_once_, dir_.filePath(u"reference/песня.mp3"_s), original, extra);
        QVERIFY(saved != original);
        const QString path = dir_.filePath(u"killed/песня.mp3"_s);
        Kills kills;
        kill_at_every_call(QStringList{save_once_, path, u"Новое"_s} + extra, path, original, saved,
                           kCalls, kills);
        if (QTest::currentTestFailed()) {
            return;
        }
        // Kills fell before, after and (where it can be seen) during the rewrite.
        QVERIFY(kills.before_the_write);
        QVERIFY(kills.after_the_write);
        QCOMPARE(kills.restores > 0, tears);
    }

    // Opening puts the file back; killed while doing that, it does so again.
    void killed_while_putting_back() {
        const QByteArray original = original_song();
        const QString path = torn_song(u"restore"_s);
        QVERIFY(!path.isEmpty());
        QVERIFY(QFile::exists(save_mark_path_for(backup_path_for(path))));

        // Killed at the first write of the putting back, then opened again.
        const Run run = run_killed(QStringList{open_once_, path}, u"pwrite64"_s, 1);
        QVERIFY(run.killed);
        QVERIFY(QFile::exists(save_mark_path_for(backup_path_for(path))));
        QVERIFY(test_files::contents(path) != original);
        QCOMPARE(open_in_editor(path), kRestored);
        QCOMPARE(test_files::contents(path), original);
        QVERIFY(!QFile::exists(save_mark_path_for(backup_path_for(path))));
    }

    // A stick pulled out during a save and plugged back in: its file system
    // numbers the files afresh and keeps coarse times or none, and after a
    // power cut it may show the file's new bytes under its old size and
    // time. The backup is known by its bytes, and so is the torn file.
    void a_replugged_stick_is_still_put_back_data() {
        QTest::addColumn<bool>("old_size_and_time");
        QTest::newRow("backup and file given new identities") << false;
        QTest::newRow("the file's size and time as they were") << true;
    }

    void a_replugged_stick_is_still_put_back() {
        QFETCH(bool, old_size_and_time);
        const QByteArray original = original_song();
        const QString path = torn_song(u"replugged"_s);
        QVERIFY(!path.isEmpty());
        const QString backup = backup_path_for(path);
        // New inodes and times for both, as after a mount.
        for (const QString& file : {path, backup}) {
            const QByteArray bytes = test_files::contents(file);
            QVERIFY(QFile::remove(file));
            test_files::write(file, bytes);
        }
        if (old_size_and_time) {
            QFile torn(path);
            QVERIFY(torn.open(QIODevice::ReadWrite));
            QVERIFY(torn.resize(original.size()));
            torn.close();
            QVERIFY(QProcess::execute(u"touch"_s, {u"-r"_s, backup, path}) == 0);
        }
        QVERIFY(test_files::contents(path) != original);
        QCOMPARE(open_in_editor(path), kRestored);
        QCOMPARE(test_files::contents(path), original);
        QCOMPARE(test_files::contents(backup), original);
        QVERIFY(!QFile::exists(save_mark_path_for(backup)));
    }

    // A mark that outlived a finished save (its removal lost to a power
    // cut), then the file changed by another program: nothing the save did
    // explains the file, so it is left as the other program made it. Such a
    // change cannot be told from damage, so the backup stays the one no
    // save replaces until the user has moved it.
    void a_file_changed_after_a_cut_short_save_is_left_alone() {
        const QString folder = dir_.filePath(u"changed elsewhere"_s);
        const QString path = folder + u"/песня.mp3"_s;
        const QString backup = backup_path_for(path);
        const QByteArray original = original_song();
        QByteArray saved;
        // Killed as it removes its mark, the save has finished.
        for (int nth = 1; nth < 20 && saved.isEmpty(); ++nth) {
            QDir(folder).removeRecursively();
            QVERIFY(QDir().mkpath(folder));
            test_files::write(path, original);
            if (!run_killed({save_once_, path, u"Новое"_s}, u"unlink"_s, nth).killed) {
                break;
            }
            if (QFile::exists(save_mark_path_for(backup)) &&
                test_files::contents(path) != original) {
                saved = test_files::contents(path);
            }
        }
        QVERIFY2(!saved.isEmpty(), "no kill left a finished save with its mark");
        QByteArray edited = saved;
        edited[edited.size() - 1] = char(edited.back() ^ 0x5A);
        test_files::write(path, edited);

        EditorFixture e;
        e.open(path);
        QCOMPARE(e.editor.view.status_bar->text(), kChangedElsewhere.arg(backup));
        QCOMPARE(test_files::contents(path), edited);
        QCOMPARE(test_files::contents(backup), original);
        QVERIFY(QFile::exists(save_mark_path_for(backup)));
        e.editor.save_tags();
        QCOMPARE(e.boxes().size(), 1);
        QVERIFY2(e.boxes()[0].message.contains(u"может оказаться единственной целой"_s),
                 qPrintable(e.boxes()[0].message));
        QCOMPARE(test_files::contents(path), edited);
        QCOMPARE(test_files::contents(backup), original);
    }

    // A mark whose backup is not the one its save made: the file is not
    // known to be whole, and the backup may be the only good copy, so no
    // save replaces it until the user has moved it away.
    void a_backup_that_may_be_the_only_copy_is_never_replaced() {
        const QString path = torn_song(u"unresolved"_s);
        QVERIFY(!path.isEmpty());
        const QString backup = backup_path_for(path);
        const QByteArray damaged = test_files::contents(path);
        const QByteArray other = original_song(test_files::image_bytes(8, 8, "PNG"));
        test_files::write(backup, other);

        EditorFixture e;
        e.open(path);
        QVERIFY(e.editor.view.status_bar->text().startsWith(
            u"⚠️ Прошлое сохранение было прервано"_s));
        e.editor.view.title_entry->setText(u"Другое"_s);
        e.editor.save_tags();
        QCOMPARE(e.boxes().size(), 1);
        QCOMPARE(e.boxes()[0].message,
                 u"Не удалось сохранить теги: Прошлое сохранение файла %1 было прервано, и его "
                 "резервная копия %2 может оказаться единственной целой: она не заменена, файл не "
                 "изменён. Перенесите её в другое место и сохраните снова"_s.arg(path, backup));
        QCOMPARE(test_files::contents(path), damaged);
        QCOMPARE(test_files::contents(backup), other);

        // Moved away, it no longer stands in the way.
        QVERIFY(QFile::rename(backup, backup + u".kept"_s));
        e.editor.save_tags();
        QCOMPARE(e.boxes().size(), 2);
        QCOMPARE(e.boxes()[1].title, u"Успешно!"_s);
        QCOMPARE(test_files::contents(backup), damaged);
        QVERIFY(!QFile::exists(save_mark_path_for(backup)));
    }

    // A second window opens the file, or saves it, while the first one's
    // save (slowed at every write) is running: it writes nothing and says
    // why, and the first save ends as if alone.
    void a_second_window_keeps_out_of_a_running_save() {
        const QByteArray original = original_song();
        const QStringList extra{u"--cover"_s, dir_.filePath(u"cover.png"_s)};
        const QByteArray saved =
            saved_song(save_once_, dir_.filePath(u"reference/песня.mp3"_s), original, extra);
        const QString folder = dir_.filePath(u"two windows"_s);
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + u"/песня.mp3"_s;
        const QString backup = backup_path_for(path);
        test_files::write(path, original);

        EditorFixture second;
        second.open(path);
        QVERIFY(second.editor.view.status_bar->text().startsWith(kLoaded));

        QProcess first;
        first.start(u"strace"_s, QStringList{u"-f"_s, u"-qq"_s, u"-o"_s, u"/dev/null"_s, u"-e"_s,
                                             u"inject=pwrite64:delay_enter=300000"_s, save_once_,
                                             path, u"Новое"_s} +
                                     extra);
        // Its copy of the file exists once it holds the file.
        QTRY_VERIFY_WITH_TIMEOUT(left_in(folder).join(u' ').contains(u".partial"_s) ||
                                     first.state() == QProcess::NotRunning,
                                 20'000);
        QVERIFY2(first.state() == QProcess::Running, "the save ended before it could be met");

        second.editor.refresh_tags();
        const QString reason =
            u"Файл %1 сейчас сохраняется в другом окне программы: подождите, "
            "пока сохранение закончится, и попробуйте снова; файл не изменён"_s.arg(path);
        QCOMPARE(second.editor.view.status_bar->text(), u"❌ Ошибка загрузки тегов"_s);
        QCOMPARE(second.editor.view.status_bar->toolTip(), reason);
        second.editor.save_tags();
        QCOMPARE(second.boxes().size(), 1);
        QCOMPARE(second.boxes()[0].message, u"Не удалось сохранить теги: "_s + reason);
        QVERIFY(first.state() == QProcess::Running);

        QVERIFY(first.waitForFinished(120'000));
        QCOMPARE(first.exitCode(), 0);
        QCOMPARE(test_files::contents(path), saved);
        QCOMPARE(test_files::contents(backup), original);
        QCOMPARE(left_in(folder),
                 (QStringList{QFileInfo(path).fileName(), QFileInfo(backup).fileName()}));
        second.editor.refresh_tags();
        QVERIFY(second.editor.view.status_bar->text().startsWith(kLoaded));
    }

    // In a folder others may write in, another user plants a backup and a
    // mark that would make opening copy their bytes into the file, or makes
    // the backup a link to a private file. Only the program's own files
    // beside the MP3 are read; the rest are left unread and named.
    void planted_files_beside_are_never_read_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("named");  // the file the status line names, or none
        QTest::newRow("another user's, in a sticky folder")
            << u"other user"_s << u"песня.mp3.backup.saving"_s;
        QTest::newRow("a link to a private file, in a shared folder")
            << u"link"_s << u"песня.mp3.backup"_s;
        // The check is no obstacle to the program's own files there: the
        // same bytes, planted by the file's owner, are taken at their word.
        QTest::newRow("the owner's own, in a sticky folder") << u"owner"_s << QString();
    }

    void planted_files_beside_are_never_read() {
        QFETCH(QString, how);
        QFETCH(QString, named);
        if (::geteuid() != 0 || QStandardPaths::findExecutable(u"setpriv"_s).isEmpty()) {
            QSKIP("needs root and setpriv to act as another user");
        }
        constexpr uid_t kNobody = 65534;
        // Others must reach the folder: the test's own is private.
        QVERIFY(QFile::setPermissions(dir_.path(), QFile::permissions(dir_.path()) |
                                                       QFileDevice::ExeOther |
                                                       QFileDevice::ReadOther));
        const QString folder = dir_.filePath(u"shared "_s + how);
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QProcess::execute(u"chmod"_s, {how == u"link" ? u"0775"_s : u"1777"_s, folder}) ==
                0);
        const QString path = folder + u"/песня.mp3"_s;
        const QString backup = backup_path_for(path);
        const QString mark = save_mark_path_for(backup);
        const QByteArray mp3 = original_song();
        test_files::write(path, mp3);
        const Plant plant = plant_against(mp3);

        if (how == u"other user") {
            QVERIFY(write_as(kNobody, backup, plant.backup));
            QVERIFY(write_as(kNobody, mark, plant.mark));
        } else if (how == u"link") {
            const QString secret = dir_.filePath(u"private.txt"_s);
            test_files::write(secret, plant.backup);
            QVERIFY(
                QFile::setPermissions(secret, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
            QVERIFY(QFile::link(secret, backup));
            test_files::write(mark, plant.mark);
        } else {
            test_files::write(backup, plant.backup);
            test_files::write(mark, plant.mark);
        }

        EditorFixture e;
        e.open(path);
        if (named.isEmpty()) {
            QCOMPARE(e.editor.view.status_bar->text(), kRestored);
            QCOMPARE(test_files::contents(path), plant.backup);
            return;
        }
        QCOMPARE(e.editor.view.status_bar->text(), kIgnored.arg(named));
        QVERIFY(e.editor.view.status_bar->toolTip().contains(folder + u'/' + named));
        QCOMPARE(test_files::contents(path), mp3);
        QCOMPARE(e.editor.view.title_entry->text(), u"Old"_s);
    }

    // No backup where the mark says one is: nothing is overwritten.
    void without_its_backup_nothing_is_overwritten() {
        const QString path = torn_song(u"no backup"_s);
        QVERIFY(!path.isEmpty());
        const QByteArray damaged = test_files::contents(path);
        const QString backup = backup_path_for(path);
        QVERIFY(QFile::remove(backup));

        EditorFixture e;
        e.open(path);
        QCOMPARE(e.editor.view.status_bar->text(),
                 u"⚠️ Прошлое сохранение было прервано: файл "
                 u"может "
                 u"быть "
                 u"повреждён "
                 u"(резервная "
                 "копия: %1)"_s.arg(backup));
        QVERIFY(e.editor.view.status_bar->toolTip().contains(backup));
        QCOMPARE(test_files::contents(path), damaged);
        // The mark stays: the file is not known to be whole.
        QVERIFY(QFile::exists(save_mark_path_for(backup)));
    }
};

QTEST_MAIN(TestCutShortSave)
#include "tst_cut_short_save.moc"
