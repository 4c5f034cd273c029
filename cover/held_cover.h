#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <optional>

#include "core/cover/cover_fitting.h"
#include "core/cover/cover_shown.h"
#include "core/desktop/clipboard_cover.h"
#include "core/failure.h"

// A cover file read and checked, not held yet: its bytes, and the preview
// made of them in the same decode (none when they are no picture a reader
// knows, or too large to preview).
struct ReadCover {
    QByteArray bytes;
    std::optional<QImage> preview;
};

// The held picture: the bytes the next save writes as the song's cover, and
// what the cover panel shows of them. Choosing, pasting, fitting and
// removing change only this; saving writes it once it is no longer the
// picture loading showed.
class HeldCover {
  public:
    // The bytes exactly as they were read, never decoded and encoded again;
    // none for no cover.
    const std::optional<QByteArray>& image() const { return image_; }

    // Holds the first picture of a loaded tag, or none when it has none.
    CoverShown hold_loaded(const std::optional<QByteArray>& first_picture);
    // Holds a new cover: as read, even when it is no picture (the panel says
    // so, and saving refuses it), or as fitted. `preview` is the one made of
    // `bytes`; without one it is made here.
    CoverShown take(QByteArray bytes, std::optional<QImage> preview = std::nullopt);
    // Holds no cover: removed by the user, or nothing held after Clear.
    CoverShown remove();
    CoverShown clear();

    // The panel for `bytes`: their round preview, or that they cannot be shown.
    static CoverShown preview_of(const QByteArray& bytes);
    // A chosen cover file, read and checked before anything else sees it: an
    // empty or cut-off picture would be held as "no cover" or saved half
    // grey, and is never offered for fitting.
    static Result<ReadCover> read(const QString& path);
    // What of the clipboard is a picture: a copied file, to be read as a
    // chosen one, or encoded bytes; none when it holds none.
    static std::optional<ClipboardCover> pasted();
    // The offer to fit `bytes` for players and Telegram when they cannot use
    // them as they are, or to square them when they are not square
    // (cover_offer).
    static std::optional<CoverOffer> offer_for(const QByteArray& bytes);

  private:
    std::optional<QByteArray> image_;
};
