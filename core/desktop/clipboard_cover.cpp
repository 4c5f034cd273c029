#include "core/desktop/clipboard_cover.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QMimeData>
#include <QUrl>

#include <array>
#include <utility>

namespace {

// Whether the reader, judging by the content alone, finds a picture there:
// its signature, and the header behind it where the format can tell its size
// without decoding the picture; a signature followed by anything else is
// not one.
bool reads_a_picture(QImageReader& reader) {
    reader.setDecideFormatFromContent(true);
    if (!reader.canRead()) {
        return false;
    }
    return !reader.supportsOption(QImageIOHandler::Size) || reader.size().isValid();
}

// The first copied local file whose bytes are a picture. Its name is never
// asked: a photo saved without its extension is still one, and a text file
// named cover.jpg is not. Only regular files are opened, so that a copied
// pipe or device cannot hold the paste up.
std::optional<QString> copied_picture_file(const QMimeData& data) {
    for (const QUrl& url : data.urls()) {
        if (!url.isLocalFile()) {
            continue;
        }
        const QString path = url.toLocalFile();
        if (!QFileInfo(path).isFile()) {
            continue;
        }
        QImageReader reader(path);
        if (reads_a_picture(reader)) {
            return path;
        }
    }
    return std::nullopt;
}

// Whether `bytes` begin as a picture of `format` does and Qt's reader takes
// them for one: a program that labels other data image/png is not believed.
bool is_encoded_as(const QByteArray& bytes, QByteArrayView signature, QByteArrayView format) {
    if (!bytes.startsWith(signature)) {
        return false;
    }
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return reads_a_picture(reader) && reader.format() == format;
}

// The picture's bytes as the program that copied it encoded them: JPEG
// first, which a photo usually is and which the bitmap's PNG would only
// make heavier.
std::optional<QByteArray> offered_encoded_picture(const QMimeData& data) {
    struct Offer {
        const char* mime;
        QByteArrayView signature;
        QByteArrayView format;  // as QImageReader names it
    };
    static const std::array<Offer, 2> offers{{
        {"image/jpeg", QByteArrayView("\xFF\xD8\xFF"), QByteArrayView("jpeg")},
        {"image/png", QByteArrayView("\x89PNG\r\n\x1A\n"), QByteArrayView("png")},
    }};
    for (const Offer& offer : offers) {
        const QString mime = QString::fromLatin1(offer.mime);
        if (!data.hasFormat(mime)) {
            continue;
        }
        QByteArray bytes = data.data(mime);
        if (is_encoded_as(bytes, offer.signature, offer.format)) {
            return bytes;
        }
    }
    return std::nullopt;
}

// A bare bitmap (a screenshot, a picture copied from most programs) as PNG,
// which keeps every pixel as it was copied.
std::optional<QByteArray> bitmap_as_png(const QMimeData& data) {
    if (!data.hasImage()) {
        return std::nullopt;
    }
    const QImage image = qvariant_cast<QImage>(data.imageData());
    if (image.isNull()) {
        return std::nullopt;
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(image)) {
        return std::nullopt;
    }
    return bytes;
}

}  // namespace

std::optional<ClipboardCover> cover_on_clipboard(const QMimeData& data) {
    if (std::optional<QString> path = copied_picture_file(data)) {
        return ClipboardCover{ClipboardCover::File, std::move(*path), {}};
    }
    std::optional<QByteArray> bytes = offered_encoded_picture(data);
    if (!bytes) {
        bytes = bitmap_as_png(data);
    }
    if (bytes) {
        return ClipboardCover{ClipboardCover::Encoded, {}, std::move(*bytes)};
    }
    return std::nullopt;
}
