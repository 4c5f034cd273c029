#include "ui/rounded_button.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "ui/accessibility.h"
#include "ui/window_font.h"

namespace {

// What a screen reader sees: a push button named by its caption's words,
// which its press action runs as a click does.
class AccessibleRoundedButton : public QAccessibleWidget {
  public:
    explicit AccessibleRoundedButton(RoundedButton* button)
        : QAccessibleWidget(button, QAccessible::Button) {}

    QStringList actionNames() const override {
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& action) override {
        if (action != pressAction()) {
            QAccessibleWidget::doAction(action);
            return;
        }
        // From the event loop, as a click's is: the reader's call returns at
        // once, instead of waiting for a message box the command may show.
        auto* button = static_cast<RoundedButton*>(widget());
        QMetaObject::invokeMethod(
            button,
            [button] {
                if (button->command) {
                    button->command();
                }
            },
            Qt::QueuedConnection);
    }
};

QAccessibleInterface* accessible_rounded_button(const QString& class_name, QObject* object) {
    if (class_name == QLatin1String("RoundedButton") && object && object->isWidgetType()) {
        return new AccessibleRoundedButton(static_cast<RoundedButton*>(object));
    }
    return nullptr;
}

}  // namespace

RoundedButton::RoundedButton(QWidget* parent, const QString& text, Command command,
                             const QString& bg_color, const QString& fg_color,
                             const QString& hover_color, const QFont& font, int height, int width)
    : QWidget(parent),
      text(text),
      command(std::move(command)),
      bg_color(bg_color),
      fg_color(fg_color),
      hover_color(hover_color),
      font(font),
      height(height),
      width(width) {
    // Once for the program: the factory answers for every oval button. An
    // interface made while this was still only a QWidget is dropped, so that
    // the next one asked for comes from it.
    static const bool factory_installed = [] {
        QAccessible::installFactory(accessible_rounded_button);
        return true;
    }();
    Q_UNUSED(factory_installed);
    accessibility::forget_early_interface<AccessibleRoundedButton>(this);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::StrongFocus);
    resize(width, height);
    setAccessibleName(accessibility::spoken(text));
    _draw_button();
}

QFont RoundedButton::default_font() {
    QFont font = window_font(10);
    font.setBold(true);
    return font;
}

QSize RoundedButton::sizeHint() const {
    return {width, height};
}

QString RoundedButton::current_color() const {
    if (is_pressed) {
        return QString::fromLatin1(kPressedColor);
    }
    return is_hovered ? hover_color : bg_color;
}

// Qt paints on demand: a redraw is a request, and paintEvent draws the
// whole button from the current state.
void RoundedButton::_draw_button() {
    update();
}

void RoundedButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    const QColor color(current_color());
    painter.setPen(QPen(color, 2));
    painter.setBrush(color);
    const QRectF oval(QPointF(2, 2), QPointF(width - 2, height - 2));
    painter.drawEllipse(oval);
    // Keyboard focus: a ring on the oval itself, in the caption's colour, so
    // that it shows on the normal, hovered and pressed colours alike.
    if (hasFocus()) {
        painter.setPen(QPen(QColor(fg_color), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(oval.adjusted(4, 4, -4, -4));
    }

    // Centred on (width / 2, height / 2) in real numbers, whatever the lines.
    const QPointF centre(width / 2.0, height / 2.0);
    painter.setPen(QColor(fg_color));
    painter.setFont(font);
    const QRectF box(centre - QPointF(width, height), QSizeF(2.0 * width, 2.0 * height));
    painter.drawText(box, Qt::AlignCenter, text);
}

void RoundedButton::resizeEvent(QResizeEvent*) {
    _draw_button();
}

void RoundedButton::enterEvent(QEnterEvent*) {
    pointer_inside_ = true;
    _on_enter();
}

void RoundedButton::leaveEvent(QEvent*) {
    pointer_inside_ = false;
    _on_leave();
}

void RoundedButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        _on_click();
    }
}

// While a button is held, Qt keeps the pointer grabbed and sends no leave or
// enter; crossing the edge is seen here instead, so dragging off the button
// shows its normal colour.
void RoundedButton::mouseMoveEvent(QMouseEvent* event) {
    const bool inside = rect().contains(event->position().toPoint());
    if (inside == pointer_inside_) {
        return;
    }
    pointer_inside_ = inside;
    if (inside) {
        _on_enter();
    } else {
        _on_leave();
    }
}

void RoundedButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        _on_release();
    }
}

namespace {

bool is_activation_key(int key) {
    return key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter;
}

}  // namespace

// A held key repeats its press; only the first one counts, and only the
// release of the key that pressed the button runs it.
void RoundedButton::keyPressEvent(QKeyEvent* event) {
    if (!is_activation_key(event->key())) {
        QWidget::keyPressEvent(event);
        return;
    }
    if (!event->isAutoRepeat() && held_key_ == 0) {
        held_key_ = event->key();
        _on_click();
    }
}

void RoundedButton::keyReleaseEvent(QKeyEvent* event) {
    if (!is_activation_key(event->key())) {
        QWidget::keyReleaseEvent(event);
        return;
    }
    if (!event->isAutoRepeat() && event->key() == held_key_) {
        held_key_ = 0;
        _on_release();
    }
}

// Focus gone while a key holds the button: the key's release will not come
// here, so the press is dropped without running the command.
void RoundedButton::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    _draw_button();
}

void RoundedButton::focusOutEvent(QFocusEvent* event) {
    if (held_key_ != 0) {
        held_key_ = 0;
        is_pressed = false;
        _draw_button();
    }
    QWidget::focusOutEvent(event);
}

void RoundedButton::_on_enter() {
    is_hovered = true;
    _draw_button();
    setCursor(Qt::PointingHandCursor);
}

void RoundedButton::_on_leave() {
    is_hovered = false;
    is_pressed = false;
    _draw_button();
    unsetCursor();
}

void RoundedButton::_on_click() {
    is_pressed = true;
    _draw_button();
}

void RoundedButton::_on_release() {
    is_pressed = false;
    _draw_button();
    if (command) {
        command();
    }
}
