/*
 * Turns captions meant for the eye into names a screen reader can speak, and gives one window the
 * window role. name_in_words asks each widget's accessible interface for its name, runs it through
 * spoken and stores the result only if it differs. mark_main_window sets a property that the
 * installed factory looks for when Qt asks it for an interface.
 */
#include "ui/accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QStringList>
#include <QWidget>

#include "ui/live_label.h"

namespace accessibility {

namespace {

// Code points that draw as emoji or only shape one: the pictographic blocks,
// the symbols and dingbats the program's texts use (✅ ❌ ⚠ ♻ ⬇), the
// variation selectors that ask for emoji or text form, the joiner, the
// keycap, the skin tones (inside the pictographs) and the flag tags.
struct Range {
    // Both ends belong to the range, so a single code point has first equal to last.
    char32_t first;
    char32_t last;
};
constexpr Range kEmoji[] = {
    {0x200D, 0x200D}, {0x20E3, 0x20E3}, {0x2300, 0x23FF},   {0x2600, 0x27BF},
    {0x2B00, 0x2BFF}, {0xFE0E, 0xFE0F}, {0x1F000, 0x1FAFF}, {0xE0020, 0xE007F},
};

bool is_emoji(char32_t code) {
    for (const Range& range : kEmoji) {
        if (code >= range.first && code <= range.last) {
            return true;
        }
    }
    return false;
}

// Walks UCS-4 because pictographs above 0xFFFF take two UTF-16 units, neither of which would fall
// in a range by itself.
QString without_emoji(const QString& text) {
    QString kept;
    kept.reserve(text.size());
    for (const char32_t code : text.toUcs4()) {
        if (!is_emoji(code)) {
            kept += QString::fromUcs4(&code, 1);
        }
    }
    return kept;
}

bool ends_sentence(const QString& text) {
    return text.endsWith(u'.') || text.endsWith(u'!') || text.endsWith(u'?') ||
           text.endsWith(u':') || text.endsWith(u'…');
}

constexpr const char* kMainWindowProperty = "main_window";

class AccessibleMainWindow : public QAccessibleWidget {
  public:
    explicit AccessibleMainWindow(QWidget* window)
        : QAccessibleWidget(window, QAccessible::Window) {}
};

// A null answer leaves the object to Qt's other factories and its default interface.
QAccessibleInterface* main_window_factory(const QString& class_name, QObject* object) {
    if (class_name == QLatin1String("QWidget") && object != nullptr && object->isWidgetType() &&
        static_cast<QWidget*>(object)->isWindow() &&
        object->property(kMainWindowProperty).toBool()) {
        return new AccessibleMainWindow(static_cast<QWidget*>(object));
    }
    return nullptr;
}

}  // namespace

QString spoken(const QString& shown) {
    QStringList sentences;
    for (const QString& paragraph : shown.split(QStringLiteral("\n\n"), Qt::SkipEmptyParts)) {
        // Emoji go first, so that simplified also trims the space they leave behind; it turns
        // single line breaks into spaces too.
        QString words = without_emoji(paragraph).simplified();
        if (words.isEmpty()) {
            continue;
        }
        // The stop is added only once another paragraph follows, so a one-paragraph caption such
        // as "Save" gets none.
        if (!sentences.isEmpty() && !ends_sentence(sentences.last())) {
            sentences.last() += u'.';
        }
        sentences << words;
    }
    return sentences.join(u' ');
}

void name_in_words(QWidget* window) {
    QList<QWidget*> widgets = window->findChildren<QWidget*>();
    // findChildren gives the descendants without the window itself.
    widgets.prepend(window);
    for (QWidget* widget : widgets) {
        // A LiveLabel's interface already passes its current text through spoken at each request.
        if (qobject_cast<LiveLabel*>(widget) != nullptr) {
            continue;
        }
        QAccessibleInterface* interface = QAccessible::queryAccessibleInterface(widget);
        if (interface == nullptr) {
            continue;
        }
        const QString name = interface->text(QAccessible::Name);
        // A stored name takes precedence over the caption, so one is set only where the words
        // differ.
        if (const QString words = spoken(name); words != name) {
            widget->setAccessibleName(words);
        }
    }
}

void mark_main_window(QWidget* window) {
    static const bool installed = [] {
        QAccessible::installFactory(main_window_factory);
        return true;
    }();
    Q_UNUSED(installed);
    // Set before the call below, whose query may create the interface: the factory then finds the
    // property and its answer is kept.
    window->setProperty(kMainWindowProperty, true);
    forget_early_interface<AccessibleMainWindow>(window);
}

}  // namespace accessibility
