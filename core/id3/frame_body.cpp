#include "core/id3/frame_body.h"

#include <QStringDecoder>
#include <QStringList>

#include <algorithm>

#include "core/id3/frame_layout.h"
#include "core/id3/id3v2_text.h"

namespace {

using namespace id3v2_text;

constexpr FrameParts kLyricsLayout = frame_layout("USLT");
constexpr FrameParts kPictureLayout = frame_layout("APIC");
constexpr FrameParts kV22PictureLayout = frame_layout("PIC");
static_assert(!kLyricsLayout.empty() && !kPictureLayout.empty() && !kV22PictureLayout.empty());

bool known_encoding(QByteArrayView body) {
    return !body.isEmpty() && is_encoding(static_cast<quint8>(body[0]));
}

quint8 encoding_of(QByteArrayView body) {
    return static_cast<quint8>(body[0]);
}

// A readable lyrics frame's body: besides its layout it needs the first
// byte of a description, so that the lyrics start after it.
std::optional<QList<BodyPiece>> lyrics_fields(QByteArrayView body) {
    if (!known_encoding(body)) {
        return std::nullopt;
    }
    std::optional<QList<BodyPiece>> pieces = read_body(body, kLyricsLayout);
    if (!pieces || piece_of(*pieces, PartKind::Text)->begin >= body.size()) {
        return std::nullopt;
    }
    return pieces;
}

bool valid_utf8(QByteArrayView bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    return !decoder.hasError();
}

}  // namespace

std::optional<QStringList> text_values(QByteArrayView body,
                                       const std::function<bool(qsizetype)>& passed_over) {
    if (!known_encoding(body)) {
        return std::nullopt;
    }
    const quint8 encoding = encoding_of(body);
    QStringList values;
    std::optional<bool> order;
    walk_body(body, frame_layouts::kText, [&](const BodyPiece& piece) {
        if (piece.kind != PartKind::TextList) {
            return true;
        }
        const QByteArrayView bytes = piece_bytes(body, piece);
        if (!values.isEmpty() && decodes_empty(bytes, encoding)) {
            // Decoded even when passed over: a byte order mark alone sets the
            // order of the values after it.
            decode(bytes, encoding, &order);
            return true;
        }
        if (passed_over && passed_over(values.size())) {
            // Its first bytes are its mark, if it has one.
            decode(bytes.first(std::min<qsizetype>(bytes.size(), 2)), encoding, &order);
            values.append(QString());
        } else {
            values.append(decode(bytes, encoding, &order));
        }
        return true;
    });
    return values;
}

std::optional<QString> first_text_value(QByteArrayView body) {
    if (!known_encoding(body)) {
        return std::nullopt;
    }
    QString first;
    walk_body(body, frame_layouts::kText, [&](const BodyPiece& piece) {
        if (piece.kind != PartKind::TextList) {
            return true;
        }
        first = decode(piece_bytes(body, piece), encoding_of(body));
        return false;
    });
    return first;
}

std::optional<QList<QByteArrayView>> text_value_bytes(QByteArrayView body, qsizetype most) {
    const quint8 encoding = body.isEmpty() ? kLatin1 : encoding_of(body);
    QList<QByteArrayView> values;
    bool first = true;
    bool too_many = false;
    walk_body(body, frame_layouts::kText, [&](const BodyPiece& piece) {
        if (piece.kind != PartKind::TextList) {
            return true;
        }
        const QByteArrayView bytes = piece_bytes(body, piece);
        if (first || !decodes_empty(bytes, encoding)) {
            too_many = values.size() == most;
            if (too_many) {
                return false;
            }
            values.append(bytes);
        }
        first = false;
        return true;
    });
    if (too_many) {
        return std::nullopt;
    }
    return values;
}

QByteArrayView lyrics_bytes(QByteArrayView body) {
    const std::optional<QList<BodyPiece>> pieces = lyrics_fields(body);
    const BodyPiece* lyrics = pieces ? piece_of(*pieces, PartKind::TextToEnd) : nullptr;
    return lyrics ? piece_bytes(body, *lyrics) : QByteArrayView();
}

bool lyrics_readable(QByteArrayView body) {
    return lyrics_fields(body).has_value();
}

std::optional<QString> lyrics_text(QByteArrayView body) {
    if (!lyrics_readable(body)) {
        return std::nullopt;
    }
    QString text = decode(lyrics_bytes(body), encoding_of(body));
    while (text.endsWith(QChar(u'\0'))) {
        text.chop(1);
    }
    return text;
}

