/*
 * Cuts a frame's body into pieces along a list of part kinds, and builds a body from values along
 * the same kind of list. Reading goes through walk_body, which moves one position forward and
 * hands out offsets into the body, not copies; read_body collects those pieces into a list.
 * Writing goes through lay_out, which write_body runs twice over the same values, once to count
 * bytes and once to append them. What the parts mean stays with the caller.
 */
#include "core/id3/frame_layout.h"

#include "core/id3/id3v2_text.h"

using namespace id3v2_text;

bool walk_body(QByteArrayView body, FrameParts parts,
               const std::function<bool(const BodyPiece&)>& visit) {
    const quint8 encoding = body.isEmpty() ? kLatin1 : static_cast<quint8>(body[0]);
    // Starts at 0, not 1, since the encoding byte is itself a part of fixed size. An empty body
    // therefore fails on a layout that begins with Encoding.
    qsizetype pos = 0;
    bool going = true;
    const auto take_string = [&](PartKind kind, quint8 string_encoding) {
        const Span span = string_at(body, pos, string_encoding);
        pos = span.next;
        // `next` lies past `end` just when a terminator was found, which is what marks the piece
        // as terminated.
        going = visit({kind, span.begin, span.end, span.next > span.end});
    };
    const auto take_fixed = [&](PartKind kind) {
        // Checked before the visit, so a visitor never gets a piece that reaches past the body.
        if (pos + fixed_size(kind) > body.size()) {
            return false;
        }
        going = visit({kind, pos, pos + fixed_size(kind), false});
        pos += fixed_size(kind);
        return true;
    };
    for (const PartKind kind : parts) {
        if (!going) {
            break;
        }
        switch (kind) {
            case PartKind::Latin1:
                take_string(kind, kLatin1);
                break;
            case PartKind::Text:
                take_string(kind, encoding);
                break;
            case PartKind::TextList:
                // With the encoding byte 0, the body 00 'a' 00 'b' gives the pieces [1,2),
                // terminated, and [3,4), not terminated. A terminator that ends the body adds no
                // empty piece after it.
                while (going && pos < body.size()) {
                    take_string(kind, encoding);
                }
                break;
            case PartKind::TextToEnd:
                if (pos < body.size()) {
                    going = visit({kind, pos, body.size(), false});
                    pos = body.size();
                }
                break;
            case PartKind::TimedTexts:
                while (going && pos < body.size()) {
                    take_string(PartKind::Text, encoding);
                    // A visitor that stopped at the text must not be called again for its time
                    // stamp, nor may a missing stamp then count as a failure.
                    if (going && !take_fixed(PartKind::TimeStamp)) {
                        return false;
                    }
                }
                break;
            case PartKind::Binary:
                // Visited even when no bytes are left, unlike TextToEnd, so the piece can be
                // empty.
                going = visit({kind, pos, body.size(), false});
                pos = body.size();
                break;
            default:
                if (!take_fixed(kind)) {
                    return false;
                }
                break;
        }
    }
    // A visitor that stops early also ends here: stopping is not a failure.
    return true;
}

std::optional<QList<BodyPiece>> read_body(QByteArrayView body, FrameParts parts) {
    QList<BodyPiece> pieces;
    if (!walk_body(body, parts, [&](const BodyPiece& piece) {
            pieces.append(piece);
            return true;
        })) {
        return std::nullopt;
    }
    return pieces;
}

// The pointer leads into `pieces`, so it holds only while that list lives unchanged.
const BodyPiece* piece_of(const QList<BodyPiece>& pieces, PartKind kind) {
    for (const BodyPiece& piece : pieces) {
        if (piece.kind == kind) {
            return &piece;
        }
    }
    return nullptr;
}

QByteArray write_body(FrameParts parts, quint8 encoding, std::initializer_list<PartValue> values) {
    return write_body(parts, encoding, std::span(values.begin(), values.size()));
}

namespace {

// Where write_body puts a body: first only counted, then written.
struct CountedBody {
    qsizetype size = 0;
    void text(QStringView text, quint8 encoding) { size += encoded_size(text, encoding); }
    void bytes(QByteArrayView bytes) { size += bytes.size(); }
};

struct WrittenBody {
    QByteArray& out;
    void text(QStringView text, quint8 encoding) { append_encoded(out, text, encoding); }
    void bytes(QByteArrayView bytes) { out += bytes; }
};

// One template serves both passes, so the counted size follows the same steps as the writing;
// encoded_size and append_encoded must agree on each text.
template <typename Body>
void lay_out(FrameParts parts, quint8 encoding, std::span<const PartValue> values, Body& body) {
    std::size_t next = 0;
    const auto put = [&](quint8 value_encoding) {
        // Each part before a list needs its own value, an empty one included; leaving one out
        // would shift all later values.
        Q_ASSERT(next < values.size());
        const PartValue& value = values[next++];
        if (const QStringView* text = std::get_if<QStringView>(&value)) {
            body.text(*text, value_encoding);
        } else {
            body.bytes(std::get<QByteArrayView>(value));
        }
    };
    const auto end_string = [&](quint8 string_encoding) {
        body.bytes(QByteArrayView("\0\0", terminator_size(string_encoding)));
    };
    for (const PartKind kind : parts) {
        switch (kind) {
            case PartKind::Encoding: {
                const char byte = static_cast<char>(encoding);
                body.bytes(QByteArrayView(&byte, 1));
                break;
            }
            case PartKind::Latin1:
                put(kLatin1);
                end_string(kLatin1);
                break;
            case PartKind::Text:
                put(encoding);
                end_string(encoding);
                break;
            case PartKind::TextList:
                // Terminators go between values, not after the last: "a", "b" become a,
                // terminator, b. No values write nothing.
                for (bool first = true; next < values.size(); first = false) {
                    if (!first) {
                        end_string(encoding);
                    }
                    put(encoding);
                }
                break;
            case PartKind::TimedTexts:
                // Needs two values left, so a text without its time stamp is not written.
                while (next + 1 < values.size()) {
                    put(encoding);
                    end_string(encoding);
                    put(kLatin1);
                }
                break;
            default:
                // The encoding matters just for values given as text; bytes ignore it and go out
                // at their own length, so a fixed part's value must already have its exact size.
                put(kind == PartKind::TextToEnd ? encoding : kLatin1);
                break;
        }
    }
}

}  // namespace

QByteArray write_body(FrameParts parts, quint8 encoding, std::span<const PartValue> values) {
    CountedBody counted;
    lay_out(parts, encoding, values, counted);
    QByteArray out;
    out.reserve(counted.size);
    WrittenBody written{out};
    lay_out(parts, encoding, values, written);
    Q_ASSERT(out.size() == counted.size);
    return out;
}
