/*
 * Searches a drop's URLs with a name test, once for each kind of file wanted, and picks the action
 * to answer the drag with.
 */
#include "core/desktop/dropped_files.h"

#include "core/desktop/file_endings.h"
#include "core/files/path_bytes.h"

namespace {

template <class Accept>
std::optional<QString> first_local(const QList<QUrl>& urls, Accept accept) {
    for (const QUrl& url : urls) {
        // A web link is skipped, not an end to the search: a local file after it can still match.
        if (!url.isLocalFile()) {
            continue;
        }
        const QString path = local_path_of(url);
        if (accept(path)) {
            return path;
        }
    }
    return std::nullopt;
}

}  // namespace

bool is_mp3_name(const QString& path) {
    return has_ending(path, kSongEndings);
}

bool is_image_name(const QString& path) {
    return has_ending(path, kCoverEndings);
}

std::optional<DroppedFile> dropped_file(const QList<QUrl>& urls, DropTarget target) {
    if (target == DropTarget::Cover) {
        // The whole list is searched for an image first, so a.mp3 followed by b.png gives b.png
        // here.
        if (std::optional<QString> image = first_local(urls, is_image_name)) {
            return DroppedFile{DroppedFile::Image, *image};
        }
    }
    if (std::optional<QString> mp3 = first_local(urls, is_mp3_name)) {
        return DroppedFile{DroppedFile::Mp3, *mp3};
    }
    return std::nullopt;
}

Qt::DropAction reading_drop_action(Qt::DropActions possible) {
    if (possible.testFlag(Qt::CopyAction)) {
        return Qt::CopyAction;
    }
    if (possible.testFlag(Qt::LinkAction)) {
        return Qt::LinkAction;
    }
    // A source that offers only a move ends here.
    return Qt::IgnoreAction;
}
