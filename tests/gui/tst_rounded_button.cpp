/*
 * Feeds a RoundedButton synthetic Qt events and checks three results: its public state fields, the
 * pixels it paints and how often its command has run. The send helpers deliver events straight to
 * the widget and return once it has handled them, so a test can check the outcome on the next
 * line. Painting is checked by grabbing the widget into an image and reading pixels at fixed
 * points, so sizes and coordinates in the tests depend on each other. Only the focus test needs a
 * shown, active window, and only the screen reader test waits on the event loop for its command.
 */
#include <QAccessible>
#include <QApplication>
#include <QEnterEvent>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTest>

#include "ui/rounded_button.h"

namespace {

// grab() paints the widget even if it was never shown. The fixed format lets whole images be
// compared with each other. Pixel coordinates match widget coordinates only at a device pixel
// ratio of 1, which the size checks below also rely on.
QImage render(RoundedButton& button) {
    return button.grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

void send_enter(QWidget& widget) {
    QEnterEvent event(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(&widget, &event);
}

void send_leave(QWidget& widget) {
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(&widget, &event);
}

// `button` is the one whose state changed and `held` is what is down after the event: a left press
// passes Left and Left, its release Left and NoButton, a drag NoButton and Left.
void send_mouse(QWidget& widget, QEvent::Type type, QPoint at, Qt::MouseButton button,
                Qt::MouseButtons held) {
    QMouseEvent event(type, at, widget.mapToGlobal(at), button, held, Qt::NoModifier);
    QApplication::sendEvent(&widget, &event);
}

// `repeat` marks the event as auto-repeat. The text is left empty, so the widget can recognise the
// key only by its code.
void send_key(QWidget& widget, QEvent::Type type, int key, bool repeat = false) {
    QKeyEvent event(type, key, Qt::NoModifier, QString(), repeat);
    QApplication::sendEvent(&widget, &event);
}

// A point well inside the oval and away from any caption.
constexpr QPoint kInside(12, 25);

// The alpha test keeps a fully transparent pixel, whose channels read as 0, from counting as
// black. An edge blend belongs to neither colour: halfway between black and #4CAF50 is about (38,
// 87, 40), whose green is 87 from black and 88 from the oval.
bool near(QColor pixel, QColor color) {
    return pixel.alpha() > 200 && std::abs(pixel.red() - color.red()) < 40 &&
           std::abs(pixel.green() - color.green()) < 40 &&
           std::abs(pixel.blue() - color.blue()) < 40;
}

// Bounding box of the pixels that are close to `color`.
QRect box_of(const QImage& image, QColor color) {
    // Starts null, and uniting a null rectangle with a pixel gives that pixel. With no match it
    // stays empty, which callers must check before using its centre. Its right and bottom are
    // inclusive, so they are pixel indices.
    QRect box;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (near(image.pixelColor(x, y), color)) {
                box |= QRect(x, y, 1, 1);
            }
        }
    }
    return box;
}

}  // namespace

class TestRoundedButton : public QObject {
    Q_OBJECT

  private slots:
    void defaults() {
        QWidget parent;
        // Declared after its parent so that it is destroyed first and detaches itself; in the
        // other order the parent would delete an object on the stack.
        RoundedButton button(&parent);
        QCOMPARE(button.text, QString());
        QVERIFY(!button.command);
        QCOMPARE(button.bg_color, QStringLiteral("#4CAF50"));
        QCOMPARE(button.fg_color, QStringLiteral("white"));
        QCOMPARE(button.hover_color, QStringLiteral("#45a049"));
        QCOMPARE(button.font.pointSize(), 10);
        QVERIFY(button.font.bold());
        QVERIFY(button.font.families().contains(QStringLiteral("Arial")));
        // `height` and `width` are fields that hide QWidget's functions of the same names, so
        // size() is checked as well to show that the widget really took them.
        QCOMPARE(button.height, 40);
        QCOMPARE(button.width, 120);
        QCOMPARE(button.size(), QSize(120, 40));
        QVERIFY(!button.is_hovered);
        QVERIFY(!button.is_pressed);
    }

