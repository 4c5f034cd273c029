#include "core/files/file_safety.h"

#include <QByteArray>
#include <QFile>

#include <cstring>
#include <optional>
#include <utility>

#include "core/files/backup_copy.h"
#include "core/files/block_copy.h"
#include "core/files/file_reading.h"
#include "core/files/recovery.h"
#include "core/files/save_mark.h"
#include "core/files/system_file.h"

using file_safety::about_to_write;
using file_safety::BackupCopy;
using file_safety::copy_beside;
using file_safety::copy_part;
using file_safety::CopyResult;
using file_safety::FileSpan;
using file_safety::kCopyBlock;
using file_safety::open_copy_for_reading;
using file_safety::pause_before_slice;
using file_safety::put_in_place;
using file_safety::remove_mark;
using file_safety::restore_from;
using file_safety::SaveMark;
using file_safety::tell;
using file_safety::write_mark;
using file_safety::WriteBehind;

namespace {

using system_file::Access;
using system_file::File;
using system_file::OpenProblem;

// Whether `one` and `other` hold the same bytes in `parts`; told to
// `progress` as the check goes.
bool same_bytes(const File& one, const File& other, const QList<FileSpan>& parts,
                const ProgressSink& progress) {
    QByteArray mine(kCopyBlock, Qt::Uninitialized);
    QByteArray theirs(kCopyBlock, Qt::Uninitialized);
    qint64 total = 0;
    for (const FileSpan& part : parts) {
        total += part.size;
    }
    qint64 done = 0;
    tell(progress, SaveStep::Check, 0, total);
    for (const FileSpan& part : parts) {
        for (qint64 offset = part.at; offset < part.at + part.size;) {
            pause_before_slice();
            const qint64 size = qMin(kCopyBlock, part.at + part.size - offset);
            if (!read_whole(one, mine.data(), size, offset) ||
                !read_whole(other, theirs.data(), size, offset) ||
                std::memcmp(mine.constData(), theirs.constData(), size_t(size)) != 0) {
                return false;
            }
            offset += size;
            done += size;
            tell(progress, SaveStep::Check, done, total);
        }
    }
    return true;
}

// How long ago a file must have last changed for its times to show any
// change since: FAT's times count in steps of 2 s, and a change within the
// same step would leave them as they were.
constexpr qint64 kCoarsestTimeStep = 3;

// Whether `song`, held open since before its copy was made (`before`, at
// `copy_started`), is still the file at `path` with the bytes the rewrite
// will put back from the copy, those in `from_copy`: nothing moved another
// file over it, wrote into it or changed its size since. Its times tell
// where the file system keeps them and the file last changed well before
// the copy began; otherwise the bytes are compared.
bool unchanged_since_copy(const File& song, const QString& path, const BackupCopy& copy,
                          const system_file::Stamp& before, qint64 copy_started,
                          const QList<FileSpan>& from_copy, const ProgressSink& progress) {
    const std::optional<system_file::Stamp> now = song.stamp_now();
    if (!now || !song.still_at(path) || now->size != before.size || now->size != copy.size) {
        return false;
    }
    const qint64 settled = copy_started - kCoarsestTimeStep * system_file::kStampTicksPerSecond;
    if (song.keeps_change_times() && now->modified == before.modified &&
        now->changed == before.changed && before.changed < settled) {
        return true;
    }
    return same_bytes(song, copy.file, from_copy, progress);
}

// Rewrites `out`, the file at `target`, in place, so that it keeps its
// inode, owner, permissions and links: each span `plan` rewrites, and, when
// the plan moves the audio, the bytes of `in` from `tail_from` on between
// them, where `out` then ends. Every byte is written once, in the order of
// its place after the head, so that a save cut short leaves each byte the
// old file's or the new one's. `in` is the copy of `out` as it is now, put
// in place at `backup`: a rewrite that fails after it has begun puts back
// its bytes in `put_back`, all of them or the spans written. Another
// program that appends to the file meanwhile, past what the rewrite wrote,
// stops it at once: what that program added is neither undone nor cut off
// (ChangedWhileWritten), and the mark stays.
Status rewrite(File& out, const File& in, const QString& target, const QString& backup,
               const SavePlan& plan, const QList<FileSpan>& put_back,
               const ProgressSink& progress) {
    const qint64 size = out.stamp().size;
    const std::optional<qint64> tail_from = plan.tail_from;
    const QList<SavePatch> patches = plan.rewritten();
    // In place, every span is written at once; moving the audio, the head,
    // then the rest of the file in the order of its places.
    const QList<SavePatch> at_once = tail_from ? patches.first(1) : patches;
    qint64 new_size = size;
    qint64 written_total = 0;
    for (const SavePatch& patch : at_once) {
        new_size = qMax(new_size, patch.end());
        written_total += patch.bytes.size();
    }
    if (tail_from) {
        new_size = plan.head.size() + (size - *tail_from);
    }
    if (new_size > size && !out.reserve(new_size)) {
        return Failure{FailureKind::CannotWrite, target, system_file::last_error()};
    }
    // From here on the file is changing: any failure puts the backup back.
    // Nothing stops it now but a failure: what the sink says is not asked.
    WriteBehind behind(out);
    const auto write_patch = [&](const SavePatch& patch,
                                 const std::function<void(qint64 done)>& wrote) {
        qint64 done = 0;
        return patch.bytes.each_slice(kSliceBytes, [&](qint64 at, QByteArrayView slice) {
            pause_before_slice();
            if (!out.write_at(slice.data(), slice.size(), patch.at + at)) {
                return false;
            }
            behind.wrote(patch.at + at, slice.size());
            done += slice.size();
            wrote(done);
            return true;
        });
    };
    bool ok = true;
    tell(progress, SaveStep::Tag, 0, written_total);
    qint64 written = 0;
    for (const SavePatch& patch : at_once) {
        const qint64 before = written;
        ok = write_patch(patch, [&](qint64 done) {
            written = before + done;
            tell(progress, SaveStep::Tag, written, written_total);
        });
        if (!ok) {
            break;
        }
    }
    int error = ok ? 0 : system_file::last_error();
    if (ok && tail_from) {
        const qint64 head_size = plan.head.size();
        const qint64 shift = plan.shift();
        // Grown past both its old end and what was written: someone else is
        // appending to it. Looked at before each slice and before the end
        // is cut, so that what they add is not cut off.
        const auto grown_past = [&](qint64 written_end) {
            const std::optional<system_file::Stamp> now = out.stamp_now();
            return !now || now->size > qMax(size, written_end);
        };
        const qint64 total = size - *tail_from;
        const auto tell_audio = [&](qint64 end) {
            tell(progress, SaveStep::Audio, end - head_size, total);
        };
        tell_audio(head_size);
        qint64 end = head_size;  // what is written of the saved file
        bool grown = grown_past(end);
        // The backup's bytes up to `until` in the saved file (to the
        // backup's end when none), or as far as the backup goes.
        const auto copy_up_to = [&](std::optional<qint64> until) {
            const qint64 start = end;
            const CopyResult copy = copy_part(in, start - shift, until ? *until - start : -1, &out,
                                              start, nullptr, [&](qint64 done) {
                                                  tell_audio(start + done);
                                                  grown = grown_past(start + done);
                                                  return !grown;
                                              });
            end = start + copy.copied;
            error = copy.error;
            return copy.ok() && (!until || end == *until);
        };
        for (const SavePatch& patch : patches.sliced(1)) {
            if (grown || !(ok = copy_up_to(patch.at))) {
                break;
            }
            ok = write_patch(patch, [&](qint64 done) { tell_audio(patch.at + done); });
            if (!ok) {
                error = system_file::last_error();
                break;
            }
            end = patch.end();
            grown = grown_past(end);
        }
        if (ok && !grown) {
            ok = copy_up_to(std::nullopt);
        }
        if (grown || (ok && grown_past(end))) {
            return Failure{FailureKind::ChangedWhileWritten, target, 0, backup};
        }
        if (ok && !out.resize(end)) {
            ok = false;
            error = system_file::last_error();
        }
    }
    if (ok && !out.sync()) {
        ok = false;
        error = system_file::last_error();
    }
    if (ok) {
        return {};
    }
    const FailureKind kind = restore_from(in, out, put_back, backup, target, progress)
                                 ? FailureKind::WriteFailed
                                 : FailureKind::RestoreFailed;
    return Failure{kind, target, error, backup};
}

// Opens the file a save writes, for reading and writing, or says why it
// cannot be: a file that can be read but not written (read-only, locked by
// another program, on a read-only disk) fails before anything is made.
Result<File> open_to_save(const QString& target) {
    File song = File::open(target, Access::Write);
    if (song.valid()) {
        return Result<File>(std::move(song));
    }
    File reader = File::open(target, Access::ReadBeside);
    if (!reader.valid()) {
        if (reader.problem() == OpenProblem::Link) {
            return Failure{FailureKind::ChangedWhileSaved, target};
        }
        return open_failure(FailureKind::CannotOpen, target, reader);
    }
    // Another window of the program, saving it now, keeps out other writers.
    if (!reader.try_claim(File::Claim::Exclusive)) {
        return Failure{FailureKind::BeingSaved, target};
    }
    return open_failure(FailureKind::CannotWrite, target, song);
}

}  // namespace

