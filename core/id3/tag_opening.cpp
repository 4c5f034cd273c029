/*
 * Finishes or reports an interrupted save before reading the song's tag, and returns both outcomes
 * together.
 */
#include "core/id3/tag_opening.h"

#include <utility>

#include "core/files/file_safety.h"
#include "core/id3/tag_reader.h"

TagOpening open_tag_file(const QString& path, const ProgressSink& progress) {
    // Built by the same two calls as in save_tag_file, so this names the backup a save writes.
    const QString backup = backup_path_for(song_file_for(path));
    const Result<CutShortSave> recovery = recover_cut_short_save(path, progress);
    if (!recovery && recovery.failure().kind == FailureKind::BeingSaved) {
        return {CutShortSave::None, std::nullopt, backup, recovery.failure()};
    }
    // Read only after the recovery, which may change the file, and even when that failed.
    Result<TagData> tag = read_tag_file(path);
    if (!recovery) {
        const bool beside = recovery.failure().kind == FailureKind::NotOwnFile;
        return {beside ? CutShortSave::IgnoredBeside : CutShortSave::Unresolved, recovery.failure(),
                backup, std::move(tag)};
    }
    return {*recovery, std::nullopt, backup, std::move(tag)};
}
