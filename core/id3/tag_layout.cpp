#include "core/id3/tag_layout.h"

#include <QFile>
#include <QFileInfo>

#include "core/id3/id3v2_container.h"
#include "core/id3/mpeg_audio.h"

namespace {

TagLayoutResult failure(const QString& error) { return {std::nullopt, error}; }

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

// Where, inside a tag's padding, MPEG audio starts, when the tag declares a
// size that runs into the audio (a writer's bug, or a damaged size field):
// padding should be zeros, and a frame header confirmed by the next one is
// audio. Searched from the first byte that is not zero after the last frame
// with a sound id; `after` holds the bytes that follow the tag.
std::optional<qint64> audio_inside_tag(Id3v2Tag& tag, const QByteArray& bytes,
                                       const QByteArray& after, bool after_ends_file) {
    // Offsets of an unsynchronised tag are not the file's.
    if (tag.header.major < 4 && tag.header.unsynchronised()) {
        return std::nullopt;
    }
    qsizetype last_frame_end = kId3v2HeaderSize + tag.extended_header.size();
    qsizetype sound_frames = 0;
    for (qsizetype i = 0; i < tag.frames.size(); ++i) {
        const Id3v2Frame& frame = tag.frames[i];
        if (is_valid_frame_id(frame.id, tag.header.major)) {
            last_frame_end = frame.offset + frame_header_size(tag.header.major) + frame.body.size();
            sound_frames = i + 1;
        }
    }
    const qsizetype end = static_cast<qsizetype>(tag.end());
    qsizetype from = last_frame_end;
    while (from < end && bytes[from] == 0) {
        ++from;
    }
    if (from >= end) {
        return std::nullopt;
    }
    // The audio search looks no further than its window from where it starts.
    const qsizetype inside = qMin<qsizetype>(end - from, kAudioScanWindow);
    QByteArray window = bytes.sliced(from, inside);
    const bool whole = from + inside == end;
    if (whole) {
        window += after;
    }
    const std::optional<qsizetype> audio = find_audio_start(window, whole && after_ends_file);
    if (!audio || from + *audio >= end) {
        return std::nullopt;
    }
    // What the walk took for frames there was audio.
    tag.frames.resize(sound_frames);
    tag.frames_end = last_frame_end;
    return from + *audio;
}

}  // namespace

TagLayoutResult locate_tag(QIODevice& device, const QString& name) {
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
    TagLayout layout;
    qint64 audio_from = 0;
    std::optional<QByteArray> bytes;
    if (header.present && !header.malformed) {
        bytes = read_at(device, 0, header.tag_end(), name, error);
        if (!bytes) {
            return failure(error);
        }
        layout.tag = parse_id3v2_tag(*bytes, size);
        audio_from = layout.replaced = layout.tag.end();
    } else if (header.present) {
        // Nothing in a malformed tag says where it ends: audio is sought from its header on.
        audio_from = kId3v2HeaderSize;
    }

    const qint64 window_size = qMin(size - audio_from, qint64(kAudioScanWindow));
    const std::optional<QByteArray> window = read_at(device, audio_from, window_size, name, error);
    if (!window) {
        return failure(error);
    }
    const bool window_ends_file = audio_from + window_size == size;
    if (bytes) {
        if (const std::optional<qint64> inside =
                audio_inside_tag(layout.tag, *bytes, *window, window_ends_file)) {
            layout.replaced = *inside;
            return {std::move(layout), QString()};
        }
    }
    const std::optional<qsizetype> audio = find_audio_start(*window, window_ends_file);
    if (!audio) {
        const QString where = header.present ? QStringLiteral("no MPEG audio found after its tag")
                                             : QStringLiteral("no MPEG audio found");
        return failure(QStringLiteral("%1 is not an MP3 file: %2").arg(name, where));
    }
    if (header.present && header.malformed) {
        layout.replaced = audio_from + *audio;
    }
    return {std::move(layout), QString()};
}

TagLayoutResult locate_tag_in_file(const QString& path) {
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
    return locate_tag(file, path);
}
