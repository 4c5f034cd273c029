#include "app/mp3_tag_editor.h"

#include <QDir>
#include <QEvent>
#include <QScopedValueRollback>
#include <QStandardPaths>
#include <QWidget>

#include <exception>
#include <utility>

#include "app/dialogs.h"
#include "core/desktop/display_name.h"
#include "core/desktop/file_endings.h"
#include "core/desktop/start_folder.h"
#include "core/files/file_names.h"
#include "core/files/file_safety.h"
#include "ui/busy_cursor.h"
#include "ui/save_progress_dialog.h"
#include "ui/window_texts.h"

namespace {

// How much of a chosen cover's name the status line shows.
constexpr qsizetype kCoverNameLimit = 20;

// Closing the window with edits not saved asks first; "Отмена" keeps it
// open. Filters installed later (a running operation's HeldClose) see the
// close first, so the question never comes in the middle of a save.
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

}  // namespace

MP3TagEditor::MP3TagEditor(QWidget* root, Dialogs& dialogs)
    : root(root), view(root), dialogs_(dialogs) {
    QObject::connect(&view, &MainWindowView::open_asked, &view, [this] { load_file(); });
    QObject::connect(&view, &MainWindowView::save_asked, &view, [this] { save_tags(); });
    QObject::connect(&view, &MainWindowView::refresh_asked, &view, [this] { refresh_tags(); });
    QObject::connect(&view, &MainWindowView::clear_asked, &view, [this] { clear_fields(); });
    QObject::connect(&view, &MainWindowView::choose_cover_asked, &view,
                     [this] { load_cover_art(); });
    QObject::connect(&view, &MainWindowView::remove_cover_asked, &view,
                     [this] { remove_cover_art(); });
    QObject::connect(&view, &MainWindowView::paste_cover_asked, &view,
                     [this] { paste_cover_art(); });
    QObject::connect(&view, &MainWindowView::dropped, &view, [this](const DroppedFile& file) {
        if (file.kind == DroppedFile::Image) {
            load_cover_art_from(file.path);
        } else {
            load_file_at(file.path);
        }
    });
    QObject::connect(&view, &MainWindowView::edited, &view, [this] { update_edited_mark(); });
    new UnsavedEditsGuard(root, *this);
}

void MP3TagEditor::run(const std::function<void()>& operation,
                       const std::function<void()>& failed) {
    if (busy_) {
        return;
    }
    const HeldClose held_close(root);
    try {
        operation();
    } catch (const std::exception&) {
        if (failed) {
            failed();
        }
    }
}

template <class Work>
auto MP3TagEditor::while_busy(Work&& work) -> decltype(work()) {
    const QScopedValueRollback<bool> running(busy_, true);
    const BusyCursor busy;
    return work();
}

// The operations on the MP3 file and the form.

void MP3TagEditor::load_file() {
    run([this] {
        if (const std::optional<QString> path =
                chosen_file(texts::kChooseMp3, texts::kMp3Files, name_patterns(kSongEndings))) {
            load_file_at(*path);
        }
    });
}

void MP3TagEditor::load_file_at(const QString& path) {
    run([this, &path] {
        if (!settle_unsaved_edits()) {
            return;
        }
        session.choose(path);
        // Taken now: a relative path given on the command line is relative
        // to the working directory as it is at the start.
        last_chosen_folder = folder_of(path);
        view.show_file(path);
        load_tags();
        offer_readable_name();
    });
}

void MP3TagEditor::offer_readable_name() {
    const std::optional<QString>& path = session.current_file();
    if (!path || !session.form_is_current() || save_left_unresolved(*path)) {
        return;
    }
    const NameReading reading = name_reading(file_name_of(*path));
    // A name no code page explains has no readable name to offer; a song
    // reached through a link keeps its backup beside the link's target.
    if (reading.encoding != NameEncoding::Windows1251 && reading.encoding != NameEncoding::Cp866) {
        return;
    }
    if (song_file_for(*path) != *path ||
        !dialogs_.ask(texts::kRenameTitle, texts::kRenameQuestion.arg(reading.text), texts::kRename,
                      texts::kKeepAsIs)) {
        return;
    }
    const Result<QString> renamed = rename_song(*path, reading.text);
    if (!renamed) {
        report(texts::kRenameFailed, texts::failure_reason(renamed.failure()));
        return;
    }
    session.renamed_to(*renamed);
    last_chosen_folder = folder_of(*renamed);
    view.show_file(*renamed);
    report(texts::kRenamed.arg(reading.text));
}

