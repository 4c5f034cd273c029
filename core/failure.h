#pragma once

// What went wrong, as data: its kind, the file, and the system's error
// number. The logic never words a failure; the editor says it to the user,
// in Russian, in one place.

#include <QString>

#include <cstdint>
#include <optional>
#include <utility>
#include <variant>

// What a file that holds no MPEG audio is instead, where its first bytes
// say so (file_format.h): a song in another format renamed to .mp3 is the
// usual reason, and the user is told which.
enum class FileFormat : std::uint8_t {
    Unknown,
    Mp4,   // an ISO media file: M4A, AAC in MP4, ALAC
    Adts,  // raw AAC
    Flac,
    Ogg,  // Vorbis, Opus
    Wav,
    Aiff,
    Asf,       // WMA
    Ape,       // Monkey's Audio
    Matroska,  // MKA, WebM
};

enum class FailureKind {
    // Reading a file.
    CannotOpen,        // could not be opened
    CannotRead,        // a read failed
    ChangedWhileRead,  // it ended before its size said it would
    IsFolder,
    NotRegularFile,  // a pipe, a device or a socket
    // What the file holds.
    EmptyFile,
    NotMp3,         // no MPEG audio in it
    CoverTooLarge,  // more than an ID3v2 tag can hold
    CoverNotImage,  // the held cover's bytes are no picture
    CoverDamaged,   // a chosen cover's picture is cut short or does not decode
    TagTooLarge,    // the tag would exceed what ID3v2 can state
    // Saving; `path` is the MP3 unless said otherwise.
    BackupFailed,         // `path` is the backup; the MP3 was not touched
    CannotWrite,          // nothing was written: the MP3 is as it was
    ChangedWhileSaved,    // another program changed the MP3 since its backup, or moved
                          // another file over it: what is at its name was not written
    ChangedWhileWritten,  // another program changed the MP3 while it was rewritten: it
                          // was left as it is and may be damaged; `backup` holds it
    WriteFailed,          // writing failed half-way; the MP3 was put back from `backup`
    RestoreFailed,        // writing failed and so did putting it back: `backup` holds it
    InterruptedSave,      // a save was cut short and `backup` is missing or another file's
    UnresolvedSave,       // that one's `backup` is still there: no save may replace it
    BeingSaved,           // another window is saving the MP3 now; nothing was written
    NotOwnFile,           // `backup` names a link or another user's file beside the MP3,
                          // which was not read; nothing was written
    Cancelled,            // the user stopped the save while its backup was made; the MP3
                          // and the old backup are as they were
    // Naming a file.
    NameTaken,     // `path`, the name a file was to be given, is another's: nothing was renamed
    CannotRename,  // renaming `path` failed: nothing was renamed
};

struct Failure {
    Failure(FailureKind kind, QString path, int error_number = 0, QString backup = QString())
        : kind(kind),
          path(std::move(path)),
          error_number(error_number),
          backup(std::move(backup)) {}

    FailureKind kind;
    QString path;
    int error_number = 0;  // errno, when the system gave one
    QString backup;        // where the file's copy is, for the failures of a save
    FileFormat format = FileFormat::Unknown;  // for NotMp3: what the file holds instead

    friend bool operator==(const Failure&, const Failure&) = default;
};

// A value, or why there is none.
template <typename T>
class [[nodiscard]] Result {
  public:
    Result(T value) : state_(std::move(value)) {}
    Result(Failure failure) : state_(std::move(failure)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    const T& value() const& { return std::get<0>(state_); }
    T& value() & { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    const T& operator*() const& { return value(); }
    T& operator*() & { return value(); }
    const T* operator->() const { return &value(); }
    T* operator->() { return &value(); }

    const Failure& failure() const { return std::get<1>(state_); }

  private:
    std::variant<T, Failure> state_;
};

// Success, or why not.
template <>
class [[nodiscard]] Result<void> {
  public:
    Result() = default;
    Result(Failure failure) : failure_(std::move(failure)) {}

    bool ok() const { return !failure_; }
    explicit operator bool() const { return ok(); }
    const Failure& failure() const { return *failure_; }

  private:
    std::optional<Failure> failure_;
};

using Status = Result<void>;
