// Where the editor's open-file dialogs start: the song's folder, else the
// folder of the last file chosen, else the user's Music folder, else home.
#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

#include "app/mp3_tag_editor.h"
#include "support/editor_fixture.h"
#include "support/song.h"
#include "support/test_files.h"

namespace {

struct Folders : EditorFixture {
    // The folder `name` in the temporary folder, made when missing.
    QString folder(const QString& name) const {
        QDir(dir.path()).mkpath(name);
        return dir.filePath(name);
    }
    QString song_in(const QString& name) const {
        const QString path = folder(name) + QStringLiteral("/песня.mp3");
        test_files::write(path,
                          id3::Song().title(QStringLiteral("Кукушка")).audio_frames(4).bytes());
        return path;
    }
    QString cover_in(const QString& name) const {
        const QString path = folder(name) + QStringLiteral("/cover.png");
        test_files::write(path, test_files::image_bytes(40, 40, "PNG"));
        return path;
    }

    // The folders the MP3 dialog and the cover dialog start in now; both
    // are cancelled.
    QStringList dialogs_start_in() {
        QStringList folders;
        open(std::nullopt);
        folders << dialogs.last_open_folder();
        choose_cover(std::nullopt);
        folders << dialogs.last_open_folder();
        return folders;
    }

    // What the user did, one step a string: "open F" and "cover F" choose a
    // song or a cover in folder F in the dialog, "drop F" and "drop-cover F"
    // drop one, "missing F" chooses a song that is not there, "cancel"
    // cancels the MP3 dialog, "clear" clears the form and "remove F"
    // deletes folder F with everything in it.
    void run(const QStringList& steps) {
        for (const QString& step : steps) {
            const QString verb = step.section(u' ', 0, 0);
            const QString name = step.section(u' ', 1);
            if (verb == u"open") {
                open(song_in(name));
            } else if (verb == u"cover") {
                choose_cover(cover_in(name));
            } else if (verb == u"drop") {
                editor.load_file_at(song_in(name));
            } else if (verb == u"drop-cover") {
                editor.load_cover_art_from(cover_in(name));
            } else if (verb == u"missing") {
                open(folder(name) + QStringLiteral("/нет такой.mp3"));
            } else if (verb == u"cancel") {
                open(std::nullopt);
            } else if (verb == u"clear") {
                if (editor.has_unsaved_edits()) {
                    dialogs.answer_unsaved(Dialogs::UnsavedEdits::Discard);
                }
                editor.clear_fields();
            } else if (verb == u"remove") {
                QVERIFY(QDir(dir.filePath(name)).removeRecursively());
            } else {
                QFAIL(qPrintable(QStringLiteral("unknown step: ") + step));
            }
        }
    }
};

// Sets an environment variable for as long as it lives.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const QByteArray& value)
        : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {
        qputenv(name, value);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    ~ScopedEnv() {
        if (had_) {
            qputenv(name_, old_);
        } else {
            qunsetenv(name_);
        }
    }

  private:
    const char* name_;
    bool had_;
    QByteArray old_;
};

}  // namespace

using namespace Qt::StringLiterals;

class TestDialogFolders : public QObject {
    Q_OBJECT

