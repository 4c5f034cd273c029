/*
 * Names a picture's MIME type from its content, trying the cheapest test first. JPEG and PNG are
 * settled by their opening bytes, other data goes to QImageReader, and what that cannot read falls
 * to a table of signatures. If that finds no match either, the result is empty.
 */
#include "core/id3/picture_type.h"

#include <QBuffer>
#include <QByteArrayView>
#include <QImageReader>

namespace {

std::optional<QByteArray> sniffed_mime_type(QByteArrayView bytes) {
    struct Signature {
        QByteArrayView start;
        const char* mime;
    };
    // Lengths are given explicitly because the TIFF signatures contain a NUL that belongs to the
    // match.
    static const Signature signatures[] = {
        {kJpegSignature, "image/jpeg"},
        {kPngSignature, "image/png"},
        {QByteArrayView("GIF87a", 6), "image/gif"},
        {QByteArrayView("GIF89a", 6), "image/gif"},
        {QByteArrayView("BM", 2), "image/bmp"},
        {QByteArrayView("II*\0", 4), "image/tiff"},
        {QByteArrayView("MM\0*", 4), "image/tiff"},
    };
    for (const Signature& signature : signatures) {
        if (bytes.startsWith(signature.start)) {
            return QByteArray(signature.mime);
        }
    }
    // RIFF also holds other kinds of data, so the form name at offset 8, after the four size
    // bytes, has to match too.
    if (bytes.size() >= 12 && bytes.startsWith("RIFF") && bytes.sliced(8, 4) == "WEBP") {
        return QByteArray("image/webp");
    }
    return std::nullopt;
}

}  // namespace

std::optional<QByteArray> picture_mime_type(const QByteArray& picture) {
    // Qt names these two, nearly every cover, from the same first bytes (and the signatures
    // below would too), but only after loading every image plugin to ask each one.
    if (picture.startsWith(kJpegSignature)) {
        return QByteArrayLiteral("image/jpeg");
    }
    if (picture.startsWith(kPngSignature)) {
        return QByteArrayLiteral("image/png");
    }
    QBuffer buffer;
    buffer.setData(picture);
    buffer.open(QIODevice::ReadOnly);
    // The reader keeps a pointer to the buffer, which must outlive it.
    QImageReader reader(&buffer);
    if (reader.canRead()) {
        const QByteArray format = reader.format().toLower();
        if (!format.isEmpty()) {
            return QByteArrayLiteral("image/") + format;
        }
    }
    return sniffed_mime_type(picture);
}
