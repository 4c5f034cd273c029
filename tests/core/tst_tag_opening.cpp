// Opening a file whose tag cannot be read, after a save of it was cut short:
// what that save left still comes back, since it may be why the file cannot
// be read.
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "core/files/file_safety.h"
#include "core/id3/tag_opening.h"
#include "support/planted_save.h"
#include "support/test_files.h"
#ifdef _WIN32
#include "support/windows_faults.h"
#endif

using namespace Qt::StringLiterals;

namespace {

// No MP3 at all, so that reading it fails whatever opening did first.
const QByteArray kNotMp3 = QByteArray("just some notes, not music\n").repeated(20);

// The mark of a save cut short whose backup is 100 bytes of something else:
// no backup there, or the file in its place, tells opening what the file was.
const QByteArray kMark = "mp3-tag-editor save 2\n100 0123456789abcdef -1 0\n\n";

}  // namespace

class TestTagOpening : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

  private slots:
    void initTestCase() { QVERIFY(dir_.isValid()); }

    void an_unresolved_save_is_kept_beside_a_read_that_fails() {
        const QString path = test_files::write_in(dir_, u"missing backup.mp3"_s, kNotMp3);
        const QString backup = backup_path_for(path);
        test_files::write(save_mark_path_for(backup), kMark);

        const TagOpening opening = open_tag_file(path);
        QCOMPARE(opening.cut_short, CutShortSave::Unresolved);
        QVERIFY(opening.cut_short_failure);
        QCOMPARE(opening.cut_short_failure->kind, FailureKind::InterruptedSave);
        QCOMPARE(opening.cut_short_failure->backup, backup);
        QCOMPARE(opening.backup, backup);
        QVERIFY(!opening.tag);
        QCOMPARE(opening.tag.failure().kind, FailureKind::NotMp3);
        QCOMPARE(test_files::contents(path), kNotMp3);
    }

#ifndef _WIN32
    // A symbolic link there needs a privilege the Windows tests lack.
    void a_file_beside_ignored_is_kept_beside_a_read_that_fails() {
        const QString path = test_files::write_in(dir_, u"linked mark.mp3"_s, kNotMp3);
        const QString mark = save_mark_path_for(backup_path_for(path));
        const QString planted = test_files::write_in(dir_, u"planted"_s, kMark);
        QVERIFY(QFile::link(planted, mark));

        const TagOpening opening = open_tag_file(path);
        QCOMPARE(opening.cut_short, CutShortSave::IgnoredBeside);
        QVERIFY(opening.cut_short_failure);
        QCOMPARE(opening.cut_short_failure->kind, FailureKind::NotOwnFile);
        QCOMPARE(opening.cut_short_failure->backup, mark);
        QVERIFY(!opening.tag);
        QCOMPARE(opening.tag.failure().kind, FailureKind::NotMp3);
        QCOMPARE(test_files::contents(path), kNotMp3);
    }
#else
    // In a folder everyone may write in (Public Music), another user puts
    // a backup and a mark beside the file that would have it put back with
    // their bytes: they are left unread, the first of them named. The same
    // files made by the user are taken at their word.
    void another_users_files_beside_are_never_read_data() {
        QTest::addColumn<bool>("mark_theirs");
        QTest::addColumn<bool>("backup_theirs");
        QTest::newRow("both another user's") << true << true;
        QTest::newRow("the backup another user's") << false << true;
        QTest::newRow("both the user's") << false << false;
    }

    void another_users_files_beside_are_never_read() {
        QFETCH(bool, mark_theirs);
        QFETCH(bool, backup_theirs);
        const QByteArray notes = kNotMp3.repeated(2);
        const QString path = dir_.filePath(u"shared.mp3"_s);
        const QString backup = backup_path_for(path);
        const QString mark = save_mark_path_for(backup);
        // New files each time: a file written over keeps its owner.
        for (const QString& old : {path, backup, mark}) {
            QFile::remove(old);
        }
        test_files::write(path, notes);
        const planted_save::Plant plant = planted_save::plant_against(notes);
        test_files::write(backup, plant.backup);
        test_files::write(mark, plant.mark);
        if ((mark_theirs && !windows_faults::give_to_another_user(mark)) ||
            (backup_theirs && !windows_faults::give_to_another_user(backup))) {
            QSKIP("no file can be given to another user here");
        }

        const TagOpening opening = open_tag_file(path);
        QCOMPARE(opening.tag.failure().kind, FailureKind::NotMp3);
        if (!mark_theirs && !backup_theirs) {
            QCOMPARE(opening.cut_short, CutShortSave::Restored);
            QCOMPARE(test_files::contents(path), plant.backup);
            return;
        }
        QCOMPARE(opening.cut_short, CutShortSave::IgnoredBeside);
        QVERIFY(opening.cut_short_failure);
        QCOMPARE(opening.cut_short_failure->kind, FailureKind::NotOwnFile);
        QCOMPARE(opening.cut_short_failure->backup, mark_theirs ? mark : backup);
        QCOMPARE(test_files::contents(path), notes);
        QVERIFY(QFile::exists(mark));
    }
#endif
};

QTEST_MAIN(TestTagOpening)
#include "tst_tag_opening.moc"