  private slots:
    // Both dialogs alike, whatever the user did before; `expected` is a
    // folder in the temporary folder.
    void dialogs_start_where_the_user_works_data() {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("expected");
        QTest::newRow("the song's folder") << QStringList{u"open Альбом"_s} << u"Альбом"_s;
        QTest::newRow("a dropped song's folder") << QStringList{u"drop Альбом"_s} << u"Альбом"_s;
        QTest::newRow("the song's folder over a cover's elsewhere")
            << QStringList{u"open Альбом"_s, u"cover Картинки"_s} << u"Альбом"_s;
        QTest::newRow("the newer song's folder")
            << QStringList{u"open Альбом"_s, u"open Сборник"_s} << u"Сборник"_s;
        QTest::newRow("a cancelled dialog changes nothing")
            << QStringList{u"open Альбом"_s, u"cancel"_s} << u"Альбом"_s;
        QTest::newRow("cleared: the song's folder")
            << QStringList{u"open Альбом"_s, u"clear"_s} << u"Альбом"_s;
        QTest::newRow("cleared: the cover chosen last")
            << QStringList{u"open Альбом"_s, u"cover Картинки"_s, u"clear"_s} << u"Картинки"_s;
        QTest::newRow("cleared: the cover dropped last")
            << QStringList{u"open Альбом"_s, u"drop-cover Картинки"_s, u"clear"_s} << u"Картинки"_s;
        QTest::newRow("the song's folder removed")
            << QStringList{u"open Альбом"_s, u"cover Картинки"_s, u"remove Альбом"_s}
            << u"Картинки"_s;
        QTest::newRow("a song that was not there counts")
            << QStringList{u"open Альбом"_s, u"missing Сборник"_s, u"clear"_s} << u"Сборник"_s;
    }
    void dialogs_start_where_the_user_works() {
        QFETCH(QStringList, steps);
        QFETCH(QString, expected);
        Folders f;
        QVERIFY(f.dir.isValid());
        f.run(steps);
        if (QTest::currentTestFailed()) {
            return;
        }
        const QString folder = QDir::cleanPath(f.dir.filePath(expected));
        QCOMPARE(f.dialogs_start_in(), (QStringList{folder, folder}));
    }

    // With nothing chosen, or only folders since removed: the user's Music
    // folder, else home. Their places are moved by the environment on Linux
    // alone; on Windows they are the system's known folders.
    void with_nothing_chosen_music_then_home_data() {
#ifdef Q_OS_WIN
        // Skipped as a whole, not row by row.
        QSKIP("Windows' Music and home folders are the system's, not the environment's");
#endif
        QTest::addColumn<bool>("music_made");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("expected");  // in the home folder
        QTest::newRow("the first start") << true << QStringList{} << u"Music"_s;
        QTest::newRow("no Music folder") << false << QStringList{} << u""_s;
        QTest::newRow("the one folder chosen removed")
            << true << QStringList{u"open Альбом"_s, u"remove Альбом"_s} << u"Music"_s;
        // Only the last folder is remembered, not the one before it.
        QTest::newRow("a cover's folder chosen before the song's")
            << true << QStringList{u"cover Картинки"_s, u"open Альбом"_s, u"remove Альбом"_s}
            << u"Music"_s;
        QTest::newRow("removed, and no Music folder")
            << false << QStringList{u"open Альбом"_s, u"cover Альбом"_s, u"remove Альбом"_s}
            << u""_s;
    }
    void with_nothing_chosen_music_then_home() {
        QFETCH(bool, music_made);
        QFETCH(QStringList, steps);
        QFETCH(QString, expected);
        QTemporaryDir home;
        QVERIFY(home.isValid());
        const ScopedEnv home_env("HOME", QFile::encodeName(home.path()));
        // No user-dirs.dirs there: the Music folder is ~/Music.
        const ScopedEnv config_env("XDG_CONFIG_HOME",
                                   QFile::encodeName(home.filePath(QStringLiteral(".config"))));
        const QString music = home.filePath(QStringLiteral("Music"));
        QCOMPARE(QStandardPaths::writableLocation(QStandardPaths::MusicLocation), music);
        if (music_made) {
            QVERIFY(QDir(home.path()).mkdir(QStringLiteral("Music")));
        }

        Folders f;
        QVERIFY(f.dir.isValid());
        f.run(steps);
        if (QTest::currentTestFailed()) {
            return;
        }
        const QString folder = QDir::cleanPath(home.filePath(expected));
        QCOMPARE(f.dialogs_start_in(), (QStringList{folder, folder}));
    }
};

QTEST_MAIN(TestDialogFolders)
#include "tst_dialog_folders.moc"
