#include "ui/drop_filter.h"

#include <QDropEvent>
#include <QMimeData>
#include <QWidget>

#include <optional>

DropFilter::DropFilter(QObject* owner, Open open) : QObject(owner), open_(std::move(open)) {}

void DropFilter::watch(QWidget* widget, DropTarget target) {
    widget->setAcceptDrops(true);
    watched_.insert(widget, {target, false});
    widget->installEventFilter(this);
}

void DropFilter::watch_field(QWidget* field) {
    watched_.insert(field, {DropTarget::Window, true});
    field->installEventFilter(this);
}

bool DropFilter::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop) {
        return false;
    }
    const auto found = watched_.constFind(watched);
    if (found == watched_.constEnd()) {
        return false;
    }
    // QDragEnterEvent is a QDragMoveEvent, which is a QDropEvent.
    auto* drag = static_cast<QDropEvent*>(event);
    const QMimeData* data = drag->mimeData();
    const Qt::DropAction action = reading_drop_action(drag->possibleActions());
    std::optional<DroppedFile> file;
    if (data != nullptr && data->hasUrls() && action != Qt::IgnoreAction) {
        file = dropped_file(data->urls(), found->target);
    }
    if (!file) {
        if (found->keeps_its_own_drops) {
            return false;
        }
        drag->ignore();
        return true;
    }
    drag->setDropAction(action);
    drag->accept();
    if (type == QEvent::Drop) {
        // Opened after the drop returns: the drag's source waits for it (on
        // some systems its whole thread does), and a load may take a while.
        QMetaObject::invokeMethod(
            this, [this, file = *file] { open_(file); }, Qt::QueuedConnection);
    }
    return true;
}
