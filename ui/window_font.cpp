#include "ui/window_font.h"

#include <QStringList>

QFont window_font(int points) {
    QFont font;
    // Qt resolves a list of families one by one, without the desktop's aliases,
    // so Arial's metric twin is named too; it must come before the emoji font,
    // which also carries spaces and digits.
#ifdef Q_OS_WIN
    // Windows' own emoji font is in colour. Where it is missing, as under
    // Wine, whose DirectWrite draws no colour bitmaps, a monochrome emoji
    // font still draws them at the text's size.
    font.setFamilies({QStringLiteral("Arial"), QStringLiteral("Liberation Sans"),
                      QStringLiteral("Segoe UI Emoji"), QStringLiteral("Symbola")});
#else
    font.setFamilies({QStringLiteral("Arial"), QStringLiteral("Liberation Sans"),
                      QStringLiteral("Noto Color Emoji")});
#endif
    font.setPointSize(points);
    return font;
}
