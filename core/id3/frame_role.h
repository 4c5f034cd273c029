#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>

#include <optional>

#include "core/id3/fields.h"

// What a stored frame stands for on the form: one of its fields, the cover,
// or nothing the form shows. Reading and saving must agree on this:
// a row's frames are the ones a changed field replaces and an untouched one
// keeps.
struct FrameRole {
    std::optional<Field> field;
    bool picture = false;
    bool shown = true;    // can fill its field; TDAT and TIME only complete the year
    bool people = false;  // an involved-people list, of which v2.3 holds one
    // 0 for a field's own frames; more for those that stand in for them
    // where the tag has none that can be read, the lower the sooner: a
    // year's release date (TDRL, 1) and original year (TORY, v2.4's TDOR, 2).
    quint8 rank = 0;
};

// `stored_id` as the tag of version `major` holds it: v2.2's three-letter ids
// are those of their later twins, TDRC holds the year, and TDRL or the
// original year stands in for it.
FrameRole frame_role(const QByteArray& stored_id, int major);

// frame_role for each frame of one tag, told once an id: a hostile tag
// repeats a few ids over millions of frames. Only the first ids met are
// remembered, so that a tag of every id there can be costs no more.
class FrameRoles {
  public:
    explicit FrameRoles(int major) : major_(major) {}
    FrameRole of(QByteArrayView stored_id);

  private:
    static constexpr qsizetype kMostRemembered = 256;
    int major_;
    QHash<QByteArray, FrameRole> known_;
};
