#include "tags/tag_writer.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>

#include <taglib/id3v2frame.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2header.h>
#include <taglib/id3v2tag.h>

#include <cstring>
#include <memory>

#include "tags/file_safety.h"
#include "tags/frame_role.h"
#include "tags/id3v2_container.h"
#include "tags/id3v2_numbers.h"
#include "tags/picture_type.h"
#include "tags/tag_layout.h"
#include "tags/taglib_strings.h"

namespace {

// Room after the frames, so that the next save usually fits in place and
// leaves the audio where it is.
constexpr qint64 kPadding = 2048;
// More free room than this in the old tag and the file is rewritten smaller.
constexpr qint64 kMaxPaddingKept = 64 * 1024;
// The largest tag body a syncsafe size can state.
constexpr qint64 kMaxTagBody = 0x0FFFFFFF;

constexpr char kLatin1 = 0;
constexpr char kUtf16 = 1;

// Made in one piece: a picture's body can be tens of megabytes.
QByteArray v23_frame(QByteArrayView id, quint16 flags, QByteArrayView body) {
    QByteArray frame;
    frame.reserve(10 + body.size());
    frame.append(frame_header(3, id, static_cast<quint32>(body.size()), flags));
    return frame.append(body);
}

QByteArray tag_bytes(const QByteArray& frames, qint64 padding) {
    QByteArray tag = QByteArrayLiteral("ID3\x03\x00\x00");
    tag += syncsafe_bytes(static_cast<quint32>(frames.size() + padding));
    tag += frames;
    tag.append(static_cast<qsizetype>(padding), '\0');
    return tag;
}

// ID3v2.3 knows only ISO-8859-1 and UTF-16. Plain ASCII is stored as the
// former; anything else as UTF-16, which holds every text exactly, where
// players on Russian systems would read ISO-8859-1 as cp1251.
char encoding_for(const QString& text) {
    for (const QChar c : text) {
        if (c.unicode() >= 0x80) {
            return kUtf16;
        }
    }
    return kLatin1;
}

QByteArray encode(const QString& text, char encoding) {
    if (encoding == kLatin1) {
        return text.toLatin1();
    }
    QByteArray out("\xFF\xFE", 2);
    out.reserve(2 + 2 * text.size());
    for (const QChar c : text) {
        out.append(static_cast<char>(c.unicode() & 0xFF))
            .append(static_cast<char>(c.unicode() >> 8));
    }
    return out;
}

QByteArray terminator(char encoding) {
    return QByteArray(encoding == kUtf16 ? 2 : 1, '\0');
}

QByteArray text_frame(const char* id, const QString& text) {
    const char encoding = encoding_for(text);
    return v23_frame(id, 0, QByteArray(1, encoding) + encode(text, encoding));
}

QByteArray lyrics_frame(const QString& lyrics) {
    const char encoding = encoding_for(lyrics);
    return v23_frame("USLT", 0,
                     QByteArray(1, encoding) + "eng" + encode(QString(), encoding) +
                         terminator(encoding) + encode(lyrics, encoding));
}

// The cover as one front cover; its type was checked before anything was written.
QByteArray picture_frame(const QByteArray& picture) {
    constexpr char kFrontCover = 3;
    return v23_frame("APIC", 0,
                     QByteArray(1, kLatin1) + picture_mime_type(picture).value_or("image/jpeg") +
                         '\0' + kFrontCover + "Cover" + '\0' + picture);
}

// A genre starting with "(" would be read back as an ID3v1 genre number;
// "((" marks it as text.
QString genre_as_stored(const QString& genre) {
    return genre.startsWith(u'(') ? QStringLiteral("(") + genre : genre;
}

bool has_known_encoding(const QByteArray& fields) {
    return !fields.isEmpty() && static_cast<quint8>(fields[0]) <= 3;
}

// Lyrics the reader can show: encoding, language and a description's end.
bool readable_lyrics(const std::optional<QByteArray>& fields) {
    return fields && has_known_encoding(*fields) && fields->size() >= 5;
}

// Language "eng" and no description: the lyrics frame this program writes,
// of which a tag holds one.
bool is_own_lyrics(const QByteArray& fields) {
    if (QByteArrayView(fields).sliced(1, 3) != "eng") {
        return false;
    }
    QByteArrayView description = QByteArrayView(fields).sliced(4);
    if (fields[0] == 0 || fields[0] == 3) {
        return description.startsWith('\0');
    }
    if (description.startsWith("\xFF\xFE") || description.startsWith("\xFE\xFF")) {
        description = description.sliced(2);
    }
    return description.startsWith(QByteArrayView("\0\0", 2));
}

// Frames whose first byte says how their text is encoded.
bool has_text_encoding(QByteArrayView id) {
    static const char* const ids[] = {"WXXX", "COMM", "USLT", "SYLT", "GEOB",
                                      "USER", "OWNE", "COMR", "IPLS"};
    if (id.startsWith('T')) {
        return true;
    }
    for (const char* other : ids) {
        if (id == other) {
            return true;
        }
    }
    return false;
}

// A v2.4 frame's fields as v2.3 has them: UTF-8 and UTF-16BE text turned into
// UTF-16 with BOM. TagLib knows each frame's layout; reading the fields as a
// v2.3 frame and rendering that one frame keeps its id, where a whole-tag
// render would rename or drop the frames v2.3 lacks.
QByteArray v23_fields(const QByteArray& id, const QByteArray& fields) {
    if (!has_text_encoding(id) || fields.isEmpty() || (fields[0] != 2 && fields[0] != 3)) {
        return fields;
    }
    TagLib::ID3v2::Header header;
    header.setMajorVersion(3);
    const std::unique_ptr<TagLib::ID3v2::Frame> frame(
        TagLib::ID3v2::FrameFactory::instance()->createFrame(
            to_byte_vector(v23_frame(id, 0, fields)), &header));
    if (!frame) {
        return fields;
    }
    const QByteArray rendered = to_qbytearray(frame->render());
    // The factory renames a few frames as it reads them (TORY to TDOR).
    if (rendered.size() <= 10 || !rendered.startsWith(id)) {
        return fields;
    }
    return rendered.sliced(10);
}

// A v2.4 frame in v2.3 layout: a plain size, the flags at their v2.3 bits and
// the frame's own unsynchronisation undone. Compressed or encrypted fields
// cannot be re-encoded and go as they are.
std::optional<QByteArray> from_v24(const Id3v2Header& header, const Id3v2Frame& frame) {
    const quint8 format = frame.flags & 0xFF;
    const bool grouped = format & 0x40;
    const bool compressed = format & 0x08;
    const bool encrypted = format & 0x04;
    const QByteArray group =
        grouped ? frame.body.first(qMin<qsizetype>(1, frame.body.size())) : QByteArray();
    // Tag alter preservation, file alter preservation, read-only.
    quint16 flags = static_cast<quint16>((frame.flags & 0x7000) << 1) | (grouped ? 0x0020 : 0);
    if (const std::optional<QByteArray> fields = frame_content(header, frame)) {
        return v23_frame(frame.id, flags, group + v23_fields(frame.id, *fields));
    }

    // v2.4 stores group, encryption method and data length before the data;
    // v2.3 wants decompressed size, encryption method and group.
    qsizetype pos = group.size();
    const QByteArray method = encrypted ? frame.body.mid(pos, 1) : QByteArray();
    pos += method.size();
    std::optional<quint32> length;
    if ((format & 0x01) && frame.body.size() >= pos + 4) {
        length = read_syncsafe(frame.body, pos);
        pos += 4;
    }
    if ((compressed && !length) || (encrypted && method.isEmpty()) || pos > frame.body.size()) {
        return std::nullopt;
    }
    QByteArray data = frame.body.sliced(pos);
    if ((format & 0x02) || header.unsynchronised()) {
        data = undo_unsynchronisation(data);
    }
    flags |= (compressed ? 0x0080 : 0) | (encrypted ? 0x0040 : 0);
    const QByteArray size = compressed ? big_endian_bytes(*length, 4) : QByteArray();
    return v23_frame(frame.id, flags, size + method + group + data);
}

// v2.2 frames have three-letter ids: TagLib reads each as its later
// counterpart and renders it, as a tag of its own, in v2.3. Frames with no
// v2.3 form come out as nothing.
QList<QByteArray> from_v22(const Id3v2Frame& frame) {
    TagLib::ID3v2::Header header;
    header.setMajorVersion(2);
    const QByteArray stored =
        frame_header(2, frame.id, static_cast<quint32>(frame.body.size())) + frame.body;
    TagLib::ID3v2::Frame* parsed =
        TagLib::ID3v2::FrameFactory::instance()->createFrame(to_byte_vector(stored), &header);
    if (!parsed) {
        return {};
    }
    TagLib::ID3v2::Tag tag;
    tag.addFrame(parsed);
    const QByteArray rendered = to_qbytearray(tag.render(TagLib::ID3v2::v3));
    QList<QByteArray> frames;
    for (const Id3v2Frame& converted : parse_id3v2_tag(rendered, rendered.size()).frames) {
        frames.append(v23_frame(converted.id, converted.flags, converted.body));
    }
    return frames;
}

// A frame the form does not show, carried into the new tag.
void carry(QByteArray& out, const Id3v2Header& header, const Id3v2Frame& frame) {
    QList<QByteArray> frames;
    if (header.major == 2) {
        frames = from_v22(frame);
    } else if (header.major == 3) {
        frames.append(v23_frame(frame.id, frame.flags, frame.body));
    } else if (const std::optional<QByteArray> converted = from_v24(header, frame)) {
        frames.append(*converted);
    }
    for (const QByteArray& converted : frames) {
        // A bad id or an empty frame ends TagLib's walk through a tag, and
        // every frame after it would be lost to players that use it.
        if (converted.size() > 10 && is_valid_frame_id(QByteArrayView(converted).first(4), 3)) {
            out += converted;
        }
    }
}

// The new tag's frames: the old ones in their order, each field's frame in
// the place of the first frame it replaces, new ones at the end.
QByteArray frames_for(const Id3v2Tag& tag, const TagData& form) {
    std::array<QString, field_table.size()> texts;
    for (std::size_t row = 0; row < texts.size(); ++row) {
        texts[row] = form.texts[row].trimmed();
    }
    const bool has_picture = form.picture && !form.picture->isEmpty();
    const auto field_frame = [&](std::size_t row) {
        const char* id = field_table[row].frame_id;
        if (row == kLyricsRow) {
            return lyrics_frame(texts[row]);
        }
        return text_frame(id,
                          std::strcmp(id, "TCON") == 0 ? genre_as_stored(texts[row]) : texts[row]);
    };

    QByteArray out;
    std::array<bool, field_table.size()> written{};
    const auto write_field = [&](std::size_t row) {
        if (!written[row] && !texts[row].isEmpty()) {
            out += field_frame(row);
            written[row] = true;
        }
    };
    bool picture_seen = false;
    bool lyrics_seen = false;
    for (const Id3v2Frame& frame : tag.frames) {
        const FrameRole role = frame_role(frame.id, tag.header.major);
        if (role.picture) {
            if (has_picture && !picture_seen) {
                out += picture_frame(*form.picture);
            }
            picture_seen = true;
            continue;
        }
        if (role.row == kLyricsRow) {
            // The box showed the first lyrics the reader could read. Typed
            // lyrics replace those and any other frame like the one written;
            // an emptied box removes every lyrics frame that could show.
            const std::optional<QByteArray> fields = frame_content(tag.header, frame);
            const bool readable = readable_lyrics(fields);
            const bool shown = readable && !lyrics_seen;
            lyrics_seen = lyrics_seen || readable;
            const bool replaced = texts[kLyricsRow].isEmpty()
                                      ? readable
                                      : shown || (readable && is_own_lyrics(*fields));
            if (replaced) {
                write_field(kLyricsRow);
                continue;
            }
        } else if (role.row) {
            write_field(*role.row);
            continue;
        }
        carry(out, tag.header, frame);
    }
    for (std::size_t row = 0; row < texts.size(); ++row) {
        write_field(row);
    }
    if (has_picture && !picture_seen) {
        out += picture_frame(*form.picture);
    }
    return out;
}

}  // namespace

