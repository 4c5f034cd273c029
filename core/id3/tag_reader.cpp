#include "core/id3/tag_reader.h"

#include <QFileDevice>

#include <taglib/id3v1genres.h>

#include "core/id3/frame_fields.h"
#include "core/id3/frame_role.h"
#include "core/id3/id3v2_container.h"
#include "core/id3/tag_layout.h"
#include "core/id3/taglib_strings.h"

namespace {

bool all_digits(const QString& text) {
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
    if (all_digits(reference) && reference.size() <= 3) {
        const QString name = to_qstring(TagLib::ID3v1::genre(reference.toInt()));
        if (!name.isEmpty()) {
            return name;
        }
    }
    return reference;
}

// "(17)" and "17" name a genre by its ID3v1 number, "(17)Hard Rock" refines it
// in words, "((" starts text that begins with a parenthesis. Spaces around
// either part count for nothing, as the form trims them on saving.
QString genre_text(const QString& stored) {
    const QString value = stored.trimmed();
    QString first_reference;
    qsizetype pos = 0;
    while (pos < value.size() && value[pos] == u'(' && value.mid(pos, 2) != QLatin1String("((")) {
        const qsizetype close = value.indexOf(u')', pos + 1);
        if (close < 0) {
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

std::optional<QString> decode_field(std::size_t row, const QByteArray& content) {
    if (row == kLyricsRow) {
        return lyrics_text(content);
    }
    const std::optional<QString> text = first_text_value(content);
    if (text && row == kGenreRow) {
        return genre_text(*text);
    }
    return text;
}

// The first frame of each kind that decodes fills its field.
TagData decode_tag(const Id3v2Tag& tag) {
    TagData data;
    std::array<bool, kFieldCount> filled{};
    const int major = tag.header.major;
    for (const Id3v2Frame& frame : tag.frames) {
        const FrameRole role = frame_role(frame.id, major);
        if ((role.row && (filled[*role.row] || !role.shown)) || (role.picture && data.picture) ||
            (!role.row && !role.picture)) {
            continue;
        }
        const std::optional<QByteArray> content = frame_content(tag.header, frame);
        if (!content) {
            continue;
        }
        if (role.picture) {
            if (const std::optional<qsizetype> start = picture_data_start(*content, major == 2)) {
                data.picture = content->sliced(*start);
            }
            continue;
        }
        if (const std::optional<QString> text = decode_field(*role.row, *content)) {
            data.texts[*role.row] = *text;
            filled[*role.row] = true;
        }
    }
    return data;
}

Result<TagData> decoded(const Result<TagLayout>& located) {
    if (!located) {
        return located.failure();
    }
    return decode_tag(located->tag);
}

}  // namespace

Result<TagData> read_tag_file(const QString& path) {
    return decoded(locate_tag_in_file(path));
}

Result<TagData> read_tag(QIODevice& device) {
    const auto* file = qobject_cast<const QFileDevice*>(&device);
    return decoded(locate_tag(device, file ? file->fileName() : QString()));
}
