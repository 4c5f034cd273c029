#include "core/desktop/start_folder.h"

#include <QFileInfo>

#include "core/files/path_bytes.h"
#include "core/files/system_file.h"

namespace {

bool is_existing_folder(const QString& path) {
    if (path.isEmpty()) {
        return false;
    }
    // Qt's file classes cannot find a folder whose name is no UTF-8; the
    // folder of a song is one.
    return holds_raw_bytes(path) ? system_file::exists(path) : QFileInfo(path).isDir();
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
