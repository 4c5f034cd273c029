/*
 * Finds what a stored frame is to the form by turning its id into the one the field table uses and
 * looking that up; the cover is caught before the table is searched.
 */
#include "tags/frame_role.h"

#include <utility>

#include "ui/field_table.h"

FrameRole frame_role(const QByteArray& stored_id, int major) {
    QByteArray id = stored_id;
    if (major == 2) {
        static const std::pair<const char*, const char*> v22_ids[] = {
            {"TT2", "TIT2"}, {"TP1", "TPE1"}, {"TAL", "TALB"}, {"TYE", "TYER"},
            {"TCO", "TCON"}, {"ULT", "USLT"}, {"PIC", "APIC"},
        };
        // An id the list lacks stays empty instead of being looked up as it was stored.
        id.clear();
        for (const auto& [old_id, new_id] : v22_ids) {
            if (stored_id == old_id) {
                id = new_id;
            }
        }
    } else if (id == "TDRC") {
        // v2.4's year; v2.3 writers use it too, and v2.4 ones TYER.
        id = "TYER";
    }
    if (id == "APIC") {
        return {std::nullopt, true};
    }
    for (std::size_t row = 0; row < field_table.size(); ++row) {
        if (id == field_table[row].frame_id) {
            return {row, false};
        }
    }
    return {};
}
