#pragma once

// Every word the user reads is Russian, but for file names and "MP3".

#include <QRegularExpression>
#include <QString>

// Whether `text` holds a word in Latin letters other than "MP3".
inline bool has_latin_words(const QString& text) {
    static const QRegularExpression latin(QStringLiteral("[A-Za-z][A-Za-z0-9]*"));
    for (const QRegularExpressionMatch& word : latin.globalMatch(text)) {
        if (word.captured() != QLatin1String("MP3")) {
            return true;
        }
    }
    return false;
}
