#pragma once

#include <QString>

// Names as the window shows them. Lengths count Unicode characters (code
// points), so an emoji or a Cyrillic letter counts once, as a user sees it.

// The last component of `path`, the whole path when it has no folder.
QString file_name_of(const QString& path);

// The number of Unicode characters in `text`.
qsizetype character_count(const QString& text);

// The first `count` characters of `text` (all of it when shorter), never
// splitting a character in two.
QString first_characters(const QString& text, qsizetype count);

// How one name (a file's, or a folder's) is read when its bytes are no UTF-8
// (core/files/path_bytes.h): in the old code page they plainly are in, by
// the rule a tag's texts are rescued by, else with each byte that is no
// UTF-8 written out as "\xCA", so that none is dropped or looks like
// another.
enum class NameEncoding { Utf8, Windows1251, Cp866, Unknown };
struct NameReading {
    QString text;
    NameEncoding encoding = NameEncoding::Utf8;
};
NameReading name_reading(const QString& name);

// The file name of `path` as the user reads it (name_reading).
QString shown_name(const QString& path);
// `path` as the user reads it: each of its names read so.
QString shown_path(const QString& path);

// The file name of `path` as the user reads it; when longer than `limit`
// characters, its first limit - 3 characters followed by "...".
QString display_name(const QString& path, qsizetype limit);
