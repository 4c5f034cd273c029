// The system calls of a save on Windows. Every path reaches the system as
// UTF-16 through the W calls, made absolute and prefixed with \\?\ so that
// paths longer than MAX_PATH work and no name is reinterpreted (a trailing
// dot or space, a device name such as CON).
#include <QDir>
#include <QFileInfo>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <aclapi.h>

#include "core/files/beside_owner.h"
#include "core/files/system_error.h"
#include "core/files/system_file.h"

namespace {
// Newer than MinGW's headers.
constexpr DWORD kDiskQuotaExceeded = 1295;
constexpr DWORD kDirectoryNotSupported = 336;
}  // namespace

namespace system_file {

namespace {

// One ReadFile or WriteFile moves at most this much.
constexpr qint64 kMostAtOnce = 1 << 30;

std::wstring native(const QString& path) {
    const QString absolute =
        QDir::toNativeSeparators(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    if (absolute.startsWith(QStringLiteral("\\\\?\\"))) {
        return absolute.toStdWString();
    }
    if (absolute.startsWith(QStringLiteral("\\\\"))) {  // \\server\share\…
        return (QStringLiteral("\\\\?\\UNC\\") + absolute.mid(2)).toStdWString();
    }
    return (QStringLiteral("\\\\?\\") + absolute).toStdWString();
}

qint64 joined(DWORD high, DWORD low) {
    return static_cast<qint64>((quint64(high) << 32) | low);
}

// Longer names are refused before the system sees them: what it answers
// for one ("not found", "invalid name") depends on the file system.
bool has_too_long_name(const QString& path) {
    const QString parts = QDir::fromNativeSeparators(path);
    for (const QStringView part : QStringView(parts).split(u'/')) {
        if (part.size() > name_limit(path)) {
            return true;
        }
    }
    return false;
}

OVERLAPPED at(qint64 offset) {
    OVERLAPPED overlapped{};
    overlapped.Offset = static_cast<DWORD>(quint64(offset) & 0xFFFFFFFFu);
    overlapped.OffsetHigh = static_cast<DWORD>(quint64(offset) >> 32);
    return overlapped;
}

bool stamp_of(HANDLE handle, Stamp& stamp) {
    BY_HANDLE_FILE_INFORMATION info{};
    FILE_BASIC_INFO basic{};
    if (!GetFileInformationByHandle(handle, &info) ||
        !GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)) {
        return false;
    }
    stamp = {joined(info.nFileSizeHigh, info.nFileSizeLow),
             joined(info.nFileIndexHigh, info.nFileIndexLow), basic.LastWriteTime.QuadPart,
             basic.ChangeTime.QuadPart};
    return true;
}

}  // namespace

File::~File() {
    if (valid()) {
        CloseHandle(handle_);
    }
}

File File::open(const QString& path, Access access) {
    File file;
    if (has_too_long_name(path)) {
        file.problem_ = OpenProblem::System;
        file.error_ = ERROR_FILENAME_EXCED_RANGE;
        return file;
    }
    const std::wstring name = native(path);
    // Opening a folder fails with "access denied"; it is told apart first.
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        file.problem_ = OpenProblem::IsFolder;
        return file;
    }
    // Readers share with everyone, as players and file managers expect. A
    // writer lets others read but not write: a program writing the file
    // meanwhile would interleave with the save, and one that already holds
    // it open for writing makes the open fail, before anything is written.
    DWORD rights = GENERIC_READ;
    DWORD sharing = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    DWORD disposition = OPEN_EXISTING;
    if (access != Access::Read && access != Access::ReadBeside) {
        // Both read and write: a file written in place is compared with its
        // backup first, and a new one read back for its checksum.
        rights = GENERIC_READ | GENERIC_WRITE;
        sharing = FILE_SHARE_READ;
        disposition = access == Access::CreateNew ? CREATE_NEW : OPEN_EXISTING;
    }
    // A link is opened as itself, to be refused below, where the file must
    // be the one checked and not whatever a link leads to.
    const bool no_link = access == Access::ReadBeside || access == Access::Write;
    const DWORD flags = FILE_ATTRIBUTE_NORMAL | (no_link ? FILE_FLAG_OPEN_REPARSE_POINT : DWORD{0});
    const HANDLE handle =
        CreateFileW(name.c_str(), rights, sharing, nullptr, disposition, flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        file.problem_ = OpenProblem::System;
        file.error_ = static_cast<int>(GetLastError());
        return file;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        file.problem_ = OpenProblem::NotRegularFile;
    } else if (no_link && (!GetFileInformationByHandle(handle, &info) ||
                           (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)) {
        file.problem_ = OpenProblem::Link;
    } else if (!stamp_of(handle, file.stamp_)) {
        file.problem_ = OpenProblem::System;
        file.error_ = static_cast<int>(GetLastError());
    } else {
        file.handle_ = handle;
        return file;
    }
    CloseHandle(handle);
    return file;
}

namespace {

Sid sid_bytes(PSID sid) {
    return sid != nullptr && IsValidSid(sid)
               ? Sid(static_cast<const char*>(sid), static_cast<qsizetype>(GetLengthSid(sid)))
               : Sid();
}

// The owner of an open file; empty where it cannot be told. `none_kept` is
// set where the file system answers that it keeps no owners.
Sid owner_of(HANDLE handle, bool* none_kept = nullptr) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD error = GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                                        nullptr, nullptr, nullptr, &descriptor);
    if (none_kept != nullptr && error == ERROR_NOT_SUPPORTED) {
        *none_kept = true;
    }
    const Sid sid = error == ERROR_SUCCESS ? sid_bytes(owner) : Sid();
    LocalFree(descriptor);
    return sid;
}

