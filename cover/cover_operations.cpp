// The cover panel: showing a picture's round preview, choosing, pasting and
// removing the cover. These change only the held picture; saving writes it
// once it is no longer the picture loading showed.
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPixmap>

#include <exception>

#include "app/dialogs.h"
#include "app/mp3_tag_editor.h"
#include "core/cover/cover_file.h"
#include "core/cover/cover_fitting.h"
#include "core/cover/cover_preview.h"
#include "core/desktop/clipboard_cover.h"
#include "core/desktop/display_name.h"
#include "core/desktop/file_endings.h"
#include "core/desktop/start_folder.h"
#include "ui/busy_cursor.h"
#include "ui/live_label.h"
#include "ui/window_texts.h"

namespace {

constexpr qsizetype kCoverNameLimit = 20;

}  // namespace

void MP3TagEditor::display_cover_art(const std::optional<QByteArray>& first_picture) {
    album_art_image.reset();
    if (first_picture) {
        album_art_image = *first_picture;
        show_image_preview(*album_art_image);
        return;
    }
    art_label->setText(texts::kCoverNotFound);
    art_label->setToolTip(QString());
}

void MP3TagEditor::show_image_preview(const QByteArray& bytes) {
    show_image_preview(bytes, make_cover_preview(bytes));
}

void MP3TagEditor::show_image_preview(const QByteArray& bytes,
                                      const std::optional<QImage>& preview) {
    art_label->setToolTip(texts::picture_description(picture_info(bytes), preview.has_value()));
    if (!preview) {
        // A label shows text or a picture, never both: the earlier preview
        // goes, so that the message is not hidden behind an old cover.
        art_label->setText(texts::kPreviewFailed);
        return;
    }
    art_label->setPixmap(QPixmap::fromImage(*preview));
}

void MP3TagEditor::load_cover_art() {
    if (busy_) {
        return;
    }
    const std::optional<QString> path =
        dialogs_.open_file(texts::kChooseCover,
                           {{texts::kImages, name_patterns(kCoverEndings)},
                            {texts::kAllFiles, {QStringLiteral("*.*")}}},
                           dialog_folder());
    if (!path || path->isEmpty()) {
        return;
    }
    load_cover_art_from(*path);
}

void MP3TagEditor::load_cover_art_from(const QString& path) {
    if (busy_) {
        return;
    }
    last_chosen_folder = folder_of(path);
    try {
        // Only the reading under the busy pointer: take_cover_art may ask
        // the user, and no box waits under it.
        Result<QByteArray> cover = [&path] {
            const BusyCursor busy;
            return read_cover_file(path);
        }();
        if (!cover) {
            report(texts::kCoverLoadFailed, texts::failure_reason(cover.failure()));
            return;
        }
        // Checked before anything else sees it: an empty or cut-off picture
        // would be held as "no cover", or saved half grey, and is never
        // offered for fitting. Its preview comes of the same decode.
        Result<std::optional<QImage>> preview = [&cover, &path] {
            const BusyCursor busy;
            return chosen_cover_preview(*cover, path);
        }();
        if (!preview) {
            // The held picture and its preview stay as they were.
            report(texts::kCoverLoadFailed, texts::failure_reason(preview.failure()));
            return;
        }
        take_cover_art(std::move(cover).value(), display_name(path, kCoverNameLimit),
                       std::move(preview).value());
    } catch (const std::exception&) {
        report(texts::kCoverLoadFailed);
    }
}

void MP3TagEditor::take_cover_art(QByteArray bytes, const QString& name,
                                  std::optional<QImage> preview) {
    std::optional<CoverOffer> offer;
    {
        const BusyCursor busy;
        offer = cover_offer(bytes);
    }
    // Asked once, with the pointer as ever: the box waits for the user.
    if (offer) {
        const texts::CoverQuestion question = texts::cover_question(*offer);
        if (dialogs_.ask(texts::kCoverName, question.text, question.yes, texts::kKeepAsIs)) {
            bytes = std::move(offer->fitted.bytes);
            preview.reset();
        }
    }
    // Otherwise held as read, even when it is no image: the preview says
    // so, and saving decides what to do with it.
    album_art_image = std::move(bytes);
    if (preview) {
        show_image_preview(*album_art_image, preview);
    } else {
        show_image_preview(*album_art_image);
    }
    report(texts::kCoverChosen.arg(name));
}

void MP3TagEditor::paste_cover_art() {
    if (busy_) {
        return;
    }
    try {
        std::optional<ClipboardCover> cover;
        {
            // A large bitmap takes a moment to encode.
            const BusyCursor busy;
            const QMimeData* data = QGuiApplication::clipboard()->mimeData();
            if (data != nullptr) {
                cover = cover_on_clipboard(*data);
            }
        }
        if (!cover) {
            // Nothing else changes: the held picture stays what it was.
            report(texts::kNoPictureOnClipboard);
            return;
        }
        if (cover->kind == ClipboardCover::File) {
            // A copied file is read as a chosen one, and named the same way.
            load_cover_art_from(cover->path);
            return;
        }
        take_cover_art(std::move(cover->bytes), texts::kFromClipboard);
    } catch (const std::exception&) {
        report(texts::kCoverLoadFailed);
    }
}

void MP3TagEditor::remove_cover_art() {
    if (busy_) {
        return;
    }
    art_label->setText(texts::kCoverRemovedPanel);
    art_label->setToolTip(QString());
    album_art_image.reset();
    report(texts::kCoverRemoved);
}
