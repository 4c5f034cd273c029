/*
 * Works out which leading bytes of an MP3 belong to its tag, and refuses input in which no MPEG
 * audio is found after them. The header is read first, then the whole tag unless its header is
 * malformed, then a bounded window in which the audio must start. The first failure ends the work
 * and comes back as text naming the file. locate_tag_in_file turns away folders, pipes and devices
 * before opening anything, then hands the open file to locate_tag.
 */
#include "tags/tag_layout.h"

#include <QFile>
#include <QFileInfo>

#include "tags/mpeg_audio.h"

namespace {

TagLayoutResult failure(const QString& error) { return {std::nullopt, error}; }

// Reads exactly `count` bytes at `pos`, or says why not.
std::optional<QByteArray> read_at(QIODevice& device, qint64 pos, qint64 count, const QString& name,
                                  QString& error) {
    if (!device.seek(pos)) {
        error = QStringLiteral("cannot read %1: %2").arg(name, device.errorString());
        return std::nullopt;
    }
    QByteArray bytes(count, Qt::Uninitialized);
    qint64 done = 0;
    qint64 last = 0;
    // One read may bring fewer bytes than asked, so it goes on until all are there. A count of 0
    // or below ends it, and only a negative one is reported as a device error.
    while (done < count && (last = device.read(bytes.data() + done, count - done)) > 0) {
        done += last;
    }
    if (done != count) {
        const QString reason =
            last < 0 ? device.errorString() : QStringLiteral("it ended while being read");
        error = QStringLiteral("cannot read %1: %2").arg(name, reason);
        return std::nullopt;
    }
    return bytes;
}

}  // namespace

TagLayoutResult locate_tag(QIODevice& device, const QString& name) {
    if (!device.isReadable()) {
        return failure(QStringLiteral("cannot read %1: it is not open for reading").arg(name));
    }
    if (device.isSequential()) {
        return failure(QStringLiteral("cannot read %1: it does not allow seeking").arg(name));
    }
    const qint64 size = device.size();
    if (size == 0) {
        return failure(QStringLiteral("%1 is not an MP3 file: it is empty").arg(name));
    }

    QString error;
    const std::optional<QByteArray> head =
        read_at(device, 0, qMin(size, qint64(kId3v2HeaderSize)), name, error);
    if (!head) {
        return failure(error);
    }
    const Id3v2Header header = parse_id3v2_header(*head, size);
    TagLayout layout;
    qint64 audio_from = 0;
    if (header.present && !header.malformed) {
        const std::optional<QByteArray> bytes = read_at(device, 0, header.tag_end(), name, error);
        if (!bytes) {
            return failure(error);
        }
        layout.tag = parse_id3v2_tag(*bytes, size);
        audio_from = layout.replaced = layout.tag.end();
    } else if (header.present) {
        // Nothing in a malformed tag says where it ends: audio is sought from its header on.
        audio_from = kId3v2HeaderSize;
    }

    const qint64 window_size = qMin(size - audio_from, qint64(kAudioScanWindow));
    const std::optional<QByteArray> window = read_at(device, audio_from, window_size, name, error);
    if (!window) {
        return failure(error);
    }
    // The second argument tells the search whether the window reaches the end of the device or
    // more bytes follow it.
    const std::optional<qsizetype> audio =
        find_audio_start(*window, audio_from + window_size == size);
    if (!audio) {
        const QString where = header.present ? QStringLiteral("no MPEG audio found after its tag")
                                             : QStringLiteral("no MPEG audio found");
        return failure(QStringLiteral("%1 is not an MP3 file: %2").arg(name, where));
    }
    if (header.present && header.malformed) {
        // The search result counts from the start of the window, so audio_from is added to get a
        // position in the file. Everything before the audio then counts as the part to replace.
        layout.replaced = audio_from + *audio;
    }
    return {std::move(layout), QString()};
}

TagLayoutResult locate_tag_in_file(const QString& path) {
    const QFileInfo info(path);
    if (info.isDir()) {
        return failure(QStringLiteral("cannot open %1: it is a folder").arg(path));
    }
    // Opening a pipe would wait for a writer; a device never ends.
    if (info.exists() && !info.isFile()) {
        return failure(QStringLiteral("cannot open %1: it is not a regular file").arg(path));
    }
    QFile file(path);
    // A path that does not exist gets this far, and the file's own error text supplies the reason.
    if (!file.open(QIODevice::ReadOnly)) {
        return failure(QStringLiteral("cannot open %1: %2").arg(path, file.errorString()));
    }
    return locate_tag(file, path);
}
