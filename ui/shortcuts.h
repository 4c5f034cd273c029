#pragma once

#include <QKeySequence>
#include <QString>

#include "ui/window_texts.h"

// The window's keyboard shortcuts, each one a button's or a menu entry's.
namespace shortcuts {

inline const QKeySequence kOpen(Qt::CTRL | Qt::Key_O);
inline const QKeySequence kSave(Qt::CTRL | Qt::Key_S);
inline const QKeySequence kRefresh(Qt::Key_F5);
// Every key the desktop pastes with (Ctrl+V, and Shift+Insert where that is
// one too), so that a picture is pasted however the user pastes text.
inline constexpr QKeySequence::StandardKey kPaste = QKeySequence::Paste;

// `tip` with the key named as the desktop names it: "Сохранить теги (Ctrl+S)".
inline QString tooltip(const QString& tip, const QKeySequence& key) {
    return texts::kTipWithShortcut.arg(tip, key.toString(QKeySequence::NativeText));
}

}  // namespace shortcuts
