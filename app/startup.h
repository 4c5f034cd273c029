#pragma once

#include <QString>

#include <iosfwd>

// Start-up of the editor, apart from `main` so that tests can drive it.

// The four lines written to the console before anything else.
void print_banner(std::ostream& out);

// "❌ Ошибка: {reason}", then the prompt, then waits for a line on `in`
// (end of input counts as a line).
void report_startup_failure(const QString& reason, std::ostream& out, std::istream& in);

// Reports a fatal message from Qt (such as no display to connect to) the same
// way, instead of Qt's abort, and ends the process.
void install_startup_failure_handler();

// Creates the application, the window and the editor, places the window and
// runs the event loop. Returns the loop's exit code; throws on failure.
int run_editor(char* program_name);
