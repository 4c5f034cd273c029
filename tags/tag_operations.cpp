// Opening, loading, saving, refreshing and clearing: the editor's operations
// on the MP3 file and the form.
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScopedValueRollback>

#include <exception>

#include "app/dialogs.h"
#include "app/mp3_tag_editor.h"
#include "core/desktop/display_name.h"
#include "core/desktop/file_endings.h"
#include "core/desktop/start_folder.h"
#include "core/files/file_safety.h"
#include "core/id3/tag_opening.h"
#include "core/id3/tag_writer.h"
#include "ui/busy_cursor.h"
#include "ui/live_label.h"
#include "ui/save_progress_dialog.h"
#include "ui/window_texts.h"

namespace {

constexpr qsizetype kFileLabelLimit = 30;

}  // namespace

void MP3TagEditor::load_file() {
    if (busy_) {
        return;
    }
    const std::optional<QString> path =
        dialogs_.open_file(texts::kChooseMp3,
                           {{texts::kMp3Files, name_patterns(kSongEndings)},
                            {texts::kAllFiles, {QStringLiteral("*.*")}}},
                           dialog_folder());
    if (!path || path->isEmpty()) {
        return;
    }
    load_file_at(*path);
}

void MP3TagEditor::load_file_at(const QString& path) {
    if (busy_ || !settle_unsaved_edits()) {
        return;
    }
    current_file = path;
    // Taken now: a relative path given on the command line is relative to
    // the working directory as it is at the start.
    last_chosen_folder = folder_of(path);
    file_label->setText(texts::kFileShown.arg(display_name(path, kFileLabelLimit)));
    load_tags();
}

void MP3TagEditor::load_tags() {
    if (!current_file || busy_) {
        return;
    }
    // Opening may put back a file a save left half-written, which takes as
    // long as a save.
    const HeldClose held_close(root);
    const QScopedValueRollback<bool> running(busy_, true);
    const BusyCursor busy;
    try {
        // Read everything first, so that a file that cannot be read leaves
        // the form, the held picture and the cover panel as they were.
        const TagOpening opening = [this] {
            SaveProgressDialog progress(root, texts::kOpeningFile);
            return open_tag_file(*current_file, progress.sink());
        }();
        const texts::StatusLine status = texts::opening_status(opening, *current_file);
        if (!opening.tag) {
            // The form keeps what it showed. Another song's tags may not be
            // saved into this file, and a reader is told they are not its; a
            // refresh that failed leaves this file's as they were.
            if (loaded_file != current_file) {
                shown_tag.reset();
                form_shown.reset();
                show_form_loaded(false);
            }
            report(status.text, status.reason);
            return;
        }
        const TagData& tag = *opening.tag;
        for (const FieldRow& row : field_table) {
            show_field_text(row, tag.texts[row.field]);
        }
        display_cover_art(tag.picture);
        // What the frames say: a field shown in its rescued encoding differs
        // from it, so saving writes it, every value, in one every reader
        // understands, and so does every text of an old ID3v1 tag, which no
        // frame holds.
        shown_tag = shown_on_loading(tag);
        loaded_file = current_file;
        remember_form_shown();
        show_form_loaded(true);
        report(status.text, status.reason);
    } catch (const std::exception&) {
        // The form may hold part of what was read.
        shown_tag.reset();
        loaded_file.reset();
        form_shown.reset();
        show_form_loaded(false);
        report(texts::kTagsLoadFailed);
    }
}

void MP3TagEditor::save_tags() {
    save_form();
}

bool MP3TagEditor::save_form() {
    if (busy_) {
        return false;
    }
    if (!current_file) {
        dialogs_.show_warning(texts::kAttention, texts::kChooseMp3First);
        return false;
    }
    if (loaded_file != current_file) {
        // The form holds another song's tags, or none read from this file.
        dialogs_.show_warning(texts::kAttention, texts::kFileNotLoaded);
        return false;
    }
    // The form as typed; the writer trims it, and the form keeps its text.
    TagData form;
    for (const FieldRow& row : field_table) {
        form.texts[row.field] = field_text(row);
    }
    form.picture = album_art_image;

    // Until the box that follows is answered, too: the window closes once
    // the save is over.
    const HeldClose held_close(root);
    std::optional<QString> failure;
    std::optional<Failure> cancelled;
    {
        // Only while the file is written: the box that follows waits for
        // the user, not for the program.
        const QScopedValueRollback<bool> running(busy_, true);
        const BusyCursor busy;
        SaveProgressDialog progress(root, texts::kSavingFile);
        try {
            const Status saved = save_tag_file(*current_file, form, shown_tag, progress.sink());
            if (!saved && saved.failure().kind == FailureKind::Cancelled) {
                cancelled = saved.failure();
            } else if (!saved) {
                failure = texts::failure_reason(saved.failure());
            }
        } catch (const std::exception&) {
            failure = texts::kUnexpectedSaveFailure.arg(backup_path_for(*current_file));
        }
    }
    if (cancelled) {
        // The user's own choice: the status line says it, no box.
        report(texts::kSaveCancelled, texts::failure_reason(*cancelled));
        return false;
    }
    if (failure) {
        dialogs_.show_error(texts::kError, texts::kSaveFailed.arg(*failure));
        return false;
    }
    // The next save compares the form with what this one saved. An untouched
    // picture's frames stayed as the file had them, and the held picture
    // goes on standing for them.
    shown_tag = ShownTag{form.texts, form.picture};
    remember_form_shown();
    report(texts::kTagsSaved);
    dialogs_.show_info(texts::kSuccess, texts::kTagsSavedMessage.arg(file_name_of(*current_file)));
    return true;
}

void MP3TagEditor::refresh_tags() {
    if (busy_ || !settle_unsaved_edits()) {
        return;
    }
    if (!current_file) {
        dialogs_.show_info(texts::kInformation, texts::kChooseMp3First);
        return;
    }
    load_tags();
}

void MP3TagEditor::clear_fields() {
    if (busy_ || !settle_unsaved_edits()) {
        return;
    }
    // clear(), not an empty text: a cleared entry can still undo it.
    for (const FieldRow& row : field_table) {
        if (row.line != nullptr) {
            (this->*row.line)->clear();
        } else {
            (this->*row.text)->clear();
        }
    }
    art_label->setText(texts::kCoverNotLoaded);
    art_label->setToolTip(QString());
    album_art_image.reset();
    file_label->setText(texts::kNoFile);
    current_file.reset();
    shown_tag.reset();
    loaded_file.reset();
    form_shown.reset();
    show_form_loaded(true);
    report(texts::kFieldsCleared);
}
