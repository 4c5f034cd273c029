#include "app/mp3_tag_editor.h"

#include <QDir>
#include <QEvent>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStandardPaths>
#include <QWidget>

#include "app/dialogs.h"
#include "core/desktop/display_name.h"
#include "core/desktop/start_folder.h"
#include "core/desktop/window_placement.h"
#include "ui/accessibility.h"
#include "ui/announcer.h"
#include "ui/live_label.h"
#include "ui/window_texts.h"

namespace {

// Closing the window with edits not saved asks first; "Отмена" keeps it
// open. Filters installed later (a running save's HeldClose) see the close
// first, so the question never comes in the middle of a save.
class UnsavedEditsGuard : public QObject {
  public:
    UnsavedEditsGuard(QWidget* window, MP3TagEditor& editor) : QObject(window), editor_(editor) {
        window->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == parent() && event->type() == QEvent::Close &&
            !editor_.settle_unsaved_edits()) {
            event->ignore();
            return true;
        }
        return false;
    }

  private:
    MP3TagEditor& editor_;
};

// A field's text as a save takes it, for telling an edit: without NULs and
// the spaces around it.
QString as_saved(QString text) {
    return text.remove(QChar(u'\0')).trimmed();
}

}  // namespace

MP3TagEditor::MP3TagEditor(QWidget* root, Dialogs& dialogs) : root(root), dialogs_(dialogs) {
    accessibility::mark_main_window(root);
    // "[*]" is where the system's modified mark goes, and only while edits
    // are not saved; it is never shown itself.
    root->setWindowTitle(texts::kWindowTitle + QStringLiteral("[*]"));
    root->resize(kWindowWidth, kWindowHeight);
    QPalette palette = root->palette();
    palette.setColor(QPalette::Window, QColor(bg_color));
    root->setPalette(palette);
    root->setAutoFillBackground(true);
    create_widgets();
    for (QLineEdit* entry : line_entries()) {
        QObject::connect(entry, &QLineEdit::textChanged, root, [this] { update_edited_mark(); });
    }
    QObject::connect(lyrics_text, &QPlainTextEdit::textChanged, root,
                     [this] { update_edited_mark(); });
    new UnsavedEditsGuard(root, *this);
}

MP3TagEditor::ShownForm MP3TagEditor::form_now() const {
    ShownForm form{{}, album_art_image};
    for (const FieldRow& row : field_table) {
        form.texts[row.field] = field_text(row);
    }
    return form;
}

void MP3TagEditor::remember_form_shown() {
    form_shown = form_now();
    update_edited_mark();
}

bool MP3TagEditor::has_unsaved_edits() const {
    if (!form_shown || !current_file || loaded_file != current_file) {
        return false;
    }
    const ShownForm now = form_now();
    // Asked at every key typed: a cover still the one shown is the same
    // bytes, shared, and is not compared byte by byte.
    const bool same_picture =
        (now.picture && form_shown->picture && now.picture->isSharedWith(*form_shown->picture)) ||
        now.picture == form_shown->picture;
    if (!same_picture) {
        return true;
    }
    for (const Field field : all_fields) {
        if (as_saved(now.texts[field]) != as_saved(form_shown->texts[field])) {
            return true;
        }
    }
    return false;
}

void MP3TagEditor::update_edited_mark() {
    root->setWindowModified(has_unsaved_edits());
}

bool MP3TagEditor::settle_unsaved_edits() {
    if (busy_ || !has_unsaved_edits()) {
        return true;
    }
    switch (dialogs_.ask_about_unsaved(
        texts::kAttention, texts::kSaveEditsQuestion.arg(file_name_of(*current_file)))) {
        case Dialogs::UnsavedEdits::Save:
            return save_form();
        case Dialogs::UnsavedEdits::Discard:
            return true;
        case Dialogs::UnsavedEdits::Cancel:
            break;
    }
    return false;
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
    // Every operation ends here: the cover may have changed.
    update_edited_mark();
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
