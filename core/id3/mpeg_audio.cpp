/*
 * Recognises MPEG audio by decoding frame headers and checking that one frame leads to another.
 * parse_mpeg_header turns four bytes into stream properties and a frame length. find_audio_start
 * tries it at each 0xFF byte, then uses that length to jump to where the next frame should begin.
 * Since an audio-like bit pattern can occur in any data, a lone header is accepted only when its
 * frame is the last thing that fits in the file.
 */
#include "core/id3/mpeg_audio.h"

#include <array>
#include <cstring>

namespace {

using BitrateRow = std::array<int, 16>;

// kbps by bitrate index; 0 marks free format (index 0) and the invalid index 15.
constexpr BitrateRow kMpeg1Layer1 = {0,   32,  64,  96,  128, 160, 192, 224,
                                     256, 288, 320, 352, 384, 416, 448, 0};
constexpr BitrateRow kMpeg1Layer2 = {0,   32,  48,  56,  64,  80,  96,  112,
                                     128, 160, 192, 224, 256, 320, 384, 0};
constexpr BitrateRow kMpeg1Layer3 = {0,   32,  40,  48,  56,  64,  80,  96,
                                     112, 128, 160, 192, 224, 256, 320, 0};
constexpr BitrateRow kMpeg2Layer1 = {0,   32,  48,  56,  64,  80,  96,  112,
                                     128, 144, 160, 176, 192, 224, 256, 0};
// Layers II and III share this row, and MPEG 2.5 uses the same MPEG2 tables.
constexpr BitrateRow kMpeg2Layer23 = {0,  8,  16, 24,  32,  40,  48,  56,
                                      64, 80, 96, 112, 128, 144, 160, 0};

// MPEG1 rates; parse_mpeg_header halves them for MPEG2 and quarters them for MPEG 2.5, so 44100
// becomes 22050 or 11025.
constexpr std::array<int, 3> kMpeg1Rates = {44100, 48000, 32000};

// Bitrate and padding are left out because they may change from frame to frame within one stream.
bool same_stream(const MpegFrameHeader& a, const MpegFrameHeader& b) {
    return a.version == b.version && a.layer == b.layer && a.sample_rate == b.sample_rate;
}

}  // namespace

std::optional<MpegFrameHeader> parse_mpeg_header(QByteArrayView bytes) {
    if (bytes.size() < kMpegHeaderSize) {
        return std::nullopt;
    }
    const auto b1 = static_cast<quint8>(bytes[1]);
    const auto b2 = static_cast<quint8>(bytes[2]);
    // The sync is eleven set bits: the whole first byte and the top three bits of the second.
    if (static_cast<quint8>(bytes[0]) != 0xFF || (b1 & 0xE0) != 0xE0) {
        return std::nullopt;
    }
    const int version_bits = (b1 >> 3) & 0x03;
    const int layer_bits = (b1 >> 1) & 0x03;
    const int bitrate_index = b2 >> 4;
    const int rate_index = (b2 >> 2) & 0x03;
    if (version_bits == 1 || layer_bits == 0 || rate_index == 3) {
        return std::nullopt;
    }

    MpegFrameHeader header;
    header.version = version_bits == 3   ? MpegVersion::Mpeg1
                     : version_bits == 2 ? MpegVersion::Mpeg2
                                         : MpegVersion::Mpeg25;
    header.layer = 4 - layer_bits;
    const bool mpeg1 = header.version == MpegVersion::Mpeg1;
    const BitrateRow& bitrates = mpeg1 ? (header.layer == 1   ? kMpeg1Layer1
                                          : header.layer == 2 ? kMpeg1Layer2
                                                              : kMpeg1Layer3)
                                       : (header.layer == 1 ? kMpeg2Layer1 : kMpeg2Layer23);
    header.bitrate_kbps = bitrates[static_cast<std::size_t>(bitrate_index)];
    // Without a bitrate the frame length cannot be computed, and the search depends on it.
    if (header.bitrate_kbps == 0) {
        return std::nullopt;
    }
    const int divisor = mpeg1 ? 1 : header.version == MpegVersion::Mpeg2 ? 2 : 4;
    header.sample_rate = kMpeg1Rates[static_cast<std::size_t>(rate_index)] / divisor;
    header.padding = (b2 & 0x02) != 0;

    const int bitrate = header.bitrate_kbps * 1000;
    const int pad = header.padding ? 1 : 0;
    if (header.layer == 1) {
        header.frame_length = (12 * bitrate / header.sample_rate + pad) * 4;
    } else {
        // Layer III outside MPEG1 has half the samples per frame.
        const int factor = header.layer == 3 && !mpeg1 ? 72 : 144;
        // The division drops the fraction: FF FB 90 00 is MPEG1 layer III at 128 kbps and 44100
        // Hz, and 144 * 128000 / 44100 gives 417 bytes, or 418 with padding.
        header.frame_length = factor * bitrate / header.sample_rate + pad;
    }
    return header;
}

std::optional<qsizetype> find_audio_start(QByteArrayView window, bool window_ends_file) {
    // The last offset with room for a header; it is negative for a window under four bytes, and
    // the loop then never runs.
    const qsizetype last = qMin(window.size() - kMpegHeaderSize, kAudioScanLimit);
    for (qsizetype pos = 0; pos <= last; ++pos) {
        // Straight to the next sync byte: most of a window is none.
        const void* sync = std::memchr(window.data() + pos, 0xFF, std::size_t(last - pos + 1));
        if (sync == nullptr) {
            break;
        }
        pos = static_cast<const char*>(sync) - window.data();
        const std::optional<MpegFrameHeader> first = parse_mpeg_header(window.sliced(pos));
        if (!first) {
            continue;
        }
        const qsizetype next = pos + first->frame_length;
        if (next + kMpegHeaderSize > window.size()) {
            // A file of one whole frame has no second header to confirm it.
            if (window_ends_file && next <= window.size()) {
                return pos;
            }
            // A later candidate may have a shorter frame that still fits, so the search goes on.
            continue;
        }
        const QByteArrayView after = window.sliced(next);
        const std::optional<MpegFrameHeader> second = parse_mpeg_header(after);
        // An ID3v1 tag follows the last frame directly, so it confirms a file with a single frame
        // before it.
        if ((second && same_stream(*first, *second)) || after.startsWith("TAG")) {
            return pos;
        }
    }
    return std::nullopt;
}
