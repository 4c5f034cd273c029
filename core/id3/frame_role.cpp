#include "core/id3/frame_role.h"

#include "core/id3/id3v2_conversion.h"

FrameRole frame_role(const QByteArray& stored_id, int major) {
    const std::optional<QByteArray> id = v23_id(stored_id, major);
    if (!id) {
        return {};
    }
    if (*id == "APIC") {
        return {std::nullopt, true};
    }
    if (*id == "IPLS") {
        return {std::nullopt, false, true, true};
    }
    // A year many taggers fill only as these: v2.4 has no twin of TDRL in
    // v2.3, which keeps it as it is, and v2.3's original year is TORY.
    if (*id == "TDRL" || *id == "TORY") {
        return {Field::Year, false, true, false, quint8(*id == "TDRL" ? 1 : 2)};
    }
    // The year's day and time: v2.3 keeps them beside TYER, v2.4 in TDRC
    // (which some v2.3 writers use too).
    const bool date_part = *id == "TDAT" || *id == "TIME";
    const QByteArray field_id =
        date_part || *id == "TDRC" ? QByteArray(frame_id_of(Field::Year)) : *id;
    for (const FieldFrame& field : kFieldFrames) {
        if (field_id == field.frame_id) {
            return {field.field, false, !date_part};
        }
    }
    return {};
}

FrameRole FrameRoles::of(QByteArrayView stored_id) {
    // Looked up as the bytes it is, copied only to be remembered.
    const QByteArray id = QByteArray::fromRawData(stored_id.data(), stored_id.size());
    if (const auto known = known_.constFind(id); known != known_.cend()) {
        return *known;
    }
    const FrameRole role = frame_role(stored_id.toByteArray(), major_);
    if (known_.size() < kMostRemembered) {
        known_.insert(stored_id.toByteArray(), role);
    }
    return role;
}
