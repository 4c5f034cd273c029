#include "core/id3/field_codec.h"

#include <taglib/id3v1genres.h>

#include "core/id3/fields.h"
#include "core/id3/frame_body.h"
#include "core/id3/frame_layout.h"
#include "core/id3/frame_role.h"
#include "core/id3/id3v2_text.h"
#include "core/id3/taglib_strings.h"

namespace {

using namespace id3v2_text;

// The most values of one frame the rescue weighs: more than any song's
// artists or genres, and few enough that their texts cost little however
// hostile the frame.
constexpr qsizetype kMostValuesWeighed = 1000;

// A text of the frame as it lies in the frame's fields, not copied: the
// texts are weighed while the fields are there, and lyrics can be as long
// as the tag.
QByteArray unowned(QByteArrayView bytes) {
    return QByteArray::fromRawData(bytes.data(), bytes.size());
}

bool all_digits(QStringView text) {
    if (text.isEmpty()) {
        return false;
    }
    for (const QChar c : text) {
        if (c < u'0' || c > u'9') {
            return false;
        }
    }
    return true;
}

QString genre_name(const QString& reference) {
    if (reference == QLatin1String("RX")) {
        return QStringLiteral("Remix");
    }
    if (reference == QLatin1String("CR")) {
        return QStringLiteral("Cover");
    }
    // At most three digits are looked up, so "1999" stays "1999". A number that has no name in the
    // ID3v1 table also falls through and is shown as it stands.
    if (all_digits(reference) && reference.size() <= 3) {
        const QString name = to_qstring(TagLib::ID3v1::genre(reference.toInt()));
        if (!name.isEmpty()) {
            return name;
        }
    }
    return reference;
}

// What v2.3 puts in parentheses at a genre's start: an ID3v1 number, or
// "RX" (remix) and "CR" (cover).
bool genre_reference(QStringView text) {
    return (all_digits(text) && text.size() <= 3) || text == u"RX" || text == u"CR";
}

}  // namespace

// "(17)" and "17" name a genre by its ID3v1 number, "(17)Hard Rock" refines it
// in words, "((" starts text that begins with a parenthesis. Parentheses
// around anything else are the name's own, as FFmpeg and eyeD3 read them:
// "(Live) Rock" is that. Spaces around either part count for nothing, as
// the form trims them on saving.
QString genre_text(const QString& stored) {
    const QString value = stored.trimmed();
    QString first_reference;
    qsizetype pos = 0;
    while (pos < value.size() && value[pos] == u'(' && value.mid(pos, 2) != QLatin1String("((")) {
        const qsizetype close = value.indexOf(u')', pos + 1);
        if (close < 0 || !genre_reference(QStringView(value).sliced(pos + 1, close - pos - 1))) {
            break;
        }
        if (first_reference.isEmpty()) {
            first_reference = value.mid(pos + 1, close - pos - 1);
        }
        pos = close + 1;
    }
    QString rest = value.mid(pos).trimmed();
    if (rest.startsWith(QLatin1String("(("))) {
        rest.remove(0, 1);
    }
    if (!rest.isEmpty()) {
        return all_digits(rest) ? genre_name(rest) : rest;
    }
    return first_reference.isEmpty() ? value : genre_name(first_reference);
}

namespace {

V23Frame text_frame(const char* id, QStringView text) {
    return {id, 0, write_body(frame_layouts::kText, encoding_for_typed(text), {text})};
}

V23Frame lyrics_frame(QStringView lyrics, const LyricsLabel& label) {
    const quint8 encoding =
        encoding_for_typed(lyrics) == kLatin1 && encoding_for_typed(label.description) == kLatin1
            ? kLatin1
            : kUtf16;
    return {"USLT", 0,
            write_body(frame_layout("USLT"), encoding,
                       {QByteArrayView(label.language), QStringView(label.description), lyrics})};
}

// The longest date or time stamp the year field takes apart, "yyyy-MM-dd HH:mm:ss".
constexpr qsizetype kLongestStamp = 19;

}  // namespace

