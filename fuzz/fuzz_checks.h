#pragma once

// What must hold for any bytes at all, checked by the fuzz targets and by the
// test that replays the inputs they once failed on. A check never stops at
// the first odd result of the code under test: it returns what was broken.

#include <QByteArrayView>
#include <QString>

#include <optional>

namespace fuzz_checks {

// Nothing when every promise held; otherwise which one broke.
using Verdict = std::optional<QString>;

// Reading the tag from a device: the same outcome wherever the device is
// positioned, and a result that is either a tag or a reason.
Verdict check_read(QByteArrayView bytes);

// The bytes as an MP3 in `folder` (which must exist and be writable): read,
// saved as the editor saves with an edited title and a cover, read again and
// saved again unedited. Whenever the file reads, the audio survives byte for
// byte; the frames of the untouched fields and those the form does not show
// are the old tag's, in their order, as v2.3 holds them (a v2.3 tag's byte
// for byte, the others as checking/v23_reference.h converts them, not
// as the writer does); the title reads back as typed and the untouched
// fields as they were shown; and the second save changes nothing. When the
// file does not read, saving it fails and leaves it alone.
Verdict check_round_trip(QByteArrayView bytes, const QString& folder);

// The cover's round preview of arbitrary bytes: nothing, or a picture that
// fits the cover panel.
Verdict check_preview(QByteArrayView bytes);

}  // namespace fuzz_checks
