// Songs whose names, and their folders' names, are in the old code pages'
// bytes, on a real disk: opened and saved with their backup and mark beside
// them under those very bytes, listed to Qt's dialog through a mirror that
// names them readably, and renamed to their readable names without
// ever replacing a file. The folder is made and read by its bytes here,
// apart from the program's own calls.
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/desktop/dialog_folders.h"
#include "core/files/file_names.h"
#include "core/files/file_safety.h"
#include "core/files/path_bytes.h"
#include "core/files/system_file.h"
#include "core/id3/tag_opening.h"
#include "core/id3/tag_reader.h"
#include "core/id3/tag_writer.h"
#include "support/code_page.h"
#include "support/raw_names.h"
#include "support/song.h"

using namespace Qt::StringLiterals;
using code_page::cp866;
using code_page::windows_1251;
using raw_names::listed;
using raw_names::read_bytes;

namespace {

// A test cannot go on without its file.
void write_bytes(const QByteArray& path, const QByteArray& bytes) {
    QVERIFY2(raw_names::write_bytes(path, bytes), path.constData());
}

// None of these four names is valid UTF-8, so a QString decoded in the usual way could not lead
// back to them. In Windows-1251 "Ру" is D0 F3, where the lead byte D0 lacks the continuation byte
// it needs.
const QByteArray kFolder = windows_1251(u"Русский рок"_s);
const QByteArray kKino = windows_1251(u"Кино - Группа крови.mp3"_s);
// Reads the same as kKino but in other bytes, К being 8A here and CA there, so two different names
// on disk must arrive at one readable name.
const QByteArray kDos = cp866(u"Кино - Группа крови.mp3"_s);
const QByteArray kUnexplained = QByteArray("\xB0\xB1\xB2\xB3.mp3");

// Puts an expected listing into byte order, the order in which it is compared with what listed()
// gives. The list is taken by value, so the caller's own keeps its order.
QList<QByteArray> sorted(QList<QByteArray> names) {
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

class TestOddNames : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    // Has to stay declared below dir_: members are initialised in the order of their declaration,
    // and this one reads the path of dir_.
    QByteArray root_ = QFile::encodeName(dir_.path());
    int case_ = 0;

    // A fresh folder named in Windows-1251 bytes, inside one of its own.
    QByteArray odd_folder() {
        // The counter gives each call its own parent, "1", "2" and so on, so the same odd name can
        // be made again and a test that asks for two folders keeps them apart.
        const QByteArray parent = root_ + "/" + QByteArray::number(++case_);
        // QCOMPARE leaves by a plain return when it fails, which does not compile in a function
        // that returns a QByteArray; the void lambda around it takes that return.
        [&] { QCOMPARE(::mkdir(parent.constData(), 0755), 0); }();
        const QByteArray folder = parent + "/" + kFolder;
        [&] { QCOMPARE(::mkdir(folder.constData(), 0755), 0); }();
        return folder;
    }

    // The same bytes on each call, which lets a test compare a file with a second call instead of
    // keeping a copy.
    QByteArray song_bytes() const { return id3::Song().title(u"Кукушка"_s).bytes(); }

  private slots:
    void initTestCase() { QVERIFY(dir_.isValid()); }
    // Qt's own removal leaves out the names that are no UTF-8, and so their folders.
    void cleanupTestCase() { QCOMPARE(QProcess::execute(u"rm"_s, {u"-rf"_s, dir_.path()}), 0); }

    void opened_and_saved_beside_its_bytes_data() {
        QTest::addColumn<QByteArray>("name");
        QTest::newRow("Windows-1251") << kKino;
        QTest::newRow("CP866") << kDos;
        QTest::newRow("bytes no code page explains") << kUnexplained;
    }

    // Follows one song through opening, saving and reading again, and looks at the folder by its
    // raw bytes both during the save and after it.
    void opened_and_saved_beside_its_bytes() {
        QFETCH(QByteArray, name);
        const QByteArray folder = odd_folder();
        const QByteArray song = folder + "/" + name;
        const QByteArray original = song_bytes();
        write_bytes(song, original);
        const QString path = path_from_bytes(song);

        const TagOpening opening = open_tag_file(path);
        QVERIFY(opening.tag);
        QCOMPARE(opening.tag->texts[Field::Title], u"Кукушка"_s);

        TagData form = *opening.tag;
        form.texts[Field::Title] = u"Группа крови"_s;
        // While the tag is written the mark waits beside the backup.
        QList<QByteArray> while_written;
        const Status saved =
            save_tag_file(path, form, ShownTag{opening.tag->texts, opening.tag->picture},
                          [&](const SaveProgress& progress) {
                              // The list is filled at the first report of the tag step and then
                              // left alone, so later reports cannot overwrite the moment that is
                              // being checked.
                              if (progress.step == SaveStep::Tag && while_written.isEmpty()) {
                                  while_written = listed(folder);
                              }
                              return true;
                          });
        QVERIFY(saved);
        const QByteArray backup = name + ".backup";
        // Both derived paths go through QString and back to bytes here. If either step had
        // re-encoded the name, the mark would no longer begin with the song's raw bytes.
        const QByteArray mark = path_bytes(save_mark_path_for(backup_path_for(path)));
        QVERIFY2(mark.startsWith(song + ".backup"), mark.constData());
        // The mark's path is cut after the folder and its slash, leaving the bare name that a
        // listing holds. Three names stand there during the write and two afterwards, so the save
        // has to take its mark away.
        QCOMPARE(while_written, sorted({name, backup, mark.mid(folder.size() + 1)}));
        QCOMPARE(listed(folder), sorted({name, backup}));
        QCOMPARE(read_bytes(folder + "/" + backup), original);
        const Result<TagData> again = read_tag_file(path);
        QVERIFY(again);
        QCOMPARE(again->texts[Field::Title], u"Группа крови"_s);
        // FF FB opens an MPEG audio frame, so everything from its first place on is the audio.
        // Only the end of the file is compared, because the tag in front of it may have changed
        // its length.
        QVERIFY(read_bytes(song).endsWith(original.mid(original.indexOf("\xFF\xFB"))));
    }

    void a_relative_path_is_made_absolute_by_its_bytes() {
        const QByteArray folder = odd_folder();
        const QString before = QDir::currentPath();
        // The folder is entered by the system call, which takes the bytes as they are. The working
        // directory belongs to the whole process, so it is put back below before the first
        // comparison that could end the test.
        QCOMPARE(::chdir(folder.constData()), 0);
        const QString absolute = system_file::absolute_path(path_from_bytes(kKino));
        QVERIFY(QDir::setCurrent(before));
        QCOMPARE(path_bytes(absolute), folder + "/" + kKino);
        // No folder "x" was made, so "/./x/../" has to be resolved in the text of the path alone,
        // without asking the disk.
        QCOMPARE(system_file::absolute_path(path_from_bytes(folder + "/./x/../" + kKino)),
                 path_from_bytes(folder + "/" + kKino));
    }

    void the_dialog_lists_a_folder_through_a_mirror() {
        const QByteArray folder = odd_folder();
        write_bytes(folder + "/" + kKino, song_bytes());
        write_bytes(folder + "/" + kUnexplained, song_bytes());
        // Differs from kKino only in the case of its ending, so it is no twin: the mirror is
        // expected to show it without a number.
        write_bytes(folder + "/" + windows_1251(u"Кино - Группа крови"_s) + ".MP3", "upper");
        // Other bytes than kKino on disk, but the same name once read, which is what forces the
        // mirror to number one of the two.
        write_bytes(folder + "/" + u"Кино - Группа крови.mp3"_s.toUtf8(), "UTF-8 twin");
        QCOMPARE(::mkdir((folder + "/" + windows_1251(u"Альбом"_s)).constData(), 0755), 0);
        const QString real = path_from_bytes(folder);
        // Qt itself cannot list the folder by any name it can hold.
        QVERIFY(QDir(QString::fromUtf8(folder)).entryList(QDir::Files).isEmpty());
        QString mirror;
        {
            // The block ends the life of this object before the checks below it; the mirror's path
            // is kept outside so that its removal can be seen.
            DialogFolders folders;
            mirror = folders.listable(real);
            QVERIFY(!holds_raw_bytes(mirror));
            QVERIFY2(mirror.endsWith(u"/Русский рок"_s), qPrintable(mirror));
            // Each name as it reads; the one that reads as a name already
            // there is numbered, so that both can be chosen.
            QDir listed_dir(mirror);
            // Sorted again by UTF-16 code unit to make the order exact: the backslash comes before
            // Cyrillic, the space of " (2)" before the dot, and "MP3" before "mp3".
            QStringList files = listed_dir.entryList(QDir::Files);
            files.sort();
            QCOMPARE(files,
                     (QStringList{u"\\xB0\\xB1\\xB2\\xB3.mp3"_s, u"Кино - Группа крови (2).mp3"_s,
                                  u"Кино - Группа крови.MP3"_s, u"Кино - Группа крови.mp3"_s}));
            QCOMPARE(listed_dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot),
                     QStringList{u"Альбом"_s});
            // Which twin gets the number is left open. The two real paths are compared as a set,
            // so it is enough that each shown name leads to a different one of the two files.
            const QStringList twins{u"Кино - Группа крови.mp3"_s, u"Кино - Группа крови (2).mp3"_s};
            QSet<QByteArray> chosen;
            for (const QString& twin : twins) {
                chosen.insert(path_bytes(folders.real(mirror + u"/"_s + twin)));
            }
            QCOMPARE(chosen,
                     (QSet<QByteArray>{folder + "/" + kKino,
                                       folder + "/" + u"Кино - Группа крови.mp3"_s.toUtf8()}));
            // In the mirror each of these bytes is four plain characters, a backslash, an x and
            // two digits; real() has to turn the sixteen back into four bytes.
            QCOMPARE(path_bytes(folders.real(mirror + u"/\\xB0\\xB1\\xB2\\xB3.mp3"_s)),
                     folder + "/" + kUnexplained);
            QCOMPARE(folders.real(mirror), real);
            // The folder inside, entered through its link, is mirrored too.
            const QString inner = folders.listable(mirror + u"/Альбом"_s);
            // The inner folder must keep its readable name yet lie at another path than the link
            // it was entered through, as a link alone would lead Qt into the odd bytes again.
            QVERIFY2(inner.endsWith(u"/Альбом"_s) && inner != mirror + u"/Альбом"_s,
                     qPrintable(inner));
            // No such song was made, so real() must also translate a name that is not on disk: the
            // folders return to their raw bytes and the new name becomes UTF-8.
            QCOMPARE(path_bytes(folders.real(inner + u"/песня.mp3"_s)),
                     folder + "/" + windows_1251(u"Альбом"_s) + "/" + u"песня.mp3"_s.toUtf8());
            // The mirror itself, entered again, is no new one.
            QCOMPARE(folders.listable(mirror), mirror);
            // Folders Qt can list whole are its own.
            QCOMPARE(folders.listable(dir_.path()), dir_.path());
            QCOMPARE(folders.real(dir_.path()), dir_.path());
        }
        // Gone with the dialog, links and all; the songs stay.
        QVERIFY(!QFileInfo::exists(mirror));
        // Taking the path twice goes two levels up, from "base/n/Русский рок" to "base", so what
        // held the mirror must be gone as well.
        QVERIFY(!QFileInfo::exists(QFileInfo(QFileInfo(mirror).path()).path()));
        // The removal has to delete the links themselves and not follow them to the songs.
        QCOMPARE(read_bytes(folder + "/" + kKino), song_bytes());
    }

