#include "app/qt_dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QTimer>

#include <memory>

#include "core/desktop/dialog_folders.h"
#include "ui/accessibility.h"
#include "ui/window_texts.h"

namespace {

// Qt's file dialog, closed by Enter, can leave the program with no active
// window and no focus (X11): a screen reader then reads nothing, not even on
// Tab. Once the dialog has gone, from the event loop, the window that opened
// it is made active again and focus goes back to where it was; not while
// another box (the cover question, a failure) is open over it, which has
// the focus then.
void give_focus_back(QWidget* parent, QWidget* focused) {
    if (parent == nullptr) {
        return;
    }
    QWidget* window = parent->window();
    QTimer::singleShot(0, window, [window, focused = QPointer<QWidget>(focused)] {
        if (QApplication::activeModalWidget() != nullptr || !window->isVisible()) {
            return;
        }
        window->activateWindow();
        QApplication::setActiveWindow(window);
        if (focused != nullptr && focused->window() == window && focused->isVisible()) {
            focused->setFocus(Qt::OtherFocusReason);
        }
    });
}

// A box's text as a reader speaks it: in words, without the emoji that mark
// it for the eye, its lines as sentences (accessibility::spoken).
void speak_in_words(QMessageBox* box, const QString& message) {
    if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
        label->setAccessibleName(accessibility::spoken(message));
    }
}

}  // namespace

// Qt's own syntax for a filter, not wording: the dialog reads the patterns
// back from between the brackets, so the shape stays here, not in window_texts.
QString name_filter(const Dialogs::FileType& file_type) {
    QStringList patterns;
    for (const QString& pattern : file_type.patterns) {
        patterns << (pattern == u"*.*" ? QStringLiteral("*") : pattern);
    }
    return file_type.name + QStringLiteral(" (") + patterns.join(u' ') + u')';
}

QFileDialog* QtDialogs::make_open_dialog(QWidget* parent, const QString& title,
                                         const QList<FileType>& file_types, const QString& folder) {
    auto* dialog = new QFileDialog(parent, title);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
#ifndef Q_OS_WIN
    // Qt's own dialog, not the desktop's: only here can the filters be made
    // to ignore letter case, so that SONG.MP3 is listed beside song.mp3.
    // Windows' own dialog matches file types without regard to case, and
    // is the one its users know, with their places and recent folders.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
#endif
    // Also on Windows: Qt shows its own dialog there when the system's
    // cannot be made.
    dialog->setFilter(dialog->filter() & ~QDir::CaseSensitive);
    QStringList filters;
    for (const FileType& type : file_types) {
        filters << name_filter(type);
    }
    dialog->setNameFilters(filters);
    // Last, once the choice of dialog has made its widgets: left to itself
    // the dialog starts in the working directory, which for a program
    // started from a shortcut is the program's own folder.
    dialog->setDirectory(folder);
    return dialog;
}

std::optional<QString> QtDialogs::open_file(const QString& title, const QList<FileType>& file_types,
                                            const QString& folder) {
    QWidget* focused = QApplication::focusWidget();
    // Qt's dialog leaves out the names that are no UTF-8, and cannot list a
    // folder named so: such a folder, the song's own or one the user goes
    // into, is shown through a mirror that names them readably.
    DialogFolders folders;
    std::unique_ptr<QFileDialog> dialog(
        make_open_dialog(parent_, title, file_types, folders.listable(folder)));
    // Every way into a folder (a double click, a typed name, the history)
    // ends in the model's new root; the dialog is moved on once it is done.
    QFileDialog* shown = dialog.get();
    if (auto* model = shown->findChild<QFileSystemModel*>()) {
        QObject::connect(
            model, &QFileSystemModel::rootPathChanged, shown,
            [shown, &folders](const QString& entered) {
                const QString listable = folders.listable(entered);
                if (listable != entered) {
                    shown->setDirectory(listable);
                }
            },
            Qt::QueuedConnection);
    }
    const bool accepted = dialog->exec() == QDialog::Accepted;
    const QStringList chosen = dialog->selectedFiles();
    dialog.reset();
    give_focus_back(parent_, focused);
    if (!accepted || chosen.isEmpty()) {
        return std::nullopt;
    }
    return folders.real(chosen.constFirst());
}

