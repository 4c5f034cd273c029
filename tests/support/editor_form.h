#pragma once

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStringList>

#include "app/mp3_tag_editor.h"

// What the form shows, in field-table order: the five entries, then the lyrics.
inline QStringList form_values(const MP3TagEditor& editor) {
    QStringList values;
    for (QLineEdit* entry : editor.line_entries()) {
        values << entry->text();
    }
    values << editor.lyrics_text->toPlainText();
    return values;
}