// FILE_PERSISTENT_ACLS: NTFS and ReFS, not FAT or exFAT. Where the volume
// cannot be asked, its files are taken to have owners, which must match.
bool keeps_owners(HANDLE handle) {
    DWORD flags = 0;
    return !GetVolumeInformationByHandleW(handle, nullptr, 0, nullptr, nullptr, &flags, nullptr,
                                          0) ||
           (flags & FILE_PERSISTENT_ACLS) != 0;
}

// What the program's own token says of it: TokenUser, the user running it,
// or TokenOwner, whom its new files belong to. Empty where it cannot be read.
Sid token_sid(TOKEN_INFORMATION_CLASS kind) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        return {};
    }
    DWORD size = 0;
    GetTokenInformation(token, kind, nullptr, 0, &size);
    std::vector<char> buffer(size);
    Sid sid;
    if (size > 0 && GetTokenInformation(token, kind, buffer.data(), size, &size)) {
        sid = sid_bytes(kind == TokenUser ? reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid
                                          : reinterpret_cast<TOKEN_OWNER*>(buffer.data())->Owner);
    }
    CloseHandle(token);
    return sid;
}

}  // namespace

// Links are refused when the file is opened; here the volume and the owner
// decide (beside_owner.h). A home folder's files are the user's alone, but
// a folder everyone may write in, such as Public Music, holds others' too.
bool File::kept_beside(const File& target) const {
    BY_HANDLE_FILE_INFORMATION mine{};
    BY_HANDLE_FILE_INFORMATION theirs{};
    if (!GetFileInformationByHandle(handle_, &mine) ||
        !GetFileInformationByHandle(target.handle_, &theirs)) {
        return false;
    }
    BesideFacts facts;
    facts.same_volume = mine.dwVolumeSerialNumber == theirs.dwVolumeSerialNumber;
    bool none_kept = !keeps_owners(handle_);
    facts.beside = owner_of(handle_, &none_kept);
    facts.volume_keeps_owners = !none_kept;
    facts.target = owner_of(target.handle_);
    facts.user = token_sid(TokenUser);
    facts.default_owner = token_sid(TokenOwner);
    return may_be_a_saves(facts);
}

std::optional<Stamp> File::stamp_now() const {
    Stamp stamp;
    if (!stamp_of(handle_, stamp)) {
        return std::nullopt;
    }
    return stamp;
}

namespace {

bool same_identity(HANDLE one, HANDLE other) {
    BY_HANDLE_FILE_INFORMATION first{};
    BY_HANDLE_FILE_INFORMATION second{};
    return GetFileInformationByHandle(one, &first) && GetFileInformationByHandle(other, &second) &&
           first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
           first.nFileIndexHigh == second.nFileIndexHigh &&
           first.nFileIndexLow == second.nFileIndexLow;
}

// The name of the file system `handle` is on ("NTFS", "FAT32", …), or empty.
std::wstring file_system_of(HANDLE handle) {
    wchar_t name[MAX_PATH + 1] = {};
    if (!GetVolumeInformationByHandleW(handle, nullptr, 0, nullptr, nullptr, nullptr, name,
                                       MAX_PATH + 1)) {
        return {};
    }
    return name;
}

}  // namespace

