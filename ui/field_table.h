#pragma once

#include <QString>

#include <array>
#include <cstddef>

// The form's six fields and the ID3v2 frame each one edits. Building the form,
// loading, saving and clearing all walk this one table, in its order.
enum class FieldKind {
    Line,  // one-line entry
    Text,  // multi-line text box
};

struct FieldRow {
    const char* label;        // shown in column 0, UTF-8
    const char* widget_name;  // the editor's member that holds the field
    FieldKind kind;
    const char* frame_id;     // ID3v2 frame
};

inline constexpr std::array<FieldRow, 6> field_table{{
    {"Название:", "title_entry", FieldKind::Line, "TIT2"},
    {"Артист:", "artist_entry", FieldKind::Line, "TPE1"},
    {"Альбом:", "album_entry", FieldKind::Line, "TALB"},
    {"Год:", "year_entry", FieldKind::Line, "TYER"},
    {"Жанр:", "genre_entry", FieldKind::Line, "TCON"},
    {"Текст песни:", "lyrics_text", FieldKind::Text, "USLT"},
}};

inline constexpr std::size_t kLineFieldCount = 5;
inline constexpr std::size_t kLyricsRow = 5;

QString field_label(const FieldRow& row);