void MP3TagEditor::load_tags() {
    run(
        [this] {
            if (!session.current_file()) {
                return;
            }
            // Opening may put back a file a save left half-written, which
            // takes as long as a save.
            while_busy([this] {
                // Everything is read first, so that a file that cannot be
                // read leaves the form, the held picture and the cover panel
                // as they were.
                const TagOpening opening = [this] {
                    SaveProgressDialog progress(root, texts::kOpeningFile);
                    return session.open(progress.sink());
                }();
                const texts::StatusLine status =
                    texts::opening_status(opening, *session.current_file());
                if (opening.tag) {
                    view.show_form(opening.tag->texts);
                    display_cover_art(opening.tag->picture);
                    remember_form_shown();
                }
                // After a failed opening the form still shows another song's
                // tags, and a reader is told they are not this one's.
                show_form_loaded();
                report(status.text, status.reason);
            });
        },
        [this] {
            // The form may hold part of what was read.
            session.forget_loaded();
            show_form_loaded();
            report(texts::kTagsLoadFailed);
        });
}

void MP3TagEditor::save_tags() {
    save_form();
}

bool MP3TagEditor::save_form() {
    bool saved = false;
    run([this, &saved] {
        SaveOutcome outcome;
        if (std::optional<SaveOutcome> refused = session.save_refused()) {
            outcome = std::move(*refused);
        } else {
            // The form as typed; the writer trims it, and the form keeps its text.
            TagData form;
            form.texts = view.form_texts();
            form.picture = cover.image();
            // Busy only while the file is written: the box that follows
            // waits for the user, not for the program. The window closes
            // once it is answered.
            outcome = while_busy([this, &form] {
                SaveProgressDialog progress(root, texts::kSavingFile);
                return session.save(form, progress.sink());
            });
        }
        saved = outcome.kind == SaveOutcome::Kind::Saved;
        if (saved) {
            // The next save compares the form with what this one saved.
            remember_form_shown();
        }
        const texts::SaveMessage message = texts::save_message(outcome);
        if (!message.status.isEmpty()) {
            report(message.status, message.reason);
        }
        switch (message.box) {
            case texts::SaveMessage::Box::Info:
                dialogs_.show_info(message.title, message.message);
                break;
            case texts::SaveMessage::Box::Warning:
                dialogs_.show_warning(message.title, message.message);
                break;
            case texts::SaveMessage::Box::Error:
                dialogs_.show_error(message.title, message.message);
                break;
            case texts::SaveMessage::Box::None:
                break;
        }
    });
    return saved;
}

void MP3TagEditor::refresh_tags() {
    run([this] {
        if (!settle_unsaved_edits()) {
            return;
        }
        if (!session.current_file()) {
            dialogs_.show_info(texts::kInformation, texts::kChooseMp3First);
            return;
        }
        load_tags();
    });
}

void MP3TagEditor::clear_fields() {
    run([this] {
        if (!settle_unsaved_edits()) {
            return;
        }
        // First, so that the emptied fields count as no edit.
        session.clear();
        view.clear_form();
        view.show_cover(cover.clear());
        view.show_no_file();
        show_form_loaded();
        report(texts::kFieldsCleared);
    });
}

bool MP3TagEditor::has_unsaved_edits() const {
    return session.has_unsaved_edits(form_now());
}

bool MP3TagEditor::settle_unsaved_edits() {
    if (busy_ || !has_unsaved_edits()) {
        return true;
    }
    switch (dialogs_.ask_about_unsaved(
        texts::kAttention, texts::kSaveEditsQuestion.arg(file_name_of(*current_file())))) {
        case Dialogs::UnsavedEdits::Save:
            return save_form();
        case Dialogs::UnsavedEdits::Discard:
            return true;
        case Dialogs::UnsavedEdits::Cancel:
            break;
    }
    return false;
}

// The cover panel's operations: they change only the held picture, which
// saving writes once it is no longer the picture loading showed.

void MP3TagEditor::display_cover_art(const std::optional<QByteArray>& first_picture) {
    view.show_cover(cover.hold_loaded(first_picture));
}

void MP3TagEditor::show_image_preview(const QByteArray& bytes) {
    view.show_cover(HeldCover::preview_of(bytes));
}

void MP3TagEditor::load_cover_art() {
    run([this] {
        if (const std::optional<QString> path =
                chosen_file(texts::kChooseCover, texts::kImages, name_patterns(kCoverEndings))) {
            load_cover_art_from(*path);
        }
    });
}

