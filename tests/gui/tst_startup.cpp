/*
 * Checks what the program does before its window exists: finding the song among the arguments,
 * printing the banner, and explaining a start that failed. The tested functions get their
 * arguments, streams and display names as parameters, so the tests pass in lists, string streams
 * and plain values and need neither a console nor a display. Two of the tests are driven by rows
 * in which an empty expected text stands for no result.
 */
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <vector>

#include <sstream>

#include "app/startup.h"

class TestStartup : public QObject {
    Q_OBJECT

  private slots:
    // "Open with" from a file manager, or a path typed after the program's name.
    void file_argument_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("file");  // relative to the current folder; empty: none
        QTest::newRow("none") << QStringList{} << QString();
        QTest::newRow("a path") << QStringList{QStringLiteral("Кино — Кукушка.mp3")}
                                << QStringLiteral("Кино — Кукушка.mp3");
        QTest::newRow("an absolute path")
            << QStringList{QStringLiteral("/music/a b.mp3")} << QStringLiteral("/music/a b.mp3");
        // The word after -platform is its value and must not be taken for the song, while -reverse
        // has no value and must not swallow the one after it.
        QTest::newRow("after Qt's options")
            << QStringList{QStringLiteral("-platform"), QStringLiteral("xcb"),
                           QStringLiteral("-reverse"), QStringLiteral("song.mp3")}
            << QStringLiteral("song.mp3");
        // Here the value is joined to the option by an equals sign, so no word is left over.
        QTest::newRow("options only") << QStringList{QStringLiteral("--style=fusion")} << QString();
    }

    void file_argument() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, file);
        // The leading :: is needed because the slot has the same name as the function and would be
        // found first. The list starts with the program's name, which must not be taken for a
        // song: in the row "none" it is the only entry.
        const std::optional<QString> found =
            ::file_argument(QStringList{QStringLiteral("mp3_editor")} + arguments);
        if (file.isEmpty()) {
            QVERIFY(!found);
        } else {
            // A relative path is resolved against the current folder, so the expected value is
            // worked out when the test runs. absoluteFilePath() does not need the file to exist.
            QCOMPARE(found, std::optional<QString>(QFileInfo(file).absoluteFilePath()));
        }
    }

    void banner_is_four_lines() {
        std::ostringstream out;
        print_banner(out);
        // The same line of 50 signs opens and closes the banner, and the last line ends with a
        // line break too.
        const std::string rule(50, '=');
        QCOMPARE(QString::fromStdString(out.str()),
                 QString::fromStdString(rule +
                                        "\nMP3 Tag Editor - Corvanta Edition\n"
                                        "Разработчик: Зарвин | @Zarvinquell\n" +
                                        rule + "\n"));
    }

    void failure_is_reported_and_waits_for_one_line() {
        std::ostringstream out;
        // The first line is empty, as when the user just presses Enter; the second is there to
        // show how much was read.
        std::istringstream in("\nsecond line\n");
        report_startup_failure(QStringLiteral("could not connect to display :1"), out, in);
        QCOMPARE(QString::fromStdString(out.str()),
                 QStringLiteral(
                     "❌ Ошибка: could not connect to display :1\nНажмите Enter для выхода..."));
        // Exactly one line may be used up: had the function read more, "second line" would not be
        // left here.
        std::string rest;
        std::getline(in, rest);
        QCOMPARE(QString::fromStdString(rest), QStringLiteral("second line"));
    }

    // Started where no window can be shown: over SSH, from a service, in a
    // console; the user must read why in words, not only Qt's reason.
    void graphical_session_problem_data() {
        QTest::addColumn<QString>("display");
        QTest::addColumn<QString>("wayland_display");
        QTest::addColumn<bool>("x_refused");
        QTest::addColumn<bool>("wayland_refused");
        QTest::addColumn<QString>("said");  // empty: nothing, Qt's reason alone
        const QString none = QStringLiteral(
            "программе нужен графический сеанс, а его нет: не заданы ни DISPLAY, ни "
            "WAYLAND_DISPLAY. Запустите её на рабочем столе (X11 или Wayland).\n"
            "The program needs a graphical session, and there is none: neither DISPLAY nor "
            "WAYLAND_DISPLAY is set. Start it in a desktop session (X11 or Wayland).");
        // %1 takes the variable with its value, such as DISPLAY=:297, so the user sees which
        // setting to look at.
        const QString refused = QStringLiteral(
            "программе нужен графический сеанс, но %1 не принимает подключение. Запустите её "
            "на работающем рабочем столе (X11 или Wayland).\n"
            "The program needs a graphical session, but %1 refuses the connection. Start it "
            "in a running desktop session (X11 or Wayland).");
        // With neither variable set, a refusal from X changes nothing: there is no display to
        // name, so the text is the same as in the next row.
        QTest::newRow("neither set") << QString() << QString() << true << false << none;
        QTest::newRow("neither set, no refusal seen")
            << QString() << QString() << false << false << none;
        QTest::newRow("X refused") << QStringLiteral(":297") << QString() << true << false
                                   << refused.arg(QStringLiteral("DISPLAY=:297"));
        QTest::newRow("Wayland refused")
            << QString() << QStringLiteral("wayland-9") << false << true
            << refused.arg(QStringLiteral("WAYLAND_DISPLAY=wayland-9"));
        // Both are named in one sentence, DISPLAY first, with a comma between them.
        QTest::newRow("both refused")
            << QStringLiteral(":0") << QStringLiteral("wayland-0") << true << true
            << refused.arg(QStringLiteral("DISPLAY=:0, WAYLAND_DISPLAY=wayland-0"));
        // Wayland is set as well but did not refuse, so it is left out of the sentence.
        QTest::newRow("only the one set is named")
            << QStringLiteral(":0") << QStringLiteral("wayland-0") << true << false
            << refused.arg(QStringLiteral("DISPLAY=:0"));
        // X tried after Wayland failed otherwise: no X server was named.
        QTest::newRow("X refused without DISPLAY")
            << QString() << QStringLiteral("wayland-0") << true << false << QString();
        // A display that answers, and a plugin that fails for its own reasons.
        QTest::newRow("nothing refused")
            << QStringLiteral(":0") << QString() << false << false << QString();
    }

    void graphical_session_problem() {
        QFETCH(QString, display);
        QFETCH(QString, wayland_display);
        QFETCH(bool, x_refused);
        QFETCH(bool, wayland_refused);
        QFETCH(QString, said);
        const std::optional<QString> problem =
            ::graphical_session_problem(display, wayland_display, x_refused, wayland_refused);
        if (said.isEmpty()) {
            // Compared with nullopt, so an optional that holds an empty text would fail: the
            // caller has to be able to tell "nothing to add" from a message.
            QCOMPARE(problem, std::nullopt);
        } else {
            QCOMPARE(problem, std::optional<QString>(said));
        }
    }

    // With an empty stream the read ends at once, and the function has to return, not wait or ask
    // again. The eof flag shows that it did try to read.
    void end_of_input_counts_as_a_line() {
        std::ostringstream out;
        std::istringstream in;
        report_startup_failure(QStringLiteral("x"), out, in);
        QVERIFY(in.eof());
    }
};

// Nothing here needs a window, so the application object is made without the GUI and the tests run
// where there is no display.
QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
