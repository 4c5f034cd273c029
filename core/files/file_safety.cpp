#include "core/files/file_safety.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QList>

#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qint64 kCopyBlock = 1 << 20;
// Beside the backup: its copy while it is made, and a save's mark.
const QByteArray kCopySuffix = QByteArrayLiteral(".partial");
const QByteArray kMarkSuffix = QByteArrayLiteral(".saving");

class Descriptor {
  public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    Descriptor(Descriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor& operator=(Descriptor&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    ~Descriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    void release() { fd_ = -1; }

    // Closing reports what the file system could not write earlier.
    bool close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

  private:
    int fd_;
};

struct OpenFile {
    Descriptor fd;
    struct stat info {};
    int error = 0;  // errno of the failed step; fd is invalid then
};

// Regular files only: a folder cannot be copied, and opening or reading a
// pipe or a device could wait forever.
OpenFile open_regular(const QString& path, int flags) {
    OpenFile file;
    const QByteArray name = QFile::encodeName(path);
    int fd = -1;
    do {
        fd = ::open(name.constData(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        file.error = errno;
        return file;
    }
    Descriptor opened(fd);
    if (::fstat(fd, &file.info) != 0) {
        file.error = errno;
    } else if (S_ISDIR(file.info.st_mode)) {
        file.error = EISDIR;
    } else if (!S_ISREG(file.info.st_mode)) {
        file.error = EINVAL;
    } else {
        file.fd = std::move(opened);
    }
    return file;
}

// Why `file` could not be opened as `kind` says, unless it is no regular file.
Failure open_failure(FailureKind kind, const QString& path, const OpenFile& file) {
    if (file.error == EINVAL) {
        return {FailureKind::NotRegularFile, path};
    }
    if (file.error == EISDIR) {
        return {FailureKind::IsFolder, path};
    }
    return {kind, path, file.error};
}

bool write_at(int fd, const char* data, qint64 size, qint64 offset) {
    while (size > 0) {
        const ssize_t written = ::pwrite(fd, data, static_cast<size_t>(size), offset);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (written == 0) {
            errno = EIO;
            return false;
        }
        data += written;
        size -= written;
        offset += written;
    }
    return true;
}

ssize_t read_at(int fd, char* data, qint64 size, qint64 offset) {
    ssize_t count = -1;
    do {
        count = ::pread(fd, data, static_cast<size_t>(size), offset);
    } while (count < 0 && errno == EINTR);
    return count;
}

struct CopyResult {
    qint64 copied = 0;
    bool read_failed = false;
    bool write_failed = false;
    int error = 0;

    bool ok() const { return !read_failed && !write_failed; }
};

// Copies `from` from `from_offset` to its end into `to` at `to_offset`.
CopyResult copy_rest(int from, qint64 from_offset, int to, qint64 to_offset) {
    CopyResult result;
    QByteArray buffer(kCopyBlock, Qt::Uninitialized);
    for (;;) {
        const ssize_t count = read_at(from, buffer.data(), kCopyBlock, from_offset + result.copied);
        if (count < 0) {
            result.read_failed = true;
            result.error = errno;
            return result;
        }
        if (count == 0) {
            return result;
        }
        if (!write_at(to, buffer.constData(), count, to_offset + result.copied)) {
            result.write_failed = true;
            result.error = errno;
            return result;
        }
        result.copied += count;
    }
}

bool sync(int fd) {
    int status = -1;
    do {
        status = ::fsync(fd);
    } while (status != 0 && errno == EINTR);
    return status == 0;
}

// Makes a rename in the folder survive a crash. Not every file system can
// sync a folder, and the data itself is already on disk, so this is best effort.
void sync_folder_of(const QString& path) {
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    const Descriptor fd(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.valid()) {
        sync(fd.get());
    }
}

// Claims the disk space a grown file needs before any of it is overwritten,
// so that a full disk stops the save while the file is still whole.
bool reserve(int fd, qint64 size) {
    int status = -1;
    do {
        status = ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, size);
    } while (status != 0 && errno == EINTR);
    return status == 0 || errno == EOPNOTSUPP || errno == ENOSYS;
}

// A name beside the backup: its own with `suffix` added, its file name cut
// short (at a character's start) where the folder allows no longer one, so
// that every backup name that fits can be made. The same every time, so
// that what a killed save left is found again.
QByteArray name_beside(const QByteArray& backup, const QByteArray& suffix) {
    const qsizetype name_start = backup.lastIndexOf('/') + 1;
    const QByteArray folder =
        name_start == 0 ? QByteArray(".") : backup.first(qMax(name_start - 1, qsizetype(1)));
    long limit = ::pathconf(folder.constData(), _PC_NAME_MAX);
    if (limit <= 0) {
        limit = NAME_MAX;
    }
    qsizetype end = name_start + (limit - suffix.size());
    if (end >= backup.size() || end <= name_start) {
        return backup + suffix;
    }
    while (end > name_start && (static_cast<quint8>(backup[end]) & 0xC0) == 0x80) {
        --end;
    }
    return backup.first(end) + suffix;
}

// A whole, flushed copy of a file beside its backup path, not yet in place.
struct BackupCopy {
    QByteArray temporary;
    struct stat info {};         // the copy's own: its inode stays the backup's
    struct stat source_info {};  // the file's, as it was copied

    void discard() const { ::unlink(temporary.constData()); }
};

Result<BackupCopy> copy_beside(const QString& source, const QString& backup) {
    const OpenFile in = open_regular(source, O_RDONLY);
    if (!in.fd.valid()) {
        return open_failure(FailureKind::CannotOpen, source, in);
    }
    const auto backup_failure = [&](int error) {
        return Failure{FailureKind::BackupFailed, backup, error};
    };
    BackupCopy copy{name_beside(QFile::encodeName(backup), kCopySuffix), {}, in.info};
    // A copy left by a save that was killed is of no use to anyone.
    ::unlink(copy.temporary.constData());
    Descriptor out(
        ::open(copy.temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!out.valid()) {
        return backup_failure(errno);
    }
    const auto fail = [&](Failure failure) {
        copy.discard();
        return failure;
    };

    const CopyResult copied = copy_rest(in.fd.get(), 0, out.get(), 0);
    if (copied.read_failed) {
        return fail({FailureKind::CannotRead, source, copied.error});
    }
    if (copied.write_failed) {
        return fail(backup_failure(copied.error));
    }
    const struct timespec times[2] = {in.info.st_atim, in.info.st_mtim};
    if (::fchmod(out.get(), in.info.st_mode & 07777) != 0 || ::futimens(out.get(), times) != 0 ||
        !sync(out.get()) || ::fstat(out.get(), &copy.info) != 0 || !out.close()) {
        return fail(backup_failure(errno));
    }
    return copy;
}

// Renames the copy over the backup and flushes the folder, which makes the
// rename and a mark made beside it before durable together.
Status put_in_place(const BackupCopy& copy, const QString& backup) {
    if (::rename(copy.temporary.constData(), QFile::encodeName(backup).constData()) != 0) {
        const int error = errno;
        copy.discard();
        return Failure{FailureKind::BackupFailed, backup, error};
    }
    sync_folder_of(backup);
    return {};
}

// What the mark records: the backup it trusts, and what a finished save
// leaves in the file, so that opening can tell the three cases apart.
struct SaveMark {
    // The file before the save: while its size and times are these, the
    // save has not touched it (any write changes its change time).
    qint64 file_size = 0;
    qint64 file_mtime_ns = 0;
    qint64 file_ctime_ns = 0;
    qint64 backup_size = 0;
    qint64 backup_inode = 0;
    qint64 backup_mtime_ns = 0;
    qint64 head_size = 0;
    QByteArray head_hash;   // hex
    qint64 tail_from = -1;  // -1: the head was written over the file in place

    QByteArray text() const {
        QByteArrayList fields;
        for (const qint64 number : {file_size, file_mtime_ns, file_ctime_ns, backup_size,
                                    backup_inode, backup_mtime_ns, head_size}) {
            fields.append(QByteArray::number(number));
        }
        fields << head_hash << QByteArray::number(tail_from);
        return QByteArrayLiteral("mp3-tag-editor save 1\n") + fields.join(' ') + '\n';
    }

    static std::optional<SaveMark> parse(const QByteArray& text) {
        const QList<QByteArray> lines = text.split('\n');
        if (lines.size() != 3 || lines[0] != "mp3-tag-editor save 1" || !lines[2].isEmpty()) {
            return std::nullopt;
        }
        const QList<QByteArray> fields = lines[1].split(' ');
        if (fields.size() != 9) {
            return std::nullopt;
        }
        SaveMark mark;
        qint64* numbers[] = {&mark.file_size,   &mark.file_mtime_ns, &mark.file_ctime_ns,
                             &mark.backup_size, &mark.backup_inode,  &mark.backup_mtime_ns,
                             &mark.head_size,   &mark.tail_from};
        const int at[] = {0, 1, 2, 3, 4, 5, 6, 8};
        for (int i = 0; i < 8; ++i) {
            bool parsed = false;
            *numbers[i] = fields[at[i]].toLongLong(&parsed);
            if (!parsed) {
                return std::nullopt;
            }
        }
        mark.head_hash = fields[7];
        return mark;
    }
};

qint64 nanoseconds(const struct timespec& time) {
    return qint64(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

qint64 mtime_ns(const struct stat& info) {
    return nanoseconds(info.st_mtim);
}

QByteArray hash_of(QByteArrayView bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex();
}

// Whether `count` bytes of `a` from `a_from` equal those of `b` from `b_from`.
bool same_bytes(int a, qint64 a_from, int b, qint64 b_from, qint64 count) {
    QByteArray left(kCopyBlock, Qt::Uninitialized);
    QByteArray right(kCopyBlock, Qt::Uninitialized);
    for (qint64 done = 0; done < count;) {
        const qint64 want = qMin<qint64>(kCopyBlock, count - done);
        if (read_at(a, left.data(), want, a_from + done) != want ||
            read_at(b, right.data(), want, b_from + done) != want ||
            std::memcmp(left.constData(), right.constData(), static_cast<size_t>(want)) != 0) {
            return false;
        }
        done += want;
    }
    return true;
}

// Writes the mark whole and flushes it: one small write, one flush. Its
// name in the folder becomes durable with the backup's rename.
Status write_mark(const QString& mark_path, const SaveMark& mark, const QString& backup) {
    const QByteArray name = QFile::encodeName(mark_path);
    Descriptor fd(::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    const QByteArray text = mark.text();
    if (!fd.valid() || !write_at(fd.get(), text.constData(), text.size(), 0) || !sync(fd.get()) ||
        !fd.close()) {
        const int error = errno;
        ::unlink(name.constData());
        return Failure{FailureKind::BackupFailed, backup, error};
    }
    return {};
}

void remove_mark(const QString& mark_path) {
    ::unlink(QFile::encodeName(mark_path).constData());
}

}  // namespace

QString save_mark_path_for(const QString& backup) {
    return QFile::decodeName(name_beside(QFile::encodeName(backup), kMarkSuffix));
}

Status copy_to_backup(const QString& source, const QString& backup) {
    const Result<BackupCopy> copy = copy_beside(source, backup);
    if (!copy) {
        return copy.failure();
    }
    return put_in_place(*copy, backup);
}

// A save that a crash, a kill or a power cut may stop at any instant. On
// disk there is always the file untouched, or the file saved and flushed, or
// a whole flushed backup and a mark that says the file may be half written.
// The order of flushes:
//   1. the backup's copy, beside its final name (fsync);
//   2. the mark, naming that copy by size, inode and time (fsync);
//   3. the copy renamed over the backup, then the folder (fsync), which
//      makes both names durable at once;
//   4. the file rewritten (fsync);
//   5. the mark removed. Its removal is not flushed: a mark outliving a
//      finished save is recognised on opening by the file's new bytes.
Status save_through_backup(const QString& target, const QString& backup,
                           const std::function<Result<SavePlan>(const QString&)>& plan) {
    const Result<BackupCopy> copy = copy_beside(target, backup);
    if (!copy) {
        return copy.failure();
    }
    const Result<SavePlan> planned = plan(QFile::decodeName(copy->temporary));
    if (!planned) {
        copy->discard();
        return planned.failure();
    }
    SaveMark mark;
    mark.file_size = copy->source_info.st_size;
    mark.file_mtime_ns = mtime_ns(copy->source_info);
    mark.file_ctime_ns = nanoseconds(copy->source_info.st_ctim);
    mark.backup_size = copy->info.st_size;
    mark.backup_inode = static_cast<qint64>(copy->info.st_ino);
    mark.backup_mtime_ns = mtime_ns(copy->info);
    mark.head_size = planned->head.size();
    mark.head_hash = hash_of(planned->head);
    mark.tail_from = planned->tail_from.value_or(-1);
    const QString mark_path = save_mark_path_for(backup);
    if (const Status marked = write_mark(mark_path, mark, backup); !marked) {
        copy->discard();
        return marked;
    }
    if (const Status placed = put_in_place(*copy, backup); !placed) {
        remove_mark(mark_path);
        return placed;
    }
    const Status written = rewrite_from_backup(target, backup, planned->head, planned->tail_from);
    // The file is whole unless even putting it back failed: then the mark
    // stays, and the next opening tries again.
    if (written || written.failure().kind != FailureKind::RestoreFailed) {
        remove_mark(mark_path);
    }
    return written;
}

Result<Recovery> recover_interrupted_save(const QString& target, const QString& backup) {
    // A backup copy cut short: the old backup, if any, is still whole.
    ::unlink(name_beside(QFile::encodeName(backup), kCopySuffix).constData());
    const QString mark_path = save_mark_path_for(backup);
    struct stat mark_info {};
    if (::stat(QFile::encodeName(mark_path).constData(), &mark_info) != 0) {
        return Recovery::None;
    }
    // A mark cut short was being written, before anything touched the file.
    QFile mark_file;
    std::optional<SaveMark> mark;
    if (open_for_reading(mark_file, mark_path)) {
        mark = SaveMark::parse(mark_file.read(4096));
    }
    mark_file.close();
    if (!mark) {
        remove_mark(mark_path);
        return Recovery::None;
    }

    const OpenFile file = open_regular(target, O_RDONLY);
    const OpenFile copy = open_regular(backup, O_RDONLY);
    const bool copy_is_marked = copy.fd.valid() && copy.info.st_size == mark->backup_size &&
                                static_cast<qint64>(copy.info.st_ino) == mark->backup_inode &&
                                mtime_ns(copy.info) == mark->backup_mtime_ns;
    if (!copy_is_marked) {
        // Cut short before the backup's name was durable: the file is only
        // written after that, so while its size and times are as they were,
        // nothing touched it. (Its bytes decide below when the backup is
        // there: after a power cut, written blocks may outlive their times.)
        if (file.fd.valid() && file.info.st_size == mark->file_size &&
            mtime_ns(file.info) == mark->file_mtime_ns &&
            nanoseconds(file.info.st_ctim) == mark->file_ctime_ns) {
            remove_mark(mark_path);
            return Recovery::None;
        }
        return Failure{FailureKind::InterruptedSave, target, copy.error, backup};
    }
    if (file.fd.valid()) {
        const qint64 size = file.info.st_size;
        // The save finished: the new head, and the rest as the backup has it.
        const qint64 rest_from = mark->tail_from < 0 ? mark->head_size : mark->tail_from;
        const qint64 saved_size = mark->tail_from < 0
                                      ? qMax(mark->head_size, mark->backup_size)
                                      : mark->head_size + mark->backup_size - mark->tail_from;
        if (size == saved_size && rest_from <= mark->backup_size) {
            QByteArray head(mark->head_size, Qt::Uninitialized);
            if (read_at(file.fd.get(), head.data(), head.size(), 0) == head.size() &&
                hash_of(head) == mark->head_hash &&
                same_bytes(file.fd.get(), mark->head_size, copy.fd.get(), rest_from,
                           mark->backup_size - rest_from)) {
                remove_mark(mark_path);
                return Recovery::None;
            }
        }
        // Touched, but with nothing changed.
        if (size == mark->backup_size &&
            same_bytes(file.fd.get(), 0, copy.fd.get(), 0, mark->backup_size)) {
            remove_mark(mark_path);
            return Recovery::None;
        }
    }
    if (const Status restored = restore_from_backup(backup, target); !restored) {
        return restored.failure();
    }
    remove_mark(mark_path);
    return Recovery::Restored;
}

Status rewrite_from_backup(const QString& target, const QString& backup, QByteArrayView head,
                           std::optional<qint64> tail_from) {
    OpenFile out = open_regular(target, O_WRONLY);
    if (!out.fd.valid()) {
        return open_failure(FailureKind::CannotWrite, target, out);
    }
    const OpenFile in = open_regular(backup, O_RDONLY);
    if (!in.fd.valid()) {
        return open_failure(FailureKind::CannotRead, backup, in);
    }
    const qint64 size = out.info.st_size;
    if (in.info.st_size != size || (tail_from && (*tail_from < 0 || *tail_from > size))) {
        return Failure{FailureKind::ChangedWhileSaved, target};
    }
    const qint64 new_size = tail_from ? head.size() + (size - *tail_from) : qMax(head.size(), size);
    if (new_size > size && !reserve(out.fd.get(), new_size)) {
        return Failure{FailureKind::CannotWrite, target, errno};
    }

    // From here on the file is changing: any failure puts the backup back.
    bool ok = write_at(out.fd.get(), head.data(), head.size(), 0);
    int error = errno;
    if (ok && tail_from) {
        const CopyResult copy = copy_rest(in.fd.get(), *tail_from, out.fd.get(), head.size());
        ok = copy.ok();
        error = copy.error;
        if (ok && ::ftruncate(out.fd.get(), head.size() + copy.copied) != 0) {
            ok = false;
            error = errno;
        }
    }
    if (ok && !(sync(out.fd.get()) && out.fd.close())) {
        ok = false;
        error = errno;
    }
    if (ok) {
        return {};
    }

    out.fd = Descriptor();
    const FailureKind kind =
        restore_from_backup(backup, target) ? FailureKind::WriteFailed : FailureKind::RestoreFailed;
    return Failure{kind, target, error, backup};
}

Status restore_from_backup(const QString& backup, const QString& target) {
    const auto failure = [&](int error) {
        return Failure{FailureKind::RestoreFailed, target, error, backup};
    };
    const OpenFile in = open_regular(backup, O_RDONLY);
    if (!in.fd.valid()) {
        return failure(in.error);
    }
    OpenFile out = open_regular(target, O_WRONLY);
    if (!out.fd.valid()) {
        return failure(out.error);
    }
    // Cut first: a grown file gives back the space the old bytes need.
    if (::ftruncate(out.fd.get(), in.info.st_size) != 0) {
        return failure(errno);
    }
    const CopyResult copy = copy_rest(in.fd.get(), 0, out.fd.get(), 0);
    if (!copy.ok()) {
        return failure(copy.error);
    }
    // The modification time too: the file is as it was, so it reads as unchanged.
    const struct timespec times[2] = {{0, UTIME_OMIT}, in.info.st_mtim};
    if (::ftruncate(out.fd.get(), copy.copied) != 0 || ::futimens(out.fd.get(), times) != 0 ||
        !sync(out.fd.get()) || !out.fd.close()) {
        return failure(errno);
    }
    return {};
}

Status open_for_reading(QFile& file, const QString& path) {
    OpenFile opened = open_regular(path, O_RDONLY);
    if (!opened.fd.valid()) {
        return open_failure(FailureKind::CannotOpen, path, opened);
    }
    // Back to blocking reads: O_NONBLOCK only kept the open from waiting.
    const int fd = opened.fd.get();
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        return Failure{FailureKind::CannotOpen, path, errno};
    }
    opened.fd.release();
    return {};
}
