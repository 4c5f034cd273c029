#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <array>
#include <optional>

#include "ui/field_table.h"

// What the form shows of a file's tag: one text per row of the field table
// (the lyrics in the last row) and the first picture's bytes, unchanged.
struct TagData {
    std::array<QString, field_table.size()> texts;
    std::optional<QByteArray> picture;
};

// A tag read from a file, or why the file could not be read.
struct TagReadResult {
    std::optional<TagData> tag;  // set on success
    QString error;               // set on failure, in words a user can act on
};
