#pragma once

// Faults a test causes on purpose on Windows, where no file system can be
// mounted for it: a file marked read-only, and a file held open by another
// program (a player, say) that lets others read it or nothing at all. The
// guards undo them however the test leaves.

#include <QDir>
#include <QString>

#include <string>

#include <windows.h>

namespace windows_faults {

inline std::wstring native(const QString& path) {
    return QDir::toNativeSeparators(path).toStdWString();
}

// The read-only attribute on `path` for as long as this lives.
class ReadOnlyAttribute {
  public:
    explicit ReadOnlyAttribute(const QString& path) : path_(native(path)) {
        const DWORD attributes = GetFileAttributesW(path_.c_str());
        made_ = attributes != INVALID_FILE_ATTRIBUTES &&
                SetFileAttributesW(path_.c_str(), attributes | FILE_ATTRIBUTE_READONLY);
    }
    ~ReadOnlyAttribute() {
        const DWORD attributes = GetFileAttributesW(path_.c_str());
        if (made_ && attributes != INVALID_FILE_ATTRIBUTES) {
            SetFileAttributesW(path_.c_str(), attributes & ~DWORD(FILE_ATTRIBUTE_READONLY));
        }
    }
    ReadOnlyAttribute(const ReadOnlyAttribute&) = delete;
    ReadOnlyAttribute& operator=(const ReadOnlyAttribute&) = delete;

    bool made() const { return made_; }

  private:
    std::wstring path_;
    bool made_ = false;
};

// `path` open for reading, sharing it as `sharing` says (FILE_SHARE_READ as
// players do, or 0), for as long as this lives.
class HeldOpen {
  public:
    HeldOpen(const QString& path, DWORD sharing)
        : handle_(CreateFileW(native(path).c_str(), GENERIC_READ, sharing, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr)) {}
    ~HeldOpen() {
        if (held()) {
            CloseHandle(handle_);
        }
    }
    HeldOpen(const HeldOpen&) = delete;
    HeldOpen& operator=(const HeldOpen&) = delete;

    bool held() const { return handle_ != INVALID_HANDLE_VALUE; }

  private:
    HANDLE handle_;
};

}  // namespace windows_faults
