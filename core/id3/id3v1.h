#pragma once

// The old tag of 128 bytes at a file's very end: "TAG", then title, artist
// and album of 30 bytes each, the year in 4, a comment in 30 and the genre's
// number. Windows players wrote it for years before ID3v2, and many old files
// hold nothing else; car stereos and old players still read only it. The
// form takes its texts only when the ID3v2 tag has none; a save writes them
// into the new ID3v2 tag. What the user changed goes into this one too, so
// that the two never tell of different songs: id3v1_in_step works it out,
// and the save writes it over the old 128 bytes where they lie.

#include <QByteArray>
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

// The 128 bytes of the ID3v1 tag at the end of `device` (open for reading
// and seekable), reading only those; nothing when there is none, or when
// they start before `not_before`, where what comes before the audio ends.
// Failures name the device `name`.
Result<std::optional<QByteArray>> read_id3v1_bytes(QIODevice& device, qint64 not_before,
                                                   const QString& name);

// The same tag as parse_id3v1 reads it.
Result<std::optional<TagData>> read_id3v1(QIODevice& device, qint64 not_before, const QString& name,
                                          TextReading reading);

// The new text of each field a save changes in the ID3v1 tag, as typed;
// nothing for a field left as it was. The lyrics have no place there.
using Id3v1Edits = PerField<std::optional<QString>>;

// `old_tag`, the 128 bytes of an ID3v1 tag, with `edits` written into it;
// nothing when `old_tag` is no ID3v1 tag (a song without one gets none) or
// when no byte of it changes. Every byte an edit does not rewrite stays: the
// comment, ID3v1.1's zero byte and track number, the fields not edited, and
// an edited one whose new text is what the tag shows already (as
// parse_id3v1 reads it).
// Texts are trimmed, without NULs, composed (NFC), and written a byte a
// character, cut to the field's 30 bytes and padded with NULs; an emptied
// field is all NULs. The tag keeps one code page, as it has no mark to tell
// readers of another: the one the texts it keeps are read in, Windows-1251
// or ISO-8859-1 (a text rescued from UTF-8 is read by itself and binds none);
// where what it keeps is plain ASCII, Windows-1251 when an edit is in
// Cyrillic, else ISO-8859-1. A text that cannot be written in that code page
// leaves its field as it was.
// The year gets the four digits of a year or date typed as ID3v2.4 writes
// them ("1986", "1986-05-01"); other text leaves it as it was. The genre
// gets its ID3v1 number when it names one of the ID3v1 genres, in any case
// ("rock", "(17)", "17"); any other genre, and none, is 255, "no genre".
std::optional<QByteArray> id3v1_in_step(QByteArrayView old_tag, const Id3v1Edits& edits);
