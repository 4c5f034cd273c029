#pragma once

// The backup's copy: made beside the backup's name, checked, and moved over
// it. Only the save's own files use these; the editor reaches the backup
// through file_safety.h (copy_to_backup, backup_path_for).

#include <QFile>
#include <QString>
#include <QtGlobal>

#include <optional>

#include "core/failure.h"
#include "core/files/save_progress.h"
#include "core/files/system_file.h"

namespace file_safety {

// A name beside the backup: its own with `suffix` added, its file name cut
// short (by whole characters) where the folder allows no longer one, so
// that every backup name that fits can be made. The same every time, so
// that what a killed save left is found again.
QString name_beside(const QString& backup, const QString& suffix);

// Where the backup's copy is made, beside it, while it is made.
QString copy_path_for(const QString& backup);

// A whole, flushed copy of a file beside its backup path, not yet in place,
// and held open: everything read of it later is read through `file`,
// whatever its name then leads to.
struct BackupCopy {
    QString temporary;
    qint64 size = 0;
    // Of every byte copied; none for a clone not read back yet
    // (CloneChecksum::WhenNeeded).
    std::optional<quint64> checksum;
    system_file::File file;  // the copy, for reading

    void discard() const { system_file::remove(temporary); }
};

// The backup's copy is made as fast as the system allows, each way tried
// in turn until one works: the system's own copy of a whole file (Windows'
// CopyFileEx, which clones on ReFS), a clone that shares the file's blocks
// (btrfs, XFS), a copy inside the system a slice at a time
// (copy_file_range), and last the program's own reading and writing. The
// checksum recorded is always of the copy's own bytes: what the system
// copied is read back for it. A clone is read back only when `clone_checksum`
// says Now: it shares the file's blocks, and a save in place needs only the
// bytes of the spans it writes, which the mark reads (save_mark.h); the
// Backup step is then told half done, the other half being the reading.
enum class CloneChecksum { Now, WhenNeeded };
Result<BackupCopy> copy_beside(const system_file::File& in, const QString& source,
                               const QString& backup, const ProgressSink& progress,
                               CloneChecksum clone_checksum = CloneChecksum::Now);

// The checksum of every byte of a clone copy_beside did not read back: read
// back now, told as the Backup step's second half, which may still cancel.
Status take_checksum(BackupCopy& copy, const QString& source, const QString& backup,
                     const ProgressSink& progress);

// The copy's bytes for `file` to read, through a handle of its own on the
// same file that `copy` holds.
Status open_copy_for_reading(QFile& file, const BackupCopy& copy, const QString& target);

// Moves the copy over the backup and flushes the folder, which makes the
// move and a mark made beside it before durable together.
Status put_in_place(const BackupCopy& copy, const QString& backup);

}  // namespace file_safety