bool File::same_file(const File& other) const {
    return same_identity(handle_, other.handle_);
}

bool File::still_at(const QString& path) const {
    if (has_too_long_name(path)) {
        return false;
    }
    // Only its attributes: an open for them meets no other handle's sharing.
    const HANDLE there = CreateFileW(native(path).c_str(), FILE_READ_ATTRIBUTES,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (there == INVALID_HANDLE_VALUE) {
        return false;
    }
    const bool same = same_identity(handle_, there);
    CloseHandle(there);
    return same;
}

bool File::on_fat() const {
    const std::wstring name = file_system_of(handle_);
    return name == L"FAT" || name == L"FAT32" || name == L"exFAT";
}

bool File::keeps_change_times() const {
    return !file_system_of(handle_).empty() && !on_fat();
}

// NTFS overwrites in place; ReFS clones only where copy_whole asked it to,
// and Windows reserves what a write into shared blocks needs.
bool File::room_to_overwrite(qint64) const {
    return true;
}

qint64 File::read_at(char* data, qint64 size, qint64 offset) const {
    qint64 done = 0;
    while (done < size) {
        const DWORD want = static_cast<DWORD>(qMin(size - done, kMostAtOnce));
        OVERLAPPED overlapped = at(offset + done);
        DWORD count = 0;
        if (!ReadFile(handle_, data + done, want, &count, &overlapped)) {
            if (GetLastError() == ERROR_HANDLE_EOF) {
                break;
            }
            return -1;
        }
        if (count == 0) {
            break;
        }
        done += count;
    }
    return done;
}

bool File::write_at(const char* data, qint64 size, qint64 offset) {
    while (size > 0) {
        const DWORD want = static_cast<DWORD>(qMin(size, kMostAtOnce));
        OVERLAPPED overlapped = at(offset);
        DWORD written = 0;
        if (!WriteFile(handle_, data, want, &written, &overlapped)) {
            return false;
        }
        if (written == 0) {
            SetLastError(ERROR_WRITE_FAULT);
            return false;
        }
        data += written;
        size -= written;
        offset += written;
    }
    return true;
}

bool File::sync() {
    return FlushFileBuffers(handle_) != 0;
}

// The writes go through the cache to the disk as Windows sees fit, and
// FlushFileBuffers at the end waits for what is left.
void File::start_writeback(qint64, qint64) {}

void File::wait_writeback(qint64, qint64) {}

// A clone on Windows (ReFS) is made by copy_whole's CopyFileEx.
bool File::clone_from(const File&) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return false;
}

qint64 File::copy_from(const File&, qint64, qint64) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return -1;
}

bool File::resize(qint64 size) {
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = size;
    return SetFileInformationByHandle(handle_, FileEndOfFileInfo, &end, sizeof end) != 0;
}

bool File::reserve(qint64 size) {
    FILE_ALLOCATION_INFO allocation{};
    allocation.AllocationSize.QuadPart = size;
    if (SetFileInformationByHandle(handle_, FileAllocationInfo, &allocation, sizeof allocation)) {
        return true;
    }
    const DWORD error = GetLastError();
    // Not every file system can, and Wine cannot through this call at all.
    return error == ERROR_INVALID_PARAMETER || error == ERROR_NOT_SUPPORTED ||
           error == ERROR_INVALID_FUNCTION || error == ERROR_CALL_NOT_IMPLEMENTED;
}

// The times only. The read-only attribute, Windows' permission bits, is not
// carried over: a file that has it cannot be saved in the first place, and
// a backup that had it could never be replaced by the next save's.
bool File::take_attributes_of(const File& source) {
    FILETIME accessed{};
    FILETIME modified{};
    return GetFileTime(source.handle_, nullptr, &accessed, &modified) &&
           SetFileTime(handle_, nullptr, &accessed, &modified);
}

// A new file takes its owner and access list from its folder, as Windows
// gives every file made there.
void File::take_owner_of(const File&) {}