std::optional<LyricsLabel> lyrics_label(QByteArrayView body) {
    const std::optional<QList<BodyPiece>> pieces = lyrics_fields(body);
    if (!pieces) {
        return std::nullopt;
    }
    return LyricsLabel{
        piece_bytes(body, *piece_of(*pieces, PartKind::Language)).toByteArray(),
        decode(piece_bytes(body, *piece_of(*pieces, PartKind::Text)), encoding_of(body))};
}

std::optional<qsizetype> picture_data_start(QByteArrayView body, bool v22_layout) {
    if (!known_encoding(body)) {
        return std::nullopt;
    }
    const std::optional<QList<BodyPiece>> pieces =
        read_body(body, v22_layout ? kV22PictureLayout : kPictureLayout);
    if (!pieces) {
        return std::nullopt;
    }
    const qsizetype start = piece_of(*pieces, PartKind::Binary)->begin;
    if (start >= body.size()) {
        return std::nullopt;
    }
    return start;
}

std::optional<QByteArray> v23_body(QByteArrayView id, const QByteArray& body) {
    const FrameParts layout =
        frame_layout(std::string_view(id.data(), static_cast<std::size_t>(id.size())));
    if (layout.empty() || !known_encoding(body)) {
        return layout.empty() ? std::optional<QByteArray>(body) : std::nullopt;
    }
    const quint8 encoding = encoding_of(body);
    if (encoding == kLatin1 || encoding == kUtf16) {
        return body;
    }
    // Only the text in the frame's encoding changes; the bytes around it are
    // copied. The body is walked rather than cut into a list: timed texts
    // and a list of values can be millions of pieces.
    quint8 target = kUtf16;
    if (encoding == kUtf8) {
        bool typed_ascii = true;
        bool marked = false;
        bool valid = true;
        const bool whole = walk_body(body, layout, [&](const BodyPiece& piece) {
            if (in_frame_encoding(piece.kind)) {
                const QByteArrayView bytes = piece_bytes(body, piece);
                valid = valid_utf8(bytes);
                marked = marked || bytes.startsWith("\xEF\xBB\xBF");
                typed_ascii = typed_ascii && encoding_for_typed(decode(bytes, kUtf8)) == kLatin1;
            }
            return valid;
        });
        if (!whole || !valid) {
            return std::nullopt;
        }
        if (typed_ascii && !marked) {
            // ASCII is the same bytes in both, and so are the terminators.
            QByteArray out = body;
            out[0] = static_cast<char>(kLatin1);
            return out;
        }
        target = typed_ascii ? kLatin1 : kUtf16;
    }

    // Counted first, then written into a buffer of that size: the body
    // can be as long as the tag.
    const auto convert = [&](auto&& put_bytes, auto&& put_text) {
        const char target_byte = static_cast<char>(target);
        put_bytes(QByteArrayView(&target_byte, 1));
        qsizetype copied = 1;
        const bool whole = walk_body(body, layout, [&](const BodyPiece& piece) {
            if (!in_frame_encoding(piece.kind)) {
                return true;
            }
            if (piece.begin == piece.end && !piece.terminated) {
                // A string the frame stops before: nothing is there, and a
                // byte order mark alone would make a string of it, so that a
                // frame no reader could read (lyrics without a description)
                // would read.
                return true;
            }
            put_bytes(QByteArrayView(body).sliced(copied, piece.begin - copied));
            const QByteArrayView bytes = piece_bytes(body, piece);
            if (encoding == kUtf16Be) {
                // The same bytes behind the mark that says what they are.
                if (!bytes.startsWith("\xFE\xFF") && !bytes.startsWith("\xFF\xFE")) {
                    put_bytes(QByteArrayView("\xFE\xFF", 2));
                }
                put_bytes(bytes);
            } else {
                put_text(decode(bytes, kUtf8));
            }
            if (piece.terminated) {
                put_bytes(QByteArrayView("\0\0", terminator_size(target)));
            }
            copied = piece.end + (piece.terminated ? terminator_size(encoding) : 0);
            return true;
        });
        put_bytes(QByteArrayView(body).sliced(copied));
        return whole;
    };
    qsizetype size = 0;
    if (!convert([&](QByteArrayView bytes) { size += bytes.size(); },
                 [&](const QString& text) { size += encoded_size(text, target); })) {
        return std::nullopt;
    }
    QByteArray out;
    out.reserve(size);
    convert([&](QByteArrayView bytes) { out += bytes; },
            [&](const QString& text) { append_encoded(out, text, target); });
    Q_ASSERT(out.size() == size);
    return out;
}
