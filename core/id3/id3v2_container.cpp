/*
 * Turns the bytes of an ID3v2 tag into a checked header and a list of frame offsets, and builds
 * frames from that list when asked. parse_id3v2_tag runs the steps in a fixed order: header,
 * tag-wide resynchronisation for v2.2 and v2.3, extended header, frame walk. The walk counts
 * positions from behind the ten-byte header, while the offsets it stores count from the tag's
 * first byte. frame_content is a separate, later step, which needs the tag's header beside the
 * frame to know how to read its flags.
 */
#include "core/id3/id3v2_container.h"

#include "core/id3/id3v2_numbers.h"

namespace {

// Plain char may be signed, so 0xFF would compare as -1 without the cast.
quint8 byte_at(QByteArrayView data, qsizetype pos) {
    return static_cast<quint8>(data[pos]);
}

// A syncsafe number uses seven bits of each byte, so one high bit set rules it out. The caller
// makes sure that four bytes follow `pos`.
bool is_syncsafe(QByteArrayView data, qsizetype pos) {
    for (int i = 0; i < 4; ++i) {
        if (byte_at(data, pos + i) & 0x80) {
            return false;
        }
    }
    return true;
}

// Whether a frame could end at `pos`: at the tag's end, before padding or
// before another frame.
bool plausible_frame_end(QByteArrayView body, qint64 pos) {
    if (pos == body.size()) {
        return true;
    }
    if (pos > body.size()) {
        return false;
    }
    if (pos + 10 <= body.size() && is_valid_frame_id(body.sliced(pos, 4), 4)) {
        return true;
    }
    for (qsizetype i = pos; i < body.size(); ++i) {
        if (body[i] != 0) {
            return false;
        }
    }
    return true;
}

// Some v2.4 writers store frame sizes as plain integers, as in v2.3. That
// reading is taken only where the syncsafe one leads nowhere and it does not.
qint64 v24_frame_size(QByteArrayView body, qsizetype pos) {
    const qint64 plain = read_big_endian(body, pos + 4, 4);
    if (!is_syncsafe(body, pos + 4)) {
        return plain;
    }
    const qint64 safe = read_syncsafe(body, pos + 4);
    // Bytes 00 00 01 00 are 128 syncsafe and 256 plain: 256 is taken only if no frame could end at
    // pos + 138 and one could at pos + 266. Sizes below 128 read alike and need no probing.
    if (safe == plain || plausible_frame_end(body, pos + 10 + safe) ||
        !plausible_frame_end(body, pos + 10 + plain)) {
        return safe;
    }
    return plain;
}

// The extended header's length at the start of `body`, or nothing when
// there is none after all: some writers set the flag and start the frames
// right there, or state a size no extended header has.
std::optional<qsizetype> extended_header_length(QByteArrayView body, int major) {
    if (body.size() < 4 || is_valid_frame_id(body.first(4), major)) {
        return std::nullopt;
    }
    // v2.3 counts the bytes after the size field (6 or 10); v2.4 counts itself.
    if (major == 3) {
        const quint32 size = read_big_endian(body, 0, 4);
        // The size is known to be 6 or 10 before 4 is added, so the unsigned sum cannot wrap; the
        // header is then 10 or 14 bytes long.
        if ((size != 6 && size != 10) || size + 4 > body.size()) {
            return std::nullopt;
        }
        return static_cast<qsizetype>(size + 4);
    }
    const qint64 length = read_syncsafe(body, 0);
    if (!is_syncsafe(body, 0) || length < 6 || length > body.size()) {
        return std::nullopt;
    }
    return static_cast<qsizetype>(length);
}

// Where each frame's header starts, from the tag's first byte, and where
// the walk ended.
struct Walk {
    // Four syncsafe bytes hold at most 28 bits, so an offset within a tag fits in 32.
    std::vector<quint32> starts;
    qsizetype end = 0;
    bool truncated = false;
};

Walk walk_frames(QByteArrayView body, qsizetype start, int major) {
    const qsizetype header_size = frame_header_size(major);
    Walk walk;
    qsizetype pos = start;
    // A zero byte where an id would start is padding and ends the walk. Ids are not checked here,
    // so a frame with an odd one is still listed.
    while (pos < body.size() && body[pos] != 0) {
        if (pos + header_size > body.size()) {
            walk.truncated = true;
            break;
        }
        qint64 size = 0;
        if (major == 2) {
            size = read_big_endian(body, pos + 3, 3);
        } else {
            size =
                major == 3 ? qint64(read_big_endian(body, pos + 4, 4)) : v24_frame_size(body, pos);
        }
        // Subtracting cannot go below zero, as the header was just found to fit. In a 30-byte v2.3
        // body, a frame of size 12 ends at 22; if a nonzero byte follows, the 8 bytes left cannot
        // hold a header, so the walk is truncated and its end is 32.
        if (size > body.size() - pos - header_size) {
            walk.truncated = true;
            break;
        }
        walk.starts.push_back(static_cast<quint32>(kId3v2HeaderSize + pos));
        pos += header_size + static_cast<qsizetype>(size);
    }
    walk.end = kId3v2HeaderSize + pos;
    return walk;
}

}  // namespace

