#pragma once

#include <QByteArray>
#include <QSize>

#include <optional>

#include "core/cover/cover_preview.h"

// Covers as players and Telegram can show them: a phone camera's photo made
// into a cover a listener's download does not notice, and a picture in a
// format few players read made into one every reader shows. Only ever on
// the user's word: a cover that needs neither stays byte for byte.
namespace cover_fit {

// Longer than this on its longer side, a cover is more than anything shows:
// Telegram re-encodes it to at most 320 px for its thumbnail, and a phone's
// player shows about 1000 px.
inline constexpr int kMaxShownSide = 1500;
// Heavier than this, a cover weighs down the song that every listener
// downloads (an 8 MB photo more than doubles a 5 MB song), and some Android
// players cannot read a tag once its cover passes about 3 MB.
inline constexpr qint64 kMaxShownBytes = qint64(1) << 20;
// What a shrunk cover fits within: sharp on a phone's whole screen, a
// fraction of the bytes.
inline constexpr int kFittedSide = 1200;
// Visually lossless for a photo, a quarter of the bytes of quality 100.
inline constexpr int kJpegQuality = 90;
// Sides this close (the longer at most this many per cent longer than the
// shorter) make a cover square enough: Telegram's circle and a phone's
// square cut off a sliver nobody misses, not worth a question and a
// re-encode.
inline constexpr int kSquareTolerancePercent = 2;

}  // namespace cover_fit

// Whether a picture of `shown` size (as shown, EXIF's orientation applied)
// is square enough that cropping it to its middle square would change
// nothing anyone sees (kSquareTolerancePercent).
bool is_square_enough(QSize shown);

// Whether `info` (picture_info of the held bytes) is of a format every
// reader shows: the two that the ID3v2.3 standard names for interoperability.
bool is_shown_everywhere(const PictureInfo& info);

// The cover remade as players and Telegram show it: EXIF's orientation
// applied, fitted within kFittedSide x kFittedSide with the Lanczos filter
// (never enlarged), in sRGB, then a baseline JPEG of kJpegQuality without any
// metadata, or a PNG when the picture has transparency.
struct FittedCover {
    QByteArray bytes;
    QSize size;         // as shown
    QByteArray format;  // "JPEG" or "PNG", as picture_info names formats
    // Fitted smaller than the picture's own size (a square: than its middle
    // square's).
    bool shrunk = false;
};

// What a chosen cover could become, when it needs it: one over either limit
// (oversized), or of a format not shown everywhere (unusual_format), fitted
// as it stands; one not square enough, its middle square, fitted likewise
// (Telegram shows a cover in a circle and phones in a square or a circle,
// each cut from the middle, so the square is what listeners see of it
// anyway, and the preview's circle then shows it). Nothing when it needs
// none of these, and when the bytes are no picture this program can decode
// within its budget: those are held as read, as ever.
struct CoverOffer {
    PictureInfo original;
    bool oversized = false;
    bool unusual_format = false;
    std::optional<FittedCover> fitted;   // when oversized or of an unusual format
    std::optional<FittedCover> squared;  // when not square enough
};

std::optional<CoverOffer> cover_offer(const QByteArray& bytes);

// The fitted cover of `bytes`; nothing when they are no picture this
// program can decode within its budget. Decodes a large JPEG at the smallest
// of its own reduced scales that is still no smaller than the fitted size,
// so that a 48-megapixel photo never stands whole in memory.
std::optional<FittedCover> fit_cover(const QByteArray& bytes);

// The middle square of `bytes` as shown (its longer side cut evenly on both
// ends to the length of its shorter), then fitted and written as fit_cover
// writes a cover. Nothing when they are no picture this program can decode
// within its budget.
std::optional<FittedCover> square_cover(const QByteArray& bytes);
