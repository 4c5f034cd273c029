/*
 * Fills the form's table with pointers to view members, not widgets, so its rows hold before any
 * view exists.
 */
#include "ui/field_table.h"

#include "ui/main_window_view.h"

// A row beyond kFieldCount fails to compile, but a missing one is zero-filled, leaving a null name
// and both member pointers null.
const std::array<FieldRow, kFieldCount> field_table{{
    {Field::Title, "title_entry", &MainWindowView::title_entry, nullptr},
    {Field::Artist, "artist_entry", &MainWindowView::artist_entry, nullptr},
    {Field::Album, "album_entry", &MainWindowView::album_entry, nullptr},
    {Field::Year, "year_entry", &MainWindowView::year_entry, nullptr},
    {Field::Genre, "genre_entry", &MainWindowView::genre_entry, nullptr},
    {Field::Lyrics, "lyrics_text", nullptr, &MainWindowView::lyrics_text},
}};
