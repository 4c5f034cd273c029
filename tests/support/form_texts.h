#pragma once

// A tag's six texts as one list in field-table order, and the list a test
// expects, with the fields it does not name empty.

#include <QString>
#include <QStringList>

#include "core/id3/tag_data.h"

namespace form_texts {

inline QStringList form(const QString& title = {}, const QString& artist = {},
                        const QString& album = {}, const QString& year = {},
                        const QString& genre = {}, const QString& lyrics = {}) {
    return {title, artist, album, year, genre, lyrics};
}

inline QStringList texts_of(const TagData& tag) {
    return QStringList(tag.texts.begin(), tag.texts.end());
}

}  // namespace form_texts
