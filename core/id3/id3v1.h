#pragma once

// The old tag of 128 bytes at a file's very end: "TAG", then title, artist
// and album of 30 bytes each, the year in 4, a comment in 30 and the genre's
// number. Windows players wrote it for years before ID3v2, and many old files
// hold nothing else. The form takes its texts only when the ID3v2 tag has
// none; a save writes them into the new ID3v2 tag and leaves this one as it is.

#include <QByteArrayView>
#include <QIODevice>
#include <QString>

#include <optional>

#include "core/failure.h"
#include "core/id3/tag_data.h"

inline constexpr qint64 kId3v1Size = 128;

// What the form shows of an ID3v1 tag: title, artist, album and year as
// stored up to their first NUL and without trailing spaces (in Windows-1251
// when the tag's texts plainly are), the genre by its name (nothing for 255
// or a number without one). Neither the comment nor ID3v1.1's track number is
// a field of the form: they are its id3v1_extras, the comment read as the
// texts are. No ID3v2 frame holds these texts, so a save writes each one
// that is not empty (shown_on_loading). Nothing when `bytes` is no ID3v1
// tag, or one of blanks; from_id3v1 unset when only the extras hold text.
std::optional<TagData> parse_id3v1(QByteArrayView bytes, TextReading reading);

// The ID3v1 tag at the end of `device` (open for reading and seekable),
// reading only its 128 bytes; nothing when there is none, or when those
// bytes start before `not_before`, where what comes before the audio ends.
// Failures name the device `name`.
Result<std::optional<TagData>> read_id3v1(QIODevice& device, qint64 not_before, const QString& name,
                                          TextReading reading);
