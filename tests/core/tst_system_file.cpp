// What a save takes from the operating system, on each system it runs on:
// that a write shows in a file's stamp (so that opening after a cut-short
// save can tell a touched file from an untouched one), that the backup's
// move keeps the moved file (its identity is what the mark names) and
// replaces a read-only one, that a folder in the way is told as such, that
// a file beside the MP3 is read only when a save of it could have made it,
// and on Windows that a file being saved shuts out other writers, not
// readers.
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include "core/files/beside_owner.h"
#include "core/files/system_error.h"
#include "core/files/system_file.h"
#include "support/test_files.h"
#ifdef _WIN32
#include "support/windows_faults.h"
#endif

using namespace Qt::StringLiterals;
using system_file::Access;
using system_file::File;
using system_file::OpenProblem;
using test_files::contents;

class TestSystemFile : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

    QString write(const QString& name, const QByteArray& bytes) {
        const QString path = dir_.filePath(name);
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        QFile::remove(path);
        test_files::write(path, bytes);
        return path;
    }

  private slots:
    void initTestCase() { QVERIFY(dir_.isValid()); }

    void a_write_in_place_shows_in_the_stamp() {
        const QString path = write(u"Песня.mp3"_s, QByteArray(4096, 'a'));
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(QDateTime(QDate(2001, 2, 3), QTime(4, 5, 6), Qt::UTC),
                                     QFileDevice::FileModificationTime));
        }
        const File before = File::open(path, Access::Read);
        QVERIFY(before.valid());
        QCOMPARE(before.stamp().size, 4096);

        File writer = File::open(path, Access::Write);
        QVERIFY(writer.valid());
        QVERIFY(writer.write_at("b", 1, 100));
        QVERIFY(writer.sync());
        QVERIFY(writer.close());

        const File after = File::open(path, Access::Read);
        QVERIFY(after.valid());
        QCOMPARE(after.stamp().size, before.stamp().size);
        QCOMPARE(after.stamp().id, before.stamp().id);
        QVERIFY(after.stamp().modified != before.stamp().modified ||
                after.stamp().changed != before.stamp().changed);
        QByteArray byte(1, '\0');
        QCOMPARE(after.read_at(byte.data(), 1, 100), 1);
        QCOMPARE(byte, QByteArray("b"));
        // Past the end a read gives nothing rather than failing.
        QCOMPARE(after.read_at(byte.data(), 1, 4096), 0);
    }

    void replacing_keeps_the_moved_file_and_overrides_read_only() {
        const QString copy = write(u"copy.partial"_s, "new backup");
        const QString backup = write(u"Песня.mp3.backup"_s, "old backup");
        QVERIFY(QFile::setPermissions(backup, QFile::ReadOwner));
        const qint64 id = File::open(copy, Access::Read).stamp().id;

        QVERIFY(system_file::replace(copy, backup));

        QVERIFY(!QFile::exists(copy));
        QCOMPARE(contents(backup), QByteArray("new backup"));
        QCOMPARE(File::open(backup, Access::Read).stamp().id, id);
    }

    void a_folder_in_the_way_is_told_as_a_folder() {
        const QString copy = write(u"copy.partial"_s, "new backup");
        const QString folder = dir_.filePath(u"Папка.mp3.backup"_s);
        QVERIFY(QDir().mkpath(folder));

        QVERIFY(!system_file::replace(copy, folder));
        QCOMPARE(system_cause(system_file::last_error()), SystemCause::IsFolder);
        QVERIFY(QFileInfo(folder).isDir());
        QCOMPARE(contents(copy), QByteArray("new backup"));

        const File opened = File::open(folder, Access::Read);
        QVERIFY(!opened.valid());
        QCOMPARE(opened.problem(), OpenProblem::IsFolder);

        const File missing = File::open(dir_.filePath(u"нет/такого.mp3"_s), Access::Read);
        QCOMPARE(missing.problem(), OpenProblem::System);
        QCOMPARE(system_cause(missing.error()), SystemCause::NotFound);
    }

    // The system's own copy of a whole file, which a backup tries first:
    // Windows' (CopyFileEx) copies every byte, tells how far it has gone,
    // never takes a name already taken, and leaves nothing when cancelled.
    // POSIX has none (its clone and copy_file_range work on open files):
    // there nothing is made.
    void a_whole_copy_is_the_systems_own_where_it_has_one() {
        QByteArray bytes(3 * 1024 * 1024 + 123, Qt::Uninitialized);
        quint32 seed = 3;
        for (char& byte : bytes) {
            seed = seed * 1664525 + 1013904223;
            byte = char(seed >> 24);
        }
        const QString from = write(u"whole.mp3"_s, bytes);
        const QString to = dir_.filePath(u"whole.mp3.backup.partial"_s);
        QFile::remove(to);
        qint64 told = -1;
        const auto copied = system_file::copy_whole(from, to, [&](qint64 done) {
            told = done;
            return true;
        });
#ifdef _WIN32
        QCOMPARE(copied, system_file::WholeCopy::Copied);
        QCOMPARE(contents(to), bytes);
        QVERIFY(told <= bytes.size());

        const QString taken = write(u"taken.partial"_s, "someone's");
        QCOMPARE(system_file::copy_whole(from, taken, [](qint64) { return true; }),
                 system_file::WholeCopy::Failed);
        QCOMPARE(contents(taken), QByteArray("someone's"));

        // Wine's CopyFileEx copies without ever calling back: there nothing
        // can cancel it, and the copy is made whole.
        QFile::remove(to);
        bool asked = false;
        const auto cancelled = system_file::copy_whole(from, to, [&](qint64) {
            asked = true;
            return false;
        });
        QCOMPARE(cancelled,
                 asked ? system_file::WholeCopy::Cancelled : system_file::WholeCopy::Copied);
        QCOMPARE(QFile::exists(to), !asked);
#else
        QCOMPARE(copied, system_file::WholeCopy::NotHere);
        QCOMPARE(told, qint64(-1));
        QVERIFY(!QFile::exists(to));
#endif
    }

    void a_new_file_is_not_made_over_an_old_one() {
        const QString path = write(u"mark.saving"_s, "kept");
        const File created = File::open(path, Access::CreateNew);
        QVERIFY(!created.valid());
        QCOMPARE(contents(path), QByteArray("kept"));
    }

    // One save or opening of a file at a time, handle against handle in one
    // process as across two; the claim never stands in the way of the
    // file's own reads and writes (on Windows a lock would, where it lies).
    void claims_exclude_each_other_and_nothing_else() {
        const QString path = write(u"Песня.mp3"_s, "audio");
        File saving = File::open(path, Access::Read);
        QVERIFY(saving.try_claim(File::Claim::Exclusive));
        File other = File::open(path, Access::Read);
        QVERIFY(!other.try_claim(File::Claim::Exclusive));
        QVERIFY(!other.try_claim(File::Claim::Shared));

        File writer = File::open(path, Access::Write);
        QVERIFY(writer.valid());
        QVERIFY(writer.write_at("AUDIO", 5, 0));
        QVERIFY(writer.close());
        char read[5] = {};
        QCOMPARE(other.read_at(read, 5, 0), 5);
        QCOMPARE(QByteArray(read, 5), QByteArray("AUDIO"));

        // Closed, the save gives way; openings share among themselves.
        saving = File();
        QVERIFY(other.try_claim(File::Claim::Shared));
        File another = File::open(path, Access::Read);
        QVERIFY(another.try_claim(File::Claim::Shared));
        File late = File::open(path, Access::Read);
        QVERIFY(!late.try_claim(File::Claim::Exclusive));
    }

    // What a save keeps beside the MP3 is read only when it is a file of
    // its own kind: a link to one is refused, not followed.
    void a_link_beside_is_refused() {
#ifdef _WIN32
        QSKIP(
            "QFile::link makes a shortcut on Windows, and a symbolic link needs a privilege "
            "the tests do not have");
#endif
        const QString target = write(u"Песня.mp3"_s, "audio");
        const QString real = write(u"elsewhere.bin"_s, "private");
        const QString link = dir_.filePath(u"Песня.mp3.backup"_s);
        QFile::remove(link);
        if (!QFile::link(real, link)) {
            QSKIP("links cannot be made here");
        }
        const File mp3 = File::open(target, Access::Read);
        const File followed = File::open(link, Access::Read);
        QVERIFY(followed.valid());
        const File beside = File::open(link, Access::ReadBeside);
        QVERIFY(!beside.valid());
        QCOMPARE(beside.problem(), OpenProblem::Link);
        const File own = File::open(real, Access::ReadBeside);
        QVERIFY(own.valid());
        QVERIFY(own.kept_beside(mp3));
    }

    // Windows' rule for a file beside the MP3 (beside_owner.h), on its
    // volume: the MP3's owner's and the program's own pass, where the
    // volume keeps owners; where it keeps none (FAT, exFAT), any does.
    void a_file_beside_passes_by_its_owner_data() {
        QTest::addColumn<bool>("same_volume");
        QTest::addColumn<bool>("keeps_owners");
        QTest::addColumn<QByteArray>("beside");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("user");
        QTest::addColumn<QByteArray>("default_owner");
        QTest::addColumn<bool>("passes");
        const QByteArray me = "S-1-5-21-7-1001";
        const QByteArray them = "S-1-5-21-7-1002";
        const QByteArray admins = "S-1-5-32-544";
        const QByteArray none;
        QTest::newRow("the user's") << true << true << me << them << me << me << true;
        QTest::newRow("the MP3's owner's") << true << true << them << them << me << me << true;
        QTest::newRow("an elevated administrator's")
            << true << true << admins << me << me << admins << true;
        QTest::newRow("another user's") << true << true << them << me << me << admins << false;
        QTest::newRow("Administrators', the user not elevated")
            << true << true << admins << me << me << me << false;
        QTest::newRow("no owner told") << true << true << none << me << me << me << false;
        QTest::newRow("no owner told of either")
            << true << true << none << none << me << me << false;
        QTest::newRow("no owner told, nor the user")
            << true << true << none << me << none << none << false;
        QTest::newRow("the user's, on another volume")
            << false << true << me << me << me << me << false;
        QTest::newRow("FAT: another user's") << true << false << them << me << me << me << true;
        QTest::newRow("FAT: no owner told") << true << false << none << none << me << me << true;
        QTest::newRow("FAT: on another volume")
            << false << false << none << none << me << me << false;
    }

    void a_file_beside_passes_by_its_owner() {
        QFETCH(bool, same_volume);
        QFETCH(bool, keeps_owners);
        QFETCH(QByteArray, beside);
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, user);
        QFETCH(QByteArray, default_owner);
        QFETCH(bool, passes);
        QCOMPARE(system_file::may_be_a_saves(
                     {same_volume, keeps_owners, beside, target, user, default_owner}),
                 passes);
    }

