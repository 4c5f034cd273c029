#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

class QMimeData;

// A picture taken from the clipboard, the way it came: a copied image file
// is named by its path and read by the caller, as a chosen file is; encoded
// bytes are taken as offered.
struct ClipboardCover {
    enum Kind {
        File,     // a copied local file whose bytes are a picture: `path`
        Encoded,  // `bytes`: the clipboard's own image/jpeg or image/png data,
                  // or a bare bitmap encoded once as PNG (lossless)
    };
    Kind kind = Encoded;
    QString path;
    QByteArray bytes;
};

// What of `data` is a picture, in that order of preference: a copied local
// file whose content is a picture (never judged by its name), the offered
// JPEG or PNG bytes when they are one, else the bitmap as PNG. Nothing when
// the clipboard holds no picture.
std::optional<ClipboardCover> cover_on_clipboard(const QMimeData& data);
