#pragma once

#include <QString>

#include <cstdint>
#include <optional>

#include "core/failure.h"

// How a Save ended, for the window to word: refused before anything was
// written, stopped by the user, failed, or saved.
struct SaveOutcome {
    enum class Kind : std::uint8_t {
        NoFile,      // no song chosen
        NotLoaded,   // the form holds no tags read from the chosen song
        Cancelled,   // the user stopped it while its backup was made: `failure` says so
        Failed,      // `failure` says what went wrong, and what became of the song
        Unexpected,  // the program itself failed; the song's backup may be needed
        Saved,
    };
    Kind kind = Kind::NoFile;
    QString file;  // the song, but for NoFile
    std::optional<Failure> failure;
};
