#pragma once

// Where start-up talks to the user before there is a window, or when there
// can be none. On Linux that is the terminal the program was started from.
// On Windows the program is a GUI one, with no console window of its own:
// it writes to the console it was started from, if any, in UTF-16 so that
// Cyrillic and emoji show, or to wherever its output was redirected.
// One implementation a platform: console_posix.cpp, console_windows.cpp.

#include <QString>
#include <QStringList>

// The program's arguments, its own name first, as the system gave them
// (on Windows from the wide command line: argv there is in the ANSI code
// page, which cannot hold every file name).
QStringList command_line(int argc, char** argv);

void show_banner();

// Says that start-up failed and why. In a terminal it then waits for Enter
// so that it can be read; on Windows, with no console to write to, it shows
// a message box instead.
void show_startup_failure(const QString& reason);
