#pragma once

// Names whose bytes are no UTF-8 (path_bytes.h): found again behind what a
// listing that lost their bytes showed, and given a readable name.

#include <QString>
#include <QStringList>

#include <deque>
#include <utility>

#include "core/failure.h"
#include "core/files/system_file.h"

// What a name shown with U+FFFD (each byte that is no UTF-8 replaced, as
// Qt's listings and its file dialog show names) can stand for among the
// names of its folder.
struct ShownNameMatch {
    enum Kind { None, One, Several };
    Kind kind = None;
    QString name;  // the one name, when there is one
};
ShownNameMatch match_shown_name(const QStringList& names, const QString& shown);

// The path that `shown`, a path Qt's file dialog gave, names on the disk:
// `shown` itself where it names a file as it is, else each of its parts
// that names nothing and holds U+FFFD is taken as the one name of its
// folder that Qt shows as it (match_shown_name). AmbiguousName when one
// stands for several; left as it is when it stands for none, which its
// opening then reports.
Result<QString> path_behind_shown(const QString& shown);

// The folders Qt's file dialog is to list whose paths it cannot hold, their
// names being no UTF-8 (Qt lists a folder by its name's UTF-8 and finds
// nothing there): while this lives, each is given to the dialog as a stand-in
// path that leads into it (system_file::FolderStandIn), and what the
// dialog answers is mapped back.
class DialogFolders {
  public:
    // The path to give the dialog for `folder`, a path as the program holds
    // it or one the dialog showed: `folder` itself where Qt can list it.
    QString listable(const QString& folder);
    // `shown`, a path the dialog gave, as the program holds it: a stand-in's
    // path replaced by its folder's. U+FFFD the dialog showed for a name in
    // it stays (path_behind_shown finds that name).
    QString real(const QString& shown) const;

  private:
    std::deque<std::pair<system_file::FolderStandIn, QString>> stand_ins_;
};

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
