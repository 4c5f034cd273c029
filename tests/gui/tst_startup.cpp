#include <QTest>

#include <sstream>

#include "app/startup.h"

class TestStartup : public QObject {
    Q_OBJECT

  private slots:
    void banner_is_four_lines() {
        std::ostringstream out;
        print_banner(out);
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
