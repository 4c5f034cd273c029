#include <QTest>

#include "core/desktop/window_placement.h"

class TestWindowPlacement : public QObject {
    Q_OBJECT

  private slots:
    void centred_data() {
        QTest::addColumn<int>("screen_width");
        QTest::addColumn<int>("screen_height");
        QTest::addColumn<QString>("geometry");
        QTest::newRow("full HD") << 1920 << 1080 << QStringLiteral("850x750+535+165");
        QTest::newRow("laptop") << 1366 << 768 << QStringLiteral("850x750+258+9");
        QTest::newRow("narrower than the window")
            << 800 << 600 << QStringLiteral("850x750+-25+-75");
        QTest::newRow("odd sizes round down") << 1001 << 701 << QStringLiteral("850x750+75+-25");
        QTest::newRow("one pixel too narrow") << 849 << 750 << QStringLiteral("850x750+-1+0");
        QTest::newRow("exact fit") << 850 << 750 << QStringLiteral("850x750+0+0");
    }

    void centred() {
        QFETCH(int, screen_width);
        QFETCH(int, screen_height);
        QFETCH(QString, geometry);
        QCOMPARE(geometry_text(centred_placement(screen_width, screen_height)), geometry);
    }

    void placement_keeps_the_window_size() {
        const WindowPlacement placement = centred_placement(800, 600);
        QCOMPARE(placement, (WindowPlacement{850, 750, -25, -75}));
    }
};

QTEST_GUILESS_MAIN(TestWindowPlacement)
#include "tst_window_placement.moc"
