#include "core/cover/cover_fitting.h"

bool is_shown_everywhere(const PictureInfo& info) {
    return info.format == "JPEG" || info.format == "PNG";
}

std::optional<CoverOffer> cover_offer(const QByteArray& bytes) {
    Q_UNUSED(bytes);
    return std::nullopt;
}

std::optional<FittedCover> fit_cover(const QByteArray& bytes) {
    Q_UNUSED(bytes);
    return std::nullopt;
}
