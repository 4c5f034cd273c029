#pragma once

// Opening a file to read it, for the tag reader and the cover, which read
// and never write, and reading a span of it exactly, which the save's copies
// and checks do: nothing here depends on how a save works.

#include <QFile>
#include <QString>

#include "core/failure.h"
#include "core/files/system_file.h"

// Opens `file` on the regular file at `path` for reading, sharing it with
// every other program. Refuses folders, pipes and devices, which reading
// could not use or would wait on forever.
Status open_for_reading(QFile& file, const QString& path);

// Why `file` could not be opened as `kind` says, unless it is no regular file.
Failure open_failure(FailureKind kind, const QString& path, const system_file::File& file);

// Reads exactly `size` bytes of `file` at `offset` into `data`: false when
// the read fails, or when the file ends first (which leaves no system error).
bool read_whole(const system_file::File& file, char* data, qint64 size, qint64 offset);

// The system's error number a failed read of such a file left behind;
// forget_last_system_error() before the read, as a short read sets none.
int last_system_error();
void forget_last_system_error();
