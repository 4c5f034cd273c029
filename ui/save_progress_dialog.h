#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>

#include "core/files/save_progress.h"

class QWidget;
class ProgressWindow;

// Keeps the window answering while a save, or an opening that puts a file
// back from its backup, runs in the program's one thread, and shows how far
// it has gone once it has run long enough to be noticed. A gigabyte on a slow
// stick takes minutes, and a window that does not answer for a few seconds
// is one Windows offers to kill, which would kill the save with it.
//
// Each report (tell) processes the pending events, so the window repaints
// and answers between two slices of the work. Until the dialog shows, user
// input is left waiting, so no click or key reaches the window; from then on
// the dialog, modal to the whole program, keeps it out. The caller still
// guards its own operations, since a drop or a queued call is no input.
class SaveProgressDialog {
  public:
    // How long the work runs before the dialog shows: a small file's save
    // is over before then, and shows nothing.
    static constexpr qint64 kShowAfterMs = 300;

    // The clock starts now. `title` names the work: a save, an opening.
    SaveProgressDialog(QWidget* window, const QString& title);
    ~SaveProgressDialog();
    SaveProgressDialog(const SaveProgressDialog&) = delete;
    SaveProgressDialog& operator=(const SaveProgressDialog&) = delete;

    // Shows where the work is and lets the events through; false while the
    // user has cancelled a backup step, which only it can stop.
    bool tell(const SaveProgress& progress);
    // tell, as the work's ProgressSink; valid while this object lives.
    ProgressSink sink();

  private:
    QWidget* window_;
    QString title_;
    QElapsedTimer clock_;
    // Where the keyboard was: the dialog takes it, and gives it back there,
    // so that a screen reader or the next key lands where the user left off.
    QPointer<QWidget> focus_;
    ProgressWindow* dialog_ = nullptr;  // made when it first shows
    bool cancelled_ = false;
};

// Holds back closing `window` while it lives: closing the main window ends
// the program, and so would end a save half-way. A close asked meanwhile is
// done when the guard goes, once the operation is over.
class HeldClose : public QObject {
  public:
    explicit HeldClose(QWidget* window);
    ~HeldClose() override;
    HeldClose(const HeldClose&) = delete;
    HeldClose& operator=(const HeldClose&) = delete;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QWidget* window_;
    bool asked_ = false;
};
