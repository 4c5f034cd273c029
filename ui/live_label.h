#pragma once

#include <QAccessible>
#include <QLabel>
#include <QString>

// A label whose text the program changes to tell the user something: the
// status line, the chosen file, the cover panel. A screen reader finds what
// it shows in its name (in words, see accessibility::spoken) and in its text,
// what it is (`what`) or why (its tooltip) in its description, and hears of
// every change. A status bar is described only by why: its `what` is its
// role's name.
class LiveLabel : public QLabel {
    Q_OBJECT

  public:
    LiveLabel(const QString& text, QAccessible::Role role, const QString& what,
              QWidget* parent = nullptr);

    // QLabel's, each followed by the events that tell a screen reader. They
    // hide QLabel's own, which are not virtual: the editor holds these labels
    // as LiveLabels and changes them only through these. A text set again
    // unchanged is announced again: it answers a new action.
    void setText(const QString& text);
    void setPixmap(const QPixmap& pixmap);

    const QAccessible::Role role;
    const QString what;

  protected:
    bool event(QEvent* event) override;

  private:
    void announce(const QString& old_text, bool name_announced);

    QString description_;  // the tooltip last announced
};
