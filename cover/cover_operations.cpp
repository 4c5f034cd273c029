// The cover panel: showing a picture's round preview, choosing and removing
// the cover. These change only the held picture; saving writes it.
#include <QLabel>
#include <QPixmap>

#include "app/mp3_tag_editor.h"
#include "cover/cover_preview.h"
#include "ui/window_texts.h"

void MP3TagEditor::display_cover_art(const std::optional<QByteArray>& first_picture) {
    album_art_image.reset();
    if (first_picture) {
        album_art_image = *first_picture;
        show_image_preview(*album_art_image);
        return;
    }
    art_label->clear();
    art_label->setText(texts::kCoverNotFound);
}

void MP3TagEditor::show_image_preview(const QByteArray& bytes) {
    const std::optional<QImage> preview = make_cover_preview(bytes);
    if (!preview) {
        // A label shows text or a picture, never both: the earlier preview
        // goes, so that the message is not hidden behind an old cover.
        art_label->setText(texts::kPreviewFailed);
        return;
    }
    art_label->setPixmap(QPixmap::fromImage(*preview));
}

void MP3TagEditor::load_cover_art() {}

void MP3TagEditor::remove_cover_art() {}