void MP3TagEditor::load_cover_art_from(const QString& path) {
    run(
        [this, &path] {
            last_chosen_folder = folder_of(path);
            // Only the reading while busy: take_cover_art may ask the user,
            // and no box waits under the busy pointer.
            Result<ReadCover> read = while_busy([&path] { return HeldCover::read(path); });
            if (!read) {
                // The held picture and its preview stay as they were.
                report(texts::kCoverLoadFailed, texts::failure_reason(read.failure()));
                return;
            }
            take_cover_art(std::move(read->bytes), display_name(path, kCoverNameLimit),
                           std::move(read->preview));
        },
        [this] { report(texts::kCoverLoadFailed); });
}

void MP3TagEditor::take_cover_art(QByteArray bytes, const QString& name,
                                  std::optional<QImage> preview) {
    const std::optional<CoverOffer> offer =
        while_busy([&bytes] { return HeldCover::offer_for(bytes); });
    // Asked once, with the pointer as ever: the box waits for the user.
    if (offer) {
        if (const FittedCover* chosen = ask_about_cover(*offer)) {
            bytes = chosen->bytes;
            // The preview is made of the bytes held: a squared cover shows as the circle
            // Telegram will show.
            preview.reset();
        }
    }
    view.show_cover(cover.take(std::move(bytes), std::move(preview)));
    report(texts::kCoverChosen.arg(name));
}

const FittedCover* MP3TagEditor::ask_about_cover(const CoverOffer& offer) {
    const texts::CoverQuestion question = texts::cover_question(offer);
    if (offer.squared && offer.fitted) {
        switch (dialogs_.ask_one_of_three(texts::kCoverName, question.text, question.crop,
                                          question.fit, texts::kKeepAsIs)) {
            case Dialogs::OneOfThree::First:
                return &*offer.squared;
            case Dialogs::OneOfThree::Second:
                return &*offer.fitted;
            case Dialogs::OneOfThree::Last:
                break;
        }
        return nullptr;
    }
    const std::optional<FittedCover>& offered = offer.squared ? offer.squared : offer.fitted;
    const QString& yes = offer.squared ? question.crop : question.fit;
    if (!offered || !dialogs_.ask(texts::kCoverName, question.text, yes, texts::kKeepAsIs)) {
        return nullptr;
    }
    return &*offered;
}

void MP3TagEditor::paste_cover_art() {
    run(
        [this] {
            // A large bitmap takes a moment to encode.
            std::optional<ClipboardCover> pasted = while_busy([] { return HeldCover::pasted(); });
            if (!pasted) {
                // Nothing else changes: the held picture stays what it was.
                report(texts::kNoPictureOnClipboard);
                return;
            }
            if (pasted->kind == ClipboardCover::File) {
                // A copied file is read as a chosen one, and named the same way.
                load_cover_art_from(pasted->path);
                return;
            }
            take_cover_art(std::move(pasted->bytes), texts::kFromClipboard);
        },
        [this] { report(texts::kCoverLoadFailed); });
}

void MP3TagEditor::remove_cover_art() {
    run([this] {
        view.show_cover(cover.remove());
        report(texts::kCoverRemoved);
    });
}

// What the window shows.

void MP3TagEditor::report(const QString& status, const QString& reason) {
    view.show_status(status, reason);
    // Every operation ends here: the cover may have changed.
    update_edited_mark();
}

ShownForm MP3TagEditor::form_now() const {
    return {view.form_texts(), cover.image()};
}

void MP3TagEditor::remember_form_shown() {
    session.remember_shown(form_now());
    update_edited_mark();
}

void MP3TagEditor::update_edited_mark() {
    view.show_edited(has_unsaved_edits());
}

void MP3TagEditor::show_form_loaded() {
    view.show_form_loaded(session.form_is_current());
}

std::optional<QString> MP3TagEditor::chosen_file(const QString& title, const QString& kind,
                                                 const QStringList& patterns) {
    std::optional<QString> path = dialogs_.open_file(
        title, {{kind, patterns}, {texts::kAllFiles, {QStringLiteral("*.*")}}}, dialog_folder());
    if (path && path->isEmpty()) {
        path.reset();
    }
    return path;
}

QString MP3TagEditor::dialog_folder() const {
    // Asked each time: the Music folder may be made, or the home folder
    // moved, while the editor runs.
    return start_folder({folder_of(current_file().value_or(QString())), last_chosen_folder,
                         QStandardPaths::writableLocation(QStandardPaths::MusicLocation),
                         QDir::homePath()});
}
