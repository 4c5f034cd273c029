#pragma once

// The ID3v2 container, parsed by hand: TagLib 1.13 trusts a tag's header and
// gives up on a whole tag at its first bad frame. Decoding a frame's fields is
// left to the caller; a save path can reuse this to see what is in the file.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QtGlobal>

#include <iterator>
#include <optional>
#include <vector>

inline constexpr qsizetype kId3v2HeaderSize = 10;

// The tag header's flags (its sixth byte).
namespace tag_flags {
inline constexpr quint8 kUnsynchronisation = 0x80;
inline constexpr quint8 kExtendedHeader = 0x40;  // v2.3 and v2.4
inline constexpr quint8 kV22Compression = 0x40;  // v2.2's, a scheme never defined
inline constexpr quint8 kFooter = 0x10;          // v2.4
}  // namespace tag_flags

// A v2.3 frame's two flag bytes: status, then format.
namespace v23_flags {
inline constexpr quint16 kTagAlterPreservation = 0x8000;
inline constexpr quint16 kFileAlterPreservation = 0x4000;
inline constexpr quint16 kReadOnly = 0x2000;
inline constexpr quint16 kCompression = 0x0080;
inline constexpr quint16 kEncryption = 0x0040;
inline constexpr quint16 kGrouping = 0x0020;
}  // namespace v23_flags

// A v2.4 frame's two flag bytes: status, then format.
namespace v24_flags {
inline constexpr quint16 kTagAlterPreservation = 0x4000;
inline constexpr quint16 kFileAlterPreservation = 0x2000;
inline constexpr quint16 kReadOnly = 0x1000;
inline constexpr quint16 kGrouping = 0x0040;
inline constexpr quint16 kCompression = 0x0008;
inline constexpr quint16 kEncryption = 0x0004;
inline constexpr quint16 kUnsynchronisation = 0x0002;
inline constexpr quint16 kDataLengthIndicator = 0x0001;
}  // namespace v24_flags

struct Id3v2Header {
    bool present = false;    // "ID3" and ten bytes at offset 0
    bool malformed = false;  // present, but nothing in it can be trusted
    quint8 major = 0;        // 2, 3 or 4 when not malformed
    quint8 revision = 0;
    quint8 flags = 0;
    quint32 declared_size = 0;  // bytes after the header, footer excluded

    bool unsynchronised() const { return (flags & tag_flags::kUnsynchronisation) != 0; }
    bool has_extended_header() const {
        return major >= 3 && (flags & tag_flags::kExtendedHeader) != 0;
    }
    bool has_footer() const { return major == 4 && (flags & tag_flags::kFooter) != 0; }
    // File offset just past the tag (header, frames, padding, footer);
    // 0 when there is no tag to trust.
    qint64 tag_end() const;
};

struct Id3v2Frame {
    QByteArray id;         // as stored: three characters in v2.2, four after
    quint16 flags = 0;     // the two flag bytes, first one high; 0 in v2.2
    QByteArray body;       // the bytes after the frame header
    qsizetype offset = 0;  // of the frame header from the tag's first byte
};

// A tag's frames, in tag order. Each is kept as where it starts in the tag's
// bytes, which the frames share: a hostile tag of millions of empty frames
// costs four bytes a frame here, where a list of Id3v2Frame would cost a
// hundred. A frame read from it is made on the spot; its body is a view of
// those bytes, valid while the tag they came from (or a copy of it) lives.
class Id3v2Frames {
  public:
    class const_iterator {
      public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Id3v2Frame;
        using difference_type = qsizetype;
        using pointer = void;
        using reference = Id3v2Frame;

        const_iterator() = default;
        const_iterator(const Id3v2Frames* frames, qsizetype index)
            : frames_(frames), index_(index) {}
        Id3v2Frame operator*() const { return (*frames_)[index_]; }
        const_iterator& operator++() {
            ++index_;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator before = *this;
            ++index_;
            return before;
        }
        bool operator==(const const_iterator& other) const { return index_ == other.index_; }

      private:
        const Id3v2Frames* frames_ = nullptr;
        qsizetype index_ = 0;
    };

    qsizetype size() const { return static_cast<qsizetype>(starts_.size()); }
    bool isEmpty() const { return starts_.empty(); }
    Id3v2Frame operator[](qsizetype index) const;
    Id3v2Frame front() const { return (*this)[0]; }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }
    // Frame `index`'s id as stored, without making the frame.
    QByteArrayView id_at(qsizetype index) const;
    // Where frame `index` ends, as an offset from the tag's first byte.
    qsizetype end_of(qsizetype index) const;
    // Keeps the first `count` frames.
    void truncate(qsizetype count);
    // Every frame as a value of its own, for a caller that changes them.
    QList<Id3v2Frame> toList() const;

  private:
    friend struct Id3v2Tag parse_id3v2_tag(const QByteArray& data, qint64 file_size);

    QByteArray bytes_;      // the tag's bytes as the frames were walked
    qsizetype origin_ = 0;  // the tag offset of bytes_'s first byte
    int major_ = 0;
    std::vector<quint32> starts_;  // each frame header's offset from the tag's first byte
    qsizetype end_ = 0;            // where the last frame ends, from the tag's first byte
};

// Offsets and bodies are in the tag as it reads after the tag-wide
// unsynchronisation of v2.2/v2.3 is undone; v2.4 bodies are as stored,
// with their own flags (see frame_content).
struct Id3v2Tag {
    Id3v2Header header;
    QByteArray extended_header;  // with its size field; empty when there is none
    Id3v2Frames frames;          // in tag order, damaged ones included
    qsizetype frames_end = 0;    // where the last kept frame ends; padding follows
    bool truncated = false;      // a frame ran past the tag: from there on it
                                 // counts as padding

    qint64 end() const { return header.tag_end(); }
};

// Reads the 10-byte header at the start of `data` (the file's first bytes)
// and checks it against the file's size.
Id3v2Header parse_id3v2_header(QByteArrayView data, qint64 file_size);

// The whole tag from `data`, the file's bytes from offset 0 up to at least the
// tag's end, which the tag's frames share rather than copy. Without a
// trustworthy header there are no frames.
Id3v2Tag parse_id3v2_tag(const QByteArray& data, qint64 file_size);

// A frame's fields with what its flags add removed: the v2.3 group byte, the
// v2.4 group byte and data length, v2.4 unsynchronisation. Nothing for a
// compressed or encrypted frame.
std::optional<QByteArray> frame_content(const Id3v2Header& header, const Id3v2Frame& frame);

QByteArray undo_unsynchronisation(QByteArrayView data);

// Upper-case letters and digits, three of them in v2.2 and four after.
bool is_valid_frame_id(QByteArrayView id, int major);

inline constexpr qsizetype frame_header_size(int major) {
    return major == 2 ? 6 : 10;
}
