/*
 * Turns a Failure into one line of text for test output. A switch maps its kind to a fixed name,
 * and one describe overload joins that name with the path, error number and optional details. A
 * template overload accepts a whole outcome and hands its failure to the first. At global scope,
 * toString passes the same text to Qt Test, and the metatype declaration lets a QVariant carry a
 * Failure.
 */
#pragma once

// Failures as a test's message shows them: the kind by name, the path and
// the system's error number, so that a broken expectation says what happened.

#include <QByteArray>
#include <QMetaType>
#include <QString>

#include <cstring>

#include "core/failure.h"

namespace failures {

// The names are string literals, so the caller may keep the pointer and must not free it.
inline const char* kind_name(FailureKind kind) {
    switch (kind) {
        case FailureKind::CannotOpen:
            return "CannotOpen";
        case FailureKind::CannotRead:
            return "CannotRead";
        case FailureKind::ChangedWhileRead:
            return "ChangedWhileRead";
        case FailureKind::IsFolder:
            return "IsFolder";
        case FailureKind::NotRegularFile:
            return "NotRegularFile";
        case FailureKind::EmptyFile:
            return "EmptyFile";
        case FailureKind::NotMp3:
            return "NotMp3";
        case FailureKind::CoverTooLarge:
            return "CoverTooLarge";
        case FailureKind::CoverNotImage:
            return "CoverNotImage";
        case FailureKind::CoverDamaged:
            return "CoverDamaged";
        case FailureKind::TagTooLarge:
            return "TagTooLarge";
        case FailureKind::BackupFailed:
            return "BackupFailed";
        case FailureKind::CannotWrite:
            return "CannotWrite";
        case FailureKind::ChangedWhileSaved:
            return "ChangedWhileSaved";
        case FailureKind::ChangedWhileWritten:
            return "ChangedWhileWritten";
        case FailureKind::WriteFailed:
            return "WriteFailed";
        case FailureKind::RestoreFailed:
            return "RestoreFailed";
        case FailureKind::InterruptedSave:
            return "InterruptedSave";
        case FailureKind::UnresolvedSave:
            return "UnresolvedSave";
        case FailureKind::BeingSaved:
            return "BeingSaved";
        case FailureKind::NotOwnFile:
            return "NotOwnFile";
        case FailureKind::Cancelled:
            return "Cancelled";
        case FailureKind::NameTaken:
            return "NameTaken";
        case FailureKind::CannotRename:
            return "CannotRename";
    }
    // Reached only by a value without a case above; leaving out a default label lets compilers
    // warn when an enumerator is not listed.
    return "?";
}

inline QString describe(const Failure& failure) {
    // The backup and format parts bring their own leading space and are empty when they do not
    // apply, so nothing trails the closing bracket.
    return QStringLiteral("%1 %2 errno %3 (%4)%5%6")
        .arg(QString::fromLatin1(kind_name(failure.kind)), failure.path)
        .arg(failure.error_number)
        .arg(QString::fromLocal8Bit(std::strerror(failure.error_number)),
             failure.backup.isEmpty() ? QString() : QStringLiteral(" backup ") + failure.backup,
             failure.format == FileFormat::Unknown
                 ? QString()
                 : QStringLiteral(" format %1").arg(int(failure.format)));
}

// "ok", or the failure.
template <typename Outcome>
QString describe(const Outcome& outcome) {
    // failure() is called only when the outcome tests false; for a Failure, overload resolution
    // prefers the plain function to this template, so the call does not recurse.
    return outcome ? QStringLiteral("ok") : describe(outcome.failure());
}

}  // namespace failures

Q_DECLARE_METATYPE(Failure)

// How QCOMPARE prints a failure that differs from the one expected.
inline char* toString(const Failure& failure) {
    // The UTF-8 bytes are a temporary, so they are copied; Qt Test frees the copy with delete[],
    // which matches qstrdup.
    return qstrdup(failures::describe(failure).toUtf8().constData());
}
