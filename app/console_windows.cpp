#include <QByteArray>

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include "app/console.h"
#include "app/startup.h"
#include "ui/window_texts.h"

namespace {

// Where the program's output goes: a file or pipe it was redirected to, the
// console of the program that started it, or nowhere.
struct Output {
    HANDLE handle = nullptr;
    bool console = false;
};

Output output() {
    static const Output found = [] {
        Output out;
        const HANDLE inherited = GetStdHandle(STD_OUTPUT_HANDLE);
        DWORD mode = 0;
        if (inherited != nullptr && inherited != INVALID_HANDLE_VALUE &&
            GetFileType(inherited) != FILE_TYPE_UNKNOWN) {
            out.handle = inherited;
            out.console = GetConsoleMode(inherited, &mode) != 0;
            return out;
        }
        if (AttachConsole(ATTACH_PARENT_PROCESS)) {
            const HANDLE console =
                CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
            if (console != INVALID_HANDLE_VALUE) {
                out.handle = console;
                out.console = true;
            }
        }
        return out;
    }();
    return found;
}

// Writes `text` with Windows' line breaks; false when there is nowhere to.
bool write(const QString& text) {
    const Output out = output();
    if (out.handle == nullptr) {
        return false;
    }
    QString lines = text;
    lines.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    if (out.console) {
        const std::wstring wide = lines.toStdWString();
        DWORD written = 0;
        return WriteConsoleW(out.handle, wide.data(), static_cast<DWORD>(wide.size()), &written,
                             nullptr) != 0;
    }
    const QByteArray bytes = lines.toUtf8();
    DWORD written = 0;
    return WriteFile(out.handle, bytes.constData(), static_cast<DWORD>(bytes.size()), &written,
                     nullptr) != 0;
}

}  // namespace

QStringList command_line(int, char**) {
    QStringList arguments;
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide != nullptr) {
        for (int i = 0; i < count; ++i) {
            arguments.append(QString::fromWCharArray(wide[i]));
        }
        LocalFree(wide);
    }
    return arguments;
}

void show_banner() {
    write(banner());
}

// The console the program was started from already shows its prompt again
// (a shell does not wait for a GUI program), so the failure is written
// there without waiting for Enter, which the shell would take.
void show_startup_failure(const QString& reason) {
    const QString line = startup_failure_line(reason);
    if (!write(line + u'\n')) {
        MessageBoxW(nullptr, line.toStdWString().c_str(), texts::kError.toStdWString().c_str(),
                    MB_OK | MB_ICONERROR | MB_TASKMODAL);
    }
}
