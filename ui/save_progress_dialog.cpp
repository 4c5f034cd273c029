#include "ui/save_progress_dialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <functional>

#include "ui/window_texts.h"

namespace {

// The bar counts in thousandths, so that a gigabyte's bar still moves every
// megabyte or so, and a step of any size fits an int.
constexpr int kBarSteps = 1000;

}  // namespace

// The dialog itself: the step's name, its share done, and while the file is
// untouched a button that cancels. Once the file is being written there is
// no way out of it: stopping then would leave it half-written.
class ProgressWindow final : public QDialog {
  public:
    ProgressWindow(QWidget* parent, const QString& title, std::function<void()> cancel)
        : QDialog(parent), cancel_(std::move(cancel)) {
        setObjectName(QStringLiteral("save_progress"));
        setWindowTitle(title);
        setWindowModality(Qt::ApplicationModal);
        label_ = new QLabel(this);
        bar_ = new QProgressBar(this);
        bar_->setRange(0, kBarSteps);
        buttons_ = new QDialogButtonBox(this);
        QPushButton* cancel_button =
            buttons_->addButton(texts::kCancel, QDialogButtonBox::RejectRole);
        cancel_button->setAutoDefault(false);
        connect(buttons_, &QDialogButtonBox::rejected, this, &ProgressWindow::reject);
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(label_);
        layout->addWidget(bar_);
        layout->addWidget(buttons_);
        setMinimumWidth(360);
    }

    void show_step(const SaveProgress& progress) {
        const QString step = texts::save_step(progress.step);
        if (label_->text() != step) {
            label_->setText(step);
            bar_->setAccessibleName(step);
        }
        bar_->setValue(progress.total > 0
                           ? int(qMin(progress.done, progress.total) * kBarSteps / progress.total)
                           : kBarSteps);
        if (progress.step != SaveStep::Backup && cancellable_) {
            cancellable_ = false;
            buttons_->hide();
        }
    }

  protected:
    // Esc, and the button.
    void reject() override {
        if (cancellable_) {
            cancel_();
        }
    }
    // The title bar's close button, Alt+F4: as the button while there is
    // one, and nothing after.
    void closeEvent(QCloseEvent* event) override {
        event->ignore();
        reject();
    }

  private:
    std::function<void()> cancel_;
    QLabel* label_;
    QProgressBar* bar_;
    QDialogButtonBox* buttons_;
    bool cancellable_ = true;
};

SaveProgressDialog::SaveProgressDialog(QWidget* window, const QString& title)
    : window_(window), title_(title), focus_(QApplication::focusWidget()) {
    clock_.start();
}

SaveProgressDialog::~SaveProgressDialog() {
    if (dialog_ == nullptr) {
        return;
    }
    delete dialog_;
    window_->activateWindow();
    if (focus_ != nullptr) {
        focus_->setFocus(Qt::OtherFocusReason);
    }
}

bool SaveProgressDialog::tell(const SaveProgress& progress) {
    if (dialog_ == nullptr && clock_.elapsed() >= kShowAfterMs) {
        dialog_ = new ProgressWindow(window_, title_, [this] { cancelled_ = true; });
        dialog_->show_step(progress);
        dialog_->show();
    } else if (dialog_ != nullptr) {
        dialog_->show_step(progress);
    }
    QApplication::processEvents(dialog_ != nullptr ? QEventLoop::AllEvents
                                                   : QEventLoop::ExcludeUserInputEvents);
    return !(cancelled_ && progress.step == SaveStep::Backup);
}

ProgressSink SaveProgressDialog::sink() {
    return [this](const SaveProgress& progress) { return tell(progress); };
}

HeldClose::HeldClose(QWidget* window) : window_(window) {
    window_->installEventFilter(this);
}

HeldClose::~HeldClose() {
    window_->removeEventFilter(this);
    if (asked_) {
        window_->close();
    }
}

bool HeldClose::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_ && event->type() == QEvent::Close) {
        event->ignore();
        asked_ = true;
        return true;
    }
    return false;
}
