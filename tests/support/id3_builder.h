#pragma once

// Builds ID3v2 tags and MPEG audio byte by byte, so that tests state exactly
// what is in the file and never depend on a writer under test.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace id3 {

enum class Encoding {
    Latin1,      // 0
    Utf16LeBom,  // 1, FF FE
    Utf16BeBom,  // 1, FE FF
    Utf16Be,     // 2, no BOM
    Utf8,        // 3
};

inline QByteArray big_endian(quint32 value, int bytes) {
    QByteArray out;
    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) {
        out.append(static_cast<char>((value >> shift) & 0xFF));
    }
    return out;
}

inline QByteArray syncsafe(quint32 value) {
    QByteArray out;
    for (int shift = 21; shift >= 0; shift -= 7) {
        out.append(static_cast<char>((value >> shift) & 0x7F));
    }
    return out;
}

inline char encoding_byte(Encoding encoding) {
    switch (encoding) {
        case Encoding::Latin1:
            return 0;
        case Encoding::Utf16LeBom:
        case Encoding::Utf16BeBom:
            return 1;
        case Encoding::Utf16Be:
            return 2;
        case Encoding::Utf8:
            return 3;
    }
    return 0;
}

// The text's bytes, BOM included, terminator not.
inline QByteArray encode(const QString& text, Encoding encoding) {
    QByteArray out;
    if (encoding == Encoding::Latin1) {
        for (const QChar c : text) {
            Q_ASSERT(c.unicode() <= 0xFF);
            out.append(static_cast<char>(c.unicode()));
        }
        return out;
    }
    if (encoding == Encoding::Utf8) {
        return text.toUtf8();
    }
    const bool little = encoding == Encoding::Utf16LeBom;
    if (little) {
        out.append("\xFF\xFE", 2);
    } else if (encoding == Encoding::Utf16BeBom) {
        out.append("\xFE\xFF", 2);
    }
    for (const QChar c : text) {
        const char high = static_cast<char>(c.unicode() >> 8);
        const char low = static_cast<char>(c.unicode() & 0xFF);
        out.append(little ? low : high).append(little ? high : low);
    }
    return out;
}

inline QByteArray terminator(Encoding encoding) {
    const bool wide = encoding != Encoding::Latin1 && encoding != Encoding::Utf8;
    return QByteArray(wide ? 2 : 1, '\0');
}

// A text frame's body: encoding byte, then the values separated by terminators.
inline QByteArray text_body(Encoding encoding, const QStringList& values) {
    QByteArray body(1, encoding_byte(encoding));
    for (qsizetype i = 0; i < values.size(); ++i) {
        if (i > 0) {
            body += terminator(encoding);
        }
        body += encode(values[i], encoding);
    }
    return body;
}

inline QByteArray text_body(Encoding encoding, const QString& value) {
    return text_body(encoding, QStringList{value});
}

inline QByteArray uslt_body(Encoding encoding, const QByteArray& language,
                            const QString& description, const QString& lyrics) {
    return QByteArray(1, encoding_byte(encoding)) + language + encode(description, encoding) +
           terminator(encoding) + encode(lyrics, encoding);
}

inline QByteArray apic_body(Encoding encoding, const QByteArray& mime, char type,
                            const QString& description, const QByteArray& picture) {
    return QByteArray(1, encoding_byte(encoding)) + mime + QByteArray(1, '\0') +
           QByteArray(1, type) + encode(description, encoding) + terminator(encoding) + picture;
}

// v2.2's picture: a three-letter image format instead of a MIME type.
inline QByteArray pic_body(Encoding encoding, const QByteArray& format, char type,
                           const QString& description, const QByteArray& picture) {
    return QByteArray(1, encoding_byte(encoding)) + format + QByteArray(1, type) +
           encode(description, encoding) + terminator(encoding) + picture;
}

// A frame in the given major version's layout: v2.2 three-byte size, v2.3
// plain, v2.4 syncsafe.
inline QByteArray frame(int major, const QByteArray& id, const QByteArray& body,
                        quint16 flags = 0) {
    const auto size = static_cast<quint32>(body.size());
    if (major == 2) {
        return id + big_endian(size, 3) + body;
    }
    const QByteArray size_bytes = major == 3 ? big_endian(size, 4) : syncsafe(size);
    return id + size_bytes + big_endian(flags, 2) + body;
}

// A frame in each version's layout, for tables that mix versions.
inline QByteArray v2(const char* id, const QByteArray& body) {
    return frame(2, id, body);
}
inline QByteArray v3(const char* id, const QByteArray& body, quint16 flags = 0) {
    return frame(3, id, body, flags);
}
inline QByteArray v4(const char* id, const QByteArray& body, quint16 flags = 0) {
    return frame(4, id, body, flags);
}

