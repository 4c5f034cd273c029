/*
 * Converts the text bytes of ID3v2 frames to QString and back. For reading, string_at finds where
 * a string ends and decode settles its byte order and converts it; decode_values runs the two in a
 * loop and carries a byte order mark found in one string over to later unmarked ones. For writing,
 * one of two rules picks ISO-8859-1 or UTF-16, and append_encoded does the work for encode as
 * well. No state outlives a call except the order a caller passes in.
 */
#include "core/id3/id3v2_text.h"

#include <algorithm>
#include <bitset>

namespace id3v2_text {

namespace {

quint8 byte_at(QByteArrayView data, qsizetype pos) {
    // Where char is signed, 0xFF would read as -1 and fail the comparisons and shifts below.
    return static_cast<quint8>(data[pos]);
}

// UTF-16 without a mark, read both ways: text that is mostly ASCII or
// Latin-1 has zero high bytes, and text in one script (Cyrillic, CJK)
// repeats its high byte while the low one varies.
bool plainly_little_endian(QByteArrayView bytes) {
    qsizetype even_zeros = 0;
    qsizetype odd_zeros = 0;
    std::bitset<256> even_values;
    std::bitset<256> odd_values;
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2) {
        even_zeros += byte_at(bytes, i) == 0;
        odd_zeros += byte_at(bytes, i + 1) == 0;
        even_values.set(byte_at(bytes, i));
        odd_values.set(byte_at(bytes, i + 1));
    }
    // Zeros decide first: 41 00 42 00 has two at odd places and none at even, so it is
    // little-endian. 1F 04 40 04 has none, but one odd value against two even ones gives the same
    // answer. A full tie means big-endian.
    if (even_zeros != odd_zeros) {
        return odd_zeros > even_zeros;
    }
    return odd_values.count() < even_values.count();
}

QString utf16(QByteArrayView bytes, bool little_endian) {
    QString text;
    text.reserve(bytes.size() / 2);
    // An odd last byte is dropped; surrogate pairs pass through as their two units.
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2) {
        const quint8 first = byte_at(bytes, i);
        const quint8 second = byte_at(bytes, i + 1);
        text.append(
            QChar(little_endian ? char16_t(first | second << 8) : char16_t(first << 8 | second)));
    }
    return text;
}

}  // namespace

Span string_at(QByteArrayView fields, qsizetype pos, quint8 encoding) {
    const qsizetype step = terminator_size(encoding);
    // In 41 00 00 04 the two middle zeros belong to different characters, and stepping by two
    // passes over them.
    for (qsizetype i = pos; i + step <= fields.size(); i += step) {
        if (fields[i] == 0 && (step == 1 || fields[i + 1] == 0)) {
            return {pos, i, i + step};
        }
    }
    return {pos, fields.size(), fields.size()};
}

QString decode(QByteArrayView bytes, quint8 encoding, std::optional<bool>* order) {
    switch (encoding) {
        case kLatin1:
            return QString::fromLatin1(bytes);
        case kUtf8:
            // A mark is not part of the text; some writers put one there.
            if (bytes.startsWith("\xEF\xBB\xBF")) {
                bytes = bytes.sliced(3);
            }
            return QString::fromUtf8(bytes);
        default:
            break;
    }
    std::optional<bool> little_endian;
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        little_endian = byte_at(bytes, 0) == 0xFF;
        bytes = bytes.sliced(2);
        if (order) {
            *order = little_endian;
        }
    } else if (encoding == kUtf16Be) {
        little_endian = false;
    } else if (order && *order) {
        little_endian = **order;
    } else {
        // This guess is not stored in `order`, so one doubtful string does not decide for the
        // next.
        little_endian = plainly_little_endian(bytes);
    }
    return utf16(bytes, *little_endian);
}

bool decodes_empty(QByteArrayView bytes, quint8 encoding) {
    switch (encoding) {
        case kLatin1:
            return bytes.isEmpty();
        case kUtf8:
            return bytes.isEmpty() || bytes == QByteArrayView("\xEF\xBB\xBF");
        default:
            break;
    }
    const bool mark = bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF");
    // Must agree with decode, which drops a lone byte: a mark plus one byte is empty, a mark plus
    // two is not.
    return bytes.size() - (mark ? 2 : 0) < 2;
}

QStringList decode_values(QByteArrayView text, quint8 encoding) {
    QStringList values;
    std::optional<bool> order;
    qsizetype pos = 0;
    // Empty values in the middle are kept: A, NUL, NUL, B gives three values.
    while (pos < text.size()) {
        const Span span = string_at(text, pos, encoding);
        values.append(decode(text.sliced(span.begin, span.end - span.begin), encoding, &order));
        pos = span.next;
    }
    return values;
}

quint8 encoding_for_typed(QStringView text) {
    for (const QChar c : text) {
        if (c.unicode() >= 0x80) {
            return kUtf16;
        }
    }
    return kLatin1;
}

quint8 encoding_to_keep(const QStringList& texts) {
    for (const QString& text : texts) {
        for (const QChar c : text) {
            // U+00E9 stays ISO-8859-1 here, while encoding_for_typed sends it to UTF-16.
            if (c.unicode() > 0xFF) {
                return kUtf16;
            }
        }
    }
    return kLatin1;
}

QByteArray encode(QStringView text, quint8 encoding) {
    QByteArray out;
    append_encoded(out, text, encoding);
    return out;
}

qsizetype encoded_size(QStringView text, quint8 encoding) {
    // The extra 2 is the byte order mark, so "ab" takes 6 bytes in UTF-16.
    return encoding == kLatin1 ? text.size() : 2 + 2 * text.size();
}

void append_encoded(QByteArray& out, QStringView text, quint8 encoding) {
    // Room for it at once, and as a list grows, twice the room it had: a
    // frame of many values is not copied again for each.
    const qsizetype needed = out.size() + encoded_size(text, encoding);
    if (out.capacity() < needed) {
        out.reserve(std::max(needed, 2 * out.capacity()));
    }
    if (encoding == kLatin1) {
        for (const QChar c : text) {
            // One byte per unit even for what does not fit, which keeps encoded_size exact.
            out.append(c.unicode() < 0x100 ? static_cast<char>(c.unicode()) : '?');
        }
        return;
    }
    out.append("\xFF\xFE", 2);
    for (const QChar c : text) {
        out.append(static_cast<char>(c.unicode() & 0xFF))
            .append(static_cast<char>(c.unicode() >> 8));
    }
}

}  // namespace id3v2_text
