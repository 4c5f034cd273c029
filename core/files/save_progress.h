#pragma once

// How far a long save has gone, told to whoever shows it. Saving a file of
// a gigabyte on a slow stick takes minutes: the file is copied to its
// backup, then rewritten, and both go in slices between which the caller is
// told where the save is and may keep its window answering.

#include <QtGlobal>

#include <chrono>
#include <functional>

enum class SaveStep {
    Backup,   // copying the file to its backup; the file itself is untouched
    Check,    // comparing the file with its backup, where nothing else tells
              // whether another program changed it meanwhile; still untouched
    Tag,      // writing the new tag at the file's start
    Audio,    // moving what follows the tag, the audio, to its new place
    Restore,  // putting the file back from its backup
};

struct SaveProgress {
    SaveStep step;
    qint64 done;   // bytes of this step done so far
    qint64 total;  // bytes this step has to do
};

// Told after every slice of a step, and once at the step's start. Returns
// false to cancel the save: only the backup step stops for it (the file is
// then untouched and the save fails with FailureKind::Cancelled); once the
// file is being written, the save goes on to its end whatever it returns.
using ProgressSink = std::function<bool(const SaveProgress&)>;

// How many bytes a slice is: read and written between two reports.
inline constexpr qint64 kSliceBytes = qint64(1) << 20;

namespace save_progress_testing {

// Makes every slice wait this long first, so that a test can watch a save
// of a few megabytes take seconds. Zero, the default, waits not at all.
void set_slice_pause(std::chrono::milliseconds pause);

}  // namespace save_progress_testing
