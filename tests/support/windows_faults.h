#pragma once

// Faults a test causes on purpose on Windows, where no file system can be
// mounted for it: a file marked read-only, a file held open by another
// program (a player, say) that lets others read it or nothing at all, and a
// file of another user. The guards undo them however the test leaves.

#include <QDir>
#include <QString>
#include <QStringList>

#include <string>
#include <vector>

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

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

// The owner of the file at `path` as the text of its SID (S-1-5-…); empty
// where it cannot be read.
inline QString owner_of(const QString& path) {
    std::wstring name = native(path);
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    QString text;
    LPWSTR sid_text = nullptr;
    if (GetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                              nullptr, nullptr, nullptr, &descriptor) == ERROR_SUCCESS &&
        owner != nullptr && ConvertSidToStringSidW(owner, &sid_text)) {
        text = QString::fromWCharArray(sid_text);
        LocalFree(sid_text);
    }
    LocalFree(descriptor);
    return text;
}

// Whom the program's own files may belong to: the user running it and the
// default owner of what it makes, as SIDs' texts.
inline QStringList own_owners() {
    QStringList owners;
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        return owners;
    }
    for (const TOKEN_INFORMATION_CLASS kind : {TokenUser, TokenOwner}) {
        DWORD size = 0;
        GetTokenInformation(token, kind, nullptr, 0, &size);
        std::vector<char> buffer(size);
        if (size == 0 || !GetTokenInformation(token, kind, buffer.data(), size, &size)) {
            continue;
        }
        const PSID sid = kind == TokenUser ? reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid
                                           : reinterpret_cast<TOKEN_OWNER*>(buffer.data())->Owner;
        LPWSTR text = nullptr;
        if (ConvertSidToStringSidW(sid, &text)) {
            owners.append(QString::fromWCharArray(text));
            LocalFree(text);
        }
    }
    CloseHandle(token);
    return owners;
}

// Gives the file at `path` to another user, as if they had put it there.
// Windows lets a file's owner be set to someone else only with the
// privilege to restore files (an elevated administrator's): it goes to
// LocalSystem. Wine keeps no owner set so: it takes a file's owner from its
// Unix owner, the user's SID for the Unix user running Wine and ANONYMOUS
// LOGON for any other; there Linux's chown, which Wine runs when handed it,
// gives the file to nobody, as only root may. True when the file's owner
// then reads as none of the program's own.
inline bool give_to_another_user(const QString& path) {
    std::wstring name = native(path);
    HANDLE token = nullptr;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) {
        TOKEN_PRIVILEGES restore{};
        restore.PrivilegeCount = 1;
        restore.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
        TOKEN_PRIVILEGES before{};
        DWORD size = sizeof before;
        const bool enabled =
            LookupPrivilegeValueW(nullptr, SE_RESTORE_NAME, &restore.Privileges[0].Luid) &&
            AdjustTokenPrivileges(token, FALSE, &restore, sizeof restore, &before, &size) &&
            GetLastError() == ERROR_SUCCESS;
        PSID system = nullptr;
        if (ConvertStringSidToSidW(L"S-1-5-18", &system)) {
            SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, system,
                                  nullptr, nullptr, nullptr);
            LocalFree(system);
        }
        if (enabled) {
            AdjustTokenPrivileges(token, FALSE, &before, 0, nullptr, nullptr);
        }
        CloseHandle(token);
    }
    const auto others = [&] {
        const QString owner = owner_of(path);
        return !owner.isEmpty() && !own_owners().contains(owner);
    };
    using UnixName = char*(CDECL*)(LPCWSTR);
    const auto unix_name = reinterpret_cast<UnixName>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (others() || unix_name == nullptr) {
        return others();
    }
    char* unix_path = unix_name(name.c_str());
    if (unix_path == nullptr) {
        return false;
    }
    std::wstring command =
        (QStringLiteral("Z:\\bin\\chown 65534 \"") + QString::fromUtf8(unix_path) + u'"')
            .toStdWString();
    HeapFree(GetProcessHeap(), 0, unix_path);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(L"Z:\\bin\\chown", command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &process)) {
        return false;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    // Wine gives no handle to wait on for a Linux program: the owner is
    // watched instead.
    for (int waited = 0; waited < 10'000 && !others(); waited += 20) {
        Sleep(20);
    }
    return others();
}

}  // namespace windows_faults
