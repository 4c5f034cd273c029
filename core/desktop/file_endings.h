#pragma once

#include <QLatin1StringView>
#include <QString>
#include <QStringList>

#include <array>
#include <span>

// The endings of the files the editor takes, in any letter case: what the
// song's and the cover's open dialogs offer, and what a drop opens as a song
// or as a cover.
inline constexpr std::array<const char*, 1> kSongEndings{".mp3"};
inline constexpr std::array<const char*, 3> kCoverEndings{".jpg", ".jpeg", ".png"};

// Whether `path` ends in one of `endings`, in any letter case.
inline bool has_ending(const QString& path, std::span<const char* const> endings) {
    for (const char* ending : endings) {
        if (path.endsWith(QLatin1StringView(ending), Qt::CaseInsensitive)) {
            return true;
        }
    }
    return false;
}

// An open dialog's patterns for `endings`: "*.mp3".
inline QStringList name_patterns(std::span<const char* const> endings) {
    QStringList patterns;
    for (const char* ending : endings) {
        patterns << QLatin1Char('*') + QLatin1StringView(ending);
    }
    return patterns;
}
