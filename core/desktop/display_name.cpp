/*
 * Walks UTF-16 text one code point at a time through a single stepping helper, so counting and
 * cutting agree on where a character ends.
 */
#include "core/desktop/display_name.h"

#include <QFileInfo>

namespace {

// Index just past the character that starts at `index`: a surrogate pair is
// one character in two UTF-16 units.
qsizetype next_character(const QString& text, qsizetype index) {
    // A lone surrogate counts as one character, so the walk still advances and stays within the
    // text.
    if (text.at(index).isHighSurrogate() && index + 1 < text.size() &&
        text.at(index + 1).isLowSurrogate()) {
        return index + 2;
    }
    return index + 1;
}

}  // namespace

QString file_name_of(const QString& path) {
    return QFileInfo(path).fileName();
}

qsizetype character_count(const QString& text) {
    qsizetype count = 0;
    for (qsizetype index = 0; index < text.size(); index = next_character(text, index)) {
        ++count;
    }
    return count;
}

QString first_characters(const QString& text, qsizetype count) {
    qsizetype index = 0;
    for (qsizetype taken = 0; taken < count && index < text.size(); ++taken) {
        index = next_character(text, index);
    }
    return text.first(index);
}

QString display_name(const QString& path, qsizetype limit) {
    const QString name = file_name_of(path);
    if (character_count(name) <= limit) {
        return name;
    }
    // With a limit of 10, a 12-character name keeps 7 and gains three dots; a limit under 3 still
    // gives all three.
    return first_characters(name, limit - 3) + QStringLiteral("...");
}
