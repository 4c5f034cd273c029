#include <QTest>

#include "core/desktop/window_placement.h"

namespace {

// Windows' whole frame around an ordinary window at 100 % (what
// AdjustWindowRectEx gives): 8-pixel resize borders, the top one under the
// 23-pixel title bar. The harder case to fit: on Windows 10 and 11 the side
// and bottom borders are invisible, and Qt leaves them out of the margins it
// reports (under Wine it gave the title bar alone), as kTitleBarOnly.
const QMargins kWindowsFrame(8, 31, 8, 8);
const QMargins kTitleBarOnly(0, 31, 0, 0);
// openbox's frame as it reports it in _NET_FRAME_EXTENTS: a 20-pixel title
// bar, a 5-pixel handle along the bottom, 1-pixel sides; at 125 % Qt gives
// it as kOpenboxAt125.
const QMargins kOpenboxFrame(1, 20, 1, 5);
const QMargins kOpenboxAt125(1, 16, 1, 4);
// X11 without a window manager, and what Qt knows before one has framed the window.
const QMargins kNoFrame;
// root.minimumSizeHint() of the real window, measured under xcb in Xvfb.
const QSize kLayoutMinimum(361, 390);
// Windows 11's taskbar along the bottom, in device-independent pixels.
constexpr int kTaskbar = 48;

QRect whole(const QSize& screen) {
    return QRect(QPoint(0, 0), screen);
}

QRect above_taskbar(const QSize& screen) {
    return QRect(0, 0, screen.width(), screen.height() - kTaskbar);
}

}  // namespace

class TestWindowPlacement : public QObject {
    Q_OBJECT