bool File::take_modified_time_of(const File& source) {
    FILETIME modified{};
    return GetFileTime(source.handle_, nullptr, nullptr, &modified) &&
           SetFileTime(handle_, nullptr, nullptr, &modified);
}

bool File::try_claim(Claim claim) {
    constexpr qint64 kClaimedByte = qint64(1) << 62;
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(kClaimedByte & 0xFFFFFFFF);
    at.OffsetHigh = static_cast<DWORD>(kClaimedByte >> 32);
    const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY |
                        (claim == Claim::Exclusive ? LOCKFILE_EXCLUSIVE_LOCK : DWORD{0});
    return LockFileEx(handle_, flags, 0, 1, 0, &at) != 0 || GetLastError() != ERROR_LOCK_VIOLATION;
}

bool File::close() {
    return CloseHandle(std::exchange(handle_, kNone)) != 0;
}

bool File::hand_to(QFile& file) {
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle_), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        return false;
    }
    handle_ = kNone;  // the descriptor owns it now
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        const DWORD error = GetLastError();
        _close(fd);
        SetLastError(error);
        return false;
    }
    return true;
}

int last_error() {
    return static_cast<int>(GetLastError());
}

void clear_last_error() {
    SetLastError(ERROR_SUCCESS);
}

namespace {

struct CopyWatch {
    const std::function<bool(qint64)>* progress;
    bool cancelled = false;
};

DWORD CALLBACK copy_progress(LARGE_INTEGER, LARGE_INTEGER transferred, LARGE_INTEGER, LARGE_INTEGER,
                             DWORD, DWORD, HANDLE, HANDLE, LPVOID data) {
    auto* watch = static_cast<CopyWatch*>(data);
    if (!(*watch->progress)(transferred.QuadPart)) {
        watch->cancelled = true;
        return PROGRESS_CANCEL;
    }
    return PROGRESS_CONTINUE;
}

// Removes a file even where it is marked read-only, as a copy of a
// read-only file is.
void remove_copied(const std::wstring& name) {
    SetFileAttributesW(name.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(name.c_str());
}

}  // namespace

WholeCopy copy_whole(const QString& from, const QString& to,
                     const std::function<bool(qint64 copied)>& progress) {
    if (has_too_long_name(from) || has_too_long_name(to)) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return WholeCopy::Failed;
    }
    const std::wstring source = native(from);
    const std::wstring target = native(to);
    CopyWatch watch{&progress};
    BOOL cancel = FALSE;
    if (CopyFileExW(source.c_str(), target.c_str(), copy_progress, &watch, &cancel,
                    COPY_FILE_FAIL_IF_EXISTS)) {
        // The read-only attribute came along; a backup that had it could
        // not be replaced by the next save's. The times are set again by
        // the caller, as for any copy.
        const DWORD attributes = GetFileAttributesW(target.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
            !SetFileAttributesW(target.c_str(), attributes & ~DWORD(FILE_ATTRIBUTE_READONLY))) {
            const DWORD error = GetLastError();
            remove_copied(target);
            SetLastError(error);
            return WholeCopy::Failed;
        }
        return WholeCopy::Copied;
    }
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) {
        // Someone else's file took the name: it is not this copy's to remove.
        SetLastError(error);
        return WholeCopy::Failed;
    }
    remove_copied(target);
    SetLastError(error);
    if (watch.cancelled || error == ERROR_REQUEST_ABORTED) {
        return WholeCopy::Cancelled;
    }
    if (error == ERROR_CALL_NOT_IMPLEMENTED || error == ERROR_NOT_SUPPORTED ||
        error == ERROR_INVALID_FUNCTION) {
        return WholeCopy::NotHere;
    }
    return WholeCopy::Failed;
}

const qint64 kStampTicksPerSecond = 10'000'000;

qint64 clock_now() {
    FILETIME now{};
    GetSystemTimePreciseAsFileTime(&now);
    return joined(now.dwHighDateTime, now.dwLowDateTime);
}

