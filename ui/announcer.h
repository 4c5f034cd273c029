#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QTimer>
#include <QWidget>

// Tells a screen reader the outcome of what the user just did, without
// moving focus: Orca, NVDA and Narrator read out a notification when it
// appears, but not a status line that changes while focus is elsewhere.
// Each message is spoken once, in words (accessibility::spoken), and the
// same message said again is spoken again. Nothing of it is seen: it takes
// one transparent pixel of the window. A message given while the window is
// not active (at start, before the window is on screen; while a box is open
// over it), or has only just become so (a file dialog just closed), is said
// once the window has been active a moment: a reader passes over what
// happens in a window it does not know to be the active one.
class Announcer : public QWidget {
    Q_OBJECT

  public:
    explicit Announcer(QWidget* window);

    void say(const QString& shown);

    // What was said last, in words.
    const QString& message() const { return message_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    bool settled() const;
    void show_message();
    void check_window();

    QString message_;
    QElapsedTimer active_for_;  // since the window last became active
    QTimer waiting_;            // while a message waits for the window
};
