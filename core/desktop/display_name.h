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

// The file name of `path`; when longer than `limit` characters, its first
// limit - 3 characters followed by "...".
QString display_name(const QString& path, qsizetype limit);