    void renamed_to_its_readable_name_data() {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<bool>("with_backup");
        QTest::newRow("Windows-1251, with its backup") << kKino << true;
        QTest::newRow("CP866, no backup yet") << kDos << false;
    }

    void renamed_to_its_readable_name() {
        QFETCH(QByteArray, name);
        QFETCH(bool, with_backup);
        const QByteArray folder = odd_folder();
        const QByteArray song = song_bytes();
        write_bytes(folder + "/" + name, song);
        if (with_backup) {
            write_bytes(folder + "/" + name + ".backup", "old song");
        }
        // The second argument is a bare file name, not a path; the song stays in its folder and
        // the result is its new path.
        const Result<QString> renamed =
            rename_song(path_from_bytes(folder + "/" + name), u"Кино - Группа крови.mp3"_s);
        QVERIFY(renamed);
        const QByteArray readable = u"Кино - Группа крови.mp3"_s.toUtf8();
        QCOMPARE(path_bytes(*renamed), folder + "/" + readable);
        // The whole folder is compared with this list, so an old name left behind would fail as
        // surely as a new one not made.
        QList<QByteArray> expected{readable};
        if (with_backup) {
            expected.append(readable + ".backup");
        }
        QCOMPARE(listed(folder), sorted(expected));
        QCOMPARE(read_bytes(folder + "/" + readable), song);
        if (with_backup) {
            QCOMPARE(read_bytes(folder + "/" + readable + ".backup"), QByteArray("old song"));
        }
    }

