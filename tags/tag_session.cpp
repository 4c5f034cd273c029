#include "tags/tag_session.h"

#include <exception>

#include "core/id3/tag_writer.h"

namespace {

// A field's text as a save takes it, for telling an edit: without NULs and
// the spaces around it.
QString as_saved(QString text) {
    return text.remove(QChar(u'\0')).trimmed();
}

}  // namespace

void TagSession::choose(const QString& path) {
    current_file_ = path;
}

void TagSession::renamed_to(const QString& path) {
    if (loaded_file_ && loaded_file_ == current_file_) {
        loaded_file_ = path;
    }
    current_file_ = path;
}

TagOpening TagSession::open(const ProgressSink& progress) {
    if (!current_file_) {
        return {CutShortSave::None, std::nullopt, {}, Failure(FailureKind::CannotOpen, {})};
    }
    TagOpening opening = open_tag_file(*current_file_, progress);
    if (!opening.tag) {
        // Another song's tags may not be saved into this file; a refresh
        // that failed leaves this one's as they were.
        if (!form_is_current()) {
            shown_tag_.reset();
            form_shown_.reset();
        }
        return opening;
    }
    // What the frames say: a field shown in its rescued encoding differs
    // from it, so saving writes it, every value, in one every reader
    // understands, and so does every text of an old ID3v1 tag, which no
    // frame holds.
    shown_tag_ = shown_on_loading(*opening.tag);
    loaded_file_ = current_file_;
    // Until the form shows the new tag, there is nothing to compare it with.
    form_shown_.reset();
    return opening;
}

void TagSession::forget_loaded() {
    shown_tag_.reset();
    loaded_file_.reset();
    form_shown_.reset();
}

std::optional<SaveOutcome> TagSession::save_refused() const {
    if (!current_file_) {
        return SaveOutcome{SaveOutcome::Kind::NoFile, {}, std::nullopt};
    }
    if (!form_is_current()) {
        // The form holds another song's tags, or none read from this one.
        return SaveOutcome{SaveOutcome::Kind::NotLoaded, *current_file_, std::nullopt};
    }
    return std::nullopt;
}

SaveOutcome TagSession::save(const TagData& form, const ProgressSink& progress) {
    if (std::optional<SaveOutcome> refused = save_refused()) {
        return *refused;
    }
    const QString file = *current_file_;
    try {
        const Status saved = save_tag_file(file, form, shown_tag_, progress);
        if (!saved) {
            const bool cancelled = saved.failure().kind == FailureKind::Cancelled;
            return {cancelled ? SaveOutcome::Kind::Cancelled : SaveOutcome::Kind::Failed, file,
                    saved.failure()};
        }
    } catch (const std::exception&) {
        return {SaveOutcome::Kind::Unexpected, file, std::nullopt};
    }
    // An untouched picture's frames stayed as the file had them, and the
    // held picture goes on standing for them.
    shown_tag_ = ShownTag{form.texts, form.picture};
    return {SaveOutcome::Kind::Saved, file, std::nullopt};
}

void TagSession::clear() {
    current_file_.reset();
    forget_loaded();
}

bool TagSession::has_unsaved_edits(const ShownForm& now) const {
    if (!form_shown_ || !current_file_ || !form_is_current()) {
        return false;
    }
    // Asked at every key typed: a cover still the one shown is the same
    // bytes, shared, and is not compared byte by byte.
    const bool same_picture =
        (now.picture && form_shown_->picture && now.picture->isSharedWith(*form_shown_->picture)) ||
        now.picture == form_shown_->picture;
    if (!same_picture) {
        return true;
    }
    for (const Field field : all_fields) {
        if (as_saved(now.texts[field]) != as_saved(form_shown_->texts[field])) {
            return true;
        }
    }
    return false;
}
