#pragma once

// Copying a file's bytes a slice at a time, for the backup, the rewrite and
// putting a file back: through the program's own buffer or inside the
// system, with what is written sent on to the disk as it goes. Only the
// save's own files use it; the editor goes through file_safety.h.

#include <QtGlobal>

#include <chrono>
#include <functional>

#include "core/files/checksum.h"
#include "core/files/save_progress.h"
#include "core/files/system_file.h"

namespace file_safety {

// How much a copy reads and writes at a time: a slice, between two reports.
inline constexpr qint64 kCopyBlock = kSliceBytes;

// A stretch of a file: `size` bytes from `at`.
struct FileSpan {
    qint64 at = 0;
    qint64 size = 0;
};

// Tells `progress` where `step` is: false when the caller cancels.
bool tell(const ProgressSink& progress, SaveStep step, qint64 done, qint64 total);

// Waits before a slice as long as a test asked (save_progress_testing).
void pause_before_slice();

// Runs what a test asked to be done just before a save or a recovery first
// writes into the file it checked (file_safety_testing).
void about_to_write();

struct CopyResult {
    qint64 copied = 0;
    bool read_failed = false;
    bool write_failed = false;
    bool cancelled = false;
    int error = 0;

    bool ok() const { return !read_failed && !write_failed && !cancelled; }
};

// Told after each slice of a copy how many bytes it has copied; false stops it.
using SliceDone = std::function<bool(qint64 copied)>;

// Keeps what a long copy has written and the disk has not yet taken to two
// runs of it: each run, once written, is sent to the disk, and the run
// before it waited for. A slow stick then takes the copy at its own pace,
// instead of the system caching a gigabyte that the final flush waits a
// minute for. A run starts as a slice and doubles while the disk takes runs
// quickly: on a fast disk thousands of small writebacks cost the file
// system more bookkeeping than the writing, and made saves there twice as
// slow now and then. It halves when a wait grows long, so that no wait holds
// the window much longer than a slice takes on a slow disk.
class WriteBehind {
  public:
    explicit WriteBehind(system_file::File& file) : file_(file) {}

    void wrote(qint64 offset, qint64 size);

    // How much the disk takes between two waits now: a slice on a slow one.
    qint64 run() const { return run_; }

  private:
    static constexpr auto kQuickWait = std::chrono::milliseconds(20);
    static constexpr auto kLongWait = std::chrono::milliseconds(60);
    static constexpr qint64 kLongestRun = 64 * kSliceBytes;

    system_file::File& file_;
    qint64 run_ = kSliceBytes;
    qint64 run_start_ = 0;
    qint64 run_end_ = 0;
    qint64 last_start_ = 0;
    qint64 last_size_ = 0;
};

// Reads `from` from `from_offset` to its end a slice at a time: written into
// `to` at `to_offset` when there is one (nullptr only reads), and added to
// `sum` when one is given.
CopyResult copy_rest(const system_file::File& from, qint64 from_offset, system_file::File* to,
                     qint64 to_offset, Checksum* sum = nullptr, const SliceDone& slice_done = {});

// copy_rest of only `size` bytes (fewer where `from` ends sooner; all to
// its end when negative): the audio that runs up to a span written anew.
CopyResult copy_part(const system_file::File& from, qint64 from_offset, qint64 size,
                     system_file::File* to, qint64 to_offset, Checksum* sum = nullptr,
                     const SliceDone& slice_done = {});

// copy_part of only the `size` bytes of `from` from `offset` (fewer where it
// ends sooner), written at the same place: a span an in-place save wrote,
// put back or read for its checksum.
CopyResult copy_span(const system_file::File& from, qint64 offset, qint64 size,
                     system_file::File* to, Checksum* sum = nullptr,
                     const SliceDone& slice_done = {});

// Adds what `file` holds from `offset` to its end to `sum`: the copy the
// system made, read back, since only its own bytes may be recorded for it.
CopyResult sum_rest(const system_file::File& file, qint64 offset, Checksum& sum,
                    const SliceDone& slice_done);

// Copies `from` from its start into `to` inside the system (copy_file_range)
// a slice at a time, reading each slice back into `sum`, until the system
// cannot copy so (another file system, one that has no such copy, or none
// at all), `from` ends, or `slice_done` says stop. What it could not copy,
// the caller copies through its own buffer from `copied` on; a failure to
// read the copy back is the copy's.
CopyResult copy_inside(const system_file::File& from, system_file::File& to, Checksum& sum,
                       const SliceDone& slice_done);

}  // namespace file_safety
