#pragma once

// The kinds of the parts each frame's body holds, in order (the form's
// "fields" are another thing), as the ID3v2 standards lay them out, for the
// frames whose body starts with a text encoding byte. Reading the form,
// converting frames to v2.3 and writing our own frames all walk a frame
// through its layout here.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>
#include <variant>

enum class PartKind : quint8 {
    Encoding,     // the text encoding byte all the frame's text is in
    Latin1,       // ISO-8859-1 string ended by a NUL: MIME type, price, URL
    Text,         // string in the frame's encoding ended by its terminator
    TextList,     // strings in the frame's encoding to the end, one a value
    TextToEnd,    // one string in the frame's encoding to the end, NULs and all
    Language,     // three letters, ISO 639-2
    ImageFormat,  // v2.2's three letters in place of a MIME type ("JPG")
    PictureType,  // one byte, 3 for the front cover
    Byte,         // another one-byte code
    Date,         // eight digits, YYYYMMDD
    Binary,       // bytes to the end
    TimedTexts,   // SYLT's: a Text and a TimeStamp, again and again to the end
    TimeStamp,    // four bytes; only inside TimedTexts
};

// How many bytes a part of fixed size takes; 0 for the others.
constexpr qsizetype fixed_size(PartKind kind) {
    switch (kind) {
        case PartKind::Encoding:
        case PartKind::PictureType:
        case PartKind::Byte:
            return 1;
        case PartKind::Language:
        case PartKind::ImageFormat:
            return 3;
        case PartKind::TimeStamp:
            return 4;
        case PartKind::Date:
            return 8;
        default:
            return 0;
    }
}

// Whether a part's text is in the frame's encoding.
constexpr bool in_frame_encoding(PartKind kind) {
    return kind == PartKind::Text || kind == PartKind::TextList || kind == PartKind::TextToEnd ||
           kind == PartKind::TimedTexts;
}

using FrameParts = std::span<const PartKind>;

template <PartKind... kinds>
inline constexpr PartKind kParts[] = {kinds...};

struct FrameLayout {
    std::string_view id;
    FrameParts parts;
};

namespace frame_layouts {

using enum PartKind;

// The text frames, T*** but TXXX, in every version.
inline constexpr FrameParts kText = kParts<Encoding, TextList>;

// The other frames with an encoding byte. PIC is v2.2's picture frame; the
// other v2.2 frames are laid out as their v2.3 counterparts.
inline constexpr FrameLayout kTable[] = {
    {"TXXX", kParts<Encoding, Text, TextList>},
    {"WXXX", kParts<Encoding, Text, Binary>},  // the URL, ISO-8859-1 to the end
    {"COMM", kParts<Encoding, Language, Text, TextToEnd>},
    {"USLT", kParts<Encoding, Language, Text, TextToEnd>},
    {"USER", kParts<Encoding, Language, TextToEnd>},
    {"APIC", kParts<Encoding, Latin1, PictureType, Text, Binary>},
    {"PIC", kParts<Encoding, ImageFormat, PictureType, Text, Binary>},
    // MIME type, file name, description, the object.
    {"GEOB", kParts<Encoding, Latin1, Text, Text, Binary>},
    // Language, time stamp format, content type, description, the texts.
    {"SYLT", kParts<Encoding, Language, Byte, Byte, Text, TimedTexts>},
    // Price paid, date of purchase, seller.
    {"OWNE", kParts<Encoding, Latin1, Date, TextToEnd>},
    // Price, valid until, contact URL, received as, seller, description,
    // the logo's MIME type and the logo.
    {"COMR", kParts<Encoding, Latin1, Date, Latin1, Byte, Text, Text, Latin1, Binary>},
    {"IPLS", kText},
};

}  // namespace frame_layouts

// The parts of the frame stored as `id`; empty for a frame without an
// encoding byte, whose parts hold no text to decode.
constexpr FrameParts frame_layout(std::string_view id) {
    for (const FrameLayout& frame : frame_layouts::kTable) {
        if (id == frame.id) {
            return frame.parts;
        }
    }
    return id.starts_with('T') ? frame_layouts::kText : FrameParts();
}

// One part as a frame's body holds it. A TextList gives a piece a value,
// TimedTexts a Text and a TimeStamp piece for each of its texts.
struct BodyPiece {
    PartKind kind = PartKind::Binary;
    qsizetype begin = 0;  // the part's bytes, a string's without its terminator
    qsizetype end = 0;
    bool terminated = false;  // a string whose terminator follows it
};

// `body` cut along `parts`, its strings in the encoding of its first byte
// (strings of an unknown one are read as if in ISO-8859-1). Text to the end
// that is not there gives no piece, a string without a terminator runs to
// the end. Nothing when the body is too short for a part of fixed size.
std::optional<QList<BodyPiece>> read_body(QByteArrayView body, FrameParts parts);

// The same pieces handed to `visit` one at a time, in order, for a frame
// that may hold millions of them (a list of values, timed texts): none is
// kept. `visit` returns false to stop there. False when the body is too
// short for a part of fixed size, after the pieces before it.
bool walk_body(QByteArrayView body, FrameParts parts,
               const std::function<bool(const BodyPiece&)>& visit);

// The first piece of kind `kind`, or nothing.
const BodyPiece* piece_of(const QList<BodyPiece>& pieces, PartKind kind);

inline QByteArrayView piece_bytes(QByteArrayView body, const BodyPiece& piece) {
    return body.sliced(piece.begin, piece.end - piece.begin);
}

// A part's value to write: text is encoded in the frame's encoding
// (ISO-8859-1 or UTF-16 with a byte order mark), bytes go as they are.
using PartValue = std::variant<QStringView, QByteArrayView>;

// A frame's body in `encoding` with `values` for the parts after the
// encoding byte, in order: strings get their terminators, a TextList takes
// the values left (with terminators between them), TimedTexts takes the
// values left in pairs of text and time stamp. Made in a buffer of its
// exact size: a body can be as long as the tag.
QByteArray write_body(FrameParts parts, quint8 encoding, std::initializer_list<PartValue> values);
QByteArray write_body(FrameParts parts, quint8 encoding, std::span<const PartValue> values);