bool SaveHead::each_slice(qint64 slice,
                          const std::function<bool(qint64 at, QByteArrayView bytes)>& visit) const {
    QByteArray gathered;
    qint64 at = 0;
    for (const QByteArray& piece : pieces_) {
        QByteArrayView rest(piece);
        if (!gathered.isEmpty()) {
            const qsizetype wanted = qMin<qsizetype>(slice - gathered.size(), rest.size());
            gathered += rest.first(wanted);
            rest = rest.sliced(wanted);
            if (gathered.size() < slice) {
                continue;
            }
            if (!visit(at, gathered)) {
                return false;
            }
            at += gathered.size();
            gathered.clear();
        }
        while (rest.size() >= slice) {
            if (!visit(at, rest.first(slice))) {
                return false;
            }
            at += slice;
            rest = rest.sliced(slice);
        }
        gathered += rest;
    }
    return gathered.isEmpty() || visit(at, gathered);
}

QByteArray SaveHead::joined() const {
    QByteArray bytes;
    bytes.reserve(size_);
    for (const QByteArray& piece : pieces_) {
        bytes += piece;
    }
    return bytes;
}

bool SavePlan::fits(qint64 size) const {
    if (tail_from && (*tail_from < 0 || *tail_from > size)) {
        return false;
    }
    qint64 free_from = tail_from.value_or(head.size());
    for (const SavePatch& patch : over_rest) {
        if (patch.at < free_from || patch.bytes.size() > size - patch.at) {
            return false;
        }
        free_from = patch.end();
    }
    return true;
}

