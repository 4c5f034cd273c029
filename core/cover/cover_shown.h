#pragma once

#include <QByteArray>
#include <QImage>

#include <cstdint>
#include <optional>
#include <utility>

#include "core/cover/cover_preview.h"

// What the cover panel shows: the held picture's round preview, or why it
// shows none. The window words it.
struct CoverShown {
    enum class State : std::uint8_t {
        NotLoaded,      // nothing held: at the start, and after the form is cleared
        NotFound,       // the song just opened has no picture
        Removed,        // the user removed the cover
        Preview,        // the held picture, as `preview`
        PreviewFailed,  // a held picture that cannot be shown
    };
    State state = State::NotLoaded;
    std::optional<QImage> preview;  // with Preview
    PictureInfo info;               // the held picture's, with Preview and PreviewFailed
};

// The panel for held `bytes`, given the preview made of them (none when they
// could not be shown).
inline CoverShown shown_picture(const QByteArray& bytes, std::optional<QImage> preview) {
    const CoverShown::State state =
        preview ? CoverShown::State::Preview : CoverShown::State::PreviewFailed;
    return {state, std::move(preview), picture_info(bytes)};
}
