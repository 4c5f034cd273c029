#include "core/desktop/clipboard_cover.h"

#include <QMimeData>

std::optional<ClipboardCover> cover_on_clipboard(const QMimeData& data) {
    Q_UNUSED(data);
    return std::nullopt;
}
