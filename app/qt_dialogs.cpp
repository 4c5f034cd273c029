#include "app/qt_dialogs.h"

#include <QFileDialog>
#include <QMessageBox>

#include <memory>

QString name_filter(const Dialogs::FileType& file_type) {
    QStringList patterns;
    for (const QString& pattern : file_type.patterns) {
        patterns << (pattern == u"*.*" ? QStringLiteral("*") : pattern);
    }
    return file_type.name + QStringLiteral(" (") + patterns.join(u' ') + u')';
}

QFileDialog* QtDialogs::make_open_dialog(QWidget* parent, const QString& title,
                                         const QList<FileType>& file_types) {
    auto* dialog = new QFileDialog(parent, title);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    // Qt's own dialog, not the desktop's: only here can the filters be made
    // to ignore letter case, so that SONG.MP3 is listed beside song.mp3.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setFilter(dialog->filter() & ~QDir::CaseSensitive);
    QStringList filters;
    for (const FileType& type : file_types) {
        filters << name_filter(type);
    }
    dialog->setNameFilters(filters);
    return dialog;
}

std::optional<QString> QtDialogs::open_file(const QString& title,
                                            const QList<FileType>& file_types) {
    std::unique_ptr<QFileDialog> dialog(make_open_dialog(parent_, title, file_types));
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return dialog->selectedFiles().constFirst();
}

void QtDialogs::show_info(const QString& title, const QString& message) {
    QMessageBox::information(parent_, title, message);
}

void QtDialogs::show_warning(const QString& title, const QString& message) {
    QMessageBox::warning(parent_, title, message);
}

void QtDialogs::show_error(const QString& title, const QString& message) {
    QMessageBox::critical(parent_, title, message);
}
