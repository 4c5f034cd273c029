#pragma once

#include <QList>
#include <QString>
#include <QUrl>
#include <Qt>

#include <optional>

// What a drop onto the window opens, decided from the dropped URLs alone: by
// name, without touching the disk, since a drag is checked again on every
// pointer move and a file on a slow mount must not stall it. Opening the
// file then reports whatever is wrong with it, as it does for a chosen one.

// A local file named *.mp3, in any letter case: what "MP3 файлы" offers.
bool is_mp3_name(const QString& path);
// A local file named *.jpg, *.jpeg or *.png, in any letter case: what
// "Изображения" offers in the cover dialog.
bool is_image_name(const QString& path);

enum class DropTarget {
    Window,  // anywhere on the window
    Cover,   // the cover panel's preview
};

struct DroppedFile {
    enum Kind { Mp3, Image };
    Kind kind;
    QString path;

    friend bool operator==(const DroppedFile&, const DroppedFile&) = default;
};

// On the window, the first MP3 among `urls`; on the cover panel, the first
// image, else the first MP3 as anywhere else. Nothing when there is neither.
std::optional<DroppedFile> dropped_file(const QList<QUrl>& urls, DropTarget target);

// Copy when the source offers it, else a link: a file manager deletes the
// source of an accepted move, and the editor only reads what is dropped.
// IgnoreAction when neither is offered.
Qt::DropAction reading_drop_action(Qt::DropActions possible);
