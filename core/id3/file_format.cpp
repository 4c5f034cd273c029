#include "core/id3/file_format.h"

namespace {

// A mark: `bytes` at `offset` from the start.
struct Mark {
    qsizetype offset;
    QByteArrayView bytes;
};

struct FormatMarks {
    FileFormat format;
    Mark first;
    Mark second;  // no bytes where one mark is enough
};

// Each format's marks, as its own standard fixes them. RIFF and FORM are
// containers of several kinds, so their type is checked too; an MP4's box
// size comes first, then its type.
constexpr FormatMarks kMarks[] = {
    {FileFormat::Mp4, {4, "ftyp"}, {}},
    {FileFormat::Flac, {0, "fLaC"}, {}},
    {FileFormat::Ogg, {0, "OggS"}, {}},
    {FileFormat::Wav, {0, "RIFF"}, {8, "WAVE"}},
    {FileFormat::Aiff, {0, "FORM"}, {8, "AIFF"}},
    {FileFormat::Aiff, {0, "FORM"}, {8, "AIFC"}},
    {FileFormat::Asf, {0, "\x30\x26\xB2\x75\x8E\x66\xCF\x11"}, {}},
    {FileFormat::Ape, {0, "MAC "}, {}},
    {FileFormat::Matroska, {0, "\x1A\x45\xDF\xA3"}, {}},
};

bool has(QByteArrayView head, const Mark& mark) {
    return mark.bytes.isEmpty() || (head.size() >= mark.offset + mark.bytes.size() &&
                                    head.sliced(mark.offset, mark.bytes.size()) == mark.bytes);
}

// An ADTS frame header: twelve bits of sync, then layer 0, which MPEG audio
// never uses, and a sampling index below the reserved ones.
bool adts_header(QByteArrayView head) {
    if (head.size() < 7) {
        return false;
    }
    const auto b1 = static_cast<quint8>(head[1]);
    const auto b2 = static_cast<quint8>(head[2]);
    return static_cast<quint8>(head[0]) == 0xFF && (b1 & 0xF6) == 0xF0 && ((b2 >> 2) & 0x0F) < 13;
}

}  // namespace

FileFormat file_format_of(QByteArrayView head) {
    for (const FormatMarks& marks : kMarks) {
        if (has(head, marks.first) && has(head, marks.second)) {
            return marks.format;
        }
    }
    return adts_header(head) ? FileFormat::Adts : FileFormat::Unknown;
}
