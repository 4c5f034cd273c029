#pragma once

#include <QObject>

class QWidget;

// Lets the window's paste shortcut take a picture from a text field. A
// field claims the paste key for itself (it accepts the key's shortcut
// override, so the window's shortcut never hears it); installed on the
// fields, this takes that claim back when the field would have nothing to
// paste, and the shortcut pastes the clipboard's picture as a cover instead.
// With text on the clipboard the field pastes it, as ever.
class PasteFilter : public QObject {
    Q_OBJECT

  public:
    explicit PasteFilter(QObject* owner);

    void watch_field(QWidget* field);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
