#pragma once

// Which other kind of audio file a file is, by its first bytes: told to a
// user who picked an M4A or a FLAC renamed to .mp3, which holds no MPEG
// audio to find.

#include <QByteArrayView>

#include "core/failure.h"

// The format whose mark `head` starts with: the first bytes of a file, or
// of what follows its ID3v2 tag (some taggers put one before a FLAC or a
// raw AAC stream). Unknown for any other bytes, MPEG audio among them.
FileFormat file_format_of(QByteArrayView head);
