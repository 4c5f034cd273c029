#pragma once

// Cyrillic in Windows-1251, the code page old Windows programs stored it in
// behind an ISO-8859-1 mark. Worked out from the code page's layout (А to я
// in order from C0, Ё at A8, ё at B8, Belarusian Ў at A1, ў at A2), apart
// from the reader's own table.

#include <QByteArray>
#include <QString>

namespace code_page {

inline QByteArray windows_1251(const QString& text) {
    QByteArray out;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x80) {
            out.append(static_cast<char>(u));
        } else if (u >= u'А' && u <= u'я') {
            out.append(static_cast<char>(0xC0 + (u - u'А')));
        } else if (u == u'Ё' || u == u'ё') {
            out.append(u == u'Ё' ? '\xA8' : '\xB8');
        } else if (u == u'Ў' || u == u'ў') {
            out.append(u == u'Ў' ? '\xA1' : '\xA2');
        } else {
            qFatal("no Windows-1251 byte for U+%04X in a test text", unsigned(u));
        }
    }
    return out;
}

// The same in CP866, DOS's code page, from its layout: А to п from 80, р
// to я from E0, Ё at F0, ё at F1.
inline QByteArray cp866(const QString& text) {
    QByteArray out;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x80) {
            out.append(static_cast<char>(u));
        } else if (u >= u'А' && u <= u'п') {
            out.append(static_cast<char>(0x80 + (u - u'А')));
        } else if (u >= u'р' && u <= u'я') {
            out.append(static_cast<char>(0xE0 + (u - u'р')));
        } else if (u == u'Ё' || u == u'ё') {
            out.append(u == u'Ё' ? '\xF0' : '\xF1');
        } else {
            qFatal("no CP866 byte for U+%04X in a test text", unsigned(u));
        }
    }
    return out;
}

}  // namespace code_page
