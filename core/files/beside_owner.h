#pragma once

// Whether a file beside an MP3 can be one a save of it made, as Windows
// tells it by the files' owners. Kept apart from the system's calls, which
// only gather the facts (system_file_windows.cpp), so that the rule reads
// in one place and is tried on every system.

#include <QByteArray>

namespace system_file {

// A security identifier (SID) as its bytes; empty where none is known.
using Sid = QByteArray;

struct BesideFacts {
    bool same_volume = false;
    // NTFS and ReFS keep every file's owner; FAT and exFAT keep none, and
    // there the volume is all there is to go by.
    bool volume_keeps_owners = true;
    Sid beside;  // the owner of the file beside the MP3
    Sid target;  // the MP3's
    Sid user;    // the user running the program
    // Whom the program's new files belong to: the user, or for an elevated
    // administrator often the Administrators group.
    Sid default_owner;
};

// A file another user put there, in a folder others may write in (Public
// Music), is refused: only the MP3's owner's and the program's own files
// pass. An owner that cannot be told matches no one, not even another
// owner that cannot be told.
inline bool may_be_a_saves(const BesideFacts& facts) {
    if (!facts.same_volume) {
        return false;
    }
    if (!facts.volume_keeps_owners) {
        return true;
    }
    const Sid& owner = facts.beside;
    return !owner.isEmpty() &&
           (owner == facts.target || owner == facts.user || owner == facts.default_owner);
}

}  // namespace system_file
