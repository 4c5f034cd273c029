#pragma once

// Faults a test causes on purpose: a small tmpfs of its own, made read-only
// or filled up, and files or folders made immutable. They need root (or the
// capabilities); each call says whether it worked, so that a test can skip
// where it is not allowed, and each has its undoing call for a scope guard.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStorageInfo>
#include <QString>
#include <QStringList>

namespace fault_mounts {

// True when `program` ran and exited with 0.
inline bool run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished() && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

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

}  // namespace fault_mounts
