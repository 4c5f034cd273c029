// Opening, loading, saving, refreshing and clearing: the editor's operations
// on the MP3 file and the form.
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <exception>

#include "app/dialogs.h"
#include "app/display_name.h"
#include "app/mp3_tag_editor.h"
#include "tags/tag_reader.h"
#include "ui/window_texts.h"

namespace {

constexpr qsizetype kFileLabelLimit = 30;
constexpr qsizetype kLoadedNameLength = 20;

}  // namespace

void MP3TagEditor::load_file() {
    const std::optional<QString> path =
        dialogs_.open_file(texts::kChooseMp3, {{texts::kMp3Files, {QStringLiteral("*.mp3")}},
                                               {texts::kAllFiles, {QStringLiteral("*.*")}}});
    if (!path || path->isEmpty()) {
        return;
    }
    current_file = *path;
    file_label->setText(texts::kFilePrefix + display_name(*path, kFileLabelLimit));
    load_tags();
}

void MP3TagEditor::load_tags() {
    if (!current_file) {
        return;
    }
    try {
        // Read everything first, so that a file that cannot be read leaves
        // the form, the held picture and the cover panel as they were.
        const TagReadResult result = read_tag_file(*current_file);
        if (!result.tag) {
            status_bar->setText(texts::kTagsLoadFailed);
            return;
        }
        const TagData& tag = *result.tag;
        const auto entries = line_entries();
        for (std::size_t row = 0; row < entries.size(); ++row) {
            entries[row]->setText(tag.texts[row]);
            entries[row]->setCursorPosition(0);
        }
        lyrics_text->setPlainText(tag.texts[kLyricsRow]);
        display_cover_art(tag.picture);
        status_bar->setText(texts::kTagsLoaded +
                            first_characters(file_name_of(*current_file), kLoadedNameLength) +
                            QStringLiteral("..."));
    } catch (const std::exception&) {
        status_bar->setText(texts::kTagsLoadFailed);
    }
}

void MP3TagEditor::save_tags() {}

void MP3TagEditor::refresh_tags() {}

void MP3TagEditor::clear_fields() {}
