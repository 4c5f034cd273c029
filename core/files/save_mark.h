#pragma once

// The mark a save leaves beside the backup while the file may be half
// written: what it records, how it is written, read and removed, and how
// the file's bytes are told against it. Only the save's own files use
// these; the editor finds the mark's name through file_safety.h
// (save_mark_path_for).

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <optional>

#include "core/failure.h"
#include "core/files/backup_copy.h"
#include "core/files/file_safety.h"
#include "core/files/system_file.h"

namespace file_safety {

// What the mark records: the backup by its content, and what the finished
// save leaves in the file, so that opening can tell from the file's bytes
// alone whether it is the backup's, the saved one, a torn mix of the two, or
// something else. Nothing in it depends on inode numbers or times, which a
// USB stick's file system gives anew at every mount. The new head is known
// by a checksum for each of its sectors: a disk that loses power tears a
// write between sectors, not inside one, and so the mark stays small
// however large the cover is.
struct SaveMark {
    static constexpr qint64 kSector = 512;
    static constexpr char kFirstLine[] = "mp3-tag-editor save 2";
    static constexpr int kDigits = 16;  // of a checksum, in hexadecimal

    qint64 backup_size = 0;
    quint64 backup_checksum = 0;
    qint64 tail_from = -1;  // -1: the head was written over the file in place
    qint64 head_size = 0;
    QList<quint64> head_sectors;  // the checksum of each sector of the new head
    // The save stopped because another program was writing the file: what
    // it holds is left to the user, whatever its bytes look like.
    bool left_to_user = false;

    static SaveMark of(const BackupCopy& copy, const SavePlan& plan);

    // Where the backup's bytes go on in the saved file, and its size.
    qint64 rest_from() const { return tail_from < 0 ? head_size : tail_from; }
    qint64 saved_size() const {
        return tail_from < 0 ? qMax(head_size, backup_size) : head_size + backup_size - tail_from;
    }

    static QByteArray hex(quint64 sum) {
        return QByteArray::number(sum, 16).rightJustified(kDigits, '0');
    }

    // Two lines of numbers, the second the sectors' checksums.
    QByteArray bytes() const;

    // None for a mark cut short while it was written, or not a mark at all.
    static std::optional<SaveMark> parse(const QByteArray& bytes);
};

// The checksum of `file` whole, or none when it cannot be read to its end.
std::optional<quint64> checksum_of(const system_file::File& file);

// What the file holds, against a verified backup and the mark's save.
enum class Found {
    Backup,     // the backup's bytes: the save had not touched it
    Saved,      // the finished save's bytes
    Torn,       // this save, cut short: at every place one or the other, or
                // past the new head bytes the disk never wrote
    Elsewhere,  // bytes neither explains where the save could not have left
                // them: someone else may have changed the file since
};

// Which of them `file` holds, read against `backup`, the copy the mark names.
Found compare_with_save(const system_file::File& file, const system_file::File& backup,
                        const SaveMark& mark);

// Removes the mark for good: a mark that came back after a power cut would
// only be resolved again, but nothing should be left to resolve.
void remove_mark(const QString& mark_path);

// Writes the mark whole and flushes it: one write, one flush. Its name in
// the folder becomes durable with the backup's rename. It belongs to the
// song's owner where the system allows, so that the owner's next opening
// takes it for their own.
Status write_mark(const QString& mark_path, const SaveMark& mark, const QString& backup,
                  const system_file::File& song);

// The mark's bytes, as long as a mark can be: a planted file the size of a
// disk is not read into memory.
QByteArray mark_bytes(const system_file::File& mark);

}  // namespace file_safety
