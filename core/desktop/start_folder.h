#pragma once

#include <QString>

// Where the open-file dialogs start: the folder a user most likely wants
// next, of the places the editor knows. Each candidate is a folder's path,
// empty when there is none; one that no longer exists (a stick unplugged, a
// folder renamed) is passed over.
struct StartFolderCandidates {
    QString current_file_folder;  // the folder of the file being edited
    QString last_chosen_folder;   // the folder of the last file chosen in this run
    QString music;                // the user's Music folder
    QString home;                 // the user's home folder
};

// The first of the candidates, in the order above, that is an existing
// folder; the home folder when none is, since the dialog needs somewhere.
QString start_folder(const StartFolderCandidates& candidates);

// The folder holding `path`, as an absolute path (a relative `path` is
// taken from the working directory as it is now); empty for an empty path.
QString folder_of(const QString& path);
