#pragma once

// The few things a save asks of the operating system, as one small
// interface with one implementation a platform: system_file_posix.cpp and
// system_file_windows.cpp, chosen by the build. Everything about the order
// of a save and what it promises is written once, above this, in
// file_safety.cpp.

#include <QFile>
#include <QString>
#include <QStringView>
#include <QtGlobal>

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
    ReadBeside,  // Read, of a file a save keeps beside the MP3: a link is refused
    Write,       // write in place; others may read, none may write meanwhile
    CreateNew,   // write a new file, failing if the name is taken
};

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

    // The file as it was when opened.
    const Stamp& stamp() const { return stamp_; }

    // -1 on failure, else the bytes read (0 at the end).
    qint64 read_at(char* data, qint64 size, qint64 offset) const;
    bool write_at(const char* data, qint64 size, qint64 offset);
    bool sync();
    bool resize(qint64 size);
    // Claims the disk space for `size` bytes without changing the size, so
    // that a full disk stops a save before anything is overwritten. Where
    // the file system cannot do that, succeeds without doing it.
    bool reserve(qint64 size);
    // What a copy keeps of the file it copies: its permission bits (where
    // the system has them) and its access and modification times.
    bool take_attributes_of(const File& source);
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

}  // namespace system_file
