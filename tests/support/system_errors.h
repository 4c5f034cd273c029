#pragma once

// The system's error numbers a test names, as the system it runs on spells
// them: errno on POSIX, GetLastError() on Windows.

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#endif

namespace system_errors {

#ifdef _WIN32
constexpr int kNotFound = ERROR_FILE_NOT_FOUND;
constexpr int kDiskError = ERROR_READ_FAULT;
constexpr int kNoPermission = ERROR_ACCESS_DENIED;
constexpr int kNoSpace = ERROR_DISK_FULL;
constexpr int kReadOnlyDisk = ERROR_WRITE_PROTECT;
constexpr int kInUse = ERROR_SHARING_VIOLATION;
constexpr int kNotSameDevice = ERROR_NOT_SAME_DEVICE;  // one without a wording of its own

inline void set_last(int error) {
    SetLastError(static_cast<DWORD>(error));
}
#else
constexpr int kNotFound = ENOENT;
constexpr int kDiskError = EIO;
constexpr int kNoPermission = EACCES;
constexpr int kNoSpace = ENOSPC;
constexpr int kReadOnlyDisk = EROFS;
constexpr int kInUse = ETXTBSY;
constexpr int kNotSameDevice = EXDEV;

inline void set_last(int error) {
    errno = error;
}
#endif

}  // namespace system_errors