    void oval_fills_its_box_from_two_pixels_in() {
        QWidget parent;
        // The last two arguments are height, then width: 50, 140 makes a widget of QSize(140, 50).
        RoundedButton button(&parent, QString(), nullptr, QStringLiteral("#4CAF50"),
                             QStringLiteral("#000000"), QStringLiteral("#388E3C"),
                             RoundedButton::default_font(), 50, 140);
        const QImage image = render(button);
        QCOMPARE(image.size(), QSize(140, 50));
        const QColor green(QStringLiteral("#4CAF50"));
        // Just inside the oval's extreme points, and clear outside them.
        for (QPoint inside : {QPoint(3, 25), QPoint(136, 25), QPoint(70, 3), QPoint(70, 46)}) {
            // Exact equality, so these pixels must be wholly covered, without antialiasing. Each
            // lies three pixels in from an edge: 136 is 139 - 3 and 46 is 49 - 3.
            QCOMPARE(image.pixelColor(inside), green);
        }
        for (QPoint outside :
             {QPoint(0, 25), QPoint(70, 0), QPoint(70, 49), QPoint(0, 0), QPoint(139, 49)}) {
            QVERIFY2(!near(image.pixelColor(outside), green), "outside the oval");
        }
    }

    void caption_is_centred_also_after_a_resize() {
        QWidget parent;
        RoundedButton button(&parent, QStringLiteral("SAVE\nTAGS"), nullptr,
                             QStringLiteral("#4CAF50"), QStringLiteral("#000000"),
                             QStringLiteral("#388E3C"), RoundedButton::default_font(), 50, 140);
        // The first size is the one given at construction, the second is larger in both
        // directions.
        for (QSize size : {QSize(140, 50), QSize(300, 120)}) {
            button.resize(size);
            const QImage image = render(button);
            QCOMPARE(image.size(), size);
            const QRect text = box_of(image, Qt::black);
            QVERIFY(!text.isEmpty());
            // 70 and 25 are half the construction size of 140 by 50. After growing to 300 by 120
            // the caption must still be there, with the oval, and not at (150, 60).
            QVERIFY2(std::abs(text.center().x() - 70) <= 2,
                     qPrintable(QString::number(text.center().x())));
            QVERIFY2(std::abs(text.center().y() - 25) <= 2,
                     qPrintable(QString::number(text.center().y())));
            // The oval stays the construction size: nothing green past (138, 48).
            const QRect oval = box_of(image, QColor(QStringLiteral("#4CAF50")));
            QVERIFY(oval.right() <= 138 && oval.bottom() <= 48);
            QVERIFY(oval.left() >= 1 && oval.top() >= 1);
        }
    }

    void states_show_their_colours() {
        QWidget parent;
        // Declared before the button, whose command holds a reference to it.
        int runs = 0;
        // Colours unlike the pressed one, which is the same for every instance.
        RoundedButton button(
            &parent, QString(), [&runs] { ++runs; }, QStringLiteral("#2040C0"),
            QStringLiteral("white"), QStringLiteral("#C02040"));
        // name() gives lower-case #rrggbb without alpha, hence the lower-case strings compared
        // with it. The caption is empty, so the sample is the fill alone.
        auto colour = [&button] { return render(button).pixelColor(kInside).name(); };

        QCOMPARE(colour(), QStringLiteral("#2040c0"));

        send_enter(button);
        QVERIFY(button.is_hovered);
        QCOMPARE(colour(), QStringLiteral("#c02040"));
        QCOMPARE(button.cursor().shape(), Qt::PointingHandCursor);

        // The pointer is still over the button, so this also shows that the pressed colour wins
        // over the hover colour.
        send_mouse(button, QEvent::MouseButtonPress, QPoint(60, 20), Qt::LeftButton,
                   Qt::LeftButton);
        QVERIFY(button.is_pressed);
        QCOMPARE(colour(), QStringLiteral("#3d8b40"));

        send_mouse(button, QEvent::MouseButtonRelease, QPoint(60, 20), Qt::LeftButton,
                   Qt::NoButton);
        QVERIFY(!button.is_pressed);
        QCOMPARE(colour(), QStringLiteral("#c02040"));
        QCOMPARE(runs, 1);

        send_leave(button);
        QVERIFY(!button.is_hovered);
        QCOMPARE(colour(), QStringLiteral("#2040c0"));
        // The cursor must be unset on leaving, not replaced by an arrow: setting any cursor would
        // leave this attribute on.
        QVERIFY(!button.testAttribute(Qt::WA_SetCursor));
        QCOMPARE(runs, 1);
    }

