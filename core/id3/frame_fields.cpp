#include "core/id3/frame_fields.h"

#include <QStringDecoder>
#include <QStringList>

#include <utility>

#include "core/id3/id3v2_text.h"

namespace {

using namespace id3v2_text;

// A frame's fields after its encoding byte, one letter a field:
//   l  ISO-8859-1 string ended by a NUL      s  string in the frame's encoding
//   r  text in the frame's encoding to the end (one value or several)
//   t  text to the end as one string, which may hold NULs (lyrics, comments)
//   b  bytes to the end                      1-9  that many bytes
//   y  SYLT's synchronised texts: a string and a 4-byte time stamp, repeated
constexpr std::pair<const char*, const char*> kLayouts[] = {
    {"TXXX", "sr"},  {"WXXX", "sb"},       {"COMM", "3st"},  {"USLT", "3st"},
    {"USER", "3t"},  {"APIC", "l1sb"},     {"GEOB", "lssb"}, {"SYLT", "311sy"},
    {"OWNE", "l8t"}, {"COMR", "l8l1sslb"}, {"IPLS", "r"},
};

// Frames without an encoding byte have no layout here.
const char* layout_of(QByteArrayView id) {
    for (const auto& [frame_id, layout] : kLayouts) {
        if (id == frame_id) {
            return layout;
        }
    }
    return id.startsWith('T') ? "r" : nullptr;
}

bool known_encoding(QByteArrayView fields) {
    return !fields.isEmpty() && is_encoding(static_cast<quint8>(fields[0]));
}

// Needs a non-empty frame; callers check known_encoding or lyrics_fields first.
quint8 encoding_of(QByteArrayView fields) {
    return static_cast<quint8>(fields[0]);
}

// A string field of the layout: where its bytes are, and its terminator.
struct TextPiece {
    qsizetype begin;
    qsizetype end;
    bool terminated;
};

// Cuts `fields` along `layout`: the text strings, and the bytes between them
// left as they are. Nothing when the fields are shorter than the layout.
std::optional<QList<TextPiece>> text_pieces(QByteArrayView fields, const char* layout) {
    const quint8 encoding = encoding_of(fields);
    QList<TextPiece> pieces;
    qsizetype pos = 1;
    const auto take_string = [&] {
        const Span span = string_at(fields, pos, encoding);
        pieces.append({span.begin, span.end, span.next > span.end});
        pos = span.next;
    };
    for (const char* field = layout; *field; ++field) {
        const char kind = *field;
        if (kind >= '1' && kind <= '9') {
            pos += kind - '0';
            if (pos > fields.size()) {
                return std::nullopt;
            }
        } else if (kind == 'l') {
            const Span span = string_at(fields, pos, kLatin1);
            pos = span.next;
        } else if (kind == 's') {
            take_string();
        } else if (kind == 'r') {
            while (pos < fields.size()) {
                take_string();
            }
        } else if (kind == 't') {
            if (pos < fields.size()) {
                pieces.append({pos, fields.size(), false});
                pos = fields.size();
            }
        } else if (kind == 'y') {
            while (pos < fields.size()) {
                take_string();
                pos += 4;
                if (pos > fields.size()) {
                    return std::nullopt;
                }
            }
        } else {  // 'b'
            pos = fields.size();
        }
    }
    return pieces;
}

bool valid_utf8(QByteArrayView bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The conversion to QString is what runs the decoder, so hasError has nothing to report before
    // it, though the text itself is not used.
    const QString text = decoder.decode(bytes);
    return !decoder.hasError();
}

}  // namespace

std::optional<QString> first_text_value(QByteArrayView fields) {
    if (!known_encoding(fields)) {
        return std::nullopt;
    }
    const QStringList values = decode_values(fields.sliced(1), encoding_of(fields));
    return values.isEmpty() ? QString() : values.front();
}

QByteArrayView first_value_bytes(QByteArrayView fields) {
    const Span span = string_at(fields, 1, encoding_of(fields));
    return fields.sliced(span.begin, span.end - span.begin);
}

QByteArrayView lyrics_bytes(QByteArrayView fields) {
    return fields.sliced(string_at(fields, 4, encoding_of(fields)).next);
}

bool lyrics_readable(QByteArrayView fields) {
    return known_encoding(fields) && fields.size() >= 5;
}

std::optional<QString> lyrics_text(QByteArrayView fields) {
    if (!lyrics_readable(fields)) {
        return std::nullopt;
    }
    QString text = decode(lyrics_bytes(fields), encoding_of(fields));
    // The lyrics run to the frame's end, so a closing terminator is decoded along with them. Only
    // NULs at the end go; those inside stay.
    while (text.endsWith(QChar(u'\0'))) {
        text.chop(1);
    }
    return text;
}

bool is_own_lyrics(QByteArrayView fields) {
    if (!lyrics_readable(fields) || fields.sliced(1, 3) != "eng") {
        return false;
    }
    const quint8 encoding = encoding_of(fields);
    const Span description = string_at(fields, 4, encoding);
    return description.next > description.end &&
           decode(fields.sliced(4, description.end - 4), encoding).isEmpty();
}

std::optional<qsizetype> picture_data_start(QByteArrayView fields, bool v22_layout) {
    if (!known_encoding(fields)) {
        return std::nullopt;
    }
    qsizetype pos = 1;
    if (v22_layout) {
        pos += 3;
    } else {
        pos = string_at(fields, pos, kLatin1).next;
    }
    pos += 1;  // picture type
    if (pos >= fields.size()) {
        return std::nullopt;
    }
    pos = string_at(fields, pos, encoding_of(fields)).next;
    if (pos >= fields.size()) {
        return std::nullopt;
    }
    return pos;
}

std::optional<QByteArray> v23_fields(QByteArrayView id, const QByteArray& fields) {
    const char* layout = layout_of(id);
    if (!layout || !known_encoding(fields)) {
        return layout ? std::nullopt : std::optional<QByteArray>(fields);
    }
    const quint8 encoding = encoding_of(fields);
    if (encoding == kLatin1 || encoding == kUtf16) {
        return fields;
    }
    const std::optional<QList<TextPiece>> pieces = text_pieces(fields, layout);
    if (!pieces) {
        return std::nullopt;
    }
    quint8 target = kUtf16;
    if (encoding == kUtf8) {
        QStringList texts;
        for (const TextPiece& piece : *pieces) {
            const QByteArrayView bytes =
                QByteArrayView(fields).sliced(piece.begin, piece.end - piece.begin);
            if (!valid_utf8(bytes)) {
                return std::nullopt;
            }
            texts.append(decode(bytes, kUtf8));
        }
        target = encoding_for_typed(texts.join(QString()));
    }

    QByteArray out(1, static_cast<char>(target));
    qsizetype copied = 1;
    for (const TextPiece& piece : *pieces) {
        out += QByteArrayView(fields).sliced(copied, piece.begin - copied);
        const QByteArrayView bytes =
            QByteArrayView(fields).sliced(piece.begin, piece.end - piece.begin);
        if (encoding == kUtf16Be) {
            // The same bytes behind the mark that says what they are.
            if (!bytes.startsWith("\xFE\xFF") && !bytes.startsWith("\xFF\xFE")) {
                out += QByteArrayView("\xFE\xFF", 2);
            }
            out += bytes;
        } else {
            out += encode(decode(bytes, kUtf8), target);
        }
        if (piece.terminated) {
            out += terminator(target);
        }
        copied = piece.end + (piece.terminated ? terminator_size(encoding) : 0);
    }
    out += QByteArrayView(fields).sliced(copied);
    return out;
}
