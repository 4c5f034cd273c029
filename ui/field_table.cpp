/*
 * Defines the form's rows in their order on screen. Each row sets exactly one of its two member
 * pointers, and a non-null `text` selects the multi-line box.
 */
#include "ui/field_table.h"

#include "app/mp3_tag_editor.h"

const std::array<FieldRow, kFieldCount> field_table{{
    {Field::Title, "title_entry", &MP3TagEditor::title_entry, nullptr},
    {Field::Artist, "artist_entry", &MP3TagEditor::artist_entry, nullptr},
    {Field::Album, "album_entry", &MP3TagEditor::album_entry, nullptr},
    {Field::Year, "year_entry", &MP3TagEditor::year_entry, nullptr},
    {Field::Genre, "genre_entry", &MP3TagEditor::genre_entry, nullptr},
    {Field::Lyrics, "lyrics_text", nullptr, &MP3TagEditor::lyrics_text},
}};
