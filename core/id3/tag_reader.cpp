#include "core/id3/tag_reader.h"

#include <QFile>
#include <QFileDevice>

#include <algorithm>

#include "core/files/file_reading.h"
#include "core/id3/field_codec.h"
#include "core/id3/frame_body.h"
#include "core/id3/frame_role.h"
#include "core/id3/id3v1.h"
#include "core/id3/id3v2_container.h"
#include "core/id3/tag_layout.h"

namespace {

// The frame that fills a field, and the texts of it the rescue weighs.
struct FillingFrame {
    Field field;
    QByteArray content;
    QList<MarkedText> texts;
    quint8 rank;  // FrameRole's
};

// A stand-in's date (TDRL, TORY) as the year field shows it: its year.
QString year_of(const QString& stamp) {
    const std::optional<V23Date> date = split_timestamp(stamp);
    return date ? date->year : stamp;
}

// The first frame of each kind that decodes fills its field, unless a frame
// of a better rank decodes (FrameRole::rank). Whether the tag's texts are in
// the wrong encoding is decided for all of them at once, so they are
// gathered before any field is filled.
TagData decode_tag(const Id3v2Tag& tag, TextReading reading) {
    TagData data;
    PerField<std::optional<quint8>> filled;  // the rank of the frame that fills it
    QList<FillingFrame> fillers;
    const int major = tag.header.major;
    FrameRoles roles(major);
    for (qsizetype i = 0; i < tag.frames.size(); ++i) {
        // Told by the id alone: most of a hostile tag's frames fill nothing.
        const FrameRole role = roles.of(tag.frames.id_at(i));
        if ((role.field &&
             (!role.shown || (filled[*role.field] && *filled[*role.field] <= role.rank))) ||
            (role.picture && data.picture) || (!role.field && !role.picture)) {
            continue;
        }
        const Id3v2Frame frame = tag.frames[i];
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
        if (std::optional<QList<MarkedText>> texts = field_texts(*role.field, *content)) {
            FillingFrame filler{*role.field, *content, std::move(*texts), role.rank};
            const auto stood_in =
                std::find_if(fillers.begin(), fillers.end(),
                             [&](const FillingFrame& f) { return f.field == filler.field; });
            if (stood_in != fillers.end()) {
                *stood_in = std::move(filler);
            } else {
                fillers.append(std::move(filler));
            }
            filled[*role.field] = role.rank;
        }
    }

    QList<MarkedText> texts;
    for (const FillingFrame& filler : fillers) {
        texts += filler.texts;
    }
    QList<std::optional<RescuedText>> rescued =
        reading == TextReading::Rescued ? rescue_tag_texts(texts)
                                        : QList<std::optional<RescuedText>>(texts.size());
    qsizetype next = 0;
    for (const FillingFrame& filler : fillers) {
        // Moved, not shared: lyrics can be as long as the tag.
        QList<std::optional<RescuedText>> own;
        own.reserve(filler.texts.size());
        for (qsizetype i = 0; i < filler.texts.size(); ++i) {
            own.append(std::move(rescued[next++]));
        }
        FieldReading reading = read_field(filler.field, filler.content, std::move(own));
        if (filler.rank > 0) {
            reading.text = year_of(reading.text);
        }
        data.texts[filler.field] = std::move(reading.text);
        data.rescued[filler.field] = reading.rescued;
        data.rescued_values[filler.field] = std::move(reading.values);
    }
    return data;
}

// The ID3v2 tag's fields, or, when it has none (or there is no tag), the
// ID3v1 tag's texts beside its picture.
Result<TagData> decoded(QIODevice& device, const QString& name, TextReading reading) {
    const Result<TagLayout> located = locate_tag(device, name);
    if (!located) {
        return located.failure();
    }
    TagData data = decode_tag(located->tag, reading);
    if (has_any_text(data)) {
        return data;
    }
    Result<std::optional<TagData>> old = read_id3v1(device, located->replaced, name, reading);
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

Result<TagData> read_tag_file(const QString& path, TextReading reading) {
    QFile file;
    if (const Status opened = open_for_reading(file, path); !opened) {
        return opened.failure();
    }
    return decoded(file, path, reading);
}

Result<TagData> read_tag(QIODevice& device) {
    const auto* file = qobject_cast<const QFileDevice*>(&device);
    return decoded(device, file ? file->fileName() : QString(), TextReading::Rescued);
}
