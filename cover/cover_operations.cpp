// Choosing and removing the cover: the editor's operations on the held picture.
#include "app/mp3_tag_editor.h"

void MP3TagEditor::load_cover_art() {}

void MP3TagEditor::remove_cover_art() {}