qint64 Id3v2Header::tag_end() const {
    if (!present || malformed) {
        return 0;
    }
    return kId3v2HeaderSize + qint64(declared_size) + (has_footer() ? 10 : 0);
}

Id3v2Header parse_id3v2_header(QByteArrayView data, qint64 file_size) {
    Id3v2Header header;
    if (data.size() < kId3v2HeaderSize || !data.startsWith("ID3")) {
        return header;
    }
    header.present = true;
    header.major = byte_at(data, 3);
    header.revision = byte_at(data, 4);
    header.flags = byte_at(data, 5);
    header.declared_size = read_syncsafe(data, 6);
    header.malformed =
        header.major < 2 || header.major > 4 || header.revision == 0xFF || !is_syncsafe(data, 6);
    // tag_end() gives 0 for a malformed header, so the other checks have to be settled before this
    // one. Size bytes 00 00 02 01 mean 257, which puts the end at 267, or 277 with a footer.
    if (!header.malformed && header.tag_end() > file_size) {
        header.malformed = true;
    }
    return header;
}

Id3v2Tag parse_id3v2_tag(const QByteArray& data, qint64 file_size) {
    Id3v2Tag tag;
    tag.header = parse_id3v2_header(data, file_size);
    // `data` may hold less than the file, so its own length is checked too; the slices below rely
    // on it.
    if (tag.header.tag_end() > data.size()) {
        tag.header.malformed = true;
    }
    if (!tag.header.present || tag.header.malformed) {
        return tag;
    }
    // A v2.2 tag with its compression bit set uses a scheme never defined.
    if (tag.header.major == 2 && (tag.header.flags & tag_flags::kV22Compression)) {
        // The header stays valid, so tag_end() still tells where the tag stops, though no frame is
        // listed.
        tag.frames_end = kId3v2HeaderSize;
        return tag;
    }

    // The frames share the bytes they are read from: the caller's, or the
    // tag resynchronised.
    Id3v2Frames& frames = tag.frames;
    frames.major_ = tag.header.major;
    // This comes before the walk because v2.2 and v2.3 sizes count the bytes as they were before
    // unsynchronisation. In v2.4 it is left to frame_content, frame by frame.
    if (tag.header.major < 4 && tag.header.unsynchronised()) {
        frames.bytes_ = undo_unsynchronisation(
            QByteArrayView(data).sliced(kId3v2HeaderSize, tag.header.declared_size));
        // The resynchronised copy lacks the tag header, so its first byte stands at offset 10.
        // Subtracting origin_ from an offset finds its place in either buffer.
        frames.origin_ = kId3v2HeaderSize;
    } else {
        frames.bytes_ = data;
        frames.origin_ = 0;
    }
    const QByteArrayView body =
        frames.origin_ == 0
            ? QByteArrayView(frames.bytes_).sliced(kId3v2HeaderSize, tag.header.declared_size)
            : QByteArrayView(frames.bytes_);
    qsizetype start = 0;
    if (tag.header.has_extended_header()) {
        if (const std::optional<qsizetype> length =
                extended_header_length(body, tag.header.major)) {
            tag.extended_header = body.first(*length).toByteArray();
            // If the extended header is refused, start stays 0 and the walk begins at the body's
            // first byte.
            start = *length;
        }
    }
    Walk walk = walk_frames(body, start, tag.header.major);
    frames.starts_ = std::move(walk.starts);
    frames.end_ = walk.end;
    tag.frames_end = walk.end;
    tag.truncated = walk.truncated;
    return tag;
}