  private slots:
    // Screens in device-independent pixels: a physical 1920 x 1080 at 125 %
    // is 1536 x 864 to Qt, a 1366 x 768 at 125 % 1093 x 614 (rounded as Qt does).
    void fitted_data() {
        QTest::addColumn<QRect>("screen");
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QSize>("minimum");
        QTest::addColumn<QMargins>("frame");
        QTest::addColumn<QString>("geometry");

        const auto row = [](const char* name, QRect screen, QRect available, QMargins frame,
                            const char* geometry, QSize minimum = kLayoutMinimum) {
            QTest::newRow(name) << screen << available << minimum << frame
                                << QString::fromLatin1(geometry);
        };
        const auto plain = [&](const char* name, QSize screen, const char* geometry) {
            row(name, whole(screen), whole(screen), kNoFrame, geometry);
        };

        // Where the window fits, the centred formula, offsets rounded down.
        plain("full HD", {1920, 1080}, "850x750+535+165");
        plain("laptop", {1366, 768}, "850x750+258+9");
        plain("odd sizes round down", {1001, 901}, "850x750+75+75");
        plain("exact fit", {850, 750}, "850x750+0+0");
        row("screen right of another", {1920, 0, 1920, 1080}, {1920, 0, 1920, 1080}, kNoFrame,
            "850x750+2455+165");
        row("screen left of another", {-1366, 0, 1366, 768}, {-1366, 0, 1366, 768}, kNoFrame,
            "850x750+-1108+9");
        row("full HD, framed, taskbar", whole({1920, 1080}), above_taskbar({1920, 1080}),
            kWindowsFrame, "850x750+535+165");
        // Smaller than the window: as large as the screen, not hanging off it.
        plain("narrower and lower than the window", {800, 600}, "800x600+0+0");
        plain("one pixel too narrow", {849, 750}, "849x750+0+0");
        // Fits, but the formula would put part of it under the taskbar.
        row("taskbar on the left", whole({1024, 768}), {100, 0, 924, 768}, kNoFrame,
            "850x750+100+9");
        row("125 %, framed, taskbar", whole({1536, 864}), above_taskbar({1536, 864}), kWindowsFrame,
            "850x750+343+27");

        // Scaled screens with a title bar: full width, the height the area leaves.
        row("laptop, framed", whole({1366, 768}), whole({1366, 768}), kWindowsFrame,
            "850x729+258+0");
        row("laptop, framed, taskbar", whole({1366, 768}), above_taskbar({1366, 768}),
            kWindowsFrame, "850x681+258+0");
        row("full HD at 125 %, framed", whole({1536, 864}), whole({1536, 864}), kWindowsFrame,
            "850x750+343+57");
        row("full HD at 150 %, framed", whole({1280, 720}), whole({1280, 720}), kWindowsFrame,
            "850x681+215+0");
        row("full HD at 150 %, framed, taskbar", whole({1280, 720}), above_taskbar({1280, 720}),
            kWindowsFrame, "850x633+215+0");
        row("full HD at 150 %, title bar only, taskbar", whole({1280, 720}),
            above_taskbar({1280, 720}), kTitleBarOnly, "850x641+215+0");
        row("full HD at 200 %, framed", whole({960, 540}), whole({960, 540}), kWindowsFrame,
            "850x501+55+0");
        row("full HD at 200 %, framed, taskbar", whole({960, 540}), above_taskbar({960, 540}),
            kWindowsFrame, "850x453+55+0");
        row("laptop at 125 %, framed", whole({1093, 614}), whole({1093, 614}), kWindowsFrame,
            "850x575+121+0");
        row("laptop at 125 %, framed, taskbar", whole({1093, 614}), above_taskbar({1093, 614}),
            kWindowsFrame, "850x527+121+0");
        row("laptop at 125 %, title bar only, taskbar", whole({1093, 614}),
            above_taskbar({1093, 614}), kTitleBarOnly, "850x535+121+0");
        row("laptop at 125 %, framed, taskbar on top", whole({1093, 614}),
            {0, kTaskbar, 1093, 614 - kTaskbar}, kWindowsFrame, "850x527+121+48");
        row("laptop at 150 %, framed", whole({911, 512}), whole({911, 512}), kWindowsFrame,
            "850x473+30+0");
        row("laptop at 150 %, framed, taskbar", whole({911, 512}), above_taskbar({911, 512}),
            kWindowsFrame, "850x425+30+0");
        // Lower than the layout's minimum: that height, from the area's top.
        row("laptop at 200 %, framed", whole({683, 384}), whole({683, 384}), kWindowsFrame,
            "667x390+0+0");
        row("laptop at 200 %, framed, taskbar", whole({683, 384}), above_taskbar({683, 384}),
            kWindowsFrame, "667x390+0+0");
        row("minimum larger both ways, taskbar on top", whole({683, 384}),
            {0, kTaskbar, 683, 384 - kTaskbar}, kWindowsFrame, "700x460+0+48", QSize(700, 460));
    }

    void fitted() {
        QFETCH(QRect, screen);
        QFETCH(QRect, available);
        QFETCH(QSize, minimum);
        QFETCH(QMargins, frame);
        QFETCH(QString, geometry);
        const WindowPlacement placement = fitted_placement(screen, available, minimum, frame);
        QCOMPARE(geometry_text(placement), geometry);

        // What every row promises, whatever its numbers.
        const QRect outer(placement.x, placement.y, placement.width + frame.left() + frame.right(),
                          placement.height + frame.top() + frame.bottom());
        // Once shown, the same frame needs no correction: what is right
        // before mapping (on Windows, where the frame is known) stays.
        const QRect inside(placement.x + frame.left(), placement.y + frame.top(), placement.width,
                           placement.height);
        QCOMPARE(frame_inside(inside, frame, available, minimum), inside);

        QVERIFY(placement.width >= minimum.width());
        QVERIFY(placement.height >= minimum.height());
        // The title bar can be reached, so the window can be dragged.
        QVERIFY(outer.left() >= available.left());
        QVERIFY(outer.top() >= available.top());
        if (outer.width() <= available.width()) {
            QVERIFY(outer.right() <= available.right());
        }
        if (outer.height() <= available.height()) {
            QVERIFY(outer.bottom() <= available.bottom());
        }
        const QSize designed(kWindowWidth + frame.left() + frame.right(),
                             kWindowHeight + frame.top() + frame.bottom());
        if (designed.width() <= available.width() && designed.height() <= available.height()) {
            QCOMPARE(QSize(placement.width, placement.height), QSize(kWindowWidth, kWindowHeight));
            const QRect centred(QPoint(screen.x() + screen.width() / 2 - kWindowWidth / 2,
                                       screen.y() + screen.height() / 2 - kWindowHeight / 2),
                                designed);
            if (available.contains(centred)) {
                QCOMPARE(outer.topLeft(), centred.topLeft());
            }
        }
    }

