#pragma once

// Putting a file back from its backup, which both a failed rewrite and the
// recovery of a save cut short do. The recovery itself is declared for the
// editor in file_safety.h (recover_cut_short_save).

#include <QList>
#include <QString>

#include "core/failure.h"
#include "core/files/block_copy.h"
#include "core/files/save_progress.h"
#include "core/files/system_file.h"

namespace file_safety {

// Puts the bytes of `in`, the backup at `backup`, in `parts` (all of it, or
// only the spans a save in place wrote: SaveMark::put_back) back into `out`,
// the file at `target`, in place, with the backup's size and modification
// time. Outside `parts` nothing is written: what is there stays.
Status restore_from(const system_file::File& in, system_file::File& out,
                    const QList<FileSpan>& parts, const QString& backup, const QString& target,
                    const ProgressSink& progress);

}  // namespace file_safety
