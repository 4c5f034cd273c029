#pragma once

#include <QByteArray>

#include <cstddef>
#include <optional>

// What a stored frame stands for on the form: a row of the field table, the
// cover, or nothing the form shows. Reading and saving must agree on this.
struct FrameRole {
    std::optional<std::size_t> row;
    bool picture = false;
};

// `stored_id` as the tag of version `major` holds it: v2.2's three-letter ids
// are those of their later twins, and v2.4's TDRC holds the year.
FrameRole frame_role(const QByteArray& stored_id, int major);
