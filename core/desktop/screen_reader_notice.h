#pragma once

#include <QString>
#include <QtGlobal>

// Where the toolkit tells a screen reader nothing of a notification, the
// system is asked to: on Windows, UI Automation's notification event, which
// Narrator and NVDA speak, raised for the window `native_window` (its handle;
// nothing happens for 0). Elsewhere the window's notification object is
// enough (AT-SPI), and this does nothing. `words` is what is spoken.
void notify_screen_reader(quintptr native_window, const QString& words);
