/*
 * Parses the input as an ID3v2 tag, changes one aspect of it, writes it out again and puts what
 * followed the old tag behind the new one. mutate_id3 picks the header's flags, the version, the
 * extended header or, half of the time, one to three rounds of mutate_frames. The body is built
 * before the header, which declares its length. The caller's buffer is overwritten only at the
 * very end, so a fallback to LLVMFuzzerMutate still starts from the input's own bytes.
 */
#include "fuzz/id3_mutator.h"

#include <QByteArray>
#include <QList>

#include <algorithm>
#include <cstring>
#include <random>

#include "core/id3/id3v2_container.h"
#include "core/id3/id3v2_numbers.h"

// Supplied by libFuzzer's runtime: mutates the buffer in place and returns the new length, at most
// max_size.
extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t max_size);

namespace {

// Ids the program treats specially, and some it only carries.
constexpr const char* kIds4[] = {"TIT2", "TPE1", "TALB", "TYER", "TDRC", "TDAT", "TIME",
                                 "TCON", "USLT", "APIC", "COMM", "TXXX", "TIPL", "TMCL",
                                 "IPLS", "TDOR", "PRIV", "CHAP", "CTOC", "RVA2", "tit2"};
constexpr const char* kIds3[] = {"TT2", "TP1", "TAL", "TYE", "TDA", "TIM", "TCO",
                                 "ULT", "PIC", "COM", "TXT", "LNK", "CRM", "TZZ"};

// Frames worth adding: each field's text in every encoding, dates, pictures.
const QByteArray kBodies[] = {
    QByteArray("\x00Title", 6),
    QByteArray("\x01\xFF\xFEK\x00i\x00", 7),
    QByteArray("\x01K\x00i\x00n\x00o\x00", 9),  // UTF-16 without its mark
    QByteArray("\x02\x04\x1A\x04\x38", 5),
    QByteArray("\x03\xD0\x9A\xD0\xB8\x00\xD0\xBD", 8),
    QByteArray("\x00\xCA\xE8\xED\xEE", 5),  // Windows-1251 behind ISO-8859-1
    QByteArray("\x00"
               "1987-03-31T14:20",
               17),
    QByteArray("\x00(9)Metalcore", 13),
    QByteArray("\x00"
               "eng\x00lyrics",
               11),
    QByteArray("\x00image/png\x00\x03\x00\x89PNG\r\n\x1A\n", 21),
    QByteArray("\x00piman\x00jzig", 11),
};

// A number from 0 to bound - 1; a zero bound gives 0 instead of a division by zero.
quint32 pick(std::minstd_rand& random, quint32 bound) {
    return bound == 0 ? 0 : random() % bound;
}

// Puts a zero after an 0xFF that ends the data or comes before a zero or a byte from 0xE0 up: FF
// FB becomes FF 00 FB, while FF 41 stays as it is.
QByteArray unsynchronise(const QByteArray& data) {
    QByteArray out;
    out.reserve(data.size() + data.size() / 64);
    for (qsizetype i = 0; i < data.size(); ++i) {
        out.append(data[i]);
        if (quint8(data[i]) == 0xFF &&
            (i + 1 == data.size() || quint8(data[i + 1]) >= 0xE0 || data[i + 1] == 0)) {
            out.append('\0');
        }
    }
    return out;
}

void mutate_frames(QList<Id3v2Frame>& frames, int major, std::minstd_rand& random) {
    const auto any_id = [&] {
        return major == 2 ? QByteArray(kIds3[pick(random, std::size(kIds3))])
                          : QByteArray(kIds4[pick(random, std::size(kIds4))]);
    };
    const qsizetype count = frames.size();
    // With no frames `at` points at nothing, so cases 0 to 6 check `count` and do nothing; only
    // the default can give an empty tag a frame.
    const qsizetype at = count ? pick(random, quint32(count)) : 0;
    switch (pick(random, 8)) {
        case 0:
            if (count) {
                frames[at].id = any_id();
            }
            break;
        case 1:
            if (count) {
                frames[at].flags ^= quint16(1u << pick(random, 16));
            }
            break;
        case 2:  // the encoding byte, known or not
            if (count && !frames[at].body.isEmpty()) {
                frames[at].body[0] = char(pick(random, 6));
            }
            break;
        case 3:
            if (count) {
                frames.insert(at, frames[at]);
            }
            break;
        case 4:
            if (count) {
                frames.removeAt(at);
            }
            break;
        case 5:
            if (count > 1) {
                std::swap(frames[at], frames[pick(random, quint32(count))]);
            }
            break;
        case 6:
            if (count && !frames[at].body.isEmpty()) {
                QByteArray& body = frames[at].body;
                const qsizetype used = body.size();
                // Room to grow: a body of 10 bytes may become up to 36. The second resize cuts it
                // to the length the mutation returned.
                const qsizetype room = used * 2 + 16;
                body.resize(room);
                body.resize(qsizetype(LLVMFuzzerMutate(reinterpret_cast<std::uint8_t*>(body.data()),
                                                       std::size_t(used), std::size_t(room))));
            }
            break;
        default: {
            Id3v2Frame frame;
            frame.id = any_id();
            frame.body = kBodies[pick(random, std::size(kBodies))];
            // One more than the count, so that the new frame can also land after the last.
            frames.insert(count ? pick(random, quint32(count + 1)) : 0, frame);
            break;
        }
    }
}

}  // namespace

