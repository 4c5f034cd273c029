/*
 * Keeps one optional byte array as the held cover: each call that changes it also returns the
 * panel state to show, while the static functions read, preview or judge bytes without touching
 * it.
 */
#include "cover/held_cover.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <utility>

#include "core/cover/cover_file.h"
#include "core/cover/cover_preview.h"

CoverShown HeldCover::hold_loaded(const std::optional<QByteArray>& first_picture) {
    image_ = first_picture;
    if (!image_) {
        return {CoverShown::State::NotFound, std::nullopt, {}};
    }
    return preview_of(*image_);
}

CoverShown HeldCover::take(QByteArray bytes, std::optional<QImage> preview) {
    image_ = std::move(bytes);
    if (!preview) {
        // `bytes` has been moved from by now, so the preview must be made from the member.
        return preview_of(*image_);
    }
    return shown_picture(*image_, std::move(preview));
}

CoverShown HeldCover::remove() {
    image_.reset();
    return {CoverShown::State::Removed, std::nullopt, {}};
}

// Leaves the same empty state as remove(); only the returned state tells the panel which happened.
CoverShown HeldCover::clear() {
    image_.reset();
    return {CoverShown::State::NotLoaded, std::nullopt, {}};
}

CoverShown HeldCover::preview_of(const QByteArray& bytes) {
    return shown_picture(bytes, make_cover_preview(bytes));
}

Result<ReadCover> HeldCover::read(const QString& path) {
    Result<QByteArray> bytes = read_cover_file(path);
    if (!bytes) {
        return bytes.failure();
    }
    // The preview comes of the same decode as the check.
    Result<std::optional<QImage>> preview = chosen_cover_preview(*bytes, path);
    // Only a failure refuses the file. A success holding no preview passes through, and take()
    // then tries the preview once more.
    if (!preview) {
        return preview.failure();
    }
    return ReadCover{std::move(bytes).value(), std::move(preview).value()};
}

std::optional<ClipboardCover> HeldCover::pasted() {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    // The clipboard owns this object, so it is read at once and not kept.
    if (data == nullptr) {
        return std::nullopt;
    }
    return cover_on_clipboard(*data);
}

std::optional<CoverOffer> HeldCover::offer_for(const QByteArray& bytes) {
    return cover_offer(bytes);
}
