#include "core/files/file_safety.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qint64 kCopyBlock = 1 << 20;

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

// The temporary copy's name: the backup's with six random characters added,
// its file name cut short (at a character's start) where the folder allows no
// longer one, so that every backup name that fits can be made.
QByteArray temporary_name_for(const QByteArray& backup) {
    const QByteArray suffix = QByteArrayLiteral(".XXXXXX");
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

}  // namespace

Status copy_to_backup(const QString& source, const QString& backup) {
    const OpenFile in = open_regular(source, O_RDONLY);
    if (!in.fd.valid()) {
        return open_failure(FailureKind::CannotOpen, source, in);
    }
    const auto backup_failure = [&](int error) {
        return Failure{FailureKind::BackupFailed, backup, error};
    };
    QByteArray temporary = temporary_name_for(QFile::encodeName(backup));
    Descriptor out(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!out.valid()) {
        return backup_failure(errno);
    }
    const auto fail = [&](Failure failure) {
        ::unlink(temporary.constData());
        return failure;
    };

    const CopyResult copy = copy_rest(in.fd.get(), 0, out.get(), 0);
    if (copy.read_failed) {
        return fail({FailureKind::CannotRead, source, copy.error});
    }
    if (copy.write_failed) {
        return fail(backup_failure(copy.error));
    }
    const struct timespec times[2] = {in.info.st_atim, in.info.st_mtim};
    if (::fchmod(out.get(), in.info.st_mode & 07777) != 0 || ::futimens(out.get(), times) != 0 ||
        !sync(out.get()) || !out.close()) {
        return fail(backup_failure(errno));
    }
    if (::rename(temporary.constData(), QFile::encodeName(backup).constData()) != 0) {
        return fail(backup_failure(errno));
    }
    sync_folder_of(backup);
    return {};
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
    const FailureKind kind = restore_from_backup(backup, target) ? FailureKind::WriteFailed
                                                                 : FailureKind::RestoreFailed;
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
