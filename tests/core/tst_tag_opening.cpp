// Opening a file whose tag cannot be read, after a save of it was cut short:
// what that save left still comes back, since it may be why the file cannot
// be read.
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "core/files/file_safety.h"
#include "core/id3/tag_opening.h"
#include "support/test_files.h"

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
#endif
};

QTEST_MAIN(TestTagOpening)
#include "tst_tag_opening.moc"
