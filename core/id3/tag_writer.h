#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QtGlobal>

#include <optional>

#include "core/failure.h"
#include "core/files/save_progress.h"
#include "core/id3/tag_data.h"

// Saves the form into the file's tag: first copies the file to
// backup_path_for(path), then writes an ID3v2.3 tag into the file in place.
// `form` holds the fields as typed (they are trimmed here) and the held
// picture; no picture, or an empty one, removes every picture, any other
// becomes the only one. Frames the form does not show are carried over, and
// the audio is left as it is. An ID3v1 tag at the file's end is kept in
// step with what the user changed (id3v1_after_save); a song without one
// gets none.
// `shown` is what loading put in the form: a field whose trimmed text is
// still the trimmed text shown keeps all its frames as the file has them
// (several values, dates, encodings), and while the held picture is still
// the picture shown (the same bytes, or none for none) every picture frame
// the file holds now is kept as it is; both are converted only where v2.3
// needs it. A field `shown` holds as rescued (text in the wrong encoding
// shown as what it stands for) and still shown so is written with every
// value its frame had, as they stand for. Without `shown` every field and
// the picture are written as the form has them. NULs in the form's texts
// are no characters and are not written. `progress` is told how far the backup and the rewrite have
// gone, and may cancel the save while the backup is being made.
Status save_tag_file(const QString& path, const TagData& form,
                     const std::optional<ShownTag>& shown = std::nullopt,
                     const ProgressSink& progress = {});

// The ID3v1 tag `old_tag` (the file's last 128 bytes, read_id3v1_bytes) as
// a save of `form` leaves it: what the user changed of title, artist,
// album, year and genre written into it too (id3v1_in_step), so that old
// players show what the new ID3v2 tag says. A field is changed by the rule
// the ID3v2 tag is written by: its trimmed text is not the trimmed text
// `shown`; every field, without `shown`. Where the form showed the ID3v1
// tag's own texts, a field is changed where it no longer shows what that
// tag does. Nothing when no byte of it changes, or `old_tag` is no ID3v1 tag.
std::optional<QByteArray> id3v1_after_save(QByteArrayView old_tag, const TagData& form,
                                           const std::optional<ShownTag>& shown);

// The zeros a save leaves after the frames when the tag takes a new size and
// so moves all the audio after it: 1 KiB and a thousandth of that audio
// (`audio_size`: the bytes after the tag that the save keeps), at most 1 MiB,
// so that a cover or lyrics changed next time for others of about the same
// size fit in place. Less when the frames and the padding would pass the
// largest tag ID3v2 can state: the padding never fails a save.
qint64 padding_for_resized_tag(qint64 frames_size, qint64 audio_size);
