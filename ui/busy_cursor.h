#pragma once

#include <QCursor>
#include <QGuiApplication>

// Shows the busy pointer over every window of the program for as long as it
// lives, however the scope is left. Guards nest: the pointer comes back when
// the outermost one goes.
class BusyCursor {
  public:
    BusyCursor() { QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }
    ~BusyCursor() { QGuiApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};
