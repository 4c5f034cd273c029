/*
 * Tries candidate folders against the disk at call time and falls back to one taken unchecked.
 */
#include "core/desktop/start_folder.h"

#include <QFileInfo>

namespace {

bool is_existing_folder(const QString& path) {
    return !path.isEmpty() && QFileInfo(path).isDir();
}

}  // namespace

QString start_folder(const StartFolderCandidates& candidates) {
    for (const QString* folder :
         {&candidates.current_file_folder, &candidates.last_chosen_folder, &candidates.music}) {
        if (is_existing_folder(*folder)) {
            return *folder;
        }
    }
    return candidates.home;
}

QString folder_of(const QString& path) {
    if (path.isEmpty()) {
        return {};
    }
    // The file itself need not exist, and a symlink is not followed.
    return QFileInfo(path).absolutePath();
}