// FF 00 after every FF that precedes 00 or a byte of 0xE0 and up, and after a final FF.
inline QByteArray unsynchronise(const QByteArray& data) {
    QByteArray out;
    for (qsizetype i = 0; i < data.size(); ++i) {
        out.append(data[i]);
        if (static_cast<quint8>(data[i]) == 0xFF &&
            (i + 1 == data.size() || static_cast<quint8>(data[i + 1]) >= 0xE0 ||
             data[i + 1] == 0)) {
            out.append('\0');
        }
    }
    return out;
}

inline QByteArray v23_extended_header(bool with_crc = false) {
    return big_endian(with_crc ? 10 : 6, 4) + big_endian(with_crc ? 0x8000 : 0, 2) +
           big_endian(0, 4) + (with_crc ? big_endian(0x12345678, 4) : QByteArray());
}

// Size 6, one flag byte, no flags set.
inline QByteArray v24_extended_header() {
    return syncsafe(6) + QByteArray("\x01\x00", 2);
}

inline QByteArray tag_header(int major, int revision, quint8 flags, const QByteArray& size) {
    return QByteArray("ID3") + static_cast<char>(major) + static_cast<char>(revision) +
           static_cast<char>(flags) + size;
}

// A whole tag around the given frames, e.g. Tag(3).padding(100).unsynchronised().build(frames).
class Tag {
  public:
    explicit Tag(int major) : major_(major) {}

    Tag& revision(int value) {
        revision_ = value;
        return *this;
    }
    // Added to the flags the calls below set.
    Tag& flags(quint8 value) {
        flags_ = value;
        return *this;
    }
    // Complete, as the version stores it.
    Tag& extended_header(const QByteArray& bytes) {
        extended_header_ = bytes;
        return *this;
    }
    Tag& padding(int bytes) {
        padding_ = bytes;
        return *this;
    }
    // The whole tag after its header, as v2.2 and v2.3 do it.
    Tag& unsynchronised() {
        unsynchronised_ = true;
        return *this;
    }
    Tag& footer() {
        footer_ = true;
        return *this;
    }

    QByteArray build(const QByteArray& frames) const {
        quint8 flags = flags_;
        QByteArray body = extended_header_ + frames + QByteArray(padding_, '\0');
        if (!extended_header_.isEmpty()) {
            flags |= 0x40;
        }
        if (unsynchronised_) {
            body = unsynchronise(body);
            flags |= 0x80;
        }
        if (footer_) {
            flags |= 0x10;
        }
        const QByteArray size = syncsafe(static_cast<quint32>(body.size()));
        QByteArray out = tag_header(major_, revision_, flags, size) + body;
        if (footer_) {
            out += QByteArray("3DI") + static_cast<char>(major_) + static_cast<char>(revision_) +
                   static_cast<char>(flags) + size;
        }
        return out;
    }

  private:
    int major_;
    int revision_ = 0;
    quint8 flags_ = 0;
    QByteArray extended_header_;
    int padding_ = 0;
    bool unsynchronised_ = false;
    bool footer_ = false;
};

// An ID3v1 tag, the 128 bytes at a file's end: each text's bytes as given,
// cut to its room and padded with NULs; ID3v1.1's track number in the
// comment's last byte when not 0; the genre by its number (255: none). E.g.
// V1Tag{.title = "Song", .genre = 17}.bytes().
struct V1Tag {
    QByteArray title{};
    QByteArray artist{};
    QByteArray album{};
    QByteArray year{};
    QByteArray comment{};
    int track = 0;
    int genre = 255;

    QByteArray bytes() const {
        const auto field = [](const QByteArray& text, qsizetype room) {
            QByteArray out = text.first(qMin(text.size(), room));
            return out + QByteArray(room - out.size(), '\0');
        };
        QByteArray out =
            "TAG" + field(title, 30) + field(artist, 30) + field(album, 30) + field(year, 4);
        if (track != 0) {
            out += field(comment, 28) + '\0' + static_cast<char>(track);
        } else {
            out += field(comment, 30);
        }
        return out + static_cast<char>(genre);
    }
};

// MPEG1 layer III, 128 kbps, 44.1 kHz, no padding: 417 bytes a frame.
inline constexpr int kMpegFrameLength = 417;

inline QByteArray mpeg_frame() {
    QByteArray frame("\xFF\xFB\x90\x64", 4);
    frame.append(kMpegFrameLength - 4, '\0');
    return frame;
}

inline QByteArray mpeg_frames(int count) {
    return mpeg_frame().repeated(count);
}

}  // namespace id3
