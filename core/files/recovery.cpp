#include "core/files/recovery.h"

#include <optional>

#include "core/files/backup_copy.h"
#include "core/files/block_copy.h"
#include "core/files/file_reading.h"
#include "core/files/file_safety.h"
#include "core/files/save_mark.h"

using system_file::Access;
using system_file::File;
using system_file::OpenProblem;

namespace file_safety {

Status restore_from(const File& in, File& out, const QList<FileSpan>& parts, const QString& backup,
                    const QString& target, const ProgressSink& progress) {
    const auto failure = [&](int error) {
        return Failure{FailureKind::RestoreFailed, target, error, backup};
    };
    // Cut first: a grown file gives back the space the old bytes need.
    if (!out.resize(in.stamp().size)) {
        return failure(system_file::last_error());
    }
    qint64 total = 0;
    for (const FileSpan& part : parts) {
        total += part.size;
    }
    tell(progress, SaveStep::Restore, 0, total);
    qint64 done = 0;
    for (const FileSpan& part : parts) {
        const CopyResult copy =
            copy_span(in, part.at, part.size, &out, nullptr, [&](qint64 copied) {
                tell(progress, SaveStep::Restore, done + copied, total);
                return true;
            });
        if (!copy.ok()) {
            return failure(copy.error);
        }
        // The backup ends sooner than it did when it was checked: what it
        // lacks cannot be put back.
        if (copy.copied != part.size) {
            return failure(0);
        }
        done += copy.copied;
    }
    // The modification time too: the file is as it was, so it reads as unchanged.
    if (!out.take_modified_time_of(in) || !out.sync()) {
        return failure(system_file::last_error());
    }
    return {};
}

}  // namespace file_safety

using file_safety::about_to_write;
using file_safety::compare_with_save;
using file_safety::copy_path_for;
using file_safety::Found;
using file_safety::holds_marked_copy;
using file_safety::mark_bytes;
using file_safety::remove_mark;
using file_safety::restore_from;
using file_safety::SaveMark;

namespace {

// Whether `beside`, opened ReadBeside, is a file a save of `target` made;
// else why not, naming it.
Status check_beside(const File& beside, const QString& path, const File& target,
                    const QString& target_path) {
    if (beside.problem() == OpenProblem::Link || (beside.valid() && !beside.kept_beside(target))) {
        return Failure{FailureKind::NotOwnFile, target_path, 0, path};
    }
    return {};
}

// The file at `path` opened for writing, if it is still `file`; else none.
// `error` is the system's error number of the opening (0 when it opened).
std::optional<File> reopen_to_write(const File& file, const QString& path, int& error) {
    about_to_write();
    File writer = File::open(path, Access::Write);
    error = writer.error();
    if (!writer.valid() || !writer.same_file(file)) {
        return std::nullopt;
    }
    return writer;
}

// Makes what `file` holds durable: through its own handle where the system
// allows it (POSIX flushes a file opened for reading), else through one
// opened for writing on the same file (Windows flushes only those).
bool flush_whole(File& file, const QString& path) {
    if (file.sync()) {
        return true;
    }
    int error = 0;
    std::optional<File> writer = reopen_to_write(file, path, error);
    return writer && writer->sync();
}

}  // namespace

Result<CutShortSave> recover_interrupted_save(const QString& target, const QString& backup,
                                              const ProgressSink& progress) {
    // A save running in another window is no save cut short: its copy, its
    // mark and the file it is writing are left to it. The checks below run
    // on this handle, never on whatever the name leads to later.
    File file = File::open(target, Access::ReadBeside);
    if (file.valid() && !file.try_claim(File::Claim::Shared)) {
        return Failure{FailureKind::BeingSaved, target};
    }
    // A backup copy cut short: the old backup, if any, is still whole.
    system_file::remove(copy_path_for(backup));
    const QString mark_path = save_mark_path_for(backup);
    if (!system_file::exists(mark_path)) {
        return CutShortSave::None;
    }
    if (!file.valid()) {
        return open_failure(FailureKind::CannotOpen, target, file);
    }
    // Only what a save of this file left is read, never a link or a file
    // another user put beside it (in a folder others may write in): that
    // could carry anyone's bytes into the file.
    const File mark_file = File::open(mark_path, Access::ReadBeside);
    if (const Status own = check_beside(mark_file, mark_path, file, target); !own) {
        return own.failure();
    }
    // A mark cut short was being written, before anything touched the file.
    const std::optional<SaveMark> mark =
        mark_file.valid() ? SaveMark::parse(mark_bytes(mark_file)) : std::nullopt;
    if (!mark) {
        remove_mark(mark_path);
        return CutShortSave::None;
    }
    const File copy = File::open(backup, Access::ReadBeside);
    if (const Status own = check_beside(copy, backup, file, target); !own) {
        return own.failure();
    }

    const bool backup_is_marked = copy.valid() && holds_marked_copy(copy, *mark);
    if (!backup_is_marked) {
        // Cut short before the backup's name was durable, or the backup was
        // replaced since: only a file that is still the one the save copied
        // is known to be whole. Known by its spans, that is a file whose
        // bytes there are still the copy's: the save wrote nowhere else.
        if (holds_marked_copy(file, *mark)) {
            remove_mark(mark_path);
            return CutShortSave::None;
        }
        return Failure{FailureKind::InterruptedSave, target, copy.error(), backup};
    }
    if (mark->left_to_user) {
        return CutShortSave::ChangedElsewhere;
    }
    switch (compare_with_save(file, copy, *mark)) {
        case Found::Backup:
        case Found::Saved:
            // Whole as read, maybe only in the system's cache: a save killed
            // before its flush leaves it so. On disk before the mark goes, or
            // the mark stays for the next opening to look again.
            if (flush_whole(file, target)) {
                remove_mark(mark_path);
            }
            return CutShortSave::None;
        case Found::Elsewhere:
            // Not this save's doing, as far as the bytes tell: whatever the
            // file holds now may be someone else's, or damage no rule can
            // tell from theirs. It is left as it is, and the mark and the
            // backup stay, so that no save replaces the one copy that may
            // be whole until the user has looked.
            return CutShortSave::ChangedElsewhere;
        case Found::Torn:
            break;
    }
    int error = 0;
    std::optional<File> out = reopen_to_write(file, target, error);
    if (!out) {
        return Failure{FailureKind::RestoreFailed, target, error, backup};
    }
    if (const Status restored =
            restore_from(copy, *out, mark->put_back(), backup, target, progress);
        !restored) {
        return restored.failure();
    }
    remove_mark(mark_path);
    return CutShortSave::Restored;
}

Result<CutShortSave> recover_cut_short_save(const QString& path, const ProgressSink& progress) {
    const QString song = song_file_for(path);
    return recover_interrupted_save(song, backup_path_for(song), progress);
}
