#include "tags/tag_reader.h"

#include <QFile>
#include <QFileDevice>
#include <QFileInfo>

#include <taglib/attachedpictureframe.h>
#include <taglib/id3v1genres.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2header.h>
#include <taglib/textidentificationframe.h>
#include <taglib/unsynchronizedlyricsframe.h>

#include <cstring>
#include <memory>

#include "tags/id3v2_container.h"
#include "tags/mpeg_audio.h"
#include "tags/taglib_strings.h"

namespace {

using FramePtr = std::unique_ptr<TagLib::ID3v2::Frame>;

TagReadResult failure(const QString& error) {
    return {std::nullopt, error};
}

// What a frame stands for on the form.
struct FrameRole {
    std::optional<std::size_t> row;
    bool picture = false;
};

FrameRole role_of(const QByteArray& stored_id, int major) {
    QByteArray id = stored_id;
    if (major == 2) {
        static const std::pair<const char*, const char*> v22_ids[] = {
            {"TT2", "TIT2"}, {"TP1", "TPE1"}, {"TAL", "TALB"}, {"TYE", "TYER"},
            {"TCO", "TCON"}, {"ULT", "USLT"}, {"PIC", "APIC"},
        };
        id.clear();
        for (const auto& [old_id, new_id] : v22_ids) {
            if (stored_id == old_id) {
                id = new_id;
            }
        }
    } else if (id == "TDRC") {
        // v2.4's year; v2.3 writers use it too, and v2.4 ones TYER.
        id = "TYER";
    }
    if (id == "APIC") {
        return {std::nullopt, true};
    }
    for (std::size_t row = 0; row < field_table.size(); ++row) {
        if (id == field_table[row].frame_id) {
            return {row, false};
        }
    }
    return {};
}

// One frame as TagLib reads it: the stored id, a clean header in the tag's
// version and the frame's fields with their flags already undone.
QByteArray single_frame(int major, const QByteArray& id, const QByteArray& content) {
    const auto size = static_cast<quint32>(content.size());
    QByteArray bytes = id;
    if (major == 2) {
        bytes.append(char(size >> 16)).append(char(size >> 8)).append(char(size));
    } else if (major == 3) {
        bytes.append(char(size >> 24)).append(char(size >> 16)).append(char(size >> 8));
        bytes.append(char(size)).append(2, '\0');
    } else {
        bytes.append(char((size >> 21) & 0x7F)).append(char((size >> 14) & 0x7F));
        bytes.append(char((size >> 7) & 0x7F)).append(char(size & 0x7F)).append(2, '\0');
    }
    return bytes + content;
}

FramePtr create_frame(int major, const QByteArray& id, const QByteArray& content) {
    TagLib::ID3v2::Header header;
    header.setMajorVersion(static_cast<unsigned int>(major));
    return FramePtr(TagLib::ID3v2::FrameFactory::instance()->createFrame(
        to_byte_vector(single_frame(major, id, content)), &header));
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
// in words, "((" starts text that begins with a parenthesis.
QString genre_text(const QString& value) {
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
    QString rest = value.mid(pos);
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
            to_byte_vector(single_frame(4, QByteArrayLiteral("TCON"), content)));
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
    const FramePtr decoded = create_frame(major, frame.id, content);
    const auto* picture = dynamic_cast<const TagLib::ID3v2::AttachedPictureFrame*>(decoded.get());
    if (!picture || picture->picture().isEmpty()) {
        return std::nullopt;
    }
    return to_qbytearray(picture->picture());
}

// The first frame of each kind that decodes fills its field.
TagData decode_tag(const Id3v2Tag& tag) {
    TagData data;
    std::array<bool, field_table.size()> filled{};
    const int major = tag.header.major;
    for (const Id3v2Frame& frame : tag.frames) {
        const FrameRole role = role_of(frame.id, major);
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

// Reads exactly `count` bytes at `pos`, or says why not.
std::optional<QByteArray> read_at(QIODevice& device, qint64 pos, qint64 count, const QString& name,
                                  QString& error) {
    if (!device.seek(pos)) {
        error = QStringLiteral("cannot read %1: %2").arg(name, device.errorString());
        return std::nullopt;
    }
    QByteArray bytes(count, Qt::Uninitialized);
    qint64 done = 0;
    qint64 last = 0;
    while (done < count && (last = device.read(bytes.data() + done, count - done)) > 0) {
        done += last;
    }
    if (done != count) {
        const QString reason =
            last < 0 ? device.errorString() : QStringLiteral("it ended while being read");
        error = QStringLiteral("cannot read %1: %2").arg(name, reason);
        return std::nullopt;
    }
    return bytes;
}

TagReadResult read_from(QIODevice& device, const QString& name) {
    if (!device.isReadable()) {
        return failure(QStringLiteral("cannot read %1: it is not open for reading").arg(name));
    }
    if (device.isSequential()) {
        return failure(QStringLiteral("cannot read %1: it does not allow seeking").arg(name));
    }
    const qint64 size = device.size();
    if (size == 0) {
        return failure(QStringLiteral("%1 is not an MP3 file: it is empty").arg(name));
    }

    QString error;
    const std::optional<QByteArray> head =
        read_at(device, 0, qMin(size, qint64(kId3v2HeaderSize)), name, error);
    if (!head) {
        return failure(error);
    }
    const Id3v2Header header = parse_id3v2_header(*head, size);
    Id3v2Tag tag;
    qint64 audio_from = 0;
    if (header.present && !header.malformed) {
        const std::optional<QByteArray> bytes = read_at(device, 0, header.tag_end(), name, error);
        if (!bytes) {
            return failure(error);
        }
        tag = parse_id3v2_tag(*bytes, size);
        audio_from = tag.end();
    } else if (header.present) {
        // Nothing in a malformed tag says where it ends: audio is sought from its header on.
        audio_from = kId3v2HeaderSize;
    }

    const qint64 window_size = qMin(size - audio_from, qint64(kAudioScanWindow));
    const std::optional<QByteArray> window = read_at(device, audio_from, window_size, name, error);
    if (!window) {
        return failure(error);
    }
    if (!find_audio_start(*window, audio_from + window_size == size)) {
        const QString where = header.present ? QStringLiteral("no MPEG audio found after its tag")
                                             : QStringLiteral("no MPEG audio found");
        return failure(QStringLiteral("%1 is not an MP3 file: %2").arg(name, where));
    }
    return {decode_tag(tag), QString()};
}

}  // namespace

TagReadResult read_tag_file(const QString& path) {
    const QFileInfo info(path);
    if (info.isDir()) {
        return failure(QStringLiteral("cannot open %1: it is a folder").arg(path));
    }
    // Opening a pipe would wait for a writer; a device never ends.
    if (info.exists() && !info.isFile()) {
        return failure(QStringLiteral("cannot open %1: it is not a regular file").arg(path));
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return failure(QStringLiteral("cannot open %1: %2").arg(path, file.errorString()));
    }
    return read_from(file, path);
}

TagReadResult read_tag(QIODevice& device) {
    const auto* file = qobject_cast<const QFileDevice*>(&device);
    const QString name =
        file && !file->fileName().isEmpty() ? file->fileName() : QStringLiteral("the data");
    return read_from(device, name);
}
