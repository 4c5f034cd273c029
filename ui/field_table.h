#pragma once

#include <QString>

#include <array>
#include <cstddef>

#include "core/id3/fields.h"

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
    const char* frame_id;  // ID3v2 frame
};

// The form's rows, in the order of the tag's fields.

inline constexpr std::array<FieldRow, kFieldCount> field_table{{
    {"Название:", "title_entry", FieldKind::Line, field_frame_ids[0]},
    {"Артист:", "artist_entry", FieldKind::Line, field_frame_ids[1]},
    {"Альбом:", "album_entry", FieldKind::Line, field_frame_ids[2]},
    {"Год:", "year_entry", FieldKind::Line, field_frame_ids[kYearRow]},
    {"Жанр:", "genre_entry", FieldKind::Line, field_frame_ids[kGenreRow]},
    {"Текст песни:", "lyrics_text", FieldKind::Text, field_frame_ids[kLyricsRow]},
}};

QString field_label(const FieldRow& row);
