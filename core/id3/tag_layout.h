#pragma once

#include <QIODevice>
#include <QString>

#include <optional>

#include "core/failure.h"
#include "core/id3/id3v2_container.h"

// Where a file's ID3v2 tag is, and that MPEG audio follows it: the checks
// both reading and saving make before they trust anything in the file.
struct TagLayout {
    Id3v2Tag tag;         // no frames when there is no tag or it cannot be trusted
    qint64 replaced = 0;  // bytes at the start that a new tag takes the place of
};

// Reads only the tag, the headers of any whole tags stacked right after it,
// and the first audio frames of `device`, which must be open for reading and
// seekable; failures name it `name`. Stacked tags are not the tag: they stay
// part of what follows it. A malformed tag counts as none, and all that
// comes before the audio is then what a new tag replaces.
Result<TagLayout> locate_tag(QIODevice& device, const QString& name);

// Exactly `count` bytes of `device` at `pos`, or why not (a file's read
// leaves the system's error number behind); failures name it `name`.
Result<QByteArray> read_at(QIODevice& device, qint64 pos, qint64 count, const QString& name);

// The same for the file at `path`, which must be a regular file.
Result<TagLayout> locate_tag_in_file(const QString& path);
