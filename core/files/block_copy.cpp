/*
 * Copies bytes between open files slice by slice, summing them and reporting as it goes. The
 * variants that use the program's own buffer all end in copy_part, while copy_inside lets the
 * system copy and reads the result back for the sum. Both hand what they wrote to a WriteBehind,
 * which starts writeback in runs and waits for the run before. A result counts only slices that
 * went through whole, so a caller can carry on from `copied`.
 */
#include "core/files/block_copy.h"

#include <QByteArray>

#include <optional>
#include <thread>
#include <utility>

#include "core/files/file_reading.h"
#include "core/files/file_safety.h"

using system_file::File;

namespace {

// The most copy_inside asks the system to copy in one call.
constexpr qint64 kLongestInsideCopy = 8 * kSliceBytes;

std::chrono::milliseconds slice_pause{0};
std::function<void()> before_writing;

}  // namespace

namespace file_safety {

bool tell(const ProgressSink& progress, SaveStep step, qint64 done, qint64 total) {
    return !progress || progress(SaveProgress{step, done, total});
}

void pause_before_slice() {
    if (slice_pause.count() > 0) {
        std::this_thread::sleep_for(slice_pause);
    }
}

void about_to_write() {
    if (before_writing) {
        before_writing();
    }
}

// The first run has none before it to wait for. If the second finds the first done in under 20 ms,
// the run grows from one slice to two, and so on up to 64; a wait over 60 ms halves it, down to
// one slice. An unfinished run at the end is not sent from here: it stays for the caller's flush.
void WriteBehind::wrote(qint64 offset, qint64 size) {
    if (run_end_ == run_start_) {
        run_start_ = offset;
    }
    // The run reaches from its first write to the end of the latest, gaps included, so writes must
    // come in rising order.
    run_end_ = offset + size;
    if (run_end_ - run_start_ < run_) {
        return;
    }
    file_.start_writeback(run_start_, run_end_ - run_start_);
    if (last_size_ > 0) {
        const auto before = std::chrono::steady_clock::now();
        file_.wait_writeback(last_start_, last_size_);
        const auto waited = std::chrono::steady_clock::now() - before;
        if (waited < kQuickWait && run_ < kLongestRun) {
            run_ *= 2;
        } else if (waited > kLongWait && run_ > kSliceBytes) {
            run_ /= 2;
        }
    }
    last_start_ = run_start_;
    last_size_ = run_end_ - run_start_;
    run_start_ = run_end_;
}

CopyResult copy_part(const File& from, qint64 from_offset, qint64 size, File* to, qint64 to_offset,
                     Checksum* sum, const SliceDone& slice_done) {
    CopyResult result;
    QByteArray buffer(kCopyBlock, Qt::Uninitialized);
    std::optional<WriteBehind> behind;
    if (to != nullptr) {
        behind.emplace(*to);
    }
    for (;;) {
        // A negative size asks for full slices until the file ends; otherwise the last one is cut
        // to what is left, and a size of zero returns before anything is read.
        const qint64 wanted = size < 0 ? kCopyBlock : qMin(kCopyBlock, size - result.copied);
        if (wanted == 0) {
            return result;
        }
        pause_before_slice();
        const qint64 count = from.read_at(buffer.data(), wanted, from_offset + result.copied);
        if (count < 0) {
            result.read_failed = true;
            result.error = system_file::last_error();
            return result;
        }
        // The source ended before `size` bytes: the result is still ok(), so a caller that needs
        // them all compares `copied`.
        if (count == 0) {
            return result;
        }
        if (to != nullptr) {
            if (!to->write_at(buffer.constData(), count, to_offset + result.copied)) {
                result.write_failed = true;
                result.error = system_file::last_error();
                return result;
            }
            behind->wrote(to_offset + result.copied, count);
        }
        if (sum != nullptr) {
            sum->add(QByteArrayView(buffer.constData(), count));
        }
        result.copied += count;
        if (slice_done && !slice_done(result.copied)) {
            result.cancelled = true;
            return result;
        }
    }
}

CopyResult copy_rest(const File& from, qint64 from_offset, File* to, qint64 to_offset,
                     Checksum* sum, const SliceDone& slice_done) {
    return copy_part(from, from_offset, -1, to, to_offset, sum, slice_done);
}

CopyResult copy_span(const File& from, qint64 offset, qint64 size, File* to, Checksum* sum,
                     const SliceDone& slice_done) {
    // copy_part would take a negative size as "to the end of the file"; as zero it copies nothing.
    return copy_part(from, offset, qMax<qint64>(0, size), to, offset, sum, slice_done);
}

CopyResult sum_rest(const File& file, qint64 offset, Checksum& sum, const SliceDone& slice_done) {
    return copy_rest(file, offset, nullptr, 0, &sum, slice_done);
}

CopyResult copy_inside(const File& from, File& to, Checksum& sum, const SliceDone& slice_done) {
    CopyResult result;
    QByteArray buffer(kLongestInsideCopy, Qt::Uninitialized);
    WriteBehind behind(to);
    for (;;) {
        pause_before_slice();
        // As much at a time as the disk takes between two waits, up to a
        // limit: each call of the system costs, and a fast disk takes many
        // slices at once.
        const qint64 count =
            to.copy_from(from, result.copied, qMin(behind.run(), kLongestInsideCopy));
        // A refusal, a failure and the end of `from` all stop here with no flag set.
        if (count <= 0) {
            return result;
        }
        if (!read_whole(to, buffer.data(), count, result.copied)) {
            result.write_failed = true;
            result.error = system_file::last_error();
            return result;
        }
        behind.wrote(result.copied, count);
        sum.add(QByteArrayView(buffer.constData(), count));
        result.copied += count;
        if (!slice_done(result.copied)) {
            result.cancelled = true;
            return result;
        }
    }
}

}  // namespace file_safety

void save_progress_testing::set_slice_pause(std::chrono::milliseconds pause) {
    slice_pause = pause;
}

void file_safety_testing::set_before_writing(std::function<void()> act) {
    before_writing = std::move(act);
}
