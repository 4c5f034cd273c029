// Where the open-file dialogs start, of the folders the editor knows.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "core/desktop/start_folder.h"

using namespace Qt::StringLiterals;

class TestStartFolder : public QObject {
    Q_OBJECT

  private slots:
    // Each candidate is named: "song", "last", "music" and "home" are made
    // in a temporary folder, "gone" is a folder that was there and is not,
    // "file" is a file where a folder was, and "" means no candidate.
    void first_existing_folder_is_taken_data() {
        QTest::addColumn<QString>("current_file_folder");
        QTest::addColumn<QString>("last_chosen_folder");
        QTest::addColumn<QString>("music");
        QTest::addColumn<QString>("expected");
        QTest::newRow("the song's folder") << u"song"_s << u"last"_s << u"music"_s << u"song"_s;
        QTest::newRow("the song's folder vanished")
            << u"gone"_s << u"last"_s << u"music"_s << u"last"_s;
        QTest::newRow("no song") << u""_s << u"last"_s << u"music"_s << u"last"_s;
        QTest::newRow("a file where the song's folder was")
            << u"file"_s << u"last"_s << u"music"_s << u"last"_s;
        QTest::newRow("nothing chosen") << u""_s << u""_s << u"music"_s << u"music"_s;
        QTest::newRow("both vanished") << u"gone"_s << u"gone"_s << u"music"_s << u"music"_s;
        QTest::newRow("no Music folder") << u""_s << u""_s << u""_s << u"home"_s;
        QTest::newRow("the Music folder not made") << u"gone"_s << u""_s << u"gone"_s << u"home"_s;
    }
    void first_existing_folder_is_taken() {
        QFETCH(QString, current_file_folder);
        QFETCH(QString, last_chosen_folder);
        QFETCH(QString, music);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        for (const char* name : {"song", "last", "music", "home"}) {
            QVERIFY(QDir(dir.path()).mkdir(QString::fromLatin1(name)));
        }
        QFile file(dir.filePath(QStringLiteral("file")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        const auto path = [&dir](const QString& name) {
            return name.isEmpty() ? QString() : dir.filePath(name);
        };
        QCOMPARE(start_folder({path(current_file_folder), path(last_chosen_folder), path(music),
                               path(QStringLiteral("home"))}),
                 path(expected));
    }

    // The dialog needs somewhere to start even when the home folder is gone.
    void home_is_the_last_resort_even_when_missing() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString gone = dir.filePath(QStringLiteral("gone"));
        QCOMPARE(start_folder({gone, gone, gone, gone}), gone);
    }

    void folder_of_a_path_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("folder");
        QTest::newRow("absolute") << QDir::rootPath() + QStringLiteral("music/song.mp3")
                                  << QDir::rootPath() + QStringLiteral("music");
        // A name given at the start, from the folder the program was started in.
        QTest::newRow("relative") << QStringLiteral("album/song.mp3")
                                  << QDir::currentPath() + QStringLiteral("/album");
        QTest::newRow("a bare name") << QStringLiteral("song.mp3") << QDir::currentPath();
        QTest::newRow("none") << QString() << QString();
    }
    void folder_of_a_path() {
        QFETCH(QString, path);
        QFETCH(QString, folder);
        QCOMPARE(folder_of(path), folder);
    }
};

QTEST_GUILESS_MAIN(TestStartFolder)
#include "tst_start_folder.moc"
