#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <optional>

#include "core/id3/fields.h"
#include "core/id3/text_rescue.h"

// One text a field of the form.
using FieldTexts = PerField<QString>;

// What an old ID3v1 tag holds besides the form's fields: ID3v1.1's track
// number and the comment, each empty where the tag has none.
struct Id3v1Extras {
    QString track;
    QString comment;

    bool empty() const { return track.isEmpty() && comment.isEmpty(); }
    friend bool operator==(const Id3v1Extras&, const Id3v1Extras&) = default;
};

// What the form shows of a file's tag: its texts and the first picture's
// bytes, unchanged. A text whose frame was marked with the wrong encoding
// shows what it stands for; `rescued` then says from which, and
// `rescued_values` holds every value of the frame as it stands for, which is
// what a save writes while the form still shows the field so. What such a
// frame literally says is not kept: lyrics can be as long as the tag, and a
// second copy of them would be one no one reads.
struct TagData {
    FieldTexts texts;
    std::optional<QByteArray> picture;
    PerField<std::optional<RescuedFrom>> rescued{};
    PerField<QStringList> rescued_values{};
    // The texts are the old ID3v1 tag's, as the ID3v2 tag holds none of
    // them (id3v1.h).
    bool from_id3v1 = false;
    // That tag's track number and comment, read where the ID3v2 tag holds
    // none of the form's texts.
    Id3v1Extras id3v1_extras;
};

// Whether any of the form's texts holds more than spaces; told without a
// trimmed copy, as lyrics can be as long as the tag.
inline bool has_any_text(const TagData& data) {
    for (const QString& text : data.texts) {
        if (std::any_of(text.begin(), text.end(), [](QChar c) { return !c.isSpace(); })) {
            return true;
        }
    }
    return false;
}

// What loading (or the last save) put in the form for a file: the texts
// and the held picture. A save keeps the frames of whatever the form still
// shows as it was: a field whose trimmed text is the one shown, and the
// pictures while the held picture is the one shown. A field shown in a
// rescued encoding, and still shown so, is written anew instead: its
// `rescued_values`, every value of its frame as it stands for, in an
// encoding every reader understands.
// The old ID3v1 tag's track number and comment are in no frame either:
// a save adds them to the new tag, as TRCK and COMM, unless it holds its own.
struct ShownTag {
    FieldTexts texts;
    std::optional<QByteArray> picture;
    PerField<QStringList> rescued_values{};
    Id3v1Extras id3v1_extras{};
    // The form showed the ID3v1 tag's texts, which `texts` then does not
    // hold: what that tag shows itself tells which of them the user changed.
    bool from_id3v1 = false;
};

// What loading `tag` put in the form. The texts of an old ID3v1 tag are in
// no frame a save could keep: they count as typed, and its track number
// and comment go with them.
inline ShownTag shown_on_loading(const TagData& tag) {
    ShownTag shown{tag.from_id3v1 ? FieldTexts{} : tag.texts, tag.picture};
    shown.id3v1_extras = tag.id3v1_extras;
    shown.from_id3v1 = tag.from_id3v1;
    for (const Field field : all_fields) {
        if (tag.rescued[field]) {
            shown.rescued_values[field] = tag.rescued_values[field];
        }
    }
    return shown;
}
