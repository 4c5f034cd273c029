/*
 * Turns file names into text that can be shown, and cuts them to a length in characters.
 * name_reading() decides how one name reads; shown_name() applies it to the last name of a path,
 * shown_path() to a whole path name by name, and display_name() shortens what shown_name() gives.
 * Counting and cutting both step with next_character(), so they agree on what a character is.
 */
#include "core/desktop/display_name.h"

#include <QFileInfo>
#include <QStringList>

#include "core/files/path_bytes.h"
#include "core/id3/text_rescue.h"

namespace {

// Index just past the character that starts at `index`: a surrogate pair is
// one character in two UTF-16 units.
qsizetype next_character(const QString& text, qsizetype index) {
    // A surrogate without its partner counts as one character.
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

NameReading name_reading(const QString& name) {
    if (!holds_raw_bytes(name)) {
        return {name, NameEncoding::Utf8};
    }
    if (const std::optional<CodePageName> read = code_page_name(path_bytes(name))) {
        return {read->text, read->page == NameCodePage::Windows1251 ? NameEncoding::Windows1251
                                                                    : NameEncoding::Cp866};
    }
    QString shown;
    for (qsizetype i = 0; i < name.size(); i = next_character(name, i)) {
        const qsizetype end = next_character(name, i);
        const char16_t unit = name.at(i).unicode();
        // The unit 0xDCE9 carries the byte 0xE9 and is shown as "\xE9"; only the digits are put in
        // upper case.
        if (end == i + 1 && unit >= 0xDC80 && unit <= 0xDCFF) {
            shown += QStringLiteral("\\x") +
                     QStringLiteral("%1").arg(unit - 0xDC00, 2, 16, QChar(u'0')).toUpper();
        } else {
            shown += name.mid(i, end - i);
        }
    }
    return {shown, NameEncoding::Unknown};
}

QString shown_name(const QString& path) {
    return name_reading(file_name_of(path)).text;
}

QString shown_path(const QString& path) {
    if (!holds_raw_bytes(path)) {
        return path;
    }
    // Each name is read on its own, so one path may mix encodings. The empty piece before a
    // leading slash is kept, so join() puts that slash back.
    QStringList names = path.split(u'/');
    for (QString& name : names) {
        name = name_reading(name).text;
    }
    return names.join(u'/');
}

QString display_name(const QString& path, qsizetype limit) {
    const QString name = shown_name(path);
    if (character_count(name) <= limit) {
        return name;
    }
    // With a limit of 10, a longer name keeps 7 characters and the dots fill the other 3.
    return first_characters(name, limit - 3) + QStringLiteral("...");
}