#ifdef _WIN32
    // The same on the files themselves, with their owners as the system
    // tells them: a file another user made beside the user's MP3 is
    // refused; beside another's MP3, theirs and the user's own pass. What
    // is beside is made as a save makes it.
    void a_file_beside_is_refused_when_another_users_data() {
        QTest::addColumn<bool>("song_theirs");
        QTest::addColumn<bool>("beside_theirs");
        QTest::addColumn<bool>("passes");
        QTest::newRow("both the user's") << false << false << true;
        QTest::newRow("another user's beside the user's MP3") << false << true << false;
        QTest::newRow("theirs beside another user's MP3") << true << true << true;
        QTest::newRow("the user's beside another user's MP3") << true << false << true;
    }

    void a_file_beside_is_refused_when_another_users() {
        QFETCH(bool, song_theirs);
        QFETCH(bool, beside_theirs);
        QFETCH(bool, passes);
        const QString song = write(u"owned.mp3"_s, "audio");
        const QString beside = dir_.filePath(u"owned.mp3.backup"_s);
        QFile::remove(beside);
        {
            File made = File::open(beside, Access::CreateNew);
            QVERIFY(made.valid());
            QVERIFY(made.write_at("audio", 5, 0));
            QVERIFY(made.close());
        }
        if ((song_theirs && !windows_faults::give_to_another_user(song)) ||
            (beside_theirs && !windows_faults::give_to_another_user(beside))) {
            QSKIP("no file can be given to another user here");
        }
        const File target = File::open(song, Access::Read);
        const File file = File::open(beside, Access::ReadBeside);
        QVERIFY(target.valid());
        QVERIFY(file.valid());
        QCOMPARE(file.kept_beside(target), passes);
    }

    void a_file_being_saved_shuts_out_writers_not_readers() {
        const QString path = write(u"Песня.mp3"_s, "audio");
        File writer = File::open(path, Access::Write);
        QVERIFY(writer.valid());

        QFile reader(path);
        QVERIFY(reader.open(QIODevice::ReadOnly));
        QCOMPARE(reader.readAll(), QByteArray("audio"));
        QFile other_writer(path);
        QVERIFY(!other_writer.open(QIODevice::ReadWrite));
        const File second = File::open(path, Access::Write);
        QVERIFY(!second.valid());
        QCOMPARE(system_cause(second.error()), SystemCause::InUse);
    }
#endif
};

QTEST_GUILESS_MAIN(TestSystemFile)
#include "tst_system_file.moc"
