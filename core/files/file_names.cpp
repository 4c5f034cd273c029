#include "core/files/file_names.h"

#include <QChar>

#include <cerrno>

#include "core/files/file_safety.h"
#include "core/files/system_file.h"

using system_file::Access;
using system_file::File;

namespace {

bool taken_name(int error) {
#ifdef _WIN32
    return error == 80 /* ERROR_FILE_EXISTS */ || error == 183 /* ERROR_ALREADY_EXISTS */;
#else
    return error == EEXIST;
#endif
}

}  // namespace

bool save_left_unresolved(const QString& path) {
    return system_file::exists(save_mark_path_for(backup_path_for(path)));
}

Result<QString> rename_song(const QString& path, const QString& name) {
    const qsizetype slash = path.lastIndexOf(u'/');
    const QString renamed = path.first(slash + 1) + name;
    const QString backup = backup_path_for(path);
    const QString renamed_backup = backup_path_for(renamed);
    if (system_file::exists(renamed)) {
        return Failure(FailureKind::NameTaken, renamed);
    }
    if (save_left_unresolved(path)) {
        return Failure(FailureKind::UnresolvedSave, path, 0, backup);
    }
    // Only the program's own backup goes with the song: a link or another
    // user's file under its name is none of the song's.
    bool own_backup = false;
    {
        const File song = File::open(path, Access::ReadBeside);
        const File copy = File::open(backup, Access::ReadBeside);
        own_backup = song.valid() && copy.valid() && copy.kept_beside(song);
    }
    if (own_backup && system_file::exists(renamed_backup)) {
        return Failure(FailureKind::NameTaken, renamed_backup);
    }
    if (!system_file::move_new(path, renamed)) {
        const int error = system_file::last_error();
        if (taken_name(error)) {
            return Failure(FailureKind::NameTaken, renamed);
        }
        return Failure(FailureKind::CannotRename, path, error);
    }
    if (own_backup && !system_file::move_new(backup, renamed_backup)) {
        const int error = system_file::last_error();
        // The song goes back to its old name, just left free, and keeps its backup.
        system_file::move_new(renamed, path);
        if (taken_name(error)) {
            return Failure(FailureKind::NameTaken, renamed_backup);
        }
        return Failure(FailureKind::CannotRename, backup, error);
    }
    system_file::sync_folder_of(renamed);
    return renamed;
}