std::optional<QList<MarkedText>> field_texts(Field field, QByteArrayView content) {
    const auto encoding = static_cast<quint8>(content.isEmpty() ? 0 : content[0]);
    if (field == Field::Lyrics) {
        if (!lyrics_readable(content)) {
            return std::nullopt;
        }
        return QList<MarkedText>{{unowned(lyrics_bytes(content)), encoding}};
    }
    if (content.isEmpty() || !id3v2_text::is_encoding(encoding)) {
        return std::nullopt;
    }
    // A frame of more values than anyone tags a song with is read as its
    // mark says: none of them is weighed, so none is rescued and the frame
    // is saved as it is.
    const std::optional<QList<QByteArrayView>> values =
        text_value_bytes(content, kMostValuesWeighed);
    QList<MarkedText> texts;
    for (const QByteArrayView bytes : values.value_or(QList<QByteArrayView>())) {
        texts.append({unowned(bytes), encoding});
    }
    return texts;
}

PerField<std::optional<quint8>> filling_ranks(const Id3v2Tag& tag) {
    PerField<std::optional<quint8>> ranks;
    FrameRoles roles(tag.header.major);
    for (qsizetype i = 0; i < tag.frames.size(); ++i) {
        // Only a field with stand-ins has more than one rank to tell apart.
        const FrameRole role = roles.of(tag.frames.id_at(i));
        if (!role.field || !role.shown ||
            (ranks[*role.field] && *ranks[*role.field] <= role.rank)) {
            continue;
        }
        const std::optional<QByteArray> content = frame_content(tag.header, tag.frames[i]);
        if (content && field_texts(*role.field, *content)) {
            ranks[*role.field] = role.rank;
        }
    }
    return ranks;
}

FieldReading read_field(Field field, QByteArrayView content,
                        QList<std::optional<RescuedText>> rescued) {
    const auto shown = [&](const QString& text) {
        return field == Field::Genre ? genre_text(text) : text;
    };
    if (rescued.isEmpty() || !rescued.front()) {
        QString text = field == Field::Lyrics ? lyrics_text(content).value_or(QString())
                                              : first_text_value(content).value_or(QString());
        text.remove(QChar(u'\0'));
        return {shown(text), std::nullopt, {}};
    }
    // What the frame says as marked is never decoded: it is not shown, and
    // lyrics can be as long as the tag. The texts are moved, not copied.
    const auto is_rescued = [&](qsizetype i) { return i < rescued.size() && rescued.at(i); };
    const auto rescued_text = [&](qsizetype i) {
        QString text = std::move(rescued[i]->text);
        text.remove(QChar(u'\0'));
        return text;
    };
    const RescuedFrom from = rescued.front()->from;
    QStringList values{rescued_text(0)};
    if (field != Field::Lyrics) {
        // Only a frame whose values were weighed is rescued, and those are few.
        const QStringList as_marked = text_values(content, [&](qsizetype i) {
                                          return i == 0 || is_rescued(i);
                                      }).value_or(QStringList());
        for (qsizetype i = 1; i < as_marked.size(); ++i) {
            values.append(is_rescued(i) ? rescued_text(i) : as_marked[i]);
            values.back().remove(QChar(u'\0'));
        }
    }
    return {shown(values.front()), from, values};
}

QList<V23Frame> rescued_frames(Field field, const QStringList& values,
                               const LyricsLabel& lyrics_label) {
    // Views of the values, not copies: the lyrics can be as long as the tag.
    QList<PartValue> kept;
    bool ascii = true;
    for (const QString& value : values) {
        if (const QStringView trimmed = QStringView(value).trimmed();
            kept.isEmpty() || !trimmed.isEmpty()) {
            kept.append(trimmed);
            ascii = ascii && encoding_for_typed(trimmed) == kLatin1;
        }
    }
    // The lyrics are one text, and a year is saved as typed ones are. The
    // other values go as the frame had them: a genre's "(17)" stays a number.
    if (field == Field::Lyrics || field == Field::Year) {
        return field_frames(field, kept.isEmpty() ? QStringView() : std::get<QStringView>(kept[0]),
                            lyrics_label);
    }
    return {
        {frame_id_of(field), 0, write_body(frame_layouts::kText, ascii ? kLatin1 : kUtf16, kept)}};
}

QList<V23Frame> field_frames(Field field, QStringView text, const LyricsLabel& lyrics_label) {
    const char* id = frame_id_of(field);
    if (field == Field::Lyrics) {
        return {lyrics_frame(text, lyrics_label)};
    }
    if (field == Field::Year && text.size() <= kLongestStamp) {
        if (const std::optional<V23Date> date = split_timestamp(text.toString());
            date && !date->day_month.isEmpty()) {
            return date_frames(*date);
        }
    }
    return {text_frame(id, text)};
}