std::size_t mutate_id3(std::uint8_t* data, std::size_t size, std::size_t max_size,
                       unsigned int seed) {
    std::minstd_rand random(seed);
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    const Id3v2Tag tag = parse_id3v2_tag(input, input.size());
    // Now and then, and for what is no tag, the bytes as bytes.
    if (!tag.header.present || tag.header.malformed || pick(random, 5) == 0) {
        return LLVMFuzzerMutate(data, size, max_size);
    }

    int major = tag.header.major;
    quint8 flags = tag.header.flags;
    QList<Id3v2Frame> frames = tag.frames.toList();
    QByteArray extended = tag.extended_header;
    switch (pick(random, 6)) {
        case 0:
            // Flips the bit alone: 0x40 may now disagree with the extended header's bytes, which
            // stay as they were.
            flags ^= quint8(0x80u >> pick(random, 4));  // unsync, extended, experimental, footer
            break;
        case 1:
            major = 2 + int(pick(random, 3));
            break;
        case 2:
            // Adds or drops the extended header and sets its flag to match. The size field reads 6
            // in both forms: v2.3 leaves its own four bytes out (10 in all), v2.4 counts them (6
            // in all).
            extended = extended.isEmpty()
                           ? QByteArray(major == 3 ? "\x00\x00\x00\x06\x00\x00\x00\x00\x00\x00"
                                                   : "\x00\x00\x00\x06\x01\x00",
                                        major == 3 ? 10 : 6)
                           : QByteArray();
            flags = extended.isEmpty() ? flags & ~0x40 : flags | 0x40;
            break;
        default:
            for (quint32 n = 1 + pick(random, 3); n > 0; --n) {
                mutate_frames(frames, major, random);
            }
            break;
    }

    QByteArray body = extended;
    for (const Id3v2Frame& frame : frames) {
        QByteArray id = frame.id.left(major == 2 ? 3 : 4);
        // After a version change the ids still have the old length: TIT2 is cut to TIT for v2.2,
        // TT2 is padded to TT2X for the others.
        id = id.leftJustified(major == 2 ? 3 : 4, 'X');
        body += frame_header(major, id, quint32(frame.body.size()), frame.flags) + frame.body;
    }
    body += QByteArray(qsizetype(pick(random, 64)), '\0');
    // Only before v2.4, which unsynchronises frame by frame. Done ahead of `declared`, so that the
    // size counts the inserted zeros.
    if ((flags & 0x80) && major < 4) {
        body = unsynchronise(body);
    }
    quint32 declared = quint32(body.size());
    // Sizes that do not add up, some of the time.
    if (pick(random, 8) == 0) {
        // For a body of 1000 bytes, either 1000 to 5999 or 500.
        declared = pick(random, 2) ? declared + pick(random, 5000) : declared / 2;
    }
    // The mask keeps 28 bits, all that four syncsafe bytes of seven bits can hold.
    QByteArray out = QByteArrayLiteral("ID3") + char(major) + char(tag.header.revision) +
                     char(flags) + syncsafe_bytes(declared & 0x0FFFFFFF) + body;
    if ((flags & 0x10) && major == 4) {
        out += QByteArrayLiteral("3DI") + char(major) + char(0) + char(flags) +
               syncsafe_bytes(declared & 0x0FFFFFFF);
    }
    // A damaged tag may claim to end past the input; qMin then leaves an empty tail rather than
    // slicing out of range.
    out += input.sliced(qMin<qint64>(tag.end(), input.size()));
    // The buffer holds no more than max_size bytes, so a larger result is dropped.
    if (std::size_t(out.size()) > max_size) {
        return LLVMFuzzerMutate(data, size, max_size);
    }
    std::memcpy(data, out.constData(), std::size_t(out.size()));
    return std::size_t(out.size());
}
