#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <array>
#include <optional>

#include "core/id3/fields.h"

// One text per row of the field table, the lyrics in the last row.
using FieldTexts = std::array<QString, kFieldCount>;

// What the form shows of a file's tag: its texts and the first picture's
// bytes, unchanged.
struct TagData {
    FieldTexts texts;
    std::optional<QByteArray> picture;
};
