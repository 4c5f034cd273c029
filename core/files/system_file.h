#pragma once

// The few things a save asks of the operating system, as one small
// interface with one implementation a platform: system_file_posix.cpp and
// system_file_windows.cpp, chosen by the build. Everything about the order
// of a save and what it promises is written once, above this, in
// file_safety.cpp.

#include <QFile>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QtGlobal>

#include <functional>
#include <optional>
#include <utility>

namespace system_file {

// What a file is, as a save compares it before and after: its size, its
// identity on the disk (the inode, or the file index) and two times, kept
// in the system's own units and only ever compared.
struct Stamp {
    qint64 size = 0;
    qint64 id = 0;
    qint64 modified = 0;  // last write
    qint64 changed = 0;   // last change of the data or the attributes
};

enum class Access {
    Read,        // shared with every other reader and writer
    ReadBeside,  // Read, but a link is refused: the MP3 a save or recovery checks,
                 // and the files a save keeps beside it
    Write,       // read and write in place, a link refused; others may read, none
                 // may write meanwhile
    CreateNew,   // write (and read back) a new file, failing if the name is taken
};

// How many of Stamp's time units make a second, and the system's clock now
// in those units: how long ago a file last changed.
extern const qint64 kStampTicksPerSecond;
qint64 clock_now();

// Why a file could not be opened, apart from the system's error number.
enum class OpenProblem { None, System, IsFolder, NotRegularFile, Link };

// An open regular file. Moves, never copies; closes itself.
class File {
  public:
    File() = default;
    File(File&& other) noexcept
        : handle_(other.handle_),
          problem_(other.problem_),
          error_(other.error_),
          stamp_(other.stamp_) {
        other.handle_ = kNone;
    }
    File& operator=(File&& other) noexcept {
        std::swap(handle_, other.handle_);
        std::swap(problem_, other.problem_);
        std::swap(error_, other.error_);
        std::swap(stamp_, other.stamp_);
        return *this;
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File();

    // Opens the regular file at `path`; folders, pipes and devices are
    // refused without being waited on.
    static File open(const QString& path, Access access);

    bool valid() const { return handle_ != kNone; }
    OpenProblem problem() const { return problem_; }
    int error() const { return error_; }  // the system's number, when problem() is System

    // Whether this file, opened ReadBeside, can be one a save of `target`
    // made: on the same file system, and (where files have owners) owned by
    // `target`'s owner or by the user running the program, and writable by
    // no one who cannot write `target`. Anything else may have been put
    // there by someone else, and is never read into `target`.
    bool kept_beside(const File& target) const;

    // The file as it was when opened, and as it is now.
    const Stamp& stamp() const { return stamp_; }
    std::optional<Stamp> stamp_now() const;

    // Whether `other` is open on this same file (not only one with its bytes).
    bool same_file(const File& other) const;
    // Whether `path`, its last link not followed, still names this file:
    // false once another file was moved over it, it was removed or a link
    // took its place.
    bool still_at(const QString& path) const;
    // Whether the file system records every change of the file in the
    // stamp's change time, to well under a few seconds: not FAT or exFAT,
    // whose times are coarse or missing, nor a file system in user space or
    // on the network, whose times another machine or program keeps.
    bool keeps_change_times() const;
    // Whether the file is on FAT or exFAT (or a file system in user space,
    // as exFAT sticks are often mounted), which after a power cut may show
    // a grown file's new length over clusters never written.
    bool on_fat() const;
    // Whether the file system has room to overwrite `size` bytes of this
    // file in place. Copy-on-write ones (btrfs, XFS) write every overwritten
    // block anew, and a clone's blocks are shared, so that a rewrite needs
    // as much free space as it writes; elsewhere overwriting needs none.
    // False, with last_error() saying no space, when there is too little.
    bool room_to_overwrite(qint64 size) const;

    // -1 on failure, else the bytes read (0 at the end).
    qint64 read_at(char* data, qint64 size, qint64 offset) const;
    bool write_at(const char* data, qint64 size, qint64 offset);
    bool sync();
    // Bounds what a long copy leaves in the system's cache unwritten, so
    // that its final sync() on a slow stick has little left to wait for:
    // start_writeback() sets the disk writing a range just written, and
    // wait_writeback() waits until a range started before is written. Not a
    // flush: only sync() makes anything durable. Where the system has no
    // such call they do nothing, and what they fail at, sync() reports.
    void start_writeback(qint64 offset, qint64 size);
    void wait_writeback(qint64 offset, qint64 size);
    bool resize(qint64 size);
    // Claims the disk space for `size` bytes without changing the size, so
    // that a full disk stops a save before anything is overwritten. Where
    // the file system cannot do that, succeeds without doing it.
    bool reserve(qint64 size);
    // What a copy keeps of the file it copies: its owner and group, its
    // permission bits (where the system has them) and its access and
    // modification times. Where this user may not give the copy the
    // source's group, only its owner may use it: a copy must never let in
    // anyone the source keeps out.
    bool take_attributes_of(const File& source);
    // The owner and group of `source`, where this user may give them; a new
    // file's mode already lets in no one else.
    void take_owner_of(const File& source);
    // The modification time only, as a file put back from its copy has.
    bool take_modified_time_of(const File& source);
    // One save or recovery of a file at a time, across windows and
    // processes: a save holds the exclusive claim, a recovery a shared one,
    // each for as long as this handle is open. False, at once, when another
    // handle holds a claim that conflicts; true where the file system has no
    // locks, as before there were any. The handle may be open only for
    // reading. On Windows the claim is on a byte far past any file's end,
    // since locks there bar other handles' reads and writes of what they
    // cover.
    enum class Claim { Shared, Exclusive };
    bool try_claim(Claim claim);
    // This file, new and empty, made to share every block of `source`, as
    // btrfs and XFS can (a clone): nothing is written but the file system's
    // own records. False, with last_error() set, where the file system or
    // the system cannot; the file is then left empty.
    bool clone_from(const File& source);
    // Copies up to `size` bytes of `source` at `offset` to this file at the
    // same offset inside the system, which may share the blocks or let the
    // disk copy them: the bytes copied, 0 when `source` ends there, -1 when
    // the system cannot copy them so (last_error() says why; reading and
    // writing them may still work).
    qint64 copy_from(const File& source, qint64 offset, qint64 size);
    // Closing reports what the file system could not write earlier.
    bool close();

    // Hands the open file to `file` for reading, which then owns it.
    bool hand_to(QFile& file);

  private:
#ifdef _WIN32
    using Handle = void*;
    static inline Handle const kNone = reinterpret_cast<Handle>(-1);
#else
    using Handle = int;
    static constexpr Handle kNone = -1;
#endif
    Handle handle_ = kNone;
    OpenProblem problem_ = OpenProblem::None;
    int error_ = 0;
    Stamp stamp_;
};

// The system's error number of the call that failed last on this thread,
// and a way to forget it before a call that may fail without setting one.
int last_error();
void clear_last_error();

// How a copy the system makes of a whole file went.
enum class WholeCopy {
    Copied,     // `to` holds every byte of `from`
    NotHere,    // the system cannot copy so here: nothing was made
    Failed,     // last_error() says why; whatever was made is removed
    Cancelled,  // told to stop; whatever was made is removed
};
// Copies the file at `from` to a new file at `to` (failing if the name is
// taken) in one call of the system's own, which on Windows clones where the
// file system can (ReFS) and copies its attributes: `progress` is told the
// bytes copied so far as it goes and returns false to cancel. NotHere where
// the system has no such call (POSIX: there File's clone_from and copy_from
// do it on open files).
WholeCopy copy_whole(const QString& from, const QString& to,
                     const std::function<bool(qint64 copied)>& progress);

// Where `path` leads through symbolic links, so that a save writes the
// file itself and keeps its backup beside it, not beside a link; `path`
// itself when it names no link or cannot be followed.
QString final_path(const QString& path);

bool exists(const QString& path);
// Removes a file; a missing one is no failure.
void remove(const QString& path);
// Moves `from` over `to`, replacing it at once, and makes the move
// durable where the system can say so.
bool replace(const QString& from, const QString& to);
// Makes renames in the folder of `path` survive a crash, where the system
// lets a folder be flushed; the data itself is already on disk.
void sync_folder_of(const QString& path);

// The longest file name the folder of `path` takes, in name_length's units.
qsizetype name_limit(const QString& path);
// A file name's length as the file system counts it: bytes of UTF-8 on
// POSIX, UTF-16 code units on Windows.
qsizetype name_length(QStringView name);

// `path` made absolute against the working folder, and cleaned of "." and
// "..": on POSIX of the working folder's own bytes (path_bytes.h), which
// Qt's QDir::currentPath decodes and loses where they are no UTF-8.
QString absolute_path(const QString& path);
// The names in the folder `folder`, as paths hold them (path_bytes.h), "."
// and ".." left out; empty when it cannot be listed.
QStringList names_in(const QString& folder);
// Renames `from` to `to` only while `to` names nothing, never replacing a
// file, not even one made in between. False, with last_error() saying why
// (a taken name is EEXIST, ERROR_ALREADY_EXISTS), when it cannot.
bool move_new(const QString& from, const QString& to);

// A new folder only this user can enter, in the session's runtime folder
// (XDG_RUNTIME_DIR) or else the one for temporary files; empty when none
// can be made. On Windows, where nothing
// needs one, always empty.
QString make_private_folder();
// A new folder at `path`, for this user alone; false when it cannot be made.
bool make_folder(const QString& path);
// Removes the empty folder at `path`.
void remove_folder(const QString& path);
// A symbolic link at `link` to `target`; false when it cannot be made.
bool make_link(const QString& target, const QString& link);

}  // namespace system_file
