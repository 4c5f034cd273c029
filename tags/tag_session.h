#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

#include "core/files/save_progress.h"
#include "core/id3/save_outcome.h"
#include "core/id3/tag_data.h"
#include "core/id3/tag_opening.h"

// What the form and the cover panel showed after an opening, a refresh or a
// save, as the window holds it: the fields' texts and the held picture.
struct ShownForm {
    FieldTexts texts;
    std::optional<QByteArray> picture;
};

// One editing session on one song at a time: which song is chosen, whether
// the form holds its tags, and what the last opening or save showed of them,
// so that a save keeps what the user did not change and an edit is told from
// what the file holds. No widgets: the window shows what this returns.
class TagSession {
  public:
    // The song being edited, exactly as it was given; none at the start and
    // after Clear.
    const std::optional<QString>& current_file() const { return current_file_; }
    // The song whose tags the form holds: the last one opened or saved. An
    // opening that fails leaves the form as it was, so this differs from
    // current_file then, and Save refuses.
    const std::optional<QString>& loaded_file() const { return loaded_file_; }
    // What loading (or the last save) put in the form for current_file (its
    // texts and the held picture): a field still showing its text keeps its
    // frames on saving, and while the held picture is still the one shown
    // the file keeps all its pictures. None when nothing of it was loaded.
    const std::optional<ShownTag>& shown_tag() const { return shown_tag_; }
    // Whether the form holds the tags of current_file, or nothing at all:
    // after a failed opening it still shows the previous song's.
    bool form_is_current() const { return loaded_file_ == current_file_; }

    // The song the user pointed at; it is read by open().
    void choose(const QString& path);
    // Reads current_file (none chosen cannot be opened). What it read becomes what the form is to
    // show: the form is to show the tag the opening returns, then remember_shown what it shows. An
    // opening that fails changes nothing here, but that the form no longer counts as this song's
    // when it was another's.
    TagOpening open(const ProgressSink& progress);
    // The form was left holding part of an opening: none of it is the song's.
    void forget_loaded();
    // Why Save would write nothing now, if it would not.
    std::optional<SaveOutcome> save_refused() const;
    // Saves `form` (the fields as typed, and the held picture) into
    // current_file, keeping what it did not change (save_tag_file). Once
    // saved, the next save compares the form with this one; remember_shown
    // the form then.
    SaveOutcome save(const TagData& form, const ProgressSink& progress);
    // No song, no form.
    void clear();
    // current_file, and the song the form holds when it is that one, now
    // has the name `path` (rename_song): the same song, its tags as loaded.
    void renamed_to(const QString& path);

    // The form as the window shows it now, after an opening, a refresh or a save.
    void remember_shown(ShownForm form) { form_shown_ = std::move(form); }
    // Whether `now` differs from what the form showed of current_file by
    // what a save would write (texts without NULs and the spaces around
    // them), or by its picture; never when the form holds no tags of it.
    bool has_unsaved_edits(const ShownForm& now) const;

  private:
    std::optional<QString> current_file_;
    std::optional<QString> loaded_file_;
    std::optional<ShownTag> shown_tag_;
    std::optional<ShownForm> form_shown_;
};
