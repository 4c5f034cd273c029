#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <iosfwd>
#include <optional>

class QCoreApplication;

// Start-up of the editor, apart from `main` so that tests can drive it.

// The four lines written to the console before anything else, each ended by
// a line break.
QString banner();
void print_banner(std::ostream& out);

// "❌ Ошибка: {reason}".
QString startup_failure_line(const QString& reason);

// That line, then the prompt, then waits for a line on `in` (end of input
// counts as a line): how a terminal is told.
void report_startup_failure(const QString& reason, std::ostream& out, std::istream& in);

// Reports a fatal message from Qt (such as no display to connect to) the same
// way, instead of Qt's abort, and ends the process. When the platform failed
// for want of a graphical session, the report says so first, and the
// platform's own warnings reach stderr only after it.
void install_startup_failure_handler();

// Why no window can be shown, when it is for want of a graphical session:
// neither DISPLAY nor WAYLAND_DISPLAY is set (`display`, `wayland_display`:
// their values, empty when unset), or the X or Wayland server one names
// refused the connection. Nothing when the platform failed otherwise.
std::optional<QString> graphical_session_problem(const QString& display,
                                                 const QString& wayland_display, bool x_refused,
                                                 bool wayland_refused);

// The file the program was asked to open: its first argument after the
// program's own name that is no option, as a file manager's "Open with"
// gives it. Qt's own options are not read, and none of the program's own exist.
std::optional<QString> file_argument(const QStringList& arguments);

// Qt's own texts (dialogs, their buttons, the fields' menus) in Russian, as
// the rest of the window is, whatever the system's language. Without the
// translation installed they stay in English, and nothing is said.
void install_russian_qt_texts(QCoreApplication& app);

// The platform Qt is asked for on Windows, as QT_QPA_PLATFORM would name it:
// the windows plugin with its DirectWrite font database. Qt 6.4's default one
// (GDI's fonts drawn through DirectWrite) crashes under Wine on a colour emoji
// font such as Noto Color Emoji, and its FreeType one draws that font's
// bitmaps unscaled, about 128 pixels high, which breaks the layout; the
// DirectWrite one lays the window out as on Linux. Empty when the user has set
// QT_QPA_PLATFORM: then Qt reads that as usual.
QByteArray windows_platform_request();

// Creates the application, the window and the editor, places the window,
// opens `file` as if it was chosen in the dialog, and runs the event loop.
// Returns the loop's exit code; throws on failure.
int run_editor(char* program_name, const std::optional<QString>& file = std::nullopt);
