#pragma once

// How each field of the form is read from its frame and written back: the
// genre's numbers, the lyrics' language and description, the year's date.
// Which stored frames belong to a field is frame_role's (frame_role.h).

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

#include "core/id3/fields.h"
#include "core/id3/frame_body.h"
#include "core/id3/id3v2_conversion.h"
#include "core/id3/text_rescue.h"

struct FieldReading {
    QString text;                        // what the field shows
    std::optional<RescuedFrom> rescued;  // set when that is not what the frame says
    QStringList values;                  // then: every value as it stands for
};

// The texts of a field's frame that the rescue weighs (text_rescue.h), as
// stored: every value of a text frame (text_values'), the lyrics whole; none
// for a frame of more values than anyone tags a song with. Nothing when the
// frame cannot be read, and so fills no field. The texts' bytes are those of
// `content`, which must outlive them.
std::optional<QList<MarkedText>> field_texts(Field field, QByteArrayView content);

// The rank (FrameRole::rank) of the frames that fill each field of `tag`,
// as the reader chooses them: the best of a frame whose fields field_texts
// can read; nothing for a field that none fills.
PerField<std::optional<quint8>> filling_ranks(const Id3v2Tag& tag);

// What `field` shows for a frame's fields (flags already undone) that
// field_texts could read, given what the tag's rescue made of those texts:
// the first value of a text frame, a genre by its name ("(17)" is "Rock"),
// the lyrics whole; text in the wrong encoding as it was meant. A NUL is no
// character anyone typed: none is shown.
FieldReading read_field(Field field, QByteArrayView content,
                        QList<std::optional<RescuedText>> rescued);

// The genre a TCON value (as stored, or as typed) stands for, as the field
// shows it: "(17)", "17" and "Rock" are "Rock", "(17)Hard Rock" is "Hard Rock".
QString genre_text(const QString& stored);

// The v2.3 frame that holds every value of a field shown in a rescued
// encoding (FieldReading::values) as what they stand for, each trimmed as
// typed text is, in UTF-16 unless all are ASCII; the lyrics and the year
// are saved as typed, the lyrics labelled `lyrics_label`.
QList<V23Frame> rescued_frames(Field field, const QStringList& values,
                               const LyricsLabel& lyrics_label = kOwnLyricsLabel);

// The v2.3 frames a typed (trimmed, non-empty) field is saved as: one text
// frame, ISO-8859-1 for ASCII and UTF-16 otherwise; lyrics in "eng" with no
// description unless given a label; a genre as typed, so that "(17)Rock" is genre 17 refined and
// "(Live) Rock" a name (v2.3's "((" escape is shown as typed by FFmpeg and
// eyeD3, which Telegram and players read with); a year typed as a date or
// time stamp split into TYER, TDAT and TIME.
// Lyrics that take the place of a frame are given its `lyrics_label`, so
// that they keep the language players choose lyrics by; ISO-8859-1 when the
// lyrics and the description are ASCII, UTF-16 otherwise.
QList<V23Frame> field_frames(Field field, QStringView text,
                             const LyricsLabel& lyrics_label = kOwnLyricsLabel);
