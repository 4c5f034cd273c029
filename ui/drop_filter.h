#pragma once

#include <QHash>
#include <QObject>

#include <functional>

#include "core/desktop/dropped_files.h"

class QWidget;

// Takes file drops for the editor, which is no QObject. Installed on the
// widgets a drop can land on, it accepts a drag that carries a file the
// widget under the pointer takes (dropped_file) and refuses the rest, so that
// the pointer shows the refusal; the dropped file is opened once the drop is
// over.
class DropFilter : public QObject {
    Q_OBJECT

  public:
    using Open = std::function<void(const DroppedFile&)>;

    DropFilter(QObject* owner, Open open);

    // The window, or the cover panel's preview: both accept drops from now on.
    void watch(QWidget* widget, DropTarget target);
    // A text field: a dropped MP3 opens as anywhere on the window, and every
    // other drag is left to the field, which takes dropped text.
    void watch_field(QWidget* field);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    struct Watched {
        DropTarget target;
        bool keeps_its_own_drops;
    };

    Open open_;
    QHash<const QObject*, Watched> watched_;
};
