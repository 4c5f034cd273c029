#pragma once

// What TagLib, which many players use, reads from a saved file's ID3v2 tag:
// a reader independent of the one under test.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>

#include "core/id3/taglib_strings.h"

namespace taglib_view {

// The file's tag as TagLib opens it; no frames when it has none. TagLib reads
// a v2.3 tag in v2.4 terms: TYER with TDAT and TIME as TDRC, TORY as TDOR,
// IPLS as TIPL.
class Tag {
  public:
    explicit Tag(const QString& path) : name_(path), file_(name_, false) {}

    // Every frame `id`, or every frame, in tag order.
    TagLib::ID3v2::FrameList frames(const char* id = nullptr) const {
        TagLib::ID3v2::Tag* tag = file_.ID3v2Tag();
        if (!tag) {
            return {};
        }
        return id ? tag->frameListMap()[id] : tag->frameList();
    }

    QList<QByteArray> ids() const {
        QList<QByteArray> ids;
        for (const TagLib::ID3v2::Frame* frame : frames()) {
            ids.append(to_qbytearray(frame->frameID()));
        }
        return ids;
    }

    // The first frame `id` as TagLib words it; empty when there is none.
    QString text(const char* id) const {
        const TagLib::ID3v2::FrameList list = frames(id);
        return list.isEmpty() ? QString() : to_qstring(list.front()->toString());
    }

    // The values of every text frame `id`, in tag order.
    QStringList values(const char* id) const {
        QStringList out;
        for (const TagLib::ID3v2::Frame* frame : frames(id)) {
            const auto* text = dynamic_cast<const TagLib::ID3v2::TextIdentificationFrame*>(frame);
            if (text) {
                for (const TagLib::String& value : text->fieldList()) {
                    out.append(to_qstring(value));
                }
            }
        }
        return out;
    }

    // The genre as TagLib's generic tag interface gives it to players: its
    // ID3v1 numbers by name.
    QString genre() const {
        const TagLib::ID3v2::Tag* tag = file_.ID3v2Tag();
        return tag ? to_qstring(tag->genre()) : QString();
    }

    // The comment as TagLib's generic tag interface gives it to players:
    // the first without a description.
    QString comment() const {
        const TagLib::ID3v2::Tag* tag = file_.ID3v2Tag();
        return tag ? to_qstring(tag->comment()) : QString();
    }

    // The year as TagLib's generic tag interface gives it to players; 0 for none.
    unsigned year() const {
        const TagLib::ID3v2::Tag* tag = file_.ID3v2Tag();
        return tag ? tag->year() : 0;
    }

  private:
    TagLibFileName name_;  // outlives the file opened with it
    mutable TagLib::MPEG::File file_;
};

inline QStringList values(const QString& path, const char* id) {
    return Tag(path).values(id);
}

inline unsigned year(const QString& path) {
    return Tag(path).year();
}

}  // namespace taglib_view
