#pragma once

#include <QAccessible>
#include <QString>

class QWidget;

// What a screen reader is given: names in words, and the window known as a
// window. Emoji mark outcomes for the eye; read aloud they are noise ("white
// heavy check mark"), and a line break inside a caption is read as a pause
// in the middle of a phrase.
namespace accessibility {

// The words of a text shown on screen: emoji and their joiners dropped, each
// paragraph (lines separated by an empty line) ending as a sentence, the
// lines inside a paragraph joined by spaces, runs of spaces made one.
// So the text
//   "Обложка удалена\n\n⬇️ Загрузите новое\nизображение"
// reads
//   "Обложка удалена. Загрузите новое изображение".
QString spoken(const QString& shown);

// Names every widget under `window` (and the window) whose name, as Qt would
// derive it from a caption or a group's title, holds emoji or line breaks
// by its words instead. Labels whose text changes name themselves.
void name_in_words(QWidget* window);

// Reports `window` with the window role, which screen readers list as the
// program's frame, instead of a plain container's.
void mark_main_window(QWidget* window);

// Drops an interface other than an `Own` that Qt made for `object` before
// its factory could answer (while its base class was being built a widget is
// only a QWidget, and a screen reader running then asks for it), so that the
// next one asked for comes from the factory that knows it.
template <class Own>
void forget_early_interface(QObject* object) {
    QAccessibleInterface* made = QAccessible::queryAccessibleInterface(object);
    if (made != nullptr && dynamic_cast<Own*>(made) == nullptr) {
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
    }
}

}  // namespace accessibility