    void release_after_dragging_off_still_runs_the_command() {
        QWidget parent;
        int runs = 0;
        RoundedButton button(&parent, QStringLiteral("x"), [&runs] { ++runs; });
        send_enter(button);
        send_mouse(button, QEvent::MouseButtonPress, QPoint(60, 20), Qt::LeftButton,
                   Qt::LeftButton);
        // Dragged off while held: the normal colour, not pressed any more.
        send_mouse(button, QEvent::MouseMove, QPoint(300, 20), Qt::NoButton, Qt::LeftButton);
        QVERIFY(!button.is_hovered);
        QVERIFY(!button.is_pressed);
        QCOMPARE(render(button).pixelColor(kInside).name(), QStringLiteral("#4caf50"));

        // By now is_pressed is already false, yet the command must run, so that flag cannot be
        // what decides whether a release counts.
        send_mouse(button, QEvent::MouseButtonRelease, QPoint(300, 20), Qt::LeftButton,
                   Qt::NoButton);
        QCOMPARE(runs, 1);
        QCOMPARE(render(button).pixelColor(kInside).name(), QStringLiteral("#4caf50"));
    }

    void dragging_back_on_shows_hover_again() {
        QWidget parent;
        RoundedButton button(&parent);
        send_enter(button);
        send_mouse(button, QEvent::MouseButtonPress, QPoint(60, 20), Qt::LeftButton,
                   Qt::LeftButton);
        // x = -10 is left of the widget. Coming back with the button still held restores the hover
        // state only, not the pressed one.
        send_mouse(button, QEvent::MouseMove, QPoint(-10, 20), Qt::NoButton, Qt::LeftButton);
        send_mouse(button, QEvent::MouseMove, QPoint(60, 20), Qt::NoButton, Qt::LeftButton);
        QVERIFY(button.is_hovered);
        QVERIFY(!button.is_pressed);
    }

    void without_a_command_release_only_redraws() {
        QWidget parent;
        RoundedButton button(&parent);
        // No enter event was sent, so the colour after the release is the normal one, not the
        // hover one. The command is empty here and must not be called.
        send_mouse(button, QEvent::MouseButtonPress, QPoint(60, 20), Qt::LeftButton,
                   Qt::LeftButton);
        send_mouse(button, QEvent::MouseButtonRelease, QPoint(60, 20), Qt::LeftButton,
                   Qt::NoButton);
        QVERIFY(!button.is_pressed);
        QCOMPARE(render(button).pixelColor(kInside).name(), QStringLiteral("#4caf50"));
    }

    void right_button_is_ignored() {
        QWidget parent;
        int runs = 0;
        RoundedButton button(&parent, QString(), [&runs] { ++runs; });
        send_mouse(button, QEvent::MouseButtonPress, QPoint(60, 20), Qt::RightButton,
                   Qt::RightButton);
        QVERIFY(!button.is_pressed);
        send_mouse(button, QEvent::MouseButtonRelease, QPoint(60, 20), Qt::RightButton,
                   Qt::NoButton);
        QCOMPARE(runs, 0);
    }

