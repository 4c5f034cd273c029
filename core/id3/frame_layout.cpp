#include "core/id3/frame_layout.h"

#include "core/id3/id3v2_text.h"

using namespace id3v2_text;

bool walk_fields(QByteArrayView body, FrameFields fields,
                 const std::function<bool(const FieldPiece&)>& visit) {
    const quint8 encoding = body.isEmpty() ? kLatin1 : static_cast<quint8>(body[0]);
    qsizetype pos = 0;
    bool going = true;
    const auto take_string = [&](FieldKind kind, quint8 string_encoding) {
        const Span span = string_at(body, pos, string_encoding);
        pos = span.next;
        going = visit({kind, span.begin, span.end, span.next > span.end});
    };
    const auto take_fixed = [&](FieldKind kind) {
        if (pos + fixed_size(kind) > body.size()) {
            return false;
        }
        going = visit({kind, pos, pos + fixed_size(kind), false});
        pos += fixed_size(kind);
        return true;
    };
    for (const FieldKind kind : fields) {
        if (!going) {
            break;
        }
        switch (kind) {
            case FieldKind::Latin1:
                take_string(kind, kLatin1);
                break;
            case FieldKind::Text:
                take_string(kind, encoding);
                break;
            case FieldKind::TextList:
                while (going && pos < body.size()) {
                    take_string(kind, encoding);
                }
                break;
            case FieldKind::TextToEnd:
                if (pos < body.size()) {
                    going = visit({kind, pos, body.size(), false});
                    pos = body.size();
                }
                break;
            case FieldKind::TimedTexts:
                while (going && pos < body.size()) {
                    take_string(FieldKind::Text, encoding);
                    if (going && !take_fixed(FieldKind::TimeStamp)) {
                        return false;
                    }
                }
                break;
            case FieldKind::Binary:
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

std::optional<QList<FieldPiece>> read_fields(QByteArrayView body, FrameFields fields) {
    QList<FieldPiece> pieces;
    if (!walk_fields(body, fields, [&](const FieldPiece& piece) {
            pieces.append(piece);
            return true;
        })) {
        return std::nullopt;
    }
    return pieces;
}

const FieldPiece* piece_of(const QList<FieldPiece>& pieces, FieldKind kind) {
    for (const FieldPiece& piece : pieces) {
        if (piece.kind == kind) {
            return &piece;
        }
    }
    return nullptr;
}

QByteArray write_fields(FrameFields fields, quint8 encoding,
                        std::initializer_list<FieldValue> values) {
    return write_fields(fields, encoding, std::span(values.begin(), values.size()));
}

QByteArray write_fields(FrameFields fields, quint8 encoding, std::span<const FieldValue> values) {
    QByteArray out;
    std::size_t next = 0;
    const auto put = [&](quint8 value_encoding) {
        Q_ASSERT(next < values.size());
        const FieldValue& value = values[next++];
        if (const QString* text = std::get_if<QString>(&value)) {
            out += encode(*text, value_encoding);
        } else {
            out += std::get<QByteArrayView>(value);
        }
    };
    for (const FieldKind kind : fields) {
        switch (kind) {
            case FieldKind::Encoding:
                out += static_cast<char>(encoding);
                break;
            case FieldKind::Latin1:
                put(kLatin1);
                out += '\0';
                break;
            case FieldKind::Text:
                put(encoding);
                out += terminator(encoding);
                break;
            case FieldKind::TextList:
                for (bool first = true; next < values.size(); first = false) {
                    if (!first) {
                        out += terminator(encoding);
                    }
                    put(encoding);
                }
                break;
            case FieldKind::TimedTexts:
                while (next + 1 < values.size()) {
                    put(encoding);
                    out += terminator(encoding);
                    put(kLatin1);
                }
                break;
            default:
                put(kind == FieldKind::TextToEnd ? encoding : kLatin1);
                break;
        }
    }
    return out;
}
