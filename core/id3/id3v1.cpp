#include "core/id3/id3v1.h"

#include <QByteArray>
#include <QList>

#include <iterator>
#include <utility>

#include <taglib/id3v1genres.h>

#include "core/id3/tag_layout.h"
#include "core/id3/taglib_strings.h"
#include "core/id3/text_rescue.h"

namespace {

struct Id3v1Text {
    Field field;
    qsizetype offset;
    qsizetype length;
};

// The texts the form shows, where the tag keeps them.
constexpr Id3v1Text kTexts[] = {
    {Field::Title, 3, 30},
    {Field::Artist, 33, 30},
    {Field::Album, 63, 30},
    {Field::Year, 93, 4},
};
// The comment, which ID3v1.1 cuts to 28 bytes to keep the track number in
// its last byte, behind a NUL.
constexpr qsizetype kCommentOffset = 97;
constexpr qsizetype kCommentLength = 30;
constexpr qsizetype kTrackedCommentLength = 28;
constexpr qsizetype kTrackOffset = 126;
constexpr qsizetype kGenreOffset = 127;
// The number that says "no genre".
constexpr int kNoGenre = 255;

// A field's bytes as writers padded them: with NULs, with spaces, or with a
// NUL and then whatever the buffer held before.
QByteArray field_bytes(QByteArrayView tag, qsizetype offset, qsizetype length) {
    QByteArrayView bytes = tag.sliced(offset, length);
    if (const qsizetype nul = bytes.indexOf('\0'); nul >= 0) {
        bytes = bytes.first(nul);
    }
    while (!bytes.isEmpty() && bytes.back() == ' ') {
        bytes.chop(1);
    }
    return bytes.toByteArray();
}

}  // namespace

std::optional<TagData> parse_id3v1(QByteArrayView bytes, TextReading reading) {
    if (bytes.size() != kId3v1Size || !bytes.startsWith("TAG")) {
        return std::nullopt;
    }
    QList<MarkedText> stored;
    for (const Id3v1Text& text : kTexts) {
        stored.append({field_bytes(bytes, text.offset, text.length), 0});
    }
    const bool tracked = bytes[kTrackOffset - 1] == '\0' && bytes[kTrackOffset] != '\0';
    // The comment is weighed with the texts: its code page is theirs.
    stored.append(
        {field_bytes(bytes, kCommentOffset, tracked ? kTrackedCommentLength : kCommentLength), 0});
    // The tag has no mark of its own: its texts are what the system's code
    // page made of them, read as ISO-8859-1 unless they plainly are not.
    const QList<std::optional<RescuedText>> rescued =
        reading == TextReading::Rescued ? rescue_tag_texts(stored)
                                        : QList<std::optional<RescuedText>>(stored.size());
    TagData data;
    for (qsizetype i = 0; i < std::ssize(kTexts); ++i) {
        const Field field = kTexts[i].field;
        if (rescued[i]) {
            data.texts[field] = rescued[i]->text;
            data.rescued[field] = rescued[i]->from;
        } else {
            data.texts[field] = QString::fromLatin1(stored[i].bytes);
        }
    }
    const qsizetype comment = std::ssize(kTexts);
    data.id3v1_extras.comment =
        (rescued[comment] ? rescued[comment]->text : QString::fromLatin1(stored[comment].bytes))
            .trimmed();
    if (tracked) {
        data.id3v1_extras.track = QString::number(static_cast<quint8>(bytes[kTrackOffset]));
    }
    const int genre = static_cast<quint8>(bytes[kGenreOffset]);
    if (genre != kNoGenre) {
        data.texts[Field::Genre] = to_qstring(TagLib::ID3v1::genre(genre));
    }
    // A tag of blanks shows nothing, and the status line says nothing of
    // it; a track number or a comment alone is still saved.
    if (!has_any_text(data)) {
        return data.id3v1_extras.empty() ? std::nullopt : std::optional<TagData>(std::move(data));
    }
    data.from_id3v1 = true;
    return data;
}

Result<std::optional<TagData>> read_id3v1(QIODevice& device, qint64 not_before, const QString& name,
                                          TextReading reading) {
    const qint64 start = device.size() - kId3v1Size;
    if (start < not_before || start < 0) {
        return std::optional<TagData>();
    }
    const Result<QByteArray> bytes = read_at(device, start, kId3v1Size, name);
    if (!bytes) {
        return bytes.failure();
    }
    return parse_id3v1(*bytes, reading);
}
