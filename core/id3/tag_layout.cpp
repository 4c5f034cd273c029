#include "core/id3/tag_layout.h"

#include <QFile>

#include <algorithm>

#include "core/files/file_reading.h"

#include "core/id3/file_format.h"
#include "core/id3/id3v2_container.h"
#include "core/id3/mpeg_audio.h"

namespace {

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
        if (is_valid_frame_id(tag.frames.id_at(i), tag.header.major)) {
            last_frame_end = tag.frames.end_of(i);
            sound_frames = i + 1;
        }
    }
    const qsizetype end = static_cast<qsizetype>(tag.end());
    const auto first_byte = std::find_if(bytes.cbegin() + last_frame_end, bytes.cbegin() + end,
                                         [](char c) { return c != 0; });
    const qsizetype from = first_byte - bytes.cbegin();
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
    tag.frames.truncate(sound_frames);
    tag.frames_end = last_frame_end;
    return from + *audio;
}

// A run of tiny tags, as a hostile file may hold to its end, is read a block
// at a time rather than a header at a time.
inline constexpr qint64 kStackedHeaderBlock = 4096;

// Where the run of whole ID3v2 tags that starts at `pos` ends: some taggers
// add a complete tag of their own after the first instead of rewriting it,
// and one with a cover can be longer than the audio search looks. Only their
// headers are read. A header that cannot be trusted, or whose tag would run
// past the end of the file, is no tag and ends the run; every tag takes at
// least its header's bytes, so the walk ends within the file.
Result<qint64> end_of_stacked_tags(QIODevice& device, qint64 pos, qint64 size,
                                   const QString& name) {
    QByteArray block;
    qint64 block_pos = pos;
    qint64 read_size = kId3v2HeaderSize;
    while (size - pos >= kId3v2HeaderSize) {
        if (pos - block_pos + kId3v2HeaderSize > block.size()) {
            Result<QByteArray> read = read_at(device, pos, qMin(size - pos, read_size), name);
            if (!read) {
                return read.failure();
            }
            block = std::move(read).value();
            block_pos = pos;
        }
        // Checked as a file's first header would be, against what is left of the file.
        const Id3v2Header header = parse_id3v2_header(
            QByteArrayView(block).sliced(pos - block_pos, kId3v2HeaderSize), size - pos);
        if (!header.present || header.malformed) {
            break;
        }
        // A large tag's header is read alone: its cover is not read for the next header.
        read_size = header.tag_end() < kStackedHeaderBlock ? kStackedHeaderBlock : kId3v2HeaderSize;
        pos += header.tag_end();
    }
    return pos;
}

}  // namespace

// Reads exactly `count` bytes at `pos`, or says why not. A file's read
// leaves the system's error number behind.
Result<QByteArray> read_at(QIODevice& device, qint64 pos, qint64 count, const QString& name) {
    forget_last_system_error();
    if (!device.seek(pos)) {
        return Failure{FailureKind::CannotRead, name, last_system_error()};
    }
    QByteArray bytes(count, Qt::Uninitialized);
    qint64 done = 0;
    qint64 last = 0;
    while (done < count && (last = device.read(bytes.data() + done, count - done)) > 0) {
        done += last;
    }
    if (done != count) {
        return last < 0 ? Failure{FailureKind::CannotRead, name, last_system_error()}
                        : Failure{FailureKind::ChangedWhileRead, name};
    }
    return bytes;
}

Result<TagLayout> locate_tag(QIODevice& device, const QString& name) {
    if (!device.isReadable()) {
        return Failure{FailureKind::CannotRead, name, EBADF};
    }
    if (device.isSequential()) {
        return Failure{FailureKind::NotRegularFile, name};
    }
    const qint64 size = device.size();
    if (size == 0) {
        return Failure{FailureKind::EmptyFile, name};
    }

    const Result<QByteArray> head = read_at(device, 0, qMin(size, qint64(kId3v2HeaderSize)), name);
    if (!head) {
        return head.failure();
    }
    const Id3v2Header header = parse_id3v2_header(*head, size);
    TagLayout layout;
    qint64 audio_from = 0;
    std::optional<QByteArray> bytes;
    if (header.present && !header.malformed) {
        Result<QByteArray> tag = read_at(device, 0, header.tag_end(), name);
        if (!tag) {
            return tag.failure();
        }
        bytes = std::move(tag).value();
        layout.tag = parse_id3v2_tag(*bytes, size);
        audio_from = layout.replaced = layout.tag.end();
    } else if (header.present) {
        // Nothing in a malformed tag says where it ends: audio is sought from its header on.
        audio_from = kId3v2HeaderSize;
    }

    const qint64 window_size = qMin(size - audio_from, qint64(kAudioScanWindow));
    const Result<QByteArray> window = read_at(device, audio_from, window_size, name);
    if (!window) {
        return window.failure();
    }
    const bool window_ends_file = audio_from + window_size == size;
    if (bytes) {
        if (const std::optional<qint64> inside =
                audio_inside_tag(layout.tag, *bytes, *window, window_ends_file)) {
            layout.replaced = *inside;
            return layout;
        }
    }
    std::optional<qsizetype> audio = find_audio_start(*window, window_ends_file);
    // Where audio was sought last: a file in another format says so there.
    FileFormat format = file_format_of(*window);
    if (!audio && bytes) {
        // Whole tags stacked after this one, with a cover say, can keep the
        // audio out of the search's reach: it goes on past them. They stay
        // part of what follows the tag, which a save keeps as it is. Only
        // after a sound tag: a malformed one has no end for another to follow.
        const Result<qint64> stacked_end = end_of_stacked_tags(device, audio_from, size, name);
        if (!stacked_end) {
            return stacked_end.failure();
        }
        if (*stacked_end > audio_from) {
            const qint64 rest = qMin(size - *stacked_end, qint64(kAudioScanWindow));
            const Result<QByteArray> after = read_at(device, *stacked_end, rest, name);
            if (!after) {
                return after.failure();
            }
            // Counted from the stack's end; after a sound tag only whether
            // audio follows matters, never where.
            audio = find_audio_start(*after, *stacked_end + rest == size);
            format = file_format_of(*after);
        }
    }
    if (!audio) {
        Failure failure{FailureKind::NotMp3, name};
        failure.format = format;
        return failure;
    }
    if (header.present && header.malformed) {
        layout.replaced = audio_from + *audio;
    }
    return layout;
}

Result<TagLayout> locate_tag_in_file(const QString& path) {
    QFile file;
    if (const Status opened = open_for_reading(file, path); !opened) {
        return opened.failure();
    }
    return locate_tag(file, path);
}