    void a_rename_never_replaces_a_file_data() {
        QTest::addColumn<QByteArray>("taken");
        QTest::addColumn<QString>("taken_kind");
        QTest::newRow("the song's name") << QByteArray("Кино.mp3") << u"NameTaken"_s;
        // Here the song's own new name is free and only its backup's is taken. The rename has to
        // refuse as a whole, or the song would be parted from its backup.
        QTest::newRow("its backup's name") << QByteArray("Кино.mp3.backup") << u"NameTaken"_s;
    }

    void a_rename_never_replaces_a_file() {
        QFETCH(QByteArray, taken);
        const QByteArray folder = odd_folder();
        const QByteArray name = windows_1251(u"Кино.mp3"_s);
        write_bytes(folder + "/" + name, "song");
        // The song has a backup in both rows, so that a clash with the backup's new name can arise
        // at all.
        write_bytes(folder + "/" + name + ".backup", "backup");
        write_bytes(folder + "/" + taken, "someone else's");
        const QList<QByteArray> before = listed(folder);
        const Result<QString> renamed =
            rename_song(path_from_bytes(folder + "/" + name), u"Кино.mp3"_s);
        QVERIFY(!renamed);
        QCOMPARE(renamed.failure().kind, FailureKind::NameTaken);
        // The failure names the file that stands in the way, not the song that was to be renamed.
        QCOMPARE(path_bytes(renamed.failure().path), folder + "/" + taken);
        QCOMPARE(listed(folder), before);
        QCOMPARE(read_bytes(folder + "/" + taken), QByteArray("someone else's"));
        QCOMPARE(read_bytes(folder + "/" + name), QByteArray("song"));
    }

