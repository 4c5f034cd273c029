/*
 * Opens files for reading, turns failed opens into a Failure, and reads spans whole. The reason
 * for a failed read stays in the system's error number, so it must be fetched before another call
 * replaces it.
 */
#include "core/files/file_reading.h"

using system_file::Access;
using system_file::File;
using system_file::OpenProblem;

Failure open_failure(FailureKind kind, const QString& path, const File& file) {
    switch (file.problem()) {
        case OpenProblem::NotRegularFile:
            return {FailureKind::NotRegularFile, path};
        case OpenProblem::IsFolder:
            return {FailureKind::IsFolder, path};
        case OpenProblem::None:
        // A link, too, is reported as the caller's `kind`, with the system's error.
        case OpenProblem::System:
        case OpenProblem::Link:
            break;
    }
    return {kind, path, file.error()};
}

Status open_for_reading(QFile& file, const QString& path) {
    File opened = File::open(path, Access::Read);
    if (!opened.valid()) {
        return open_failure(FailureKind::CannotOpen, path, opened);
    }
    if (!opened.hand_to(file)) {
        return Failure{FailureKind::CannotOpen, path, system_file::last_error()};
    }
    return {};
}

bool read_whole(const File& file, char* data, qint64 size, qint64 offset) {
    while (size > 0) {
        const qint64 count = file.read_at(data, size, offset);
        if (count <= 0) {
            // Asked for 10 bytes where 6 are left, the first read may give 6 and the next 0: an
            // older error must not pass for the reason.
            if (count == 0) {
                system_file::clear_last_error();
            }
            return false;
        }
        data += count;
        size -= count;
        offset += count;
    }
    return true;
}

int last_system_error() {
    return system_file::last_error();
}

void forget_last_system_error() {
    system_file::clear_last_error();
}
