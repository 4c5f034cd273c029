#pragma once

// Faults a test causes on purpose: a small tmpfs of its own, made read-only
// or filled up, files or folders made immutable, a file size limit, and a
// USB stick's file system pulled out and plugged back in. The first and the
// last need root (or the capabilities); each call says whether it worked, so
// that a test can skip where it is not allowed, and the guards at the end
// undo them however the test leaves.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QString>
#include <QStringList>
#include <QTest>

#include <csignal>

#include <sys/resource.h>
#include <unistd.h>

namespace fault_mounts {

// True when `program` ran and exited with 0.
inline bool run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished() && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

// What `program` printed, when it ran and exited with 0; empty otherwise.
inline QByteArray output_of(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished() || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        return {};
    }
    return process.readAllStandardOutput();
}

// The full path of the tool `name`, looked for also where an administrator's
// tools are, which a user's PATH often leaves out; empty when it is not
// installed.
inline QString find_tool(const QString& name) {
    QString path = QStandardPaths::findExecutable(name);
    if (path.isEmpty()) {
        path = QStandardPaths::findExecutable(
            name, {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
    }
    return path;
}

// Those of `names` that are not installed.
inline QStringList missing_tools(const QStringList& names) {
    QStringList missing;
    for (const QString& name : names) {
        if (find_tool(name).isEmpty()) {
            missing << name;
        }
    }
    return missing;
}

// Why a test that needs `names` cannot run here ("not installed: …"), or
// nothing when every one is there.
inline QString missing_tools_reason(const QStringList& names) {
    const QStringList missing = missing_tools(names);
    return missing.isEmpty()
               ? QString()
               : QStringLiteral("not installed: ") + missing.join(QStringLiteral(", ")) +
                     QStringLiteral(" (scripts/setup installs them)");
}

// In a test function: skips unless `names` are all installed and the test
// runs as root, which mounting a disk image needs. CI installs every tool
// (scripts/setup), so a missing one there fails: it is a fault of the set-up,
// which a skip would hide.
#define REQUIRE_MOUNT_TOOLS(names)                                                     \
    do {                                                                               \
        const QString mount_tools_missing = fault_mounts::missing_tools_reason(names); \
        if (!mount_tools_missing.isEmpty()) {                                          \
            if (qEnvironmentVariableIsSet("CI")) {                                     \
                QFAIL(qPrintable(mount_tools_missing));                                \
            }                                                                          \
            QSKIP(qPrintable(mount_tools_missing));                                    \
        }                                                                              \
        if (::geteuid() != 0) {                                                        \
            QSKIP("mounting a disk image needs root");                                 \
        }                                                                              \
    } while (false)

// A tmpfs of `bytes` at `mount_point`, which is made when missing.
inline bool mount_tmpfs(const QString& mount_point, qint64 bytes) {
    return QDir().mkpath(mount_point) &&
           run(QStringLiteral("mount"),
               {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                QStringLiteral("size=%1").arg(bytes), QStringLiteral("tmpfs"), mount_point});
}

inline bool remount_read_only(const QString& mount_point) {
    return run(QStringLiteral("mount"),
               {QStringLiteral("-o"), QStringLiteral("remount,ro"), mount_point});
}

inline bool unmount(const QString& mount_point) {
    return run(QStringLiteral("umount"), {mount_point});
}

// chattr +i or -i: not even root may then change, rename or remove it (or,
// for a folder, anything in it).
inline bool set_immutable(const QString& path, bool immutable) {
    return run(QStringLiteral("chattr"),
               {immutable ? QStringLiteral("+i") : QStringLiteral("-i"), path});
}

// Fills the file system of `folder` with `folder`/fill until `left` bytes are free.
inline bool fill_leaving(const QString& folder, qint64 left) {
    const qint64 available = QStorageInfo(folder).bytesAvailable();
    if (available <= left) {
        return false;
    }
    QFile fill(folder + QStringLiteral("/fill"));
    if (!fill.open(QIODevice::WriteOnly)) {
        return false;
    }
    fill.write(QByteArray(available - left, '\0'));
    fill.close();
    return true;
}

// Room for half a file of `file_size`: not even its backup fits.
inline bool leave_no_room_for_a_copy(const QString& folder, qint64 file_size) {
    return fill_leaving(folder, file_size / 2);
}

// Room for one copy of a file of `file_size` and 64 KiB: its backup fits, the
// file grown by a cover of some hundred KB does not.
inline bool leave_room_for_one_copy(const QString& folder, qint64 file_size) {
    return fill_leaving(folder, file_size + 64 * 1024);
}

// A tmpfs at a mount point for as long as this lives.
class Tmpfs {
  public:
    Tmpfs(const QString& mount_point, qint64 bytes)
        : mount_point_(mount_point), mounted_(mount_tmpfs(mount_point, bytes)) {}
    ~Tmpfs() {
        if (mounted_) {
            unmount(mount_point_);
        }
    }
    Tmpfs(const Tmpfs&) = delete;
    Tmpfs& operator=(const Tmpfs&) = delete;

    bool mounted() const { return mounted_; }

  private:
    QString mount_point_;
    bool mounted_;
};

// A file or folder immutable for as long as this lives.
class Immutable {
  public:
    explicit Immutable(const QString& path) : path_(path), made_(set_immutable(path, true)) {}
    ~Immutable() {
        if (made_) {
            set_immutable(path_, false);
        }
    }
    Immutable(const Immutable&) = delete;
    Immutable& operator=(const Immutable&) = delete;

    bool made() const { return made_; }

  private:
    QString path_;
    bool made_;
};

// RLIMIT_FSIZE lowered to `bytes` for as long as this lives, SIGXFSZ ignored
// so that a write past it fails with EFBIG instead of ending the test.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(qint64 bytes) {
        ::getrlimit(RLIMIT_FSIZE, &old_limit_);
        old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{static_cast<rlim_t>(bytes), old_limit_.rlim_max};
        set_ = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_limit_);
        std::signal(SIGXFSZ, old_handler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    bool set() const { return set_; }

  private:
    rlimit old_limit_{};
    void (*old_handler_)(int) = SIG_DFL;
    bool set_ = false;
};

// A file system of `bytes`, made by `mkfs` (run with `mkfs_arguments` and
// the image's path) in the image file `image`, on a loop device for as long
// as this lives, and unmounted from `mount_point` and let go when it goes.
// The file systems below mount it in their own way (mount()).
class LoopImage {
  public:
    LoopImage(const LoopImage&) = delete;
    LoopImage& operator=(const LoopImage&) = delete;

    // Empty while mounted; otherwise what went wrong.
    const QString& problem() const { return problem_; }

    // Unmounts it and mounts it again, as pulling the disk out and plugging
    // it back in does.
    bool replug() {
        if (!unmount(mount_point_)) {
            problem_ = QStringLiteral("cannot unmount ") + mount_point_;
            return false;
        }
        mounted_ = false;
        return mount();
    }

  protected:
    LoopImage(const QString& image, const QString& mount_point, qint64 bytes, const QString& mkfs,
              const QStringList& mkfs_arguments)
        : mount_point_(mount_point) {
        QFile file(image);
        if (!QDir().mkpath(mount_point) || !file.open(QIODevice::WriteOnly) ||
            !file.resize(bytes)) {
            problem_ = QStringLiteral("cannot make the image file ") + image;
            return;
        }
        file.close();
        if (!run(find_tool(mkfs), mkfs_arguments + QStringList{image})) {
            problem_ = mkfs + QStringLiteral(" cannot format ") + image;
            return;
        }
        loop_ = QString::fromLocal8Bit(
                    output_of(find_tool(QStringLiteral("losetup")),
                              {QStringLiteral("--find"), QStringLiteral("--show"), image}))
                    .trimmed();
        if (loop_.isEmpty()) {
            problem_ = QStringLiteral("no loop device can be set up here (losetup)");
        }
    }
    virtual ~LoopImage() {
        if (mounted_ && !unmount(mount_point_)) {
            // Still in use by a test that failed: let go of it as soon as
            // that ends, so that the loop device can go too.
            run(find_tool(QStringLiteral("umount")), {QStringLiteral("--lazy"), mount_point_});
        }
        if (!loop_.isEmpty()) {
            run(find_tool(QStringLiteral("losetup")), {QStringLiteral("--detach"), loop_});
        }
    }

    // Mounts the loop device as the file system is mounted.
    virtual bool mount() = 0;

    // Mounts the loop device by `command`, which names it `what` when it fails.
    bool mount_by(const QString& command, const QStringList& arguments, const QString& what) {
        mounted_ = run(find_tool(command), arguments);
        problem_ = mounted_ ? QString() : what;
        return mounted_;
    }

    QString mount_point_;
    QString loop_;
    bool mounted_ = false;
    QString problem_;
};

// An exFAT file system of `bytes`, as most USB sticks and SD cards come,
// made in the image file `image` and mounted at `mount_point` for as long as
// this lives: on a loop device, through exfat-fuse, the driver many Linux
// systems mount such a stick with. replug() unmounts it and mounts it again,
// as pulling the stick out and plugging it back in does.
class ExfatStick : public LoopImage {
  public:
    // The tools it runs.
    static QStringList tools() {
        return {QStringLiteral("mkfs.exfat"), QStringLiteral("mount.exfat-fuse"),
                QStringLiteral("losetup"), QStringLiteral("umount")};
    }

    ExfatStick(const QString& image, const QString& mount_point, qint64 bytes)
        : LoopImage(image, mount_point, bytes, QStringLiteral("mkfs.exfat"), {}) {
        // exfat-fuse run as root mounts only a block device.
        if (problem_.isEmpty()) {
            mount();
        }
    }

  private:
    bool mount() override {
        // FUSE needs /dev/fuse and mounting rights, which a container may not give.
        return mount_by(
            QStringLiteral("mount.exfat-fuse"), {loop_, mount_point_},
            QStringLiteral("mount.exfat-fuse cannot mount %1 at %2 here").arg(loop_, mount_point_));
    }
};

// A file system the kernel mounts itself, of type `type`, made in the image
// file `image` and mounted at `mount_point` on a loop device for as long as
// this lives. Replugged, what the system cached of it is gone, and the file
// system is read anew from the image.
class KernelImage : public LoopImage {
  protected:
    KernelImage(const QString& image, const QString& mount_point, qint64 bytes, const QString& type,
                const QString& mkfs, const QStringList& mkfs_arguments)
        : LoopImage(image, mount_point, bytes, mkfs, mkfs_arguments), type_(type) {
        // A container may give loop devices but no right to mount, or a
        // kernel without the file system.
        if (problem_.isEmpty()) {
            mount();
        }
    }

  private:
    bool mount() override {
        return mount_by(QStringLiteral("mount"), {QStringLiteral("-t"), type_, loop_, mount_point_},
                        QStringLiteral("cannot mount the %1 image %2 at %3 here (no %1 in the "
                                       "kernel, or no right to mount)")
                            .arg(type_, loop_, mount_point_));
    }

    QString type_;
};

// A btrfs file system of `bytes`, made in the image file `image` and mounted
// at `mount_point` on a loop device for as long as this lives: a file system
// whose files can share their blocks, as a clone makes them.
class BtrfsImage : public KernelImage {
  public:
    // The tools it runs.
    static QStringList tools() {
        return {QStringLiteral("mkfs.btrfs"), QStringLiteral("losetup"), QStringLiteral("mount"),
                QStringLiteral("umount")};
    }

    BtrfsImage(const QString& image, const QString& mount_point, qint64 bytes)
        : KernelImage(image, mount_point, bytes, QStringLiteral("btrfs"),
                      QStringLiteral("mkfs.btrfs"), {QStringLiteral("-q")}) {}
};

// An XFS file system of `bytes` (at least 300 MiB, as mkfs.xfs asks), made
// with shared blocks (reflink) as current mkfs.xfs makes it, in the image
// file `image` and mounted at `mount_point` for as long as this lives.
class XfsImage : public KernelImage {
  public:
    // The tools it runs.
    static QStringList tools() {
        return {QStringLiteral("mkfs.xfs"), QStringLiteral("losetup"), QStringLiteral("mount"),
                QStringLiteral("umount")};
    }

    XfsImage(const QString& image, const QString& mount_point, qint64 bytes)
        : KernelImage(image, mount_point, bytes, QStringLiteral("xfs"), QStringLiteral("mkfs.xfs"),
                      {QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("reflink=1")}) {}
};

}  // namespace fault_mounts
