#pragma once

// Each frame's fields in order, as the ID3v2 standards lay them out, for the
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

enum class FieldKind : quint8 {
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

// How many bytes a field of fixed size takes; 0 for the others.
constexpr qsizetype fixed_size(FieldKind kind) {
    switch (kind) {
        case FieldKind::Encoding:
        case FieldKind::PictureType:
        case FieldKind::Byte:
            return 1;
        case FieldKind::Language:
        case FieldKind::ImageFormat:
            return 3;
        case FieldKind::TimeStamp:
            return 4;
        case FieldKind::Date:
            return 8;
        default:
            return 0;
    }
}

// Whether a field's text is in the frame's encoding.
constexpr bool in_frame_encoding(FieldKind kind) {
    return kind == FieldKind::Text || kind == FieldKind::TextList || kind == FieldKind::TextToEnd ||
           kind == FieldKind::TimedTexts;
}

using FrameFields = std::span<const FieldKind>;

template <FieldKind... kinds>
inline constexpr FieldKind kFields[] = {kinds...};

struct FrameLayout {
    std::string_view id;
    FrameFields fields;
};

namespace frame_layouts {

using enum FieldKind;

// The text frames, T*** but TXXX, in every version.
inline constexpr FrameFields kText = kFields<Encoding, TextList>;

// The other frames with an encoding byte. PIC is v2.2's picture frame; the
// other v2.2 frames are laid out as their v2.3 counterparts.
inline constexpr FrameLayout kTable[] = {
    {"TXXX", kFields<Encoding, Text, TextList>},
    {"WXXX", kFields<Encoding, Text, Binary>},  // the URL, ISO-8859-1 to the end
    {"COMM", kFields<Encoding, Language, Text, TextToEnd>},
    {"USLT", kFields<Encoding, Language, Text, TextToEnd>},
    {"USER", kFields<Encoding, Language, TextToEnd>},
    {"APIC", kFields<Encoding, Latin1, PictureType, Text, Binary>},
    {"PIC", kFields<Encoding, ImageFormat, PictureType, Text, Binary>},
    // MIME type, file name, description, the object.
    {"GEOB", kFields<Encoding, Latin1, Text, Text, Binary>},
    // Language, time stamp format, content type, description, the texts.
    {"SYLT", kFields<Encoding, Language, Byte, Byte, Text, TimedTexts>},
    // Price paid, date of purchase, seller.
    {"OWNE", kFields<Encoding, Latin1, Date, TextToEnd>},
    // Price, valid until, contact URL, received as, seller, description,
    // the logo's MIME type and the logo.
    {"COMR", kFields<Encoding, Latin1, Date, Latin1, Byte, Text, Text, Latin1, Binary>},
    {"IPLS", kText},
};

}  // namespace frame_layouts

// The fields of the frame stored as `id`; empty for a frame without an
// encoding byte, whose fields hold no text to decode.
constexpr FrameFields frame_layout(std::string_view id) {
    for (const FrameLayout& frame : frame_layouts::kTable) {
        if (id == frame.id) {
            return frame.fields;
        }
    }
    return id.starts_with('T') ? frame_layouts::kText : FrameFields();
}

// One field as a frame's body holds it. A TextList gives a piece a value,
// TimedTexts a Text and a TimeStamp piece for each of its texts.
struct FieldPiece {
    FieldKind kind = FieldKind::Binary;
    qsizetype begin = 0;  // the field's bytes, a string's without its terminator
    qsizetype end = 0;
    bool terminated = false;  // a string whose terminator follows it
};

// `body` cut along `fields`, its strings in the encoding of its first byte
// (strings of an unknown one are read as if in ISO-8859-1). Text to the end
// that is not there gives no piece, a string without a terminator runs to
// the end. Nothing when the body is too short for a field of fixed size.
std::optional<QList<FieldPiece>> read_fields(QByteArrayView body, FrameFields fields);

// The same pieces handed to `visit` one at a time, in order, for a frame
// that may hold millions of them (a list of values, timed texts): none is
// kept. `visit` returns false to stop there. False when the body is too
// short for a field of fixed size, after the pieces before it.
bool walk_fields(QByteArrayView body, FrameFields fields,
                 const std::function<bool(const FieldPiece&)>& visit);

// The first piece of kind `kind`, or nothing.
const FieldPiece* piece_of(const QList<FieldPiece>& pieces, FieldKind kind);

inline QByteArrayView piece_bytes(QByteArrayView body, const FieldPiece& piece) {
    return body.sliced(piece.begin, piece.end - piece.begin);
}

// A field's value to write: text is encoded in the field's encoding
// (ISO-8859-1 or UTF-16 with a byte order mark), bytes go as they are.
using FieldValue = std::variant<QStringView, QByteArrayView>;

// A frame's body in `encoding` with `values` for the fields after the
// encoding byte, in order: strings get their terminators, a TextList takes
// the values left (with terminators between them), TimedTexts takes the
// values left in pairs of text and time stamp. Made in a buffer of its
// exact size: a body can be as long as the tag.
QByteArray write_fields(FrameFields fields, quint8 encoding,
                        std::initializer_list<FieldValue> values);
QByteArray write_fields(FrameFields fields, quint8 encoding, std::span<const FieldValue> values);
