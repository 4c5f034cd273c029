#include "tags/tag_reader.h"

#include <QFileDevice>

#include <taglib/attachedpictureframe.h>
#include <taglib/id3v1genres.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2header.h>
#include <taglib/textidentificationframe.h>
#include <taglib/unsynchronizedlyricsframe.h>

#include <cstring>
#include <memory>

#include "tags/frame_role.h"
#include "tags/id3v2_container.h"
#include "tags/id3v2_numbers.h"
#include "tags/tag_layout.h"
#include "tags/taglib_strings.h"

namespace {

using FramePtr = std::unique_ptr<TagLib::ID3v2::Frame>;

TagReadResult failure(const QString& error) {
    return {std::nullopt, error};
}

// One frame as TagLib reads it: the stored id, a clean header in the tag's
// version and the frame's fields with their flags already undone. Made in
// one piece: a picture's fields can be tens of megabytes.
TagLib::ByteVector single_frame(int major, const QByteArray& id, const QByteArray& content) {
    const QByteArray bytes = frame_header(major, id, static_cast<quint32>(content.size()));
    TagLib::ByteVector frame(static_cast<unsigned int>(bytes.size() + content.size()));
    std::memcpy(frame.data(), bytes.constData(), static_cast<std::size_t>(bytes.size()));
    std::memcpy(frame.data() + bytes.size(), content.constData(),
                static_cast<std::size_t>(content.size()));
    return frame;
}

FramePtr create_frame(int major, const QByteArray& id, const QByteArray& content) {
    TagLib::ID3v2::Header header;
    header.setMajorVersion(static_cast<unsigned int>(major));
    return FramePtr(TagLib::ID3v2::FrameFactory::instance()->createFrame(
        single_frame(major, id, content), &header));
}

// Text encodings 0-3; TagLib reads any other byte as UTF-16 of some sort.
bool has_known_encoding(const QByteArray& content) {
    return !content.isEmpty() && static_cast<quint8>(content[0]) <= 3;
}

QString without_trailing_nuls(QString text) {
    while (text.endsWith(QChar(u'\0'))) {
        text.chop(1);
    }
    return text;
}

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

std::optional<QString> decode_text(int major, const Id3v2Frame& frame, const QByteArray& content,
                                   bool genre) {
    if (!has_known_encoding(content)) {
        return std::nullopt;
    }
    FramePtr decoded;
    if (genre) {
        // The factory turns "(17)Pop" into the two values "17" and "Pop", which
        // reads like a v2.4 list; the plain frame class keeps the text whole.
        decoded = std::make_unique<TagLib::ID3v2::TextIdentificationFrame>(
            single_frame(4, QByteArrayLiteral("TCON"), content));
    } else {
        decoded = create_frame(major, frame.id, content);
    }
    const auto* text = dynamic_cast<const TagLib::ID3v2::TextIdentificationFrame*>(decoded.get());
    if (!text) {
        return std::nullopt;
    }
    const TagLib::StringList values = text->fieldList();
    const QString first =
        values.isEmpty() ? QString() : without_trailing_nuls(to_qstring(values.front()));
    return genre ? genre_text(first) : first;
}

std::optional<QString> decode_lyrics(int major, const Id3v2Frame& frame,
                                     const QByteArray& content) {
    // Encoding, language and at least one byte for the description's end.
    if (!has_known_encoding(content) || content.size() < 5) {
        return std::nullopt;
    }
    const FramePtr decoded = create_frame(major, frame.id, content);
    const auto* lyrics =
        dynamic_cast<const TagLib::ID3v2::UnsynchronizedLyricsFrame*>(decoded.get());
    if (!lyrics) {
        return std::nullopt;
    }
    return without_trailing_nuls(to_qstring(lyrics->text()));
}

std::optional<QByteArray> decode_picture(int major, const Id3v2Frame& frame,
                                         const QByteArray& content) {
    // With an unknown encoding the description's end, and so the picture's start, is unknown.
    if (!has_known_encoding(content)) {
        return std::nullopt;
    }
    FramePtr decoded = create_frame(major, frame.id, content);
    const auto* picture = dynamic_cast<const TagLib::ID3v2::AttachedPictureFrame*>(decoded.get());
    if (!picture || picture->picture().isEmpty()) {
        return std::nullopt;
    }
    // The picture is the rest of the fields: copied from them once TagLib's
    // copy is gone, so that a large one is held twice at most.
    qsizetype size = 0;
    {
        const TagLib::ByteVector bytes = picture->picture();  // shares TagLib's copy
        size = static_cast<qsizetype>(bytes.size());
        if (!QByteArrayView(content).endsWith(QByteArrayView(bytes.data(), size))) {
            return to_qbytearray(bytes);
        }
    }
    decoded.reset();
    return content.last(size);
}

// The first frame of each kind that decodes fills its field.
TagData decode_tag(const Id3v2Tag& tag) {
    TagData data;
    std::array<bool, field_table.size()> filled{};
    const int major = tag.header.major;
    for (const Id3v2Frame& frame : tag.frames) {
        const FrameRole role = frame_role(frame.id, major);
        if ((role.row && filled[*role.row]) || (role.picture && data.picture) ||
            (!role.row && !role.picture)) {
            continue;
        }
        const std::optional<QByteArray> content = frame_content(tag.header, frame);
        if (!content) {
            continue;
        }
        if (role.picture) {
            data.picture = decode_picture(major, frame, *content);
            continue;
        }
        const std::size_t row = *role.row;
        const bool genre = std::strcmp(field_table[row].frame_id, "TCON") == 0;
        const std::optional<QString> text = row == kLyricsRow
                                                ? decode_lyrics(major, frame, *content)
                                                : decode_text(major, frame, *content, genre);
        if (text) {
            data.texts[row] = *text;
            filled[row] = true;
        }
    }
    return data;
}

TagReadResult read_from(QIODevice& device, const QString& name) {
    TagLayoutResult located = locate_tag(device, name);
    if (!located.layout) {
        return failure(located.error);
    }
    return {decode_tag(located.layout->tag), QString()};
}

}  // namespace

TagReadResult read_tag_file(const QString& path) {
    TagLayoutResult located = locate_tag_in_file(path);
    if (!located.layout) {
        return failure(located.error);
    }
    return {decode_tag(located.layout->tag), QString()};
}

TagReadResult read_tag(QIODevice& device) {
    const auto* file = qobject_cast<const QFileDevice*>(&device);
    const QString name =
        file && !file->fileName().isEmpty() ? file->fileName() : QStringLiteral("the data");
    return read_from(device, name);
}
