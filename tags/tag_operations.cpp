// Opening, loading, saving, refreshing and clearing: the editor's operations
// on the MP3 file and the form.
#include "app/dialogs.h"
#include "app/mp3_tag_editor.h"

void MP3TagEditor::load_file() {}

void MP3TagEditor::load_tags() {}

void MP3TagEditor::save_tags() {}

void MP3TagEditor::refresh_tags() {}

void MP3TagEditor::clear_fields() {}
