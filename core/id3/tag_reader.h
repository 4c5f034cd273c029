#pragma once

#include <QIODevice>
#include <QString>

#include "core/failure.h"
#include "core/id3/tag_data.h"

// Reads the file's ID3v2 tag for the form, or the texts of its old ID3v1 tag
// when the ID3v2 tag has none. Checks the file itself before trusting TagLib.
Result<TagData> read_tag_file(const QString& path, TextReading reading = TextReading::Rescued);

// The same checks on an already opened device positioned anywhere (tests, fuzzing);
// reads only what it needs.
Result<TagData> read_tag(QIODevice& device);