// `index` is not checked and must be below size(). The body's length comes from where the frame
// ends, not from its size field again, so the walk's choice between plain and syncsafe sizes holds
// here too.
Id3v2Frame Id3v2Frames::operator[](qsizetype index) const {
    const qsizetype offset = starts_[static_cast<std::size_t>(index)];
    const qsizetype header_size = frame_header_size(major_);
    const char* header = bytes_.constData() + (offset - origin_);
    Id3v2Frame frame;
    frame.id = id_at(index).toByteArray();
    frame.flags =
        major_ == 2
            ? 0
            : static_cast<quint16>(read_big_endian(QByteArrayView(header, header_size), 8, 2));
    frame.body =
        QByteArray::fromRawData(header + header_size, end_of(index) - offset - header_size);
    frame.offset = offset;
    return frame;
}

QByteArrayView Id3v2Frames::id_at(qsizetype index) const {
    const qsizetype offset = starts_[static_cast<std::size_t>(index)];
    return {bytes_.constData() + (offset - origin_), major_ == 2 ? 3 : 4};
}

// Frames lie back to back, so each ends where the next starts; the last one needs end_.
qsizetype Id3v2Frames::end_of(qsizetype index) const {
    return index + 1 < size() ? qsizetype(starts_[static_cast<std::size_t>(index + 1)]) : end_;
}

void Id3v2Frames::truncate(qsizetype count) {
    if (count < size()) {
        // The new end is the start of the first frame dropped, so it is read before starts_
        // shrinks. The tag's own frames_end is a separate value and does not change.
        end_ = starts_[static_cast<std::size_t>(count)];
        starts_.resize(static_cast<std::size_t>(count));
    }
}

QList<Id3v2Frame> Id3v2Frames::toList() const {
    QList<Id3v2Frame> list;
    list.reserve(size());
    for (Id3v2Frame frame : *this) {
        // This constructor copies the bytes, so the list outlives the tag; the body as read only
        // points into them.
        frame.body = QByteArray(frame.body.constData(), frame.body.size());
        list.append(std::move(frame));
    }
    return list;
}

std::optional<QByteArray> frame_content(const Id3v2Header& header, const Id3v2Frame& frame) {
    const quint16 flags = frame.flags;
    qsizetype skip = 0;
    bool unsynchronised = false;
    if (header.major == 3) {
        if (flags & (v23_flags::kCompression | v23_flags::kEncryption)) {
            return std::nullopt;
        }
        skip = (flags & v23_flags::kGrouping) ? 1 : 0;
    } else if (header.major == 4) {
        if (flags & (v24_flags::kCompression | v24_flags::kEncryption)) {
            return std::nullopt;
        }
        // A group byte and a data length together make 5 bytes to skip, as stored, before
        // unsynchronisation is undone.
        skip = ((flags & v24_flags::kGrouping) ? 1 : 0) +
               ((flags & v24_flags::kDataLengthIndicator) ? 4 : 0);
        unsynchronised = (flags & v24_flags::kUnsynchronisation) || header.unsynchronised();
    }
    // Flags that announce bytes the frame is too short to hold are wrong,
    // and the frame is read as if they were not set.
    if (frame.body.size() < skip) {
        skip = 0;
    }
    if (skip == 0 && !unsynchronised) {
        return frame.body;  // shared, not copied
    }
    const QByteArrayView content = QByteArrayView(frame.body).sliced(skip);
    return unsynchronised ? undo_unsynchronisation(content) : content.toByteArray();
}

QByteArray undo_unsynchronisation(QByteArrayView data) {
    QByteArray result;
    result.reserve(data.size());
    for (qsizetype i = 0; i < data.size(); ++i) {
        result.append(data[i]);
        // Only one zero goes after each 0xFF: FF 00 00 becomes FF 00. An 0xFF at the very end
        // stays as it is.
        if (byte_at(data, i) == 0xFF && i + 1 < data.size() && data[i + 1] == 0) {
            ++i;
        }
    }
    return result;
}

bool is_valid_frame_id(QByteArrayView id, int major) {
    if (id.size() != (major == 2 ? 3 : 4)) {
        return false;
    }
    for (const char c : id) {
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) {
            return false;
        }
    }
    return true;
}
