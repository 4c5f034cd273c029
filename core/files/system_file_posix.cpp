// The system calls of a save on Linux and other POSIX systems.

#include <QDir>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#ifdef __linux__
#include <sys/vfs.h>
#endif
#include <unistd.h>

#ifdef __linux__
#include <linux/fs.h>
#endif

#include "core/files/path_bytes.h"
#include "core/files/system_error.h"
#include "core/files/system_file.h"

namespace system_file {

namespace {

// Joins both parts into one number, so that two times compare with a plain ==: 2 s and 5 ns give
// 2'000'000'005.
qint64 nanoseconds(const struct timespec& time) {
    return qint64(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

// The order is that of Stamp's fields. An inode number is unique only within one file system, and
// the device is not kept here; kept_beside compares that itself.
Stamp stamp_of(const struct stat& info) {
    return {info.st_size, static_cast<qint64>(info.st_ino), nanoseconds(info.st_mtim),
            nanoseconds(info.st_ctim)};
}

bool stat_of(int fd, struct stat& info) {
    return ::fstat(fd, &info) == 0;
}

#ifdef __linux__
// The file systems named by their magic numbers (linux/magic.h), for what
// they do with times and overwritten blocks.
constexpr long kMsdos = 0x4d44;
constexpr long kExfat = 0x2011BAB0;
constexpr long kFuse = 0x65735546;
constexpr long kNfs = 0x6969;
constexpr long kSmb = 0x517B;
constexpr long kCifs = 0xFF534D42;
constexpr long kSmb2 = 0xFE534D42;
constexpr long kBtrfs = 0x9123683E;
constexpr long kXfs = 0x58465342;
constexpr long kBcachefs = 0xCA451A4E;

// The file system `fd` is on, or 0 when it cannot be told.
long file_system_of(int fd) {
    struct statfs info {};
    return ::fstatfs(fd, &info) == 0 ? static_cast<long>(info.f_type) : 0;
}
#endif

// The folder part of `path`, "." for a bare name: what pathconf and a
// folder's flush are asked of, without Qt's QFileInfo, which decodes a
// relative path's working folder.
QString folder_path(const QString& path) {
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash < 0) {
        return QStringLiteral(".");
    }
    return slash == 0 ? QStringLiteral("/") : path.first(slash);
}

}  // namespace

const qint64 kStampTicksPerSecond = 1'000'000'000;

qint64 clock_now() {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return nanoseconds(now);
}

// What close reports is lost here, so a file that was written needs close() called first to learn
// of a late write error.
File::~File() {
    if (valid()) {
        ::close(handle_);
    }
}

File File::open(const QString& path, Access access) {
    File file;
    int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    switch (access) {
        case Access::Read:
            flags |= O_RDONLY;
            break;
        case Access::ReadBeside:
            flags |= O_RDONLY | O_NOFOLLOW;
            break;
        case Access::Write:
            flags |= O_RDWR | O_NOFOLLOW;
            break;
        case Access::CreateNew:
            flags |= O_RDWR | O_CREAT | O_EXCL;
            break;
    }
    const QByteArray name = path_bytes(path);
    int fd = -1;
    do {
        fd = ::open(name.constData(), flags, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const bool no_link = access == Access::ReadBeside || access == Access::Write;
        file.problem_ = no_link && errno == ELOOP ? OpenProblem::Link : OpenProblem::System;
        file.error_ = errno;
        return file;
    }
    struct stat info {};
    if (!stat_of(fd, info)) {
        file.problem_ = OpenProblem::System;
        file.error_ = errno;
    } else if (S_ISDIR(info.st_mode)) {
        file.problem_ = OpenProblem::IsFolder;
    } else if (!S_ISREG(info.st_mode)) {
        file.problem_ = OpenProblem::NotRegularFile;
    } else {
        // Back to blocking: O_NONBLOCK only kept the open from waiting.
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        file.handle_ = fd;
        file.stamp_ = stamp_of(info);
        return file;
    }
    ::close(fd);
    return file;
}

bool File::kept_beside(const File& target) const {
    struct stat mine {};
    struct stat theirs {};
    if (!stat_of(handle_, mine) || !stat_of(target.handle_, theirs)) {
        return false;
    }
    const mode_t others_write = S_IWGRP | S_IWOTH;
    // With a target of 0644, a copy of 0664 leaves the bit 0020 and is refused; with a target of
    // 0664, a copy of 0644 leaves 0 and passes.
    return mine.st_dev == theirs.st_dev &&
           (mine.st_uid == theirs.st_uid || mine.st_uid == ::geteuid()) &&
           (mine.st_mode & others_write & ~(theirs.st_mode & others_write)) == 0;
}

std::optional<Stamp> File::stamp_now() const {
    struct stat info {};
    if (!stat_of(handle_, info)) {
        return std::nullopt;
    }
    return stamp_of(info);
}

bool File::same_file(const File& other) const {
    struct stat mine {};
    struct stat theirs {};
    return stat_of(handle_, mine) && stat_of(other.handle_, theirs) &&
           mine.st_dev == theirs.st_dev && mine.st_ino == theirs.st_ino;
}

bool File::still_at(const QString& path) const {
    struct stat mine {};
    struct stat there {};
    return stat_of(handle_, mine) && ::lstat(path_bytes(path).constData(), &there) == 0 &&
           mine.st_dev == there.st_dev && mine.st_ino == there.st_ino;
}

bool File::keeps_change_times() const {
#ifdef __linux__
    switch (file_system_of(handle_)) {
        case 0:
        case kMsdos:
        case kExfat:
        case kFuse:
        case kNfs:
        case kSmb:
        case kCifs:
        case kSmb2:
            return false;
        default:
            return true;
    }
#else
    return false;
#endif
}

bool File::on_fat() const {
#ifdef __linux__
    const long type = file_system_of(handle_);
    return type == kMsdos || type == kExfat || type == kFuse;
#else
    return false;
#endif
}

bool File::room_to_overwrite(qint64 size) const {
#ifdef __linux__
    struct statfs info {};
    if (::fstatfs(handle_, &info) != 0) {
        return true;
    }
    const long type = static_cast<long>(info.f_type);
    if (type != kBtrfs && type != kXfs && type != kBcachefs) {
        return true;
    }
    if (qint64(info.f_bavail) >= (size + qint64(info.f_bsize) - 1) / qint64(info.f_bsize)) {
        return true;
    }
    errno = ENOSPC;
    return false;
#else
    Q_UNUSED(size);
    return true;
#endif
}

// One read, which may bring fewer bytes than asked: a caller that needs them all goes on from
// offset + count until it gets 0.
qint64 File::read_at(char* data, qint64 size, qint64 offset) const {
    ssize_t count = -1;
    do {
        count = ::pread(handle_, data, static_cast<size_t>(size), offset);
    } while (count < 0 && errno == EINTR);
    return count;
}

// The system may take only part of the bytes: of 1'048'576, if 400'000 are taken, the next round
// writes 648'576 from offset + 400'000. After a failure, the parts already written stay in the
// file.
bool File::write_at(const char* data, qint64 size, qint64 offset) {
    while (size > 0) {
        const ssize_t written = ::pwrite(handle_, data, static_cast<size_t>(size), offset);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (written == 0) {
            // Writing nothing sets no error number, so one is given here, which system_cause turns
            // into DiskError.
            errno = EIO;
            return false;
        }
        data += written;
        size -= written;
        offset += written;
    }
    return true;
}

// Flushes this file's data and size, but not its name in the folder; that is for sync_folder_of.
bool File::sync() {
    int status = -1;
    do {
        status = ::fsync(handle_);
    } while (status != 0 && errno == EINTR);
    return status == 0;
}

void File::start_writeback(qint64 offset, qint64 size) {
#ifdef __linux__
    while (::sync_file_range(handle_, offset, size, SYNC_FILE_RANGE_WRITE) != 0 && errno == EINTR) {
    }
#else
    Q_UNUSED(offset);
    Q_UNUSED(size);
#endif
}

void File::wait_writeback(qint64 offset, qint64 size) {
#ifdef __linux__
    // Writing it too: what was dirtied again since it was started is not
    // left behind.
    constexpr unsigned int kWaitForAll =
        SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER;
    while (::sync_file_range(handle_, offset, size, kWaitForAll) != 0 && errno == EINTR) {
    }
#else
    Q_UNUSED(offset);
    Q_UNUSED(size);
#endif
}

bool File::clone_from(const File& source) {
#if defined(__linux__) && defined(FICLONE)
    int status = -1;
    do {
        status = ::ioctl(handle_, FICLONE, source.handle_);
    } while (status != 0 && errno == EINTR);
    // These four mean that cloning is not possible here and nothing was shared, so there is
    // nothing to empty.
    if (status != 0 && errno != EOPNOTSUPP && errno != ENOTTY && errno != EXDEV &&
        errno != EINVAL) {
        // Cut short by the file system (out of space for its records): what
        // it shared already goes, so that the next way starts on an empty file.
        const int error = errno;
        ::ftruncate(handle_, 0);
        // ftruncate may have set errno itself; last_error() has to tell why the clone failed.
        errno = error;
    }
    return status == 0;
#else
    Q_UNUSED(source);
    errno = EOPNOTSUPP;
    return false;
#endif
}

qint64 File::copy_from(const File& source, qint64 offset, qint64 size) {
#ifdef __linux__
    // The system moves these two copies on, not the files' own positions, and they are dropped on
    // return: the caller adds the returned count to its offset.
    loff_t from = offset;
    loff_t to = offset;
    ssize_t count = -1;
    do {
        count =
            ::copy_file_range(source.handle_, &from, handle_, &to, static_cast<size_t>(size), 0);
    } while (count < 0 && errno == EINTR);
    return count;
#else
    Q_UNUSED(source);
    Q_UNUSED(offset);
    Q_UNUSED(size);
    errno = EOPNOTSUPP;
    return -1;
#endif
}

bool File::resize(qint64 size) {
    int status = -1;
    do {
        status = ::ftruncate(handle_, size);
    } while (status != 0 && errno == EINTR);
    return status == 0;
}

bool File::reserve(qint64 size) {
#ifdef __linux__
    int status = -1;
    do {
        // `size` must be above 0, as fallocate answers 0 with EINVAL, which comes back as false.
        status = ::fallocate(handle_, FALLOC_FL_KEEP_SIZE, 0, size);
    } while (status != 0 && errno == EINTR);
    return status == 0 || errno == EOPNOTSUPP || errno == ENOSYS;
#else
    Q_UNUSED(size);
    return true;
#endif
}

namespace {

// Gives `fd` the owner and group of the file `info` describes, as far as
// this user may (root: both; a member of its group: the group): whether it
// now has the group.
bool give_owner(int fd, const struct stat& info) {
    return ::fchown(fd, info.st_uid, info.st_gid) == 0 ||
           ::fchown(fd, static_cast<uid_t>(-1), info.st_gid) == 0;
}

}  // namespace

bool File::take_attributes_of(const File& source) {
    struct stat info {};
    if (!stat_of(source.handle_, info)) {
        return false;
    }
    // The owner first: until then the new file is its maker's alone.
    mode_t mode = info.st_mode & 07777;
    if (!give_owner(handle_, info)) {
        mode &= S_IRWXU;
    }
    const struct timespec times[2] = {info.st_atim, info.st_mtim};
    return ::fchmod(handle_, mode) == 0 && ::futimens(handle_, times) == 0;
}

void File::take_owner_of(const File& source) {
    struct stat info {};
    if (stat_of(source.handle_, info)) {
        give_owner(handle_, info);
    }
}

bool File::take_modified_time_of(const File& source) {
    struct stat info {};
    if (!stat_of(source.handle_, info)) {
        return false;
    }
    // UTIME_OMIT leaves the access time as it is.
    const struct timespec times[2] = {{0, UTIME_OMIT}, info.st_mtim};
    return ::futimens(handle_, times) == 0;
}

bool File::try_claim(Claim claim) {
    // flock's lock belongs to this open file description alone, not to the
    // process: two saves in one process exclude each other too, closing
    // another handle of the same file does not drop it, and a handle opened
    // only for reading can hold it. Locks are advisory here: only the
    // program's own saves and recoveries ask for them.
    return ::flock(handle_, (claim == Claim::Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0 ||
           errno != EWOULDBLOCK;
}

// The handle is forgotten whatever close answers, and EINTR is not retried: Linux has freed the
// number by then, and another thread may already have it.
bool File::close() {
    return ::close(std::exchange(handle_, kNone)) == 0;
}

bool File::hand_to(QFile& file) {
    if (!file.open(handle_, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        return false;
    }
    // Given up without closing, as `file` closes it now; after a failed open above, this File
    // still owns it.
    handle_ = kNone;
    return true;
}

int last_error() {
    return errno;
}

// Successful calls do not reset errno, so an old number would otherwise pass for a new one;
// system_cause reads 0 as Unknown.
void clear_last_error() {
    errno = 0;
}

WholeCopy copy_whole(const QString&, const QString&, const std::function<bool(qint64)>&) {
    return WholeCopy::NotHere;
}

QString final_path(const QString& path) {
    // Only a link at the end moves the file elsewhere: one in its folders
    // leads to the same folder whichever way it is named.
    const QByteArray name = path_bytes(path);
    struct stat info {};
    if (::lstat(name.constData(), &info) != 0 || !S_ISLNK(info.st_mode)) {
        return path;
    }
    char* resolved = ::realpath(name.constData(), nullptr);
    if (resolved == nullptr) {
        return path;
    }
    const QString final = path_from_bytes(resolved);
    std::free(resolved);
    return final;
}

bool exists(const QString& path) {
    struct stat info {};
    return ::stat(path_bytes(path).constData(), &info) == 0;
}

void remove(const QString& path) {
    ::unlink(path_bytes(path).constData());
}

bool replace(const QString& from, const QString& to) {
    return ::rename(path_bytes(from).constData(), path_bytes(to).constData()) == 0;
}

void sync_folder_of(const QString& path) {
    const QByteArray folder = path_bytes(folder_path(path));
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

qsizetype name_limit(const QString& path) {
    const long limit = ::pathconf(path_bytes(folder_path(path)).constData(), _PC_NAME_MAX);
    return limit > 0 ? limit : NAME_MAX;
}

qsizetype name_length(QStringView name) {
    return path_bytes(name).size();
}

QString absolute_path(const QString& path) {
    if (path.startsWith(u'/')) {
        return QDir::cleanPath(path);
    }
    QByteArray folder(PATH_MAX, '\0');
    while (::getcwd(folder.data(), size_t(folder.size())) == nullptr) {
        if (errno != ERANGE) {
            return QDir::cleanPath(path);
        }
        folder.resize(folder.size() * 2);
    }
    folder.truncate(qsizetype(std::strlen(folder.constData())));
    return QDir::cleanPath(path_from_bytes(folder) + u'/' + path);
}

QStringList names_in(const QString& folder) {
    QStringList names;
    DIR* listing = ::opendir(path_bytes(folder).constData());
    if (listing == nullptr) {
        return names;
    }
    while (const struct dirent* entry = ::readdir(listing)) {
        const QByteArrayView name(entry->d_name);
        if (name != "." && name != "..") {
            names.append(path_from_bytes(name));
        }
    }
    ::closedir(listing);
    return names;
}

QString make_private_folder() {
    // The session's own folder where there is one: it goes at logout, with
    // whatever a killed program left there.
    QByteArray folder = qgetenv("XDG_RUNTIME_DIR");
    if (folder.isEmpty()) {
        folder = qEnvironmentVariableIsEmpty("TMPDIR") ? QByteArray("/tmp") : qgetenv("TMPDIR");
    }
    QByteArray name = folder + "/mp3_editor-XXXXXX";
    return ::mkdtemp(name.data()) != nullptr ? path_from_bytes(name) : QString();
}

bool make_folder(const QString& path) {
    return ::mkdir(path_bytes(path).constData(), 0700) == 0;
}

void remove_folder(const QString& path) {
    ::rmdir(path_bytes(path).constData());
}

bool make_link(const QString& target, const QString& link) {
    return ::symlink(path_bytes(target).constData(), path_bytes(link).constData()) == 0;
}

bool move_new(const QString& from, const QString& to) {
    const QByteArray source = path_bytes(from);
    const QByteArray target = path_bytes(to);
#ifdef RENAME_NOREPLACE
    // The kernel checks the name and renames at once.
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) ==
        0) {
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return false;
    }
#endif
    // Where the file system cannot rename so: a link fails on a taken name
    // as well, and the old name then goes.
    if (::link(source.constData(), target.constData()) != 0) {
        return false;
    }
    ::unlink(source.constData());
    return true;
}

}  // namespace system_file

SystemCause system_cause(int error) {
    switch (error) {
        case 0:
            return SystemCause::Unknown;
        case ENOSPC:
#ifdef EDQUOT
        case EDQUOT:
#endif
            return SystemCause::NoSpace;
        case EACCES:
        case EPERM:
            return SystemCause::NoPermission;
        case EROFS:
            return SystemCause::ReadOnlyDisk;
        case ENOENT:
            return SystemCause::NotFound;
        case EISDIR:
            return SystemCause::IsFolder;
        case ENAMETOOLONG:
            return SystemCause::NameTooLong;
        case EIO:
            return SystemCause::DiskError;
        case EFBIG:
            return SystemCause::TooLarge;
        case EBUSY:
#ifdef ETXTBSY
        case ETXTBSY:
#endif
            return SystemCause::InUse;
        // Numbers such as EXDEV or ELOOP end here.
        default:
            return SystemCause::Other;
    }
}
