#include "ui/paste_filter.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QWidget>

#include "core/desktop/clipboard_cover.h"
#include "ui/shortcuts.h"

namespace {

// Whether a text field pasting `data` pastes something: words, or the paths
// of copied files that are no picture. A copied picture file's path is not
// what the user meant to paste into a title: it becomes the cover instead.
bool field_has_text_to_paste(const QMimeData* data) {
    if (data == nullptr) {
        return false;
    }
    if (data->hasFormat(QStringLiteral("text/plain")) && !data->text().isEmpty()) {
        return true;
    }
    // Without text/plain a field pastes the copied files' paths.
    return data->hasUrls() && !cover_on_clipboard(*data);
}

}  // namespace

PasteFilter::PasteFilter(QObject* owner) : QObject(owner) {}

void PasteFilter::watch_field(QWidget* field) {
    field->installEventFilter(this);
}

bool PasteFilter::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::ShortcutOverride) {
        return QObject::eventFilter(watched, event);
    }
    auto* key = static_cast<QKeyEvent*>(event);
    if (!key->matches(shortcuts::kPaste) ||
        field_has_text_to_paste(QGuiApplication::clipboard()->mimeData())) {
        return false;
    }
    // Left unaccepted and kept from the field, the override lets Qt look
    // the key up among the window's shortcuts.
    key->ignore();
    return true;
}
