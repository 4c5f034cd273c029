#pragma once

// The file handling of a save: a backup taken before anything is written, an
// in-place rewrite that is undone from that backup if it fails half-way, and
// both flushed to disk. The editor's one way in; behind it each part has a
// file of its own: the slices copied and sent to the disk (block_copy), the
// backup's copy (backup_copy), the mark a save leaves while the file may be
// half written (save_mark), the recovery of a save cut short (recovery) and
// the save itself (file_safety.cpp), all over the system's file calls
// (system_file.h).

#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <optional>

#include "core/failure.h"
#include "core/files/cut_short_save.h"
#include "core/files/save_progress.h"

// The bytes a save writes in one span of the file (the head: from offset 0),
// in pieces one after another: a frame of tens of megabytes joins the others
// as it is, not copied into one buffer beside itself.
class SaveHead {
  public:
    SaveHead() = default;
    SaveHead(QByteArray bytes) { append(std::move(bytes)); }  // a head of one piece

    void append(QByteArray piece) {
        size_ += piece.size();
        if (!piece.isEmpty()) {
            pieces_.append(std::move(piece));
        }
    }
    qint64 size() const { return size_; }

    // Hands `visit` the head `slice` bytes at a time (the last may be
    // shorter), each with where it starts; a slice that spans two pieces is
    // put together in a buffer of that size. Stops where `visit` returns false.
    bool each_slice(qint64 slice,
                    const std::function<bool(qint64 at, QByteArrayView bytes)>& visit) const;

    // All of it in one buffer, for tests.
    QByteArray joined() const;

  private:
    QList<QByteArray> pieces_;
    qint64 size_ = 0;
};

// A span a save writes over the file's bytes where they stand: `bytes` from `at`.
struct SavePatch {
    qint64 at = 0;
    SaveHead bytes;

    qint64 end() const { return at + bytes.size(); }
};

// What a save writes: `head` from offset 0, then, when `tail_from` is set,
// the backup's bytes from there on (else the rest of the file stays), and
// over those bytes, wherever they come to lie, `over_rest`.
struct SavePlan {
    SaveHead head;
    std::optional<qint64> tail_from;
    // Spans of the backup's bytes after the head that the save writes anew
    // (the ID3v1 tag at the file's end, kept in step with the head): each
    // `at` where those bytes lie in the backup, in the order of their
    // places, apart, none before `tail_from` or, in place, the head's end,
    // and none past the backup's end. When the audio moves they move with it.
    QList<SavePatch> over_rest;

    // How far the bytes after the head move in the saved file: 0 in place.
    qint64 shift() const { return tail_from ? head.size() - *tail_from : 0; }

    // Whether `over_rest` lies as it must in a backup of `size` bytes.
    bool fits(qint64 size) const;

    // The spans the save writes, each where it lies in the saved file, in
    // the order of their places: the head from 0, then `over_rest`. The
    // rewrite, the mark and the recovery each go through this list. When
    // the audio moves, the backup's bytes fill what lies between them.
    QList<SavePatch> rewritten() const;
};

// Saves `target` so that no crash, kill or power cut leaves it damaged past
// the next opening (recover_interrupted_save): a fresh backup first, then
// what `plan` works out from that backup's copy (open for reading), written
// in place. A failure of `plan` costs nothing, not even the last backup, nor
// does a file that cannot be written or a disk without room for the
// rewrite. While an earlier save's mark that opening could not resolve is
// there, its backup is never replaced: the save stops before it writes
// anything. Another program that changes the file during the save keeps its
// change: the save stops (ChangedWhileSaved, or ChangedWhileWritten once
// the rewrite had begun) and the backup stays. `progress` is told how far
// the backup and the rewrite have gone; cancelled while the backup is made,
// the save stops with the file untouched.
Status save_through_backup(const QString& target, const QString& backup,
                           const std::function<Result<SavePlan>(QFile& copy)>& plan,
                           const ProgressSink& progress = {});

// Before `target` is read: finishes what a save cut short left. The backup
// is known by its size and a checksum (of all of it, or, after a save in
// place, of the spans that save wrote: save_mark.h) and the file by its
// bytes alone: the file is put back from `backup` only when every byte of it
// is the backup's or the interrupted save's at that place, and then only
// where that save wrote. Fails, writing nothing, when the
// backup is missing or is not the one the save made and the file is not
// known to be whole. None, Restored or ChangedElsewhere (cut_short_save.h).
// `progress` is told how far putting the file back has gone.
Result<CutShortSave> recover_interrupted_save(const QString& target, const QString& backup,
                                              const ProgressSink& progress = {});

// Where a save of `path` keeps the file's copy: `path` with ".backup" appended.
QString backup_path_for(const QString& path);

// The file a save of `path` writes, and beside which it keeps the backup:
// where a symbolic link at `path` leads, so that a song linked from another
// folder is saved as itself and its copy stays beside it, with its rights.
QString song_file_for(const QString& path);

// Before `path` is read: puts it back from its backup if its last save was
// cut short (a crash, a kill, a power cut) while it may be half written;
// recover_interrupted_save of song_file_for(path) and its backup.
Result<CutShortSave> recover_cut_short_save(const QString& path, const ProgressSink& progress = {});

// Where a save keeps its mark while the file may be half written.
QString save_mark_path_for(const QString& backup);

// Copies `source` to `backup`: its bytes, permission bits and times, flushed
// to disk. The copy is made beside `backup` and then renamed over it, so an
// older backup stays whole until the new one is, and a link at `backup` is
// replaced rather than written through.
Status copy_to_backup(const QString& source, const QString& backup,
                      const ProgressSink& progress = {});

namespace file_safety_testing {

// Runs `act` just before a save or a recovery first writes into the file it
// checked, so that a test can do there what another program or user might:
// move another file or a link over it, write into it. None, the default,
// does nothing.
void set_before_writing(std::function<void()> act);

}  // namespace file_safety_testing
