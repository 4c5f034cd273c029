#include "ui/window_font.h"

#include <QStringList>

QFont window_font(int points) {
    QFont font;
    // Qt resolves a list of families one by one, without the desktop's aliases,
    // so Arial's metric twin is named too; it must come before the emoji font,
    // which also carries spaces and digits.
    font.setFamilies({QStringLiteral("Arial"), QStringLiteral("Liberation Sans"),
                      QStringLiteral("Noto Color Emoji")});
    font.setPointSize(points);
    return font;
}