    // A shown window whose frame became known: where it is (its inside),
    // the frame, the screen's free area and the layout's minimum.
    void corrected_once_framed_data() {
        QTest::addColumn<QRect>("window");
        QTest::addColumn<QMargins>("frame");
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QSize>("minimum");
        QTest::addColumn<QRect>("expected");

        const auto row = [](const char* name, QRect window, QMargins frame, QRect available,
                            QRect expected, QSize minimum = kLayoutMinimum) {
            QTest::newRow(name) << window << frame << available << minimum << expected;
        };
        // Placed before the window manager framed it, as though it had no frame.
        row("title bar above the top, moved down", {258, 15, 850, 750}, kOpenboxFrame,
            whole({1366, 780}), {258, 20, 850, 750});
        row("laptop, frame taller than the screen", {258, 9, 850, 750}, kOpenboxFrame,
            whole({1366, 768}), {258, 20, 850, 743});
        row("laptop at 125 %, whole title bar above", {121, 0, 850, 614}, kOpenboxAt125,
            whole({1093, 614}), {121, 16, 850, 594});
        row("screen left of another", {-1108, 9, 850, 750}, kOpenboxFrame, {-1366, 0, 1366, 768},
            {-1108, 20, 850, 743});
        row("taskbar on top, Windows' frame", {121, 0, 850, 614}, kWindowsFrame,
            {0, kTaskbar, 1093, 614 - kTaskbar}, {121, 79, 850, 527});
        row("past the bottom right, moved up and left", {1500, 700, 850, 750}, kOpenboxFrame,
            whole({1920, 1080}), {1069, 325, 850, 750});
        row("past the left, moved right", {-40, 100, 850, 750}, kWindowsFrame, whole({1920, 1080}),
            {8, 100, 850, 750});
        // Too large even at the layout's minimum: that size, the title bar
        // at the area's top left, the rest off the bottom and right.
        row("lower than the minimum", {10, 50, 700, 500}, kOpenboxFrame, whole({683, 384}),
            {1, 20, 681, 390});
        row("smaller than the minimum both ways", {10, 50, 700, 500}, kOpenboxFrame,
            {0, kTaskbar, 683, 384 - kTaskbar}, {1, 68, 700, 460}, QSize(700, 460));
        // Nothing to do.
        row("inside", {535, 165, 850, 750}, kOpenboxFrame, whole({1920, 1080}),
            {535, 165, 850, 750});
        row("touching every edge", {1, 20, 1364, 743}, kOpenboxFrame, whole({1366, 768}),
            {1, 20, 1364, 743});
        row("no frame, inside", {258, 9, 850, 750}, kNoFrame, whole({1366, 768}),
            {258, 9, 850, 750});
    }

    void corrected_once_framed() {
        QFETCH(QRect, window);
        QFETCH(QMargins, frame);
        QFETCH(QRect, available);
        QFETCH(QSize, minimum);
        QFETCH(QRect, expected);
        const QRect corrected = frame_inside(window, frame, available, minimum);
        QCOMPARE(corrected, expected);

        // A second look finds nothing more to do: the window is moved once.
        QCOMPARE(frame_inside(corrected, frame, available, minimum), corrected);
        const QRect outer = corrected.marginsAdded(frame);
        QVERIFY(corrected.width() >= minimum.width());
        QVERIFY(corrected.height() >= minimum.height());
        QVERIFY(outer.left() >= available.left());
        QVERIFY(outer.top() >= available.top());
        if (window.marginsAdded(frame).height() <= available.height()) {
            QVERIFY(available.contains(outer));
            QCOMPARE(corrected.size(), window.size());
        }
    }
};

QTEST_GUILESS_MAIN(TestWindowPlacement)
#include "tst_window_placement.moc"
