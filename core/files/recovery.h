#pragma once

// Putting a file back from its backup, which both a failed rewrite and the
// recovery of a save cut short do. The recovery itself is declared for the
// editor in file_safety.h (recover_cut_short_save).

#include <QString>

#include "core/failure.h"
#include "core/files/save_progress.h"
#include "core/files/system_file.h"

namespace file_safety {

// Puts the bytes and modification time of `in`, the backup at `backup`,
// back into `out`, the file at `target`, in place.
Status restore_from(const system_file::File& in, system_file::File& out, const QString& backup,
                    const QString& target, const ProgressSink& progress);

}  // namespace file_safety
