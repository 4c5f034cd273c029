#include "core/id3/tag_reader.h"

#include <QFileDevice>

#include "core/id3/field_codec.h"
#include "core/id3/frame_fields.h"
#include "core/id3/frame_role.h"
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
