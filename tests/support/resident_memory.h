#pragma once

// This process's resident memory as Linux reports it, for tests that bound
// what an operation may hold at its peak.

#include <QByteArray>
#include <QFile>
#include <QString>

namespace resident_memory {

// A value in kB from /proc/self/status, such as "VmRSS" (now) or "VmHWM"
// (the peak), in bytes; -1 when it is not there.
inline qint64 status_bytes(const QByteArray& key) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(key + ':')) {
            return line.mid(key.size() + 1).trimmed().split(' ').value(0).toLongLong() * 1024;
        }
    }
    return -1;
}

// Starts the peak over from what is resident now; false where the kernel
// does not allow it, and the peak so far then stands.
inline bool reset_peak() {
    QFile clear_refs(QStringLiteral("/proc/self/clear_refs"));
    return clear_refs.open(QIODevice::WriteOnly) && clear_refs.write("5") == 1;
}

}  // namespace resident_memory
