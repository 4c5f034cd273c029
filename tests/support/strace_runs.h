#pragma once

// The real save_once and open_once programs run under strace: killed when
// they enter a chosen call, or with a chosen set of their calls written to a
// log; and the song these runs are tried on, with a way to tear it.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <csignal>

#include "support/id3_builder.h"
#include "support/test_files.h"

namespace strace_runs {

// Why strace cannot run a program here, or nothing when it can.
inline QString why_not_traceable() {
    if (QStandardPaths::findExecutable(QStringLiteral("strace")).isEmpty()) {
        return QStringLiteral("strace is not installed: a save's calls cannot be seen or cut");
    }
    QProcess probe;
    probe.start(QStringLiteral("strace"), {QStringLiteral("-qq"), QStringLiteral("-o"),
                                           QStringLiteral("/dev/null"), QStringLiteral("true")});
    if (!probe.waitForFinished(60'000) || probe.exitStatus() != QProcess::NormalExit ||
        probe.exitCode() != 0) {
        return QStringLiteral("strace cannot trace here (ptrace is not allowed)");
    }
    return QString();
}

// strace's arguments to follow `program` and its threads, logging to `log`,
// with `options` (what to trace, inject or show) before the program.
inline QStringList arguments(const QString& log, const QStringList& options,
                             const QStringList& program) {
    return QStringList{QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-o"), log} +
           options + program;
}

struct Run {
    bool killed = false;
    bool ran = false;  // false: strace could not run it at all
};

// Runs `program` under strace, killed when it enters `call` for the
// `nth` time.
inline Run run_killed(const QStringList& program, const QString& call, int nth) {
    QProcess process;
    process.start(QStringLiteral("strace"),
                  arguments(QStringLiteral("/dev/null"),
                            {QStringLiteral("-e"),
                             QStringLiteral("inject=%1:signal=KILL:when=%2").arg(call).arg(nth)},
                            program));
    if (!process.waitForFinished(60'000)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    // strace reports a tracee's death by a signal as its own exit status.
    return {process.exitCode() == 128 + SIGKILL || process.exitStatus() == QProcess::CrashExit,
            true};
}

struct Traced {
    bool ran = false;  // false: strace could not run it, or it did not end
    int exit_code = -1;
    QByteArray log;  // strace's lines, one a call
};

// Runs `program` under strace with `calls` traced, each file descriptor shown
// with the path of its file (-y) and no data, the log kept at `log`, and
// strace's `options` besides (a fault to inject).
inline Traced run_traced(const QStringList& program, const QStringList& calls, const QString& log,
                         const QStringList& options = {}) {
    QProcess process;
    process.start(QStringLiteral("strace"),
                  arguments(log,
                            QStringList{QStringLiteral("-y"), QStringLiteral("-s"),
                                        QStringLiteral("0"), QStringLiteral("-e"),
                                        QStringLiteral("trace=") + calls.join(QLatin1Char(','))} +
                                options,
                            program));
    if (!process.waitForFinished(60'000)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    if (process.exitStatus() != QProcess::NormalExit) {
        return {};
    }
    return {true, process.exitCode(), test_files::contents(log)};
}

// A few hundred KB: a title, a cover, and audio.
inline QByteArray original_song(const QByteArray& cover = test_files::image_bytes(64, 64, "PNG")) {
    const QByteArray frames =
        id3::v3("TIT2", id3::text_body(id3::Encoding::Latin1, QStringLiteral("Old"))) +
        id3::v3("TPE1", id3::text_body(id3::Encoding::Utf16LeBom, QStringLiteral("Кино"))) +
        id3::v3("APIC", id3::apic_body(id3::Encoding::Latin1, "image/jpeg", 3, {}, cover));
    return id3::Tag(3).padding(512).build(frames) + id3::mpeg_frames(700);
}

// A cover large enough (noise does not compress) that the file is rewritten
// smaller once it goes.
inline QByteArray large_cover() {
    QImage image(200, 200, QImage::Format_RGB32);
    quint32 seed = 1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            seed = seed * 1664525 + 1013904223;
            image.setPixel(x, y, seed >> 8);
        }
    }
    return test_files::encode(image, "PNG");
}

// Writes `original` at `path` in a folder of its own, made afresh, and runs
// `save` on it killed at each of its writes in turn until one leaves the file
// half written. False if none does: a tag written over in one write cannot
// be cut that way.
inline bool tear(const QStringList& save, const QString& path, const QByteArray& original) {
    const QString folder = QFileInfo(path).absolutePath();
    for (int nth = 1; nth < 100; ++nth) {
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        test_files::write(path, original);
        if (!run_killed(save, QStringLiteral("pwrite64"), nth).killed) {
            return false;
        }
        if (test_files::contents(path) != original) {
            return true;
        }
    }
    return false;
}

}  // namespace strace_runs
