#pragma once

// How ID3v2 stores text: the encoding byte that starts a frame, strings ended
// by one or two NULs, and the tolerance real files need (UTF-16 without a
// byte order mark). Reading and saving both go through here.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QtGlobal>

#include <optional>

namespace id3v2_text {

inline constexpr quint8 kLatin1 = 0;
inline constexpr quint8 kUtf16 = 1;    // with a byte order mark
inline constexpr quint8 kUtf16Be = 2;  // v2.4 only, no byte order mark
inline constexpr quint8 kUtf8 = 3;     // v2.4 only

// 0 to 3; any other byte leaves the text's layout unknown.
inline bool is_encoding(quint8 encoding) {
    return encoding <= kUtf8;
}

inline bool is_wide(quint8 encoding) {
    return encoding == kUtf16 || encoding == kUtf16Be;
}

inline qsizetype terminator_size(quint8 encoding) {
    return is_wide(encoding) ? 2 : 1;
}

inline QByteArray terminator(quint8 encoding) {
    return QByteArray(terminator_size(encoding), '\0');
}

// One string inside a frame's fields: [begin, end) holds its bytes, `next` is
// where what follows it starts (past its terminator; the fields' end when
// it has none).
struct Span {
    qsizetype begin = 0;
    qsizetype end = 0;
    qsizetype next = 0;
};

// The string that starts at `pos`; wide terminators are looked for at even
// distances from `pos` only, as a UTF-16 NUL is two aligned zero bytes.
Span string_at(QByteArrayView fields, qsizetype pos, quint8 encoding);

// A string's bytes (no terminator) as text. UTF-16 follows its byte order
// mark; without one it is in the order `order` holds (a previous string's
// mark, which some writers give the first string only), else big-endian as the
// standard says, unless the bytes are plainly little-endian. A mark found sets
// `order`.
QString decode(QByteArrayView bytes, quint8 encoding, std::optional<bool>* order = nullptr);

// Whether decode(bytes, encoding) is empty, told without decoding: no bytes,
// a byte order mark alone, less than a UTF-16 character.
bool decodes_empty(QByteArrayView bytes, quint8 encoding);

// The values of text that runs to the fields' end, split at terminators; a
// terminator at the very end ends the last value and starts no new one.
QStringList decode_values(QByteArrayView text, quint8 encoding);

// The encoding a typed text is saved in, for ID3v2.3: plain ASCII as
// ISO-8859-1, anything else as UTF-16, which holds every text exactly, where
// players on Russian systems would read ISO-8859-1 as cp1251.
quint8 encoding_for_typed(QStringView text);

// The encoding that keeps converted text exactly: ISO-8859-1 when every
// character fits it (so its bytes stay the bytes they were), UTF-16 otherwise.
quint8 encoding_to_keep(const QStringList& texts);

// `text` as ISO-8859-1 or as UTF-16 little-endian with its byte order mark;
// no terminator.
QByteArray encode(QStringView text, quint8 encoding);

// The size of encode(text, encoding), told without encoding it.
qsizetype encoded_size(QStringView text, quint8 encoding);

// encode(text, encoding) put at the end of `out`, with no copy between.
void append_encoded(QByteArray& out, QStringView text, quint8 encoding);

}  // namespace id3v2_text
