#include "app/mp3_tag_editor.h"

#include <QDir>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStandardPaths>
#include <QWidget>

#include "core/desktop/start_folder.h"
#include "core/desktop/window_placement.h"
#include "ui/accessibility.h"
#include "ui/announcer.h"
#include "ui/live_label.h"
#include "ui/window_texts.h"

MP3TagEditor::MP3TagEditor(QWidget* root, Dialogs& dialogs) : root(root), dialogs_(dialogs) {
    accessibility::mark_main_window(root);
    root->setWindowTitle(texts::kWindowTitle);
    root->resize(kWindowWidth, kWindowHeight);
    QPalette palette = root->palette();
    palette.setColor(QPalette::Window, QColor(bg_color));
    root->setPalette(palette);
    root->setAutoFillBackground(true);
    create_widgets();
}

QString MP3TagEditor::field_text(const FieldRow& row) const {
    return row.line != nullptr ? (this->*row.line)->text() : (this->*row.text)->toPlainText();
}

void MP3TagEditor::show_field_text(const FieldRow& row, const QString& text) {
    if (row.line != nullptr) {
        QLineEdit* entry = this->*row.line;
        entry->setText(text);
        entry->setCursorPosition(0);
    } else {
        (this->*row.text)->setPlainText(text);
    }
}

QList<QLineEdit*> MP3TagEditor::line_entries() const {
    QList<QLineEdit*> entries;
    for (const FieldRow& row : field_table) {
        if (row.line != nullptr) {
            entries.append(this->*row.line);
        }
    }
    return entries;
}

void MP3TagEditor::report(const QString& status, const QString& reason) {
    status_bar->setText(status);
    status_bar->setToolTip(reason);
    // Spoken as well: a reader does not read out a status line that changes
    // while focus is elsewhere.
    announcer->say(reason.isEmpty() ? status : status + QStringLiteral("\n\n") + reason);
}

void MP3TagEditor::show_form_loaded(bool loaded) {
    metadata_group->setAccessibleName(loaded ? accessibility::spoken(texts::kMetadataGroup)
                                             : texts::kMetadataNotLoadedName);
}

QString MP3TagEditor::dialog_folder() const {
    // Asked each time: the Music folder may be made, or the home folder
    // moved, while the editor runs.
    return start_folder({folder_of(current_file.value_or(QString())), last_chosen_folder,
                         QStandardPaths::writableLocation(QStandardPaths::MusicLocation),
                         QDir::homePath()});
}
