#include "core/id3/id3v1.h"

#include <QByteArray>
#include <QList>

#include <algorithm>
#include <iterator>
#include <utility>

#include <taglib/id3v1genres.h>

#include "core/id3/field_codec.h"
#include "core/id3/id3v2_conversion.h"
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

// The texts the tag's code page is told by, as stored (kTexts', then the
// comment's), and what the rescue makes of them, decided for all at once.
struct StoredTexts {
    QList<MarkedText> stored;
    QList<std::optional<RescuedText>> rescued;
    bool tracked = false;

    // What the text shows: as it was meant, or as ISO-8859-1.
    QString shown(qsizetype i) const {
        return rescued[i] ? rescued[i]->text : QString::fromLatin1(stored[i].bytes);
    }
};

constexpr qsizetype kComment = std::ssize(kTexts);

bool is_id3v1(QByteArrayView bytes) {
    return bytes.size() == kId3v1Size && bytes.startsWith("TAG");
}

StoredTexts stored_texts(QByteArrayView bytes, TextReading reading) {
    StoredTexts texts;
    for (const Id3v1Text& text : kTexts) {
        texts.stored.append({field_bytes(bytes, text.offset, text.length), 0});
    }
    texts.tracked = bytes[kTrackOffset - 1] == '\0' && bytes[kTrackOffset] != '\0';
    // The comment is weighed with the texts: its code page is theirs.
    texts.stored.append(
        {field_bytes(bytes, kCommentOffset, texts.tracked ? kTrackedCommentLength : kCommentLength),
         0});
    // The tag has no mark of its own: its texts are what the system's code
    // page made of them, read as ISO-8859-1 unless they plainly are not.
    texts.rescued = reading == TextReading::Rescued
                        ? rescue_tag_texts(texts.stored)
                        : QList<std::optional<RescuedText>>(texts.stored.size());
    return texts;
}

// The genre a byte names, as the form shows it: nothing for 255 or a number
// without a name.
QString genre_shown(quint8 number) {
    return number == kNoGenre ? QString() : to_qstring(TagLib::ID3v1::genre(number));
}

// The code pages a tag's texts are written in, a byte a character.
enum class CodePage {
    Windows1251,
    Latin1,
};

std::optional<QByteArray> encoded(QStringView text, CodePage page) {
    if (page == CodePage::Windows1251) {
        return to_windows_1251(text);
    }
    const bool fits =
        std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() <= 0xFF; });
    return fits ? std::optional<QByteArray>(text.toLatin1()) : std::nullopt;
}

bool has_cyrillic(QStringView text) {
    return std::any_of(text.begin(), text.end(),
                       [](QChar c) { return c.script() == QChar::Script_Cyrillic; });
}

// An edit as the tag takes it: without NULs, which would end the text for
// every reader, trimmed, and composed, so that a "й" typed or pasted as "и"
// and its breve is the one letter both code pages have.
QString edited_text(QString text) {
    return text.remove(QChar(u'\0')).trimmed().normalized(QString::NormalizationForm_C);
}

// The ID3v1 number of the genre `text` names, whatever its case; 255 for
// none. The genre is read as the field shows a stored one: "(17)" and "17"
// are "Rock".
quint8 genre_number(const QString& text) {
    const QString name = genre_text(text);
    if (name.isEmpty()) {
        return kNoGenre;
    }
    const TagLib::StringList genres = TagLib::ID3v1::genreList();
    for (unsigned number = 0; number < genres.size(); ++number) {
        if (name.compare(to_qstring(genres[number]), Qt::CaseInsensitive) == 0) {
            return static_cast<quint8>(number);
        }
    }
    return kNoGenre;
}

// The bytes an edited text puts in its field in `page`, cut to the field:
// nothing when it cannot be written there. The year takes a year's digits,
// from a date too; other text says no year an old player could show, and
// cut to four bytes ("Summ" of "Summer 1986") would be nonsense.
std::optional<QByteArray> field_value(const Id3v1Text& text, const QString& edit, CodePage page) {
    if (edit.isEmpty()) {
        return QByteArray();
    }
    if (text.field == Field::Year) {
        const std::optional<V23Date> date = split_timestamp(edit);
        return date ? std::optional<QByteArray>(date->year.toLatin1()) : std::nullopt;
    }
    std::optional<QByteArray> bytes = encoded(edit, page);
    if (bytes) {
        // A byte a character: the cut falls between two. Spaces it leaves at
        // the end would be no text to any reader.
        bytes->truncate(text.length);
        while (bytes->endsWith(' ')) {
            bytes->chop(1);
        }
    }
    return bytes;
}

void put_field(QByteArray& tag, const Id3v1Text& text, const QByteArray& value) {
    tag.replace(text.offset, text.length, value + QByteArray(text.length - value.size(), '\0'));
}

}  // namespace

