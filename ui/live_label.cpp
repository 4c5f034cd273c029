#include "ui/live_label.h"

#include <QAccessibleWidget>
#include <QEvent>

#include "ui/accessibility.h"

namespace {

// The label's name, description and text as a screen reader reads them.
// Only plain text is shown in these labels, so offsets count its characters.
class AccessibleLiveLabel : public QAccessibleWidget, public QAccessibleTextInterface {
  public:
    explicit AccessibleLiveLabel(LiveLabel* label) : QAccessibleWidget(label, label->role) {}

    // The cast matters: the text interface is the second base, so its address differs from the
    // object's own, and a void pointer cannot correct that later.
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface) {
            return static_cast<QAccessibleTextInterface*>(this);
        }
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text kind) const override {
        switch (kind) {
            case QAccessible::Name: {
                const QString words = accessibility::spoken(shown());
                return words.isEmpty() ? label()->what : words;
            }
            case QAccessible::Description: {
                // A status bar's `what` only names its role, which a reader
                // says anyway: it is described by why, or not at all.
                const QString why = accessibility::spoken(label()->toolTip());
                return why.isEmpty() && label()->role != QAccessible::StatusBar ? label()->what
                                                                                : why;
            }
            case QAccessible::Value:
                return shown();
            default:
                return QAccessibleWidget::text(kind);
        }
    }

    // What the label shows, as it shows it.
    void selection(int, int* start, int* end) const override { *start = *end = 0; }
    // The text is read-only with no caret, so the getters give zeros and the setters do nothing.
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QString text(int start, int end) const override {
        // `end` is exclusive, and a negative one means up to the end: for "Ready", 1 and 3 give
        // "ea".
        return shown().mid(start, end < 0 ? -1 : end - start);
    }
    int characterCount() const override { return static_cast<int>(shown().size()); }
    QRect characterRect(int) const override { return QRect(); }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int offset, int* start, int* end) const override {
        *start = *end = offset;
        return QString();
    }

  private:
    LiveLabel* label() const { return static_cast<LiveLabel*>(widget()); }
    QString shown() const { return label()->text(); }
};

QAccessibleInterface* live_label_factory(const QString& class_name, QObject* object) {
    // This string must match the class's name in its meta-object, or the labels get Qt's plain
    // interface.
    if (class_name == QLatin1String("LiveLabel") && object != nullptr) {
        return new AccessibleLiveLabel(static_cast<LiveLabel*>(object));
    }
    return nullptr;
}

}  // namespace

LiveLabel::LiveLabel(const QString& text, QAccessible::Role role, const QString& what,
                     QWidget* parent)
    : QLabel(text, parent), role(role), what(what) {
    static const bool installed = [] {
        QAccessible::installFactory(live_label_factory);
        return true;
    }();
    Q_UNUSED(installed);
    // By now the object is a LiveLabel to Qt and `role` is set, so the query inside can already be
    // answered by the factory above.
    accessibility::forget_early_interface<AccessibleLiveLabel>(this);
}

void LiveLabel::setText(const QString& text) {
    const QString old_text = QLabel::text();
    QLabel::setText(text);
    // QLabel tells of a new name itself when its text changes.
    announce(old_text, text != old_text);
}

void LiveLabel::setPixmap(const QPixmap& pixmap) {
    // Taken before the change, because setting a pixmap clears the label's text and the event
    // needs the old one.
    const QString old_text = QLabel::text();
    QLabel::setPixmap(pixmap);
    announce(old_text, false);
}

void LiveLabel::announce(const QString& old_text, bool name_announced) {
    // Skipped when QLabel has already sent this event, so that the name is not announced twice.
    if (!name_announced) {
        QAccessibleEvent name(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&name);
    }
    // Reports the whole text as replaced from offset 0, even when old and new are equal.
    QAccessibleTextUpdateEvent text(this, 0, old_text, QLabel::text());
    QAccessible::updateAccessibility(&text);
}

// The tooltip is the description: why a load failed, what a picture is.
// Qt tells of every tooltip set, changed or not.
bool LiveLabel::event(QEvent* event) {
    // Setting the same tooltip twice announces it once; clearing it is a change too, and the
    // description falls back to `what`.
    if (event->type() == QEvent::ToolTipChange && toolTip() != description_) {
        description_ = toolTip();
        QAccessibleEvent changed(this, QAccessible::DescriptionChanged);
        QAccessible::updateAccessibility(&changed);
    }
    return QLabel::event(event);
}