QMessageBox* QtDialogs::make_message_box(QWidget* parent, QMessageBox::Icon icon,
                                         const QString& title, const QString& message) {
    auto* box = new QMessageBox(icon, title, message, QMessageBox::Ok, parent);
    // Qt's Russian translation keeps "OK" in Latin letters.
    box->button(QMessageBox::Ok)->setText(texts::kOk);
    speak_in_words(box, message);
    return box;
}

void QtDialogs::show_info(const QString& title, const QString& message) {
    std::unique_ptr<QMessageBox>(
        make_message_box(parent_, QMessageBox::Information, title, message))
        ->exec();
}

void QtDialogs::show_warning(const QString& title, const QString& message) {
    std::unique_ptr<QMessageBox>(make_message_box(parent_, QMessageBox::Warning, title, message))
        ->exec();
}

void QtDialogs::show_error(const QString& title, const QString& message) {
    std::unique_ptr<QMessageBox>(make_message_box(parent_, QMessageBox::Critical, title, message))
        ->exec();
}

namespace {

// A question whose `taking` answers each take what it offers, the first of them the default,
// and whose `no` keeps things as they are: what Esc and the title bar's close answer.
QMessageBox* question_box(QWidget* parent, const QString& title, const QString& question,
                          const QStringList& taking, const QString& no) {
    auto* box =
        new QMessageBox(QMessageBox::Question, title, question, QMessageBox::NoButton, parent);
    for (const QString& answer : taking) {
        QPushButton* button = box->addButton(answer, QMessageBox::AcceptRole);
        if (box->defaultButton() == nullptr) {
            box->setDefaultButton(button);
        }
    }
    box->setEscapeButton(box->addButton(no, QMessageBox::RejectRole));
    speak_in_words(box, question);
    return box;
}

}  // namespace

QMessageBox* QtDialogs::make_question_box(QWidget* parent, const QString& title,
                                          const QString& question, const QString& yes,
                                          const QString& no) {
    return question_box(parent, title, question, {yes}, no);
}

bool QtDialogs::ask(const QString& title, const QString& question, const QString& yes,
                    const QString& no) {
    std::unique_ptr<QMessageBox> box(make_question_box(parent_, title, question, yes, no));
    box->exec();
    return box->clickedButton() == box->defaultButton();
}

QMessageBox* QtDialogs::make_three_answer_box(QWidget* parent, const QString& title,
                                              const QString& question, const QString& first,
                                              const QString& second, const QString& last) {
    return question_box(parent, title, question, {first, second}, last);
}

Dialogs::OneOfThree QtDialogs::ask_one_of_three(const QString& title, const QString& question,
                                                const QString& first, const QString& second,
                                                const QString& last) {
    std::unique_ptr<QMessageBox> box(
        make_three_answer_box(parent_, title, question, first, second, last));
    box->exec();
    QAbstractButton* clicked = box->clickedButton();
    if (clicked == box->defaultButton()) {
        return OneOfThree::First;
    }
    // Closed without an answer, nothing was clicked.
    if (clicked == nullptr || clicked == box->escapeButton()) {
        return OneOfThree::Last;
    }
    return OneOfThree::Second;
}

QMessageBox* QtDialogs::make_unsaved_box(QWidget* parent, const QString& title,
                                         const QString& question) {
    auto* box =
        new QMessageBox(QMessageBox::Warning, title, question, QMessageBox::NoButton, parent);
    QPushButton* save = box->addButton(texts::kSaveEdits, QMessageBox::AcceptRole);
    box->addButton(texts::kDiscardEdits, QMessageBox::DestructiveRole);
    QPushButton* cancel = box->addButton(texts::kCancelEdits, QMessageBox::RejectRole);
    box->setDefaultButton(save);
    box->setEscapeButton(cancel);
    speak_in_words(box, question);
    return box;
}

Dialogs::UnsavedEdits QtDialogs::ask_about_unsaved(const QString& title, const QString& question) {
    std::unique_ptr<QMessageBox> box(make_unsaved_box(parent_, title, question));
    box->exec();
    QAbstractButton* clicked = box->clickedButton();
    if (clicked == box->defaultButton()) {
        return UnsavedEdits::Save;
    }
    if (clicked != nullptr && box->buttonRole(clicked) == QMessageBox::DestructiveRole) {
        return UnsavedEdits::Discard;
    }
    return UnsavedEdits::Cancel;
}
