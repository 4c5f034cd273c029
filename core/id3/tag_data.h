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

// What the form shows of a file's tag: its texts and the first picture's
// bytes, unchanged. A text whose frame was marked with the wrong encoding
// shows what it stands for; `stored` then holds what the frame literally
// says, which is what a save compares the form with, and `rescued_values`
// every value of the frame as it stands for, which is what a save writes
// when the form still shows the field so.
struct TagData {
    FieldTexts texts;
    std::optional<QByteArray> picture;
    FieldTexts stored;
    PerField<std::optional<RescuedFrom>> rescued{};
    PerField<QStringList> rescued_values{};
    // The texts are the old ID3v1 tag's, as the ID3v2 tag holds none of
    // them (id3v1.h); `stored` is then empty for each.
    bool from_id3v1 = false;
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

// A field shown in a rescued encoding: what the form showed, and every
// value of its frame as it stands for.
struct RescuedField {
    QString shown;
    QStringList values;
};

// What loading (or the last save) put in the form for a file: the texts its
// frames literally say (TagData::stored) and the held picture. A save keeps
// the frames of whatever the form still shows as it was: a field whose
// trimmed text is the one shown, and the pictures while the held picture is
// the one shown. A rescued field still shown as loaded is written with all
// its values in an encoding every reader understands.
struct ShownTag {
    FieldTexts texts;
    std::optional<QByteArray> picture;
    PerField<std::optional<RescuedField>> rescued{};
};

// What loading `tag` put in the form.
inline ShownTag shown_on_loading(const TagData& tag) {
    ShownTag shown{tag.stored, tag.picture};
    for (const Field field : all_fields) {
        // An old ID3v1 tag's rescued text has no frame whose values could be
        // written: it is saved as the form shows it, as a typed one is.
        if (tag.rescued[field] && !tag.rescued_values[field].isEmpty()) {
            shown.rescued[field] = RescuedField{tag.texts[field], tag.rescued_values[field]};
        }
    }
    return shown;
}