    // The key's press shows the button pressed; its release runs it, once.
    void keys_work_it_like_the_left_button() {
        QFETCH(int, key);
        QWidget parent;
        int runs = 0;
        RoundedButton button(&parent, QString(), [&runs] { ++runs; });
        send_key(button, QEvent::KeyPress, key);
        QVERIFY(button.is_pressed);
        QCOMPARE(render(button).pixelColor(kInside).name(), QStringLiteral("#3d8b40"));
        // Held: the system repeats the key, as presses and releases.
        for (int i = 0; i < 3; ++i) {
            // If repeated releases counted, the command would have run three times before the real
            // release.
            send_key(button, QEvent::KeyRelease, key, true);
            send_key(button, QEvent::KeyPress, key, true);
        }
        QCOMPARE(runs, 0);
        send_key(button, QEvent::KeyRelease, key);
        QCOMPARE(runs, 1);
        QVERIFY(!button.is_pressed);
        QCOMPARE(render(button).pixelColor(kInside).name(), QStringLiteral("#4caf50"));
    }
    // Qt Test calls this slot first to fill the table, then runs the test once per row. The casts
    // matter because a row's value must have exactly the column's type.
    void keys_work_it_like_the_left_button_data() {
        QTest::addColumn<int>("key");
        QTest::newRow("Space") << int(Qt::Key_Space);
        QTest::newRow("Return") << int(Qt::Key_Return);
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter);
    }

    void only_the_release_of_the_pressing_key_runs_it() {
        QWidget parent;
        int runs = 0;
        RoundedButton button(&parent, QString(), [&runs] { ++runs; });
        send_key(button, QEvent::KeyPress, Qt::Key_A);
        QVERIFY(!button.is_pressed);
        send_key(button, QEvent::KeyRelease, Qt::Key_A);
        send_key(button, QEvent::KeyRelease, Qt::Key_Space);  // pressed elsewhere
        QCOMPARE(runs, 0);

        // Space went down first and owns the press. Return going down and up meanwhile must
        // neither run the command nor end the press, so the count stays 0 until Space comes up.
        send_key(button, QEvent::KeyPress, Qt::Key_Space);
        send_key(button, QEvent::KeyPress, Qt::Key_Return);
        send_key(button, QEvent::KeyRelease, Qt::Key_Return);
        QCOMPARE(runs, 0);
        send_key(button, QEvent::KeyRelease, Qt::Key_Space);
        QCOMPARE(runs, 1);
    }

    void focus_shows_a_ring_and_leaving_it_drops_a_held_key() {
        QWidget parent;
        int runs = 0;
        // On the heap, since the parent deletes its children.
        auto* button = new RoundedButton(&parent, QStringLiteral("x"), [&runs] { ++runs; });
        auto* other = new QWidget(&parent);
        other->setFocusPolicy(Qt::StrongFocus);
        other->move(0, 100);
        parent.show();
        parent.activateWindow();
        // Focus takes effect only in an active window; without this wait hasFocus() could be
        // false.
        QVERIFY(QTest::qWaitForWindowActive(&parent));

        other->setFocus();
        button->setFocus();
        QVERIFY(button->hasFocus());
        // A ring inside the oval's edge, in the caption's colour, on the
        // normal and the hovered colour alike; the rest is unchanged.
        const QPoint on_ring(6, button->height / 2);
        const QPoint centre_top(button->width / 2, 4);
        for (const bool hovered : {false, true}) {
            // Set directly, without an enter event; render() repaints, so the new state shows in
            // the next image.
            button->is_hovered = hovered;
            other->setFocus();
            const QImage without = render(*button);
            button->setFocus();
            // Lightness is the mean of the largest and smallest channel: for #4CAF50, 175 and 76
            // give about 125, so the ring's pixel must exceed about 205 of 255.
            const QImage with = render(*button);
            QCOMPARE(without.pixelColor(on_ring),
                     QColor(hovered ? QStringLiteral("#45a049") : QStringLiteral("#4CAF50")));
            // Antialiased, so near the caption's white rather than exactly it.
            QVERIFY2(
                with.pixelColor(on_ring).lightness() > without.pixelColor(on_ring).lightness() + 80,
                qPrintable(with.pixelColor(on_ring).name()));
            QCOMPARE(with.pixelColor(centre_top), without.pixelColor(centre_top));
        }
        button->is_hovered = false;
        other->setFocus();
        // Taken without focus, as the later comparison is, so that the ring plays no part in it.
        const QImage normal = render(*button);
        button->setFocus();

        send_key(*button, QEvent::KeyPress, Qt::Key_Space);
        QVERIFY(button->is_pressed);
        other->setFocus();
        QVERIFY(!button->is_pressed);
        QCOMPARE(render(*button), normal);
        // Sent straight to the button although it has lost focus: the release must find no held
        // key and run nothing.
        send_key(*button, QEvent::KeyRelease, Qt::Key_Space);
        QCOMPARE(runs, 0);
    }

    // A screen reader reads the caption's words, and its press runs the
    // command from the event loop, as a click does: the reader's call comes
    // back before anything the command shows, such as a modal box, waits.
    void a_screen_reader_names_and_presses_it() {
        QWidget parent;
        int runs = 0;
        RoundedButton button(&parent, QStringLiteral("💾 СОХРАНИТЬ\nТЕГИ"), [&runs] { ++runs; });
        // Qt owns this interface, so it is not deleted here.
        QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(&button);
        QVERIFY(reader != nullptr);
        QCOMPARE(reader->role(), QAccessible::Button);
        // The symbol and the space after it are dropped, and the line break becomes a space.
        QCOMPARE(reader->text(QAccessible::Name), QStringLiteral("СОХРАНИТЬ ТЕГИ"));
        reader->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(runs, 0);
        // Spins the event loop until the count is 1 or the wait times out; the button must live
        // until then.
        QTRY_COMPARE(runs, 1);
    }
};

// Creates the QApplication that widgets need before the tests run.
QTEST_MAIN(TestRoundedButton)
#include "tst_rounded_button.moc"
