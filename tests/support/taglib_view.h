#pragma once

// What TagLib, which many players use, reads from a saved file's ID3v2 tag:
// a reader independent of the one under test.

#include <QString>
#include <QStringList>

#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>

#include "core/id3/taglib_strings.h"

namespace taglib_view {

// The values of every text frame `id` in the tag, in tag order. TagLib
// reads a v2.3 tag in v2.4 terms: TYER with TDAT and TIME as TDRC, TORY as
// TDOR, IPLS as TIPL.
inline QStringList values(const QString& path, const char* id) {
    const TagLibFileName name(path);
    TagLib::MPEG::File file(name, false);
    QStringList out;
    TagLib::ID3v2::Tag* tag = file.ID3v2Tag();
    if (!tag) {
        return out;
    }
    for (const TagLib::ID3v2::Frame* frame : tag->frameListMap()[id]) {
        if (const auto* text = dynamic_cast<const TagLib::ID3v2::TextIdentificationFrame*>(frame)) {
            for (const TagLib::String& value : text->fieldList()) {
                out.append(to_qstring(value));
            }
        }
    }
    return out;
}

// The year as TagLib's generic tag interface gives it to players; 0 for none.
inline unsigned year(const QString& path) {
    const TagLibFileName name(path);
    TagLib::MPEG::File file(name, false);
    const TagLib::ID3v2::Tag* tag = file.ID3v2Tag();
    return tag ? tag->year() : 0;
}

}  // namespace taglib_view
