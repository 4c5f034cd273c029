/*
 * Loads a picture file whole into memory, or returns a Failure for the first check that stops it.
 */
#include "core/cover/cover_file.h"

#include <QFile>

#include "core/files/file_reading.h"

Result<QByteArray> read_cover_file(const QString& path) {
    QFile file;
    if (const Status opened = open_for_reading(file, path); !opened) {
        return opened.failure();
    }
    // Checked before readAll(), so that an oversized file is never loaded; exactly the limit
    // passes.
    if (file.size() > kMaxCoverFileSize) {
        return Failure{FailureKind::CoverTooLarge, path};
    }
    forget_last_system_error();
    QByteArray bytes = file.readAll();
    // readAll() cannot tell a read error from the end of the file.
    if (file.error() != QFileDevice::NoError) {
        return Failure{FailureKind::CannotRead, path, last_system_error()};
    }
    // Asked again after the read, size() shows a file that grew or shrank meanwhile; a rewrite of
    // equal length passes.
    if (bytes.size() != file.size()) {
        return Failure{FailureKind::ChangedWhileRead, path};
    }
    return bytes;
}
