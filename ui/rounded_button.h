#pragma once

#include <QFont>
#include <QString>
#include <QWidget>

#include <functional>

#include "ui/palette.h"

// A push button drawn as a filled oval with a centred caption. It changes
// colour under the pointer and while pressed, and runs its command when the
// left button is released, even if the pointer has left it in between.
// It takes focus by Tab or a click, and Space, Return or Enter work it as the
// left button does: pressed on the key's press, run on its release. Focus
// shows as a ring on the oval. A screen reader sees a push button named by
// its caption's words, which it can press.
class RoundedButton : public QWidget {
    Q_OBJECT

  public:
    using Command = std::function<void()>;

    // Fixed for every instance, whatever colours it was given.
    static constexpr const char* kPressedColor = palette::kOvalButtonPressed.data();

    explicit RoundedButton(QWidget* parent, const QString& text = QString(),
                           Command command = nullptr,
                           const QString& bg_color = palette::kOvalButton,
                           const QString& fg_color = palette::kOvalButtonCaption,
                           const QString& hover_color = palette::kOvalButtonHover,
                           const QFont& font = default_font(), int height = 40, int width = 120);

    static QFont default_font();

    // The oval's colour for the current state.
    QString current_color() const;

    // Construction parameters. `font`, `height` and `width` deliberately hide
    // QWidget's accessors of the same names: the button is always drawn at the
    // size it was built with, whatever size the layout later gives the widget.
    const QString text;
    const Command command;
    const QString bg_color;
    const QString fg_color;
    const QString hover_color;
    const QFont font;
    const int height;
    const int width;

    bool is_hovered = false;
    bool is_pressed = false;

    void _draw_button();
    void _on_enter();
    void _on_leave();
    void _on_click();
    void _on_release();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    QSize sizeHint() const override;

  private:
    bool pointer_inside_ = false;
    int held_key_ = 0;  // the key that pressed the button, until its release
};