std::optional<TagData> parse_id3v1(QByteArrayView bytes, TextReading reading) {
    if (!is_id3v1(bytes)) {
        return std::nullopt;
    }
    const StoredTexts texts = stored_texts(bytes, reading);
    TagData data;
    for (qsizetype i = 0; i < std::ssize(kTexts); ++i) {
        const Field field = kTexts[i].field;
        data.texts[field] = texts.shown(i);
        if (texts.rescued[i]) {
            data.rescued[field] = texts.rescued[i]->from;
        }
    }
    data.id3v1_extras.comment = texts.shown(kComment).trimmed();
    if (texts.tracked) {
        data.id3v1_extras.track = QString::number(static_cast<quint8>(bytes[kTrackOffset]));
    }
    data.texts[Field::Genre] = genre_shown(static_cast<quint8>(bytes[kGenreOffset]));
    // A tag of blanks shows nothing, and the status line says nothing of
    // it; a track number or a comment alone is still saved.
    if (!has_any_text(data)) {
        return data.id3v1_extras.empty() ? std::nullopt : std::optional<TagData>(std::move(data));
    }
    data.from_id3v1 = true;
    return data;
}

Result<std::optional<QByteArray>> read_id3v1_bytes(QIODevice& device, qint64 not_before,
                                                   const QString& name) {
    const qint64 start = device.size() - kId3v1Size;
    if (start < not_before || start < 0) {
        return std::optional<QByteArray>();
    }
    Result<QByteArray> bytes = read_at(device, start, kId3v1Size, name);
    if (!bytes) {
        return bytes.failure();
    }
    return is_id3v1(*bytes) ? std::optional<QByteArray>(std::move(*bytes)) : std::nullopt;
}

Result<std::optional<TagData>> read_id3v1(QIODevice& device, qint64 not_before, const QString& name,
                                          TextReading reading) {
    const Result<std::optional<QByteArray>> bytes = read_id3v1_bytes(device, not_before, name);
    if (!bytes) {
        return bytes.failure();
    }
    return *bytes ? parse_id3v1(**bytes, reading) : std::nullopt;
}

std::optional<QByteArray> id3v1_in_step(QByteArrayView old_tag, const Id3v1Edits& edits) {
    if (!is_id3v1(old_tag)) {
        return std::nullopt;
    }
    const StoredTexts texts = stored_texts(old_tag, TextReading::Rescued);
    // The edits that change what the tag shows, by kTexts' places; one that
    // is what it shows already keeps the bytes that show it.
    QList<std::optional<QString>> changed(std::ssize(kTexts));
    bool cyrillic = false;
    for (qsizetype i = 0; i < std::ssize(kTexts); ++i) {
        if (const std::optional<QString>& edit = edits[kTexts[i].field]) {
            QString text = edited_text(*edit);
            if (text != texts.shown(i).trimmed()) {
                cyrillic = cyrillic || (has_cyrillic(text) && to_windows_1251(text));
                changed[i] = std::move(text);
            }
        }
    }
    // A code page in which every text the tag keeps still reads as it did,
    // those whose edit cannot be written in it among them. The one the tag
    // was read in always is; plain ASCII reads alike in both.
    const auto keeps_all = [&](CodePage page) {
        for (qsizetype i = 0; i <= kComment; ++i) {
            const bool rewritten =
                i < kComment && changed[i] && field_value(kTexts[i], *changed[i], page);
            const bool binds = !texts.rescued[i] || texts.rescued[i]->from != RescuedFrom::Utf8;
            if (!rewritten && binds && encoded(texts.shown(i), page) != texts.stored[i].bytes) {
                return false;
            }
        }
        return true;
    };
    // Cyrillic typed for collections of Russian songs is what the code page
    // is chosen for first; then ISO-8859-1, which readers take an ID3v1 tag for.
    CodePage page = CodePage::Windows1251;
    if (!(cyrillic && keeps_all(CodePage::Windows1251)) && keeps_all(CodePage::Latin1)) {
        page = CodePage::Latin1;
    }

    QByteArray tag = old_tag.toByteArray();
    for (qsizetype i = 0; i < std::ssize(kTexts); ++i) {
        if (!changed[i]) {
            continue;
        }
        if (const std::optional<QByteArray> value = field_value(kTexts[i], *changed[i], page)) {
            put_field(tag, kTexts[i], *value);
        }
    }
    // A genre with no number here is no less a change: the old one, which
    // the user replaced, would go on showing on every old player (and filing
    // the song under it), so the byte says "no genre", as TagLib and mutagen
    // write for a name off the list.
    if (const std::optional<QString>& genre = edits[Field::Genre]) {
        const quint8 old_genre = static_cast<quint8>(old_tag[kGenreOffset]);
        const QString text = edited_text(*genre);
        if (text != genre_shown(old_genre)) {
            tag[kGenreOffset] = static_cast<char>(genre_number(text));
        }
    }
    if (tag == old_tag) {
        return std::nullopt;
    }
    return tag;
}
