#include "core/files/backup_copy.h"

#include <QFileInfo>

#include <utility>

#include "core/files/block_copy.h"
#include "core/files/checksum.h"
#include "core/files/file_reading.h"
#include "core/files/file_safety.h"

using system_file::Access;
using system_file::File;

namespace file_safety {

namespace {

// Beside the backup: its copy while it is made.
const QString kCopySuffix = QStringLiteral(".partial");

// A failure to read back a copy the system made is the copy's, not the
// file's: told as a failure to write the backup.
CopyResult as_the_copys(CopyResult result) {
    result.write_failed = result.write_failed || result.read_failed;
    result.read_failed = false;
    return result;
}

// The copy the system made of the file `in` at `source` by itself, opened
// to take its attributes and be flushed (`writer`) and to be read back
// (`reader`); false unless it is still the file `in` is that was copied (no
// other file took its name meanwhile, none wrote to it), and the copy a
// regular file, no link, kept beside it as a save's own.
bool open_whole_copy(const File& in, const QString& source, const QString& temporary, File& writer,
                     File& reader) {
    const File again = File::open(source, Access::Read);
    writer = File::open(temporary, Access::Write);
    reader = File::open(temporary, Access::ReadBeside);
    return again.valid() && again.stamp().id == in.stamp().id &&
           again.stamp().size == in.stamp().size && again.stamp().modified == in.stamp().modified &&
           writer.valid() && reader.valid() && reader.stamp().id == writer.stamp().id &&
           reader.kept_beside(in);
}

}  // namespace

QString name_beside(const QString& backup, const QString& suffix) {
    const qsizetype name_start = backup.size() - QFileInfo(backup).fileName().size();
    const qsizetype limit = system_file::name_limit(backup) - system_file::name_length(suffix);
    QString name = backup.mid(name_start);
    while (!name.isEmpty() && system_file::name_length(name) > limit) {
        qsizetype cut = name.size() - 1;
        if (cut > 0 && name[cut].isLowSurrogate() && name[cut - 1].isHighSurrogate()) {
            --cut;
        }
        name.truncate(cut);
    }
    if (name.isEmpty()) {
        return backup + suffix;
    }
    return backup.first(name_start) + name + suffix;
}

QString copy_path_for(const QString& backup) {
    return name_beside(backup, kCopySuffix);
}

Result<BackupCopy> copy_beside(const File& in, const QString& source, const QString& backup,
                               const ProgressSink& progress, CloneChecksum clone_checksum) {
    const auto backup_failure = [&](int error) {
        return Failure{FailureKind::BackupFailed, backup, error};
    };
    BackupCopy copy{copy_path_for(backup), 0, std::nullopt, {}};
    // A copy left by a save that was killed is of no use to anyone.
    system_file::remove(copy.temporary);
    File out;
    File reader;  // the copy, read back, where `out` cannot read
    const auto fail = [&](Failure failure) {
        out = File();
        reader = File();
        copy.file = File();
        copy.discard();
        return failure;
    };
    const qint64 total = in.stamp().size;
    const auto told = [&](qint64 done) {
        return tell(progress, SaveStep::Backup, qMin(done, total), total);
    };

    if (!told(0)) {
        return fail({FailureKind::Cancelled, source});
    }
    // Copied by the system as a whole, then read back: each half the work.
    const system_file::WholeCopy whole = system_file::copy_whole(
        source, copy.temporary, [&](qint64 done) { return told(qMin(done, total) / 2); });
    if (whole == system_file::WholeCopy::Cancelled) {
        return fail({FailureKind::Cancelled, source});
    }
    Checksum sum;
    CopyResult copied;
    bool unsummed = false;  // a clone, its checksum left for later
    if (whole == system_file::WholeCopy::Copied &&
        open_whole_copy(in, source, copy.temporary, out, reader)) {
        copied = as_the_copys(sum_rest(reader, 0, sum, [&](qint64 done) {
            return told(total - (total - qMin(done, total)) / 2);
        }));
        reader = File();
    } else {
        // What the system failed at is found again, and told exactly, by
        // the program's own copy.
        out = File();
        reader = File();
        copy.discard();
        out = File::open(copy.temporary, Access::CreateNew);
        if (!out.valid()) {
            return backup_failure(out.error());
        }
        if (out.clone_from(in)) {
            if (clone_checksum == CloneChecksum::Now) {
                copied = as_the_copys(sum_rest(out, 0, sum, told));
            } else {
                // Whole once the system says so: its size is the file's.
                const std::optional<system_file::Stamp> cloned = out.stamp_now();
                if (!cloned) {
                    return fail(backup_failure(system_file::last_error()));
                }
                copied.copied = cloned->size;
                copied.cancelled = !told(total / 2);
                unsummed = true;
            }
        } else {
            const CopyResult inside = copy_inside(in, out, sum, told);
            copied = inside;
            if (inside.ok()) {
                copied = copy_rest(in, inside.copied, &out, inside.copied, &sum,
                                   [&](qint64 done) { return told(inside.copied + done); });
                copied.copied += inside.copied;
            }
        }
    }
    if (copied.cancelled) {
        return fail({FailureKind::Cancelled, source});
    }
    if (copied.read_failed) {
        return fail({FailureKind::CannotRead, source, copied.error});
    }
    if (copied.write_failed) {
        return fail(backup_failure(copied.error));
    }
    copy.size = copied.copied;
    if (!unsummed) {
        copy.checksum = sum.value();
    }
    if (!out.take_attributes_of(in) || !out.sync()) {
        return fail(backup_failure(system_file::last_error()));
    }
    copy.file = File::open(copy.temporary, Access::ReadBeside);
    if (!copy.file.valid() || !copy.file.same_file(out)) {
        return fail({FailureKind::NotOwnFile, source, 0, copy.temporary});
    }
    if (!out.close()) {
        return fail(backup_failure(system_file::last_error()));
    }
    return Result<BackupCopy>(std::move(copy));
}

Status take_checksum(BackupCopy& copy, const QString& source, const QString& backup,
                     const ProgressSink& progress) {
    const qint64 total = copy.size;
    Checksum sum;
    const CopyResult read = sum_rest(copy.file, 0, sum, [&](qint64 done) {
        return tell(progress, SaveStep::Backup, total - (total - qMin(done, total)) / 2, total);
    });
    if (read.cancelled) {
        return Failure{FailureKind::Cancelled, source};
    }
    if (!read.ok() || read.copied != total) {
        return Failure{FailureKind::BackupFailed, backup, read.error};
    }
    copy.checksum = sum.value();
    return {};
}

Status open_copy_for_reading(QFile& file, const BackupCopy& copy, const QString& target) {
    File opened = File::open(copy.temporary, Access::ReadBeside);
    if (!opened.valid() || !opened.same_file(copy.file)) {
        return Failure{FailureKind::NotOwnFile, target, 0, copy.temporary};
    }
    if (!opened.hand_to(file)) {
        return Failure{FailureKind::CannotRead, copy.temporary, system_file::last_error()};
    }
    return {};
}

Status put_in_place(const BackupCopy& copy, const QString& backup) {
    if (!system_file::replace(copy.temporary, backup)) {
        const int error = system_file::last_error();
        copy.discard();
        return Failure{FailureKind::BackupFailed, backup, error};
    }
    system_file::sync_folder_of(backup);
    return {};
}

}  // namespace file_safety

using file_safety::BackupCopy;
using file_safety::copy_beside;
using file_safety::put_in_place;

Status copy_to_backup(const QString& source, const QString& backup, const ProgressSink& progress) {
    const File in = File::open(source, Access::Read);
    if (!in.valid()) {
        return open_failure(FailureKind::CannotOpen, source, in);
    }
    const Result<BackupCopy> copy = copy_beside(in, source, backup, progress);
    if (!copy) {
        return copy.failure();
    }
    return put_in_place(*copy, backup);
}

QString backup_path_for(const QString& path) {
    return path + QStringLiteral(".backup");
}
