#pragma once

#include <QByteArray>
#include <QString>

#include "core/failure.h"
#include "core/id3/id3v2_numbers.h"

// The largest picture an ID3v2 tag can hold: the whole tag's size is a
// 28-bit number, and the frame headers and other frames need some of it.
inline constexpr qint64 kMaxCoverFileSize = kMaxTagBody + 1 - (qint64(1) << 20);

// Reads `path` whole, opened for reading only and closed again. Refuses what
// is not a regular file and what no tag could hold.
Result<QByteArray> read_cover_file(const QString& path);
