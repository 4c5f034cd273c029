#pragma once

// Opening a file for the form: what a save cut short left is finished
// first, then the tag is read. The outcome is values only; the editor says
// it to the user.

#include <QString>

#include <optional>

#include "core/failure.h"
#include "core/files/cut_short_save.h"
#include "core/files/save_progress.h"
#include "core/id3/tag_data.h"

struct TagOpening {
    CutShortSave cut_short = CutShortSave::None;
    // Why, for IgnoredBeside (FailureKind::NotOwnFile, whose `backup` is what
    // was left unread) and Unresolved; nothing otherwise.
    std::optional<Failure> cut_short_failure;
    // Where a save keeps the file's copy from before it (backup_path_for).
    QString backup;
    // The tag, or why it could not be read. While another window saves the
    // file it is not read at all, since it would be half of it: the failure
    // is then FailureKind::BeingSaved and cut_short is None.
    Result<TagData> tag;
};

// Opens `path` for the form: recover_cut_short_save, then read_tag_file.
// `progress` is told how far putting the file back has gone, when it is.
TagOpening open_tag_file(const QString& path, const ProgressSink& progress = {});