    void a_name_made_in_between_is_not_replaced() {
        // The check before the rename sees nothing; the system's own refuses.
        const QByteArray folder = odd_folder();
        write_bytes(folder + "/" + kKino, "song");
        write_bytes(folder + "/x.mp3", "someone else's");
        // Calls the move directly, without rename_song() and its earlier check, which stands for a
        // file that appears between the two.
        QVERIFY(!system_file::move_new(path_from_bytes(folder + "/" + kKino),
                                       path_from_bytes(folder + "/x.mp3")));
        // EEXIST shows that the move was refused because of the existing target and not for some
        // other reason, such as a source that was not found.
        QCOMPARE(system_file::last_error(), EEXIST);
        QCOMPARE(read_bytes(folder + "/x.mp3"), QByteArray("someone else's"));
        QCOMPARE(read_bytes(folder + "/" + kKino), QByteArray("song"));
    }

    void what_is_not_the_songs_own_stays() {
        const QByteArray folder = odd_folder();
        write_bytes(folder + "/" + kKino, "song");
        // Gives the link below a real target, which it names relative to its own folder.
        write_bytes(folder + "/other", "other");
        // A link where the backup would be is no backup of the program's.
        QCOMPARE(::symlink("other", (folder + "/" + kKino + ".backup").constData()), 0);
        const Result<QString> renamed =
            rename_song(path_from_bytes(folder + "/" + kKino), u"Кино.mp3"_s);
        QVERIFY(renamed);
        // The song has moved, the link keeps its old name, and no backup has appeared under the
        // new one.
        QCOMPARE(listed(folder), sorted({"other", kKino + ".backup", u"Кино.mp3"_s.toUtf8()}));

        // While a save's mark waits beside the backup, nothing moves.
        const QByteArray marked = odd_folder();
        write_bytes(marked + "/" + kKino, "song");
        write_bytes(marked + "/" + kKino + ".backup", "backup");
        const QString path = path_from_bytes(marked + "/" + kKino);
        write_bytes(path_bytes(save_mark_path_for(backup_path_for(path))), "mark");
        const QList<QByteArray> before = listed(marked);
        // Makes sure that the mark is recognised before the rename is tried, so the refusal below
        // can be put down to it.
        QVERIFY(save_left_unresolved(path));
        const Result<QString> refused = rename_song(path, u"Кино.mp3"_s);
        QVERIFY(!refused);
        QCOMPARE(refused.failure().kind, FailureKind::UnresolvedSave);
        QCOMPARE(listed(marked), before);
    }
};

QTEST_GUILESS_MAIN(TestOddNames)
#include "tst_odd_names.moc"
