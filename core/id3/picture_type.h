#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

// The first bytes of every JPEG and of every PNG file.
inline constexpr QByteArrayView kJpegSignature("\xFF\xD8\xFF", 3);
inline constexpr QByteArrayView kPngSignature("\x89PNG\r\n\x1A\n", 8);

// The MIME type a cover is stored with: "image/" and the image reader's name
// for the format ("image/jpeg", "image/png"). Bytes the reader cannot decode
// are named by their first bytes where those show an image format (JPEG, PNG,
// GIF, BMP, WebP, TIFF), so that a picture from another program's tag is kept
// rather than lost. Nothing for bytes that are no picture at all.
std::optional<QByteArray> picture_mime_type(const QByteArray& picture);
