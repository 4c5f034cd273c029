#pragma once

#include <QString>

#include "tags/tag_data.h"

// The outcome of a save.
struct SaveResult {
    bool ok = false;
    QString error;  // set on failure, in words a user can act on
};

// Saves the form into the file's tag: first copies the file to
// backup_path_for(path), then writes an ID3v2.3 tag into the file in place.
// `form` holds the fields as typed (they are trimmed here) and the held
// picture; no picture, or an empty one, removes every picture. Frames the
// form does not show are carried over, and the audio is left as it is.
SaveResult save_tag_file(const QString& path, const TagData& form);

// `path` with ".backup" appended.
QString backup_path_for(const QString& path);
