#pragma once

// Files made, listed and read by their names' bytes, apart from the
// program's own calls and from Qt's file classes, which leave out and
// cannot reach names that are no UTF-8.

#include <QByteArray>
#include <QList>

#include <algorithm>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace raw_names {

// The names in the folder `folder`, sorted, as the system lists them.
inline QList<QByteArray> listed(const QByteArray& folder) {
    QList<QByteArray> names;
    if (DIR* listing = ::opendir(folder.constData())) {
        while (const struct dirent* entry = ::readdir(listing)) {
            const QByteArray name(entry->d_name);
            if (name != "." && name != "..") {
                names.append(name);
            }
        }
        ::closedir(listing);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Whether a new file `path` could be made holding `bytes`.
inline bool write_bytes(const QByteArray& path, const QByteArray& bytes) {
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    const bool written =
        fd >= 0 && ::write(fd, bytes.constData(), size_t(bytes.size())) == ssize_t(bytes.size());
    if (fd >= 0) {
        ::close(fd);
    }
    return written;
}

// The file's bytes; empty when it cannot be read.
inline QByteArray read_bytes(const QByteArray& path) {
    QByteArray bytes;
    const int fd = ::open(path.constData(), O_RDONLY);
    char buffer[4096];
    ssize_t got = 0;
    while (fd >= 0 && (got = ::read(fd, buffer, sizeof buffer)) > 0) {
        bytes.append(buffer, got);
    }
    if (fd >= 0) {
        ::close(fd);
    }
    return bytes;
}

}  // namespace raw_names
