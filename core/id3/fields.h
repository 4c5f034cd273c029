#pragma once

#include <array>
#include <cstddef>

// The form's six fields as the tag holds them, in the form's order: the five
// one-line fields, then the lyrics. Which stored frames make up each field
// is frame_role's business (frame_role.h).
inline constexpr std::array<const char*, 6> field_frame_ids{
    "TIT2", "TPE1", "TALB", "TYER", "TCON", "USLT",
};

inline constexpr std::size_t kFieldCount = field_frame_ids.size();
inline constexpr std::size_t kLineFieldCount = 5;
inline constexpr std::size_t kLyricsRow = 5;
inline constexpr std::size_t kYearRow = 3;
inline constexpr std::size_t kGenreRow = 4;
