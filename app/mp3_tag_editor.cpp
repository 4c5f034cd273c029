#include "app/mp3_tag_editor.h"

#include <QWidget>

#include "core/desktop/window_placement.h"
#include "ui/accessibility.h"
#include "ui/live_label.h"
#include "ui/window_texts.h"

MP3TagEditor::MP3TagEditor(QWidget* root, Dialogs& dialogs) : root(root), dialogs_(dialogs) {
    accessibility::mark_main_window(root);
    root->setWindowTitle(texts::kWindowTitle);
    root->resize(kWindowWidth, kWindowHeight);
    QPalette palette = root->palette();
    palette.setColor(QPalette::Window, QColor(bg_color));
    root->setPalette(palette);
    root->setAutoFillBackground(true);
    create_widgets();
}

std::array<QLineEdit*, kLineFieldCount> MP3TagEditor::line_entries() const {
    return {title_entry, artist_entry, album_entry, year_entry, genre_entry};
}

void MP3TagEditor::report(const QString& status, const QString& reason) {
    status_bar->setText(status);
    status_bar->setToolTip(reason);
}