QList<SavePatch> SavePlan::rewritten() const {
    QList<SavePatch> patches{SavePatch{0, head}};
    for (const SavePatch& patch : over_rest) {
        patches.append(SavePatch{patch.at + shift(), patch.bytes});
    }
    return patches;
}

QString song_file_for(const QString& path) {
    return system_file::final_path(path);
}

// A save that a crash, a kill or a power cut may stop at any instant. On
// disk there is always the file untouched, or the file saved and flushed, or
// a whole flushed backup and a mark that says the file may be half written.
// The order of flushes:
//   1. the backup's copy, beside its final name, its checksum taken on the
//      way, or, for a clone and a save in place, of its bytes in the spans
//      the save writes (flushed);
//   2. the mark: the copy's size and checksum and the new bytes (flushed);
//   3. the copy moved over the backup, then the folder flushed (on Windows
//      the move itself is written through), which makes both names durable
//      at once;
//   4. the file rewritten (flushed);
//   5. the mark removed, and the folder flushed again.
// Everything is read and written through the one handle on the file opened
// first and the one on the copy it made: a name that comes to lead
// elsewhere meanwhile (a link put in its place, a file moved over it) is
// never written through. What would stop the rewrite before it begins (a
// file that cannot be written, a disk without room for it) is found before
// the last save's backup is replaced. A mark left by an earlier save that
// opening could not resolve keeps its backup: no save replaces it until the
// user has moved it away.
Status save_through_backup(const QString& target, const QString& backup,
                           const std::function<Result<SavePlan>(QFile& copy)>& plan,
                           const ProgressSink& progress) {
    // Held to the end: another window's save or opening of the file waits.
    Result<File> opened = open_to_save(target);
    if (!opened) {
        return opened.failure();
    }
    File& song = *opened;
    if (!song.try_claim(File::Claim::Exclusive)) {
        return Failure{FailureKind::BeingSaved, target};
    }
    const QString mark_path = save_mark_path_for(backup);
    if (system_file::exists(mark_path) && system_file::exists(backup)) {
        return Failure{FailureKind::UnresolvedSave, target, 0, backup};
    }
    const system_file::Stamp before = song.stamp();
    const qint64 copy_started = system_file::clock_now();
    // A clone is read back only if the plan needs all of it known.
    Result<BackupCopy> copied =
        copy_beside(song, target, backup, progress, file_safety::CloneChecksum::WhenNeeded);
    if (!copied) {
        return copied.failure();
    }
    BackupCopy& copy = *copied;
    const auto give_up = [&](Failure failure) {
        copy.file = File();
        copy.discard();
        return failure;
    };
    const Result<SavePlan> planned = [&]() -> Result<SavePlan> {
        QFile reader;
        if (const Status readable = open_copy_for_reading(reader, copy, target); !readable) {
            return readable.failure();
        }
        return plan(reader);
    }();
    if (!planned) {
        return give_up(planned.failure());
    }
    const qint64 size = copy.size;
    const std::optional<qint64> tail_from = planned->tail_from;
    // Worked out from a copy that is not this size: it changed meanwhile.
    if (!planned->fits(size)) {
        return give_up({FailureKind::ChangedWhileSaved, target});
    }
    // A save that moves the audio rewrites the whole file from the backup,
    // and putting it back would too: the clone is known by all its bytes.
    // One in place is known by the spans it writes (save_mark.h).
    const bool cloned = !copy.checksum;
    if (cloned && tail_from) {
        if (const Status summed = file_safety::take_checksum(copy, target, backup, progress);
            !summed) {
            return give_up(summed.failure());
        }
    }
    const std::optional<SaveMark> mark = SaveMark::of(copy, *planned);
    if (!mark) {
        return give_up({FailureKind::BackupFailed, backup, system_file::last_error()});
    }
    if (cloned && !tail_from && !tell(progress, SaveStep::Backup, size, size)) {
        return give_up({FailureKind::Cancelled, target});
    }
    // Where overwriting takes new space, what the rewrite will write, and
    // what putting the file back would write again (all of it, or the
    // spans written in place), must fit before the last backup goes.
    if (!song.room_to_overwrite(tail_from ? qMax(mark->saved_size(), size) : mark->written())) {
        return give_up({FailureKind::CannotWrite, target, system_file::last_error()});
    }
    if (const Status marked = write_mark(mark_path, *mark, backup, song); !marked) {
        return give_up(marked.failure());
    }
    if (const Status placed = put_in_place(copy, backup); !placed) {
        system_file::remove(mark_path);
        return placed;
    }
    // Another program that wrote the file since it was copied keeps what it
    // wrote: the rewrite would put the copy's bytes over it.
    if (!unchanged_since_copy(song, target, copy, before, copy_started, mark->put_back(),
                              progress)) {
        remove_mark(mark_path);
        return Failure{FailureKind::ChangedWhileSaved, target, 0, backup};
    }
    about_to_write();
    const Status written =
        rewrite(song, copy.file, target, backup, *planned, mark->put_back(), progress);
    if (!song.still_at(target)) {
        // Moved away while written, another file in its place: that one is
        // the other program's, and it was not touched.
        remove_mark(mark_path);
        return Failure{FailureKind::ChangedWhileSaved, target, 0, backup};
    }
    // The file is whole unless even putting it back failed: then the mark
    // stays, and the next opening tries again. Stopped for another
    // program's sake, it says so, and the next opening leaves the file to
    // the user.
    if (!written && written.failure().kind == FailureKind::ChangedWhileWritten) {
        SaveMark left = *mark;
        left.left_to_user = true;
        static_cast<void>(write_mark(mark_path, left, backup, song));
        return written;
    }
    if (written || written.failure().kind != FailureKind::RestoreFailed) {
        remove_mark(mark_path);
    }
    return written;
}
