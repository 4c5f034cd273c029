#pragma once

// What opening made of an earlier save of a file that was cut short (a
// crash, a kill, a power cut): the recovery says the first three, and the
// opening the last two, from why the recovery failed.
enum class CutShortSave {
    None,              // there was none, or it had finished
    Restored,          // it left the file half written: the file was put back from its backup
    ChangedElsewhere,  // the file holds bytes the save cannot have left (another program
                       // changed it): the file, its backup and the mark were left as they
                       // are, until the user has moved the backup away
    IgnoredBeside,     // what a save keeps beside the file is a link or another user's
                       // file: it was not read, and the file was left as it is
    Unresolved,        // it could not be finished: the file may be damaged
};
