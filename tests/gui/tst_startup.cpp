/*
 * Checks how the program picks a file from its command line, prints its banner and reports a
 * failed start. Qt Test runs the slot ending in _data first, then calls its namesake once per row.
 * The banner and failure functions take their streams as parameters, so string streams stand in
 * for the console and the exact text can be compared.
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
        // "-platform" takes the next argument as its value and "-reverse" takes none, so neither
        // "xcb" nor an option may be returned as the file.
        QTest::newRow("after Qt's options")
            << QStringList{QStringLiteral("-platform"), QStringLiteral("xcb"),
                           QStringLiteral("-reverse"), QStringLiteral("song.mp3")}
            << QStringLiteral("song.mp3");
        QTest::newRow("options only") << QStringList{QStringLiteral("--style=fusion")} << QString();
    }

    void file_argument() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, file);
        // The leading :: is needed because this slot hides the free function of the same name. The
        // program's name goes first, as in a real argument list.
        const std::optional<QString> found =
            ::file_argument(QStringList{QStringLiteral("mp3_editor")} + arguments);
        if (file.isEmpty()) {
            QVERIFY(!found);
        } else {
            QCOMPARE(found, std::optional<QString>(QFileInfo(file).absoluteFilePath()));
        }
    }

    void banner_is_four_lines() {
        std::ostringstream out;
        print_banner(out);
        // Parentheses give fifty '=' characters; braces would build a two-character string from 50
        // and '='.
        const std::string rule(50, '=');
        QCOMPARE(QString::fromStdString(out.str()),
                 QString::fromStdString(rule +
                                        "\nMP3 Tag Editor - Corvanta Edition\n"
                                        "Разработчик: Зарвин | @Zarvinquell\n" +
                                        rule + "\n"));
    }

    void failure_is_reported_and_waits_for_one_line() {
        std::ostringstream out;
        std::istringstream in("\nsecond line\n");
        report_startup_failure(QStringLiteral("could not connect to display :1"), out, in);
        QCOMPARE(QString::fromStdString(out.str()),
                 QStringLiteral(
                     "❌ Ошибка: could not connect to display :1\nНажмите Enter для выхода..."));
        std::string rest;
        // Finding the second line intact shows that exactly one line was consumed.
        std::getline(in, rest);
        QCOMPARE(QString::fromStdString(rest), QStringLiteral("second line"));
    }

    void end_of_input_counts_as_a_line() {
        std::ostringstream out;
        std::istringstream in;
        report_startup_failure(QStringLiteral("x"), out, in);
        QVERIFY(in.eof());
    }
};

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