// Links to songs are rare on Windows: only a file that is one is followed,
// by the system, to the name it ends at.
QString final_path(const QString& path) {
    if (has_too_long_name(path)) {
        return path;
    }
    const std::wstring name = native(path);
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        return path;
    }
    const HANDLE file = CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return path;
    }
    std::wstring resolved(32768, L'\0');
    const DWORD length = GetFinalPathNameByHandleW(file, resolved.data(), DWORD(resolved.size()),
                                                   FILE_NAME_NORMALIZED);
    CloseHandle(file);
    if (length == 0 || length >= resolved.size()) {
        return path;
    }
    QString found = QString::fromWCharArray(resolved.data(), int(length));
    if (found.startsWith(QStringLiteral("\\\\?\\UNC\\"))) {
        found = QStringLiteral("\\\\") + found.mid(8);
    } else if (found.startsWith(QStringLiteral("\\\\?\\"))) {
        found = found.mid(4);
    }
    return QDir::fromNativeSeparators(found);
}

bool exists(const QString& path) {
    return GetFileAttributesW(native(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

void remove(const QString& path) {
    DeleteFileW(native(path).c_str());
}

// Write-through: the move is on the disk when the call returns, which is
// what flushing the folder gives on POSIX. A file in the way that is marked
// read-only is replaced all the same, as a rename replaces it on POSIX:
// what may be replaced is the folder's to say.
bool replace(const QString& from, const QString& to) {
    if (has_too_long_name(to)) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    const std::wstring source = native(from);
    const std::wstring target = native(to);
    constexpr DWORD kFlags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
    if (MoveFileExW(source.c_str(), target.c_str(), kFlags)) {
        return true;
    }
    const DWORD error = GetLastError();
    const DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        SetLastError(kDirectoryNotSupported);  // said as "a folder is in the way"
        return false;
    }
    if (error != ERROR_ACCESS_DENIED || attributes == INVALID_FILE_ATTRIBUTES ||
        (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) !=
            FILE_ATTRIBUTE_READONLY ||
        !SetFileAttributesW(target.c_str(), attributes & ~DWORD(FILE_ATTRIBUTE_READONLY))) {
        SetLastError(error);
        return false;
    }
    if (MoveFileExW(source.c_str(), target.c_str(), kFlags)) {
        return true;
    }
    const DWORD second = GetLastError();
    SetFileAttributesW(target.c_str(), attributes);
    SetLastError(second);
    return false;
}

void sync_folder_of(const QString&) {
    // Nothing to do: a folder cannot be flushed on Windows, and replace()
    // already waits for its move to reach the disk.
}

// NTFS, exFAT and FAT's long names all take 255 UTF-16 code units.
qsizetype name_limit(const QString&) {
    return 255;
}

qsizetype name_length(QStringView name) {
    return name.size();
}

// Names reach the program whole in UTF-16 here: Qt's own answers lose nothing.
QString absolute_path(const QString& path) {
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

QStringList names_in(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                  QDir::NoDotAndDotDot);
}

QString make_private_folder() {
    return {};
}

bool make_folder(const QString& path) {
    return CreateDirectoryW(native(path).c_str(), nullptr) != 0;
}

void remove_folder(const QString& path) {
    RemoveDirectoryW(native(path).c_str());
}

bool make_link(const QString&, const QString&) {
    return false;
}

bool move_new(const QString& from, const QString& to) {
    if (has_too_long_name(to)) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    // Without MOVEFILE_REPLACE_EXISTING a taken name fails the move.
    return MoveFileExW(native(from).c_str(), native(to).c_str(), MOVEFILE_WRITE_THROUGH) != 0;
}

}  // namespace system_file

SystemCause system_cause(int error) {
    switch (static_cast<DWORD>(error)) {
        case ERROR_SUCCESS:
            return SystemCause::Unknown;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
        case kDiskQuotaExceeded:
            return SystemCause::NoSpace;
        case ERROR_ACCESS_DENIED:
        case ERROR_PRIVILEGE_NOT_HELD:
            return SystemCause::NoPermission;
        case ERROR_WRITE_PROTECT:
            return SystemCause::ReadOnlyDisk;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
            return SystemCause::NotFound;
        case kDirectoryNotSupported:
            return SystemCause::IsFolder;
        case ERROR_FILENAME_EXCED_RANGE:
            return SystemCause::NameTooLong;
        case ERROR_CRC:
        case ERROR_READ_FAULT:
        case ERROR_WRITE_FAULT:
        case ERROR_IO_DEVICE:
            return SystemCause::DiskError;
        case ERROR_FILE_TOO_LARGE:
            return SystemCause::TooLarge;
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_USER_MAPPED_FILE:
            return SystemCause::InUse;
        default:
            return SystemCause::Other;
    }
}
