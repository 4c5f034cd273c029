#include "core/id3/tag_reader.h"

#include <QFile>
#include <QFileDevice>

#include "core/files/file_safety.h"
#include "core/id3/field_codec.h"
#include "core/id3/frame_fields.h"
#include "core/id3/frame_role.h"
#include "core/id3/id3v1.h"
#include "core/id3/id3v2_container.h"
#include "core/id3/tag_layout.h"

namespace {

// The first frame of each kind that decodes fills its field.
TagData decode_tag(const Id3v2Tag& tag) {
    TagData data;
    PerField<bool> filled;
    const int major = tag.header.major;
    for (const Id3v2Frame& frame : tag.frames) {
        const FrameRole role = frame_role(frame.id, major);
        if ((role.field && (filled[*role.field] || !role.shown)) ||
            (role.picture && data.picture) || (!role.field && !role.picture)) {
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
        if (std::optional<FieldReading> reading = read_field(*role.field, *content)) {
            data.texts[*role.field] = std::move(reading->text);
            data.stored[*role.field] = std::move(reading->stored);
            data.rescued[*role.field] = reading->rescued;
            filled[*role.field] = true;
        }
    }
    return data;
}

bool has_any_text(const TagData& data) {
    for (const QString& text : data.texts) {
        if (!text.trimmed().isEmpty()) {
            return true;
        }
    }
    return false;
}

// The ID3v2 tag's fields, or, when it has none (or there is no tag), the
// ID3v1 tag's texts beside its picture.
Result<TagData> decoded(QIODevice& device, const QString& name) {
    const Result<TagLayout> located = locate_tag(device, name);
    if (!located) {
        return located.failure();
    }
    TagData data = decode_tag(located->tag);
    if (has_any_text(data)) {
        return data;
    }
    Result<std::optional<TagData>> old = read_id3v1(device, located->replaced, name);
    if (!old) {
        return old.failure();
    }
    if (!*old) {
        return data;
    }
    (*old)->picture = std::move(data.picture);
    return std::move(**old);
}

}  // namespace

Result<TagData> read_tag_file(const QString& path) {
    QFile file;
    if (const Status opened = open_for_reading(file, path); !opened) {
        return opened.failure();
    }
    return decoded(file, path);
}

Result<TagData> read_tag(QIODevice& device) {
    const auto* file = qobject_cast<const QFileDevice*>(&device);
    return decoded(device, file ? file->fileName() : QString());
}