QString backup_path_for(const QString& path) {
    return path + QStringLiteral(".backup");
}

SaveResult save_tag_file(const QString& path, const TagData& form) {
    // What cannot be saved is found before the backup is made, so that it
    // costs nothing, not even the backup of the last good save.
    if (form.picture && !form.picture->isEmpty() && !picture_mime_type(*form.picture)) {
        return {false, QStringLiteral("the cover is not an image")};
    }
    if (const TagLayoutResult located = locate_tag_in_file(path); !located.layout) {
        return {false, located.error};
    }
    const QString backup = backup_path_for(path);
    if (const FileFailure failure = copy_to_backup(path, backup)) {
        return {false, *failure};
    }
    // The backup is read rather than the file: a failed write is undone from
    // it, and a tag that changes size has the audio copied from it.
    std::optional<TagLayout> layout;
    {
        QFile copy(backup);
        if (!copy.open(QIODevice::ReadOnly)) {
            return {
                false,
                QStringLiteral("cannot read the backup %1: %2").arg(backup, copy.errorString())};
        }
        TagLayoutResult located = locate_tag(copy, path);
        if (!located.layout) {
            return {false, located.error};
        }
        layout = std::move(located.layout);
    }

    const QByteArray frames = frames_for(layout->tag, form);
    const qint64 room = layout->replaced - kId3v2HeaderSize - frames.size();
    const bool in_place = room >= 0 && room <= kMaxPaddingKept;
    const qint64 padding = in_place ? room : kPadding;
    if (frames.size() + padding > kMaxTagBody) {
        return {false, QStringLiteral("cannot save %1: the tag would be larger than the 256 MB "
                                      "an ID3v2 tag can hold")
                           .arg(path)};
    }
    const std::optional<qint64> tail_from =
        in_place ? std::nullopt : std::optional<qint64>(layout->replaced);
    if (const FileFailure failure =
            rewrite_from_backup(path, backup, tag_bytes(frames, padding), tail_from)) {
        return {false, *failure};
    }
    return {true, QString()};
}
