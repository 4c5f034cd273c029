#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// The form's six fields, in the form's order: the five one-line fields, then
// the lyrics.
enum class Field : std::uint8_t { Title, Artist, Album, Year, Genre, Lyrics };

// Each field and the frame the tag holds it in. Which other stored frames
// make up a field (TDRC, TDAT and TIME for the year; v2.2's three-letter
// twins) is frame_role's business (frame_role.h).
struct FieldFrame {
    Field field;
    const char* frame_id;
};

inline constexpr std::array<FieldFrame, 6> kFieldFrames{{
    {Field::Title, "TIT2"},
    {Field::Artist, "TPE1"},
    {Field::Album, "TALB"},
    {Field::Year, "TYER"},
    {Field::Genre, "TCON"},
    {Field::Lyrics, "USLT"},
}};

inline constexpr std::size_t kFieldCount = kFieldFrames.size();

constexpr std::size_t index_of(Field field) {
    return static_cast<std::size_t>(field);
}

constexpr const char* frame_id_of(Field field) {
    return kFieldFrames[index_of(field)].frame_id;
}

// Every field, in the form's order, for walking them all.
inline constexpr std::array<Field, kFieldCount> all_fields = [] {
    std::array<Field, kFieldCount> fields{};
    for (std::size_t i = 0; i < kFieldCount; ++i) {
        fields[i] = kFieldFrames[i].field;
    }
    return fields;
}();

// The table is indexed by its own fields.
static_assert([] {
    for (std::size_t i = 0; i < kFieldCount; ++i) {
        if (index_of(kFieldFrames[i].field) != i) {
            return false;
        }
    }
    return true;
}());

// One value a field, addressed by the field.
template <typename T>
struct PerField {
    std::array<T, kFieldCount> values{};

    T& operator[](Field field) { return values[index_of(field)]; }
    const T& operator[](Field field) const { return values[index_of(field)]; }
    auto begin() const { return values.begin(); }
    auto end() const { return values.end(); }
    bool operator==(const PerField&) const = default;
};
