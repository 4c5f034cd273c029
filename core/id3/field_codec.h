#pragma once

// How each field of the form is read from its frame and written back: the
// genre's numbers, the lyrics' language and description, the year's date.
// Which stored frames belong to a field is frame_role's (frame_role.h).

#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>

#include "core/id3/fields.h"
#include "core/id3/id3v2_conversion.h"
#include "core/id3/text_rescue.h"

struct FieldReading {
    QString text;                        // what the field shows
    QString stored;                      // what the frame literally says
    std::optional<RescuedFrom> rescued;  // set when the two differ
};

// What `field` shows for a frame's fields (flags already undone): the
// first value of a text frame, a genre by its name ("(17)" is "Rock"), the
// lyrics whole; text in the wrong encoding as it was meant. Nothing when the
// frame cannot be read.
std::optional<FieldReading> read_field(Field field, QByteArrayView content);

// The v2.3 frames a typed (trimmed, non-empty) field is saved as: one text
// frame, ISO-8859-1 for ASCII and UTF-16 otherwise; lyrics in "eng" with no
// description; a genre that starts with "(" escaped as "(("; a year typed
// as a date or time stamp split into TYER, TDAT and TIME.
QList<V23Frame> field_frames(Field field, const QString& text);
