#pragma once

#include <QByteArray>

#include <cstddef>
#include <optional>

// What a stored frame stands for on the form: a row of the field table, the
// cover, or nothing the form shows. Reading and saving must agree on this:
// a row's frames are the ones a changed field replaces and an untouched one
// keeps.
struct FrameRole {
    std::optional<std::size_t> row;
    bool picture = false;
    bool shown = true;  // can fill its row; TDAT and TIME only complete the year
};

// `stored_id` as the tag of version `major` holds it: v2.2's three-letter ids
// are those of their later twins, and TDRC holds the year.
FrameRole frame_role(const QByteArray& stored_id, int major);
