// The inputs a fuzz target once crashed, hung or broke a promise on, kept in
// inputs/ and run through the checks of every target: reading, the save
// round trip and the cover preview.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "fuzz/fuzz_checks.h"

class TestFuzzRegressions : public QObject {
    Q_OBJECT

    QTemporaryDir folder_;

  private slots:
    void initTestCase() { QVERIFY(folder_.isValid()); }

    void replay_data() {
        QTest::addColumn<QString>("path");
        const QDir inputs(qEnvironmentVariable("FUZZ_REGRESSIONS"));
        QVERIFY2(inputs.exists(), qPrintable(inputs.path()));
        const QStringList names = inputs.entryList(QDir::Files, QDir::Name);
        if (names.isEmpty()) {
            QSKIP("no fuzz findings are kept");
        }
        for (const QString& name : names) {
            QTest::newRow(qPrintable(name)) << inputs.filePath(name);
        }
    }

    void replay() {
        QFETCH(QString, path);
        QFile file(path);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.errorString()));
        const QByteArray bytes = file.readAll();
        for (const fuzz_checks::Verdict& verdict :
             {fuzz_checks::check_read(bytes), fuzz_checks::check_round_trip(bytes, folder_.path()),
              fuzz_checks::check_preview(bytes)}) {
            QVERIFY2(!verdict, qPrintable(verdict.value_or(QString())));
        }
    }
};

QTEST_GUILESS_MAIN(TestFuzzRegressions)
#include "tst_fuzz_regressions.moc"
