/*
 * Picks one path from dropped URLs by passing a name test to a shared search, which skips
 * non-local URLs and stops at the first match.
 */
#include "core/desktop/dropped_files.h"

#include <initializer_list>

namespace {

// Compares only the end of the path, so the dot in each suffix matters: without it, "songmp3"
// would pass.
bool has_suffix(const QString& path, std::initializer_list<QLatin1StringView> suffixes) {
    for (const QLatin1StringView suffix : suffixes) {
        if (path.endsWith(suffix, Qt::CaseInsensitive)) {
            return true;
        }
    }
    return false;
}

template <class Accept>
std::optional<QString> first_local(const QList<QUrl>& urls, Accept accept) {
    for (const QUrl& url : urls) {
        if (!url.isLocalFile()) {
            continue;
        }
        const QString path = url.toLocalFile();
        if (accept(path)) {
            return path;
        }
    }
    return std::nullopt;
}

}  // namespace

bool is_mp3_name(const QString& path) {
    return has_suffix(path, {QLatin1StringView(".mp3")});
}

bool is_image_name(const QString& path) {
    return has_suffix(
        path, {QLatin1StringView(".jpg"), QLatin1StringView(".jpeg"), QLatin1StringView(".png")});
}

std::optional<DroppedFile> dropped_file(const QList<QUrl>& urls, DropTarget target) {
    if (target == DropTarget::Cover) {
        // Images get a full pass before MP3s, so an image wins even when listed later: a.mp3,
        // b.png gives b.png here but a.mp3 on the window.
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
    // A source offering only a move ends up here too.
    return Qt::IgnoreAction;
}
