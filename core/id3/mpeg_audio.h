#pragma once

// Finding MPEG audio frames: the check that a file really holds MP3 audio,
// since TagLib takes any file for one.

#include <QByteArrayView>
#include <QtGlobal>

#include <optional>

enum class MpegVersion { Mpeg1, Mpeg2, Mpeg25 };

struct MpegFrameHeader {
    MpegVersion version = MpegVersion::Mpeg1;
    int layer = 0;  // 1, 2 or 3
    int bitrate_kbps = 0;
    int sample_rate = 0;  // Hz
    bool padding = false;
    int frame_length = 0;  // bytes, header included
};

// Bytes a header takes.
inline constexpr qsizetype kMpegHeaderSize = 4;
// The longest frame any valid header describes (MPEG2 layer II, 160 kbps, 8 kHz, padded).
inline constexpr qsizetype kMaxMpegFrameLength = 2881;
// How far past the tag audio may start: some writers leave junk or padding there.
inline constexpr qsizetype kAudioScanLimit = 64 * 1024;
// Bytes from the scan's start that always hold every candidate and its successor.
inline constexpr qsizetype kAudioScanWindow =
    kAudioScanLimit + kMaxMpegFrameLength + kMpegHeaderSize;

// The header in the first four bytes of `bytes`, if they are a valid one:
// frame sync, no reserved version or layer, no free-format or bad bitrate,
// no reserved sample rate.
std::optional<MpegFrameHeader> parse_mpeg_header(QByteArrayView bytes);

// Offset in `window` of the first valid header within kAudioScanLimit whose
// frame is followed by another valid header of the same stream (or by an
// ID3v1 tag). A whole frame with no room after it for a second header counts
// alone only when the window ends where the file does.
std::optional<qsizetype> find_audio_start(QByteArrayView window, bool window_ends_file);
