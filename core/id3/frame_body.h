#pragma once

// What the form and the saving read from a frame's body, and the body
// converted for v2.3; each frame is read along its layout (frame_layout.h).

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// The values of a text frame (T***, IPLS): the first, and each later one
// that holds text. Nothing when the encoding byte is unknown. An empty value
// after the first is no value anyone typed, and a frame of NULs holds one for
// each of its bytes: they collapse, so that a frame yields no more values
// than it can hold with text in them.
// Values `passed_over` names (by their place among the values) are left
// empty, not decoded: their text is known from elsewhere.
std::optional<QStringList> text_values(QByteArrayView body,
                                       const std::function<bool(qsizetype)>& passed_over = {});

// The text of a text frame: its values' first, read without the others.
// Nothing when the encoding byte is unknown.
std::optional<QString> first_text_value(QByteArrayView body);

// The bytes of each of a text frame's values, without their terminators, in
// the frame's encoding: text_values' values before they are decoded (a body
// with a known encoding). Nothing when there are more than `most` of them.
std::optional<QList<QByteArrayView>> text_value_bytes(QByteArrayView body, qsizetype most);

// The bytes of a readable lyrics frame's lyrics, to the frame's end.
QByteArrayView lyrics_bytes(QByteArrayView body);

// Whether a lyrics frame (USLT, v2.2 ULT) can be read: a known encoding, the
// language and at least the end of a description.
bool lyrics_readable(QByteArrayView body);

// The lyrics of a readable lyrics frame.
std::optional<QString> lyrics_text(QByteArrayView body);

// What tells a tag's lyrics frames apart: a tag holds one of each language
// (its three bytes as stored) and description.
struct LyricsLabel {
    QByteArray language;
    QString description;

    friend bool operator==(const LyricsLabel&, const LyricsLabel&) = default;
};

// The label of the lyrics frame this program writes where there was none:
// English, no description.
inline constexpr char kOwnLyricsLanguage[] = "eng";
inline const LyricsLabel kOwnLyricsLabel{kOwnLyricsLanguage, QString()};

// The label of a readable lyrics frame.
std::optional<LyricsLabel> lyrics_label(QByteArrayView body);

// A picture frame's data (APIC, or v2.2's PIC with its three-letter format):
// where it starts in `body`, which is known only for a known encoding.
// Nothing when there is no data.
std::optional<qsizetype> picture_data_start(QByteArrayView body, bool v22_layout);

// The body of frame `id` with its text in an encoding ID3v2.3 has: UTF-16
// big-endian gains its byte order mark, UTF-8 becomes ISO-8859-1 when it is
// plain ASCII and UTF-16 otherwise. Text already in ISO-8859-1 or UTF-16
// keeps its bytes. Nothing when the body does not follow the frame's layout
// or UTF-8 in it is not valid, so that the caller keeps them as they are.
std::optional<QByteArray> v23_body(QByteArrayView id, const QByteArray& body);
