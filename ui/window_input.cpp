// The window as a whole takes keys, pasted pictures and dropped files: its
// shortcuts, and the widgets a file can be dropped on.
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QShortcut>

#include "app/mp3_tag_editor.h"
#include "ui/drop_filter.h"
#include "ui/live_label.h"
#include "ui/paste_filter.h"
#include "ui/shortcuts.h"
#include "ui/window_texts.h"

void MP3TagEditor::create_shortcuts() {
    // Window-wide, so that they work from any field: none of the fields uses
    // these keys itself.
    auto add = [this](const QKeySequence& key, void (MP3TagEditor::*operation)()) {
        auto* shortcut = new QShortcut(key, root);
        QObject::connect(shortcut, &QShortcut::activated, root,
                         [this, operation] { (this->*operation)(); });
    };
    add(shortcuts::kOpen, &MP3TagEditor::load_file);
    add(shortcuts::kSave, &MP3TagEditor::save_tags);
    add(shortcuts::kRefresh, &MP3TagEditor::refresh_tags);

    // Pasting a cover is the cover panel's menu entry, and its keys work
    // anywhere in the window: one action, so that the menu names the key
    // that does the same.
    auto* paste = new QAction(texts::kPasteCover, art_label);
    paste->setShortcuts(shortcuts::kPaste);
    paste->setShortcutVisibleInContextMenu(true);
    QObject::connect(paste, &QAction::triggered, root, [this] { paste_cover_art(); });
    art_label->addAction(paste);
    art_label->setContextMenuPolicy(Qt::ActionsContextMenu);
    // The fields paste text with the same keys; with no text to paste they
    // leave the keys to the cover.
    auto* fields = new PasteFilter(root);
    for (QLineEdit* entry : line_entries()) {
        fields->watch_field(entry);
    }
    fields->watch_field(lyrics_text);
}

void MP3TagEditor::create_drop_targets() {
    auto* filter = new DropFilter(root, [this](const DroppedFile& file) {
        if (file.kind == DroppedFile::Image) {
            load_cover_art_from(file.path);
        } else {
            load_file_at(file.path);
        }
    });
    filter->watch(root, DropTarget::Window);
    filter->watch(art_label, DropTarget::Cover);
    // The fields take dropped text themselves, and so would take a dropped
    // file's path as text; an MP3 opens there as anywhere else.
    for (QLineEdit* entry : line_entries()) {
        filter->watch_field(entry);
    }
    filter->watch_field(lyrics_text->viewport());
}
