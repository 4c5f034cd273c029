#pragma once

// What a system error number means for the user, whichever system gave it:
// errno on POSIX, GetLastError() on Windows. The editor words each cause.

enum class SystemCause {
    Unknown,       // no number was given
    NoSpace,       // the disk or the user's quota is full
    NoPermission,  // access denied, or the file is marked read-only
    ReadOnlyDisk,
    NotFound,  // the file or a folder on its path is missing
    IsFolder,
    NameTooLong,
    DiskError,  // the disk could not read or write
    TooLarge,   // larger than this file system allows
    InUse,      // another program holds the file open and will not share it
    Other,      // a number without a cause of its own: shown as it is
};

SystemCause system_cause(int error_number);
