#include "core/id3/frame_layout.h"

#include "core/id3/id3v2_text.h"

using namespace id3v2_text;

bool walk_body(QByteArrayView body, FrameSpecs fields,
                 const std::function<bool(const BodyPiece&)>& visit) {
    const quint8 encoding = body.isEmpty() ? kLatin1 : static_cast<quint8>(body[0]);
    qsizetype pos = 0;
    bool going = true;
    const auto take_string = [&](SpecKind kind, quint8 string_encoding) {
        const Span span = string_at(body, pos, string_encoding);
        pos = span.next;
        going = visit({kind, span.begin, span.end, span.next > span.end});
    };
    const auto take_fixed = [&](SpecKind kind) {
        if (pos + fixed_size(kind) > body.size()) {
            return false;
        }
        going = visit({kind, pos, pos + fixed_size(kind), false});
        pos += fixed_size(kind);
        return true;
    };
    for (const SpecKind kind : fields) {
        if (!going) {
            break;
        }
        switch (kind) {
            case SpecKind::Latin1:
                take_string(kind, kLatin1);
                break;
            case SpecKind::Text:
                take_string(kind, encoding);
                break;
            case SpecKind::TextList:
                while (going && pos < body.size()) {
                    take_string(kind, encoding);
                }
                break;
            case SpecKind::TextToEnd:
                if (pos < body.size()) {
                    going = visit({kind, pos, body.size(), false});
                    pos = body.size();
                }
                break;
            case SpecKind::TimedTexts:
                while (going && pos < body.size()) {
                    take_string(SpecKind::Text, encoding);
                    if (going && !take_fixed(SpecKind::TimeStamp)) {
                        return false;
                    }
                }
                break;
            case SpecKind::Binary:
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
    return true;
}

std::optional<QList<BodyPiece>> read_body(QByteArrayView body, FrameSpecs fields) {
    QList<BodyPiece> pieces;
    if (!walk_body(body, fields, [&](const BodyPiece& piece) {
            pieces.append(piece);
            return true;
        })) {
        return std::nullopt;
    }
    return pieces;
}

const BodyPiece* piece_of(const QList<BodyPiece>& pieces, SpecKind kind) {
    for (const BodyPiece& piece : pieces) {
        if (piece.kind == kind) {
            return &piece;
        }
    }
    return nullptr;
}

QByteArray write_body(FrameSpecs fields, quint8 encoding,
                        std::initializer_list<SpecValue> values) {
    return write_body(fields, encoding, std::span(values.begin(), values.size()));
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

template <typename Body>
void lay_out(FrameSpecs fields, quint8 encoding, std::span<const SpecValue> values, Body& body) {
    std::size_t next = 0;
    const auto put = [&](quint8 value_encoding) {
        Q_ASSERT(next < values.size());
        const SpecValue& value = values[next++];
        if (const QStringView* text = std::get_if<QStringView>(&value)) {
            body.text(*text, value_encoding);
        } else {
            body.bytes(std::get<QByteArrayView>(value));
        }
    };
    const auto end_string = [&](quint8 string_encoding) {
        body.bytes(QByteArrayView("\0\0", terminator_size(string_encoding)));
    };
    for (const SpecKind kind : fields) {
        switch (kind) {
            case SpecKind::Encoding: {
                const char byte = static_cast<char>(encoding);
                body.bytes(QByteArrayView(&byte, 1));
                break;
            }
            case SpecKind::Latin1:
                put(kLatin1);
                end_string(kLatin1);
                break;
            case SpecKind::Text:
                put(encoding);
                end_string(encoding);
                break;
            case SpecKind::TextList:
                for (bool first = true; next < values.size(); first = false) {
                    if (!first) {
                        end_string(encoding);
                    }
                    put(encoding);
                }
                break;
            case SpecKind::TimedTexts:
                while (next + 1 < values.size()) {
                    put(encoding);
                    end_string(encoding);
                    put(kLatin1);
                }
                break;
            default:
                put(kind == SpecKind::TextToEnd ? encoding : kLatin1);
                break;
        }
    }
}

}  // namespace

QByteArray write_body(FrameSpecs fields, quint8 encoding, std::span<const SpecValue> values) {
    CountedBody counted;
    lay_out(fields, encoding, values, counted);
    QByteArray out;
    out.reserve(counted.size);
    WrittenBody written{out};
    lay_out(fields, encoding, values, written);
    Q_ASSERT(out.size() == counted.size);
    return out;
}
