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
#include "core/files/block_copy.h"
#include "core/files/file_safety.h"
#include "core/files/system_file.h"

namespace file_safety {

// What the mark records: the backup by its content, and what the finished
// save leaves in the file, so that opening can tell from the file's bytes
// alone whether it is the backup's, the saved one, a torn mix of the two, or
// something else. Nothing in it depends on inode numbers or times, which a
// USB stick's file system gives anew at every mount. What the save writes
// is known by a checksum for each of its sectors: a disk that loses power
// tears a write between sectors, not inside one, and so the mark stays small
// however large the cover is.
//
// The backup is known in one of two ways, each by what the recovery would
// write from it into the file:
//  - by its size and the checksum of all its bytes ("save 2", or "save 4"
//    where the save writes more than the head: save_mark.cpp): a save that
//    moves the audio rewrites the whole file from the backup, and putting it
//    back rewrites the whole file again; and where the copy was read and
//    written whole anyway (no clone), its checksum came with the copy;
//  - by its size and the checksum of its bytes in each span a save in place
//    writes ("save 3"), taken by reading the clone's bytes there: a clone
//    shares the file's blocks, and reading all of it back costs a save of a
//    gigabyte seconds on a cold cache, for bytes the save never writes.
// The second is as safe for the recovery as the first. The save writes only
// its spans (and where a span ends past the file, the file grows), and the
// recovery writes back only those spans' bytes and the old size, after
// checking that the backup holds exactly the bytes the save's copy held
// there: what it writes is the original's, to the checksum's strength, as
// before. Outside the spans neither the save nor the recovery writes a
// byte, so whatever is there stays as it is; the recovery still compares
// those bytes with the backup's (Found::Elsewhere, as ever), and once
// either file is written the clone's blocks are no longer shared, so another
// program's change to the file shows there and the file is left alone. What
// the whole checksum told besides, that the backup's bytes outside the spans
// are also still the original's, no recovery relies on: they are never
// copied into the file. A stale backup (an earlier save's, its rename lost
// to a power cut) or one put there since holds other bytes in the head, and
// its checksum there differs; where its bytes there are the same, putting
// them back gives the original exactly. A planted one is refused by its
// owner, before any checksum (system_file.h: kept_beside).
struct SaveMark {
    static constexpr qint64 kSector = 512;
    static constexpr char kWholeLine[] = "mp3-tag-editor save 2";  // known whole
    static constexpr char kSpansLine[] = "mp3-tag-editor save 3";  // known by its spans
    // Known whole, writing more than the head.
    static constexpr char kWholeSpansLine[] = "mp3-tag-editor save 4";
    static constexpr int kDigits = 16;  // of a checksum, in hexadecimal

    // `size` new bytes the save writes from `at`, known by the checksum of
    // each of their sectors; known by its spans, the backup's bytes there
    // (up to its end) by `was`.
    struct Span {
        qint64 at = 0;
        qint64 size = 0;
        QList<quint64> sectors;
        quint64 was = 0;

        qint64 end() const { return at + size; }
    };

    qint64 backup_size = 0;
    // Of all the backup's bytes; none: known by its spans' `was`.
    std::optional<quint64> backup_checksum;
    qint64 tail_from = -1;  // -1: every span was written over the file in place
    QList<Span> spans;      // where each lies in the saved file, in order, the head first
    // The save stopped because another program was writing the file: what
    // it holds is left to the user, whatever its bytes look like.
    bool left_to_user = false;

    // The mark of a save of `copy` by `plan`: known whole when the copy's
    // checksum was taken, else by its spans, whose bytes are read from the
    // copy here (the save's plan writes in place). None when they cannot
    // be read.
    static std::optional<SaveMark> of(const BackupCopy& copy, const SavePlan& plan);

    qint64 head_size() const { return spans.isEmpty() ? 0 : spans.first().size; }
    // Where the backup's bytes go on in the saved file, and its size.
    qint64 rest_from() const { return tail_from < 0 ? head_size() : tail_from; }
    qint64 saved_size() const;
    // What putting the file back writes from the backup: the spans a save in
    // place wrote (as far as the backup goes), else all of it.
    QList<FileSpan> put_back() const;
    // How many bytes the rewrite writes over the file.
    qint64 written() const;

    static QByteArray hex(quint64 sum) {
        return QByteArray::number(sum, 16).rightJustified(kDigits, '0');
    }

    // Lines of numbers: in a mark known whole, the head's sectors' checksums
    // on the third, or, where the save writes more than the head, a line for
    // each span ("save 4"); known by its spans, a line for each span.
    QByteArray bytes() const;

    // None for a mark cut short while it was written, or not a mark at all.
    static std::optional<SaveMark> parse(const QByteArray& bytes);
};

// Whether `file` holds what `mark` knows the save's copy by: its size and
// the checksum of all its bytes, or of those in each of its spans.
bool holds_marked_copy(const system_file::File& file, const SaveMark& mark);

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
