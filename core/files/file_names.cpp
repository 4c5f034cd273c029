#include "core/files/file_names.h"

#include <QChar>

#include <cerrno>

#include "core/files/file_safety.h"
#include "core/files/path_bytes.h"
#include "core/files/system_file.h"

using system_file::Access;
using system_file::File;

namespace {

// A name as Qt's listings show it: its bytes decoded as UTF-8 by Qt's own
// decoder, whatever is none replaced.
QString as_qt_shows(const QString& name) {
    return QString::fromUtf8(path_bytes(name));
}

bool taken_name(int error) {
#ifdef _WIN32
    return error == 80 /* ERROR_FILE_EXISTS */ || error == 183 /* ERROR_ALREADY_EXISTS */;
#else
    return error == EEXIST;
#endif
}

}  // namespace

ShownNameMatch match_shown_name(const QStringList& names, const QString& shown) {
    ShownNameMatch match;
    for (const QString& name : names) {
        if (as_qt_shows(name) != shown) {
            continue;
        }
        if (match.kind == ShownNameMatch::One) {
            return {ShownNameMatch::Several, {}};
        }
        match = {ShownNameMatch::One, name};
    }
    return match;
}

Result<QString> path_behind_shown(const QString& shown) {
    if (!shown.contains(QChar::ReplacementCharacter) || system_file::exists(shown)) {
        return shown;
    }
    const QStringList parts = shown.split(u'/');
    QString path = parts.front();
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QString& part = parts[i];
        const QString folder = path.isEmpty() ? QStringLiteral("/") : path;
        QString next = path + u'/' + part;
        if (part.contains(QChar::ReplacementCharacter) && !system_file::exists(next)) {
            const ShownNameMatch match = match_shown_name(system_file::names_in(folder), part);
            if (match.kind == ShownNameMatch::Several) {
                return Failure(FailureKind::AmbiguousName, shown);
            }
            if (match.kind == ShownNameMatch::None) {
                return shown;
            }
            next = path + u'/' + match.name;
        }
        path = std::move(next);
    }
    return path;
}

QString DialogFolders::listable(const QString& folder) {
    if (folder.isEmpty() || (!holds_raw_bytes(folder) && system_file::exists(folder))) {
        return folder;
    }
    const Result<QString> found = path_behind_shown(real(folder));
    if (!found || !holds_raw_bytes(*found)) {
        return folder;
    }
    system_file::FolderStandIn stand_in(*found);
    if (stand_in.path().isEmpty()) {
        return folder;
    }
    QString path = stand_in.path();
    stand_ins_.emplace_back(std::move(stand_in), *found);
    return path;
}

QString DialogFolders::real(const QString& shown) const {
    QString path = shown;
    // The newest first: a stand-in may have been made for a folder inside
    // an earlier one, by the earlier one's path.
    for (auto it = stand_ins_.crbegin(); it != stand_ins_.crend(); ++it) {
        const QString& stand_in = it->first.path();
        if (path == stand_in || path.startsWith(stand_in + u'/')) {
            path = it->second + path.mid(stand_in.size());
        }
    }
    return path;
}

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
