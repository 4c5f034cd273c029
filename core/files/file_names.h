#pragma once

// Songs whose names' bytes are no UTF-8 (path_bytes.h), given a readable name.

#include <QString>

#include "core/failure.h"

// Gives the file at `path` the name `name` in the same folder, and its
// backup (backup_path_for) the name that goes with it, when the backup is
// one the program made beside it (not a link, nor another user's): the
// new path. Neither replaces any file: NameTaken, with nothing renamed,
// when either new name is taken; UnresolvedSave while the mark of a save
// cut short waits beside the backup, which the rename would part from the
// song; CannotRename, with nothing renamed, when the system refuses.
Result<QString> rename_song(const QString& path, const QString& name);

// Whether the mark of a save of `path` that was cut short waits beside its
// backup, unresolved: rename_song refuses then.
bool save_left_unresolved(const QString& path);
