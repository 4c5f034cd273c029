/*
 * Converts file names between raw bytes and QString by hand, so that bytes outside valid UTF-8
 * survive the round trip. Decoding asks sequence_at at each non-ASCII byte and either takes the
 * whole sequence or escapes that one byte; encoding walks the string back through append_utf8. The
 * two directions agree because sequence_at refuses encoded surrogates, so a lone U+DC80 to U+DCFF
 * in a decoded path can only be an escape. Nothing is shared between calls.
 */
#include "core/files/path_bytes.h"

#include <QChar>

namespace {

constexpr char16_t kFirstEscape = 0xDC80;
constexpr char16_t kLastEscape = 0xDCFF;

bool is_continuation(quint8 byte) {
    return (byte & 0xC0) == 0x80;
}

// The length of the valid UTF-8 sequence at `at` and its code point, or 0
// when the byte there starts none (RFC 3629: no overlong forms, no
// surrogates, nothing past U+10FFFF).
qsizetype sequence_at(QByteArrayView bytes, qsizetype at, char32_t& code) {
    // Unsigned first: where char is signed, a byte such as 0xD0 would be negative and match no
    // range below.
    const auto lead = static_cast<quint8>(bytes[at]);
    qsizetype length = 0;
    quint8 low = 0x80;  // the second byte's range, narrowed for the first leads
    quint8 high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        // ED A0 and up would encode surrogates: ED B2 80 would decode to U+DC80, which path_bytes
        // turns into the single byte 80.
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (at + length > bytes.size()) {
        return 0;
    }
    const auto second = static_cast<quint8>(bytes[at + 1]);
    if (second < low || second > high) {
        return 0;
    }
    // Starts at the second byte again, now for its bits: D0 9F gives 0x10, then 0x10 << 6 | 0x1F =
    // U+041F. A failure here leaves `code` half built, so callers must look at the length first.
    for (qsizetype i = 1; i < length; ++i) {
        const auto byte = static_cast<quint8>(bytes[at + i]);
        if (!is_continuation(byte)) {
            return 0;
        }
        code = (code << 6) | (byte & 0x3F);
    }
    return length;
}

// Writes the shortest form, the only one sequence_at accepts. `code` must be no surrogate and at
// most U+10FFFF; neither is checked here.
void append_utf8(QByteArray& out, char32_t code) {
    if (code < 0x80) {
        out.append(char(code));
    } else if (code < 0x800) {
        out.append(char(0xC0 | (code >> 6)));
        out.append(char(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.append(char(0xE0 | (code >> 12)));
        out.append(char(0x80 | ((code >> 6) & 0x3F)));
        out.append(char(0x80 | (code & 0x3F)));
    } else {
        out.append(char(0xF0 | (code >> 18)));
        out.append(char(0x80 | ((code >> 12) & 0x3F)));
        out.append(char(0x80 | ((code >> 6) & 0x3F)));
        out.append(char(0x80 | (code & 0x3F)));
    }
}

bool is_escape(char16_t unit) {
    return unit >= kFirstEscape && unit <= kLastEscape;
}

}  // namespace

QString path_from_bytes(QByteArrayView bytes) {
    QString path;
    path.reserve(bytes.size());
    qsizetype at = 0;
    while (at < bytes.size()) {
        const auto byte = static_cast<quint8>(bytes[at]);
        if (byte < 0x80) {
            path.append(QChar(char16_t(byte)));
            ++at;
            continue;
        }
        char32_t code = 0;
        const qsizetype length = sequence_at(bytes, at, code);
        if (length == 0) {
            // Only this byte is escaped and the next is tried afresh: CF F0 becomes U+DCCF U+DCF0.
            path.append(QChar(char16_t(0xDC00 + byte)));
            ++at;
            continue;
        }
        if (QChar::requiresSurrogates(code)) {
            path.append(QChar(QChar::highSurrogate(code)));
            path.append(QChar(QChar::lowSurrogate(code)));
        } else {
            path.append(QChar(char16_t(code)));
        }
        at += length;
    }
    return path;
}

QByteArray path_bytes(QStringView path) {
    QByteArray bytes;
    bytes.reserve(path.size());
    for (qsizetype i = 0; i < path.size(); ++i) {
        const char16_t unit = path[i].unicode();
        // Pairs go before escapes, since a pair's low half can lie in the escape range: U+1F480 is
        // D83D DC80, and its second unit alone would become the byte 80.
        if (QChar::isHighSurrogate(unit) && i + 1 < path.size() && path[i + 1].isLowSurrogate()) {
            append_utf8(bytes, QChar::surrogateToUcs4(unit, path[i + 1].unicode()));
            ++i;
        } else if (is_escape(unit)) {
            bytes.append(char(unit - 0xDC00));
        } else if (QChar::isSurrogate(unit)) {
            // No escape, and no character: only a string made elsewhere
            // holds one, and UTF-8 has no bytes for it.
            append_utf8(bytes, QChar::ReplacementCharacter);
        } else {
            append_utf8(bytes, unit);
        }
    }
    return bytes;
}

bool holds_raw_bytes(QStringView path) {
    for (qsizetype i = 0; i < path.size(); ++i) {
        const char16_t unit = path[i].unicode();
        // Skips whole pairs as path_bytes does, or U+1F480 would count as a raw byte.
        if (QChar::isHighSurrogate(unit) && i + 1 < path.size() && path[i + 1].isLowSurrogate()) {
            ++i;
        } else if (is_escape(unit)) {
            return true;
        }
    }
    return false;
}

QString path_from_argument(const char* argument) {
#ifdef _WIN32
    return QString::fromLocal8Bit(argument);
#else
    return path_from_bytes(QByteArrayView(argument));
#endif
}

QString local_path_of(const QUrl& url) {
    if (!url.isLocalFile()) {
        return {};
    }
#ifdef _WIN32
    return url.toLocalFile();
#else
    if (!url.host().isEmpty() && url.host().compare(u"localhost", Qt::CaseInsensitive) != 0) {
        // A file on another machine, as QUrl writes it ("//host/path").
        return url.toLocalFile();
    }
    // The fully encoded path is plain ASCII, so toLatin1 loses nothing, and %CF reaches
    // path_from_bytes as the byte CF.
    return path_from_bytes(
        QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()));
#endif
}
