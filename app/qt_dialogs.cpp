#include "app/qt_dialogs.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

#include <memory>

#include "ui/window_texts.h"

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
    std::unique_ptr<QFileDialog> dialog(make_open_dialog(parent_, title, file_types, folder));
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return dialog->selectedFiles().constFirst();
}

QMessageBox* QtDialogs::make_message_box(QWidget* parent, QMessageBox::Icon icon,
                                         const QString& title, const QString& message) {
    auto* box = new QMessageBox(icon, title, message, QMessageBox::Ok, parent);
    // Qt's Russian translation keeps "OK" in Latin letters.
    box->button(QMessageBox::Ok)->setText(texts::kOk);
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

QMessageBox* QtDialogs::make_question_box(QWidget* parent, const QString& title,
                                          const QString& question, const QString& yes,
                                          const QString& no) {
    auto* box =
        new QMessageBox(QMessageBox::Question, title, question, QMessageBox::NoButton, parent);
    QPushButton* yes_button = box->addButton(yes, QMessageBox::AcceptRole);
    QPushButton* no_button = box->addButton(no, QMessageBox::RejectRole);
    box->setDefaultButton(yes_button);
    box->setEscapeButton(no_button);
    return box;
}

bool QtDialogs::ask(const QString& title, const QString& question, const QString& yes,
                    const QString& no) {
    std::unique_ptr<QMessageBox> box(make_question_box(parent_, title, question, yes, no));
    box->exec();
    return box->clickedButton() == box->defaultButton();
}
