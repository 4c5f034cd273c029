#pragma once

// What another user could plant beside an MP3 they can read but not write,
// so that opening would take it for a save cut short and copy their bytes
// into it: the tests that check such files are left unread.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include "core/files/checksum.h"

namespace planted_save {

inline QByteArray hex_sum(QByteArrayView bytes) {
    return QByteArray::number(checksum_of(bytes), 16).rightJustified(16, '0');
}

// The checksums of each 512-byte sector of `bytes`, one after another.
inline QByteArray sectors_of(const QByteArray& bytes) {
    QByteArray sectors;
    for (qsizetype at = 0; at < bytes.size(); at += 512) {
        sectors +=
            hex_sum(QByteArrayView(bytes).sliced(at, qMin<qsizetype>(512, bytes.size() - at)));
    }
    return sectors;
}

struct Plant {
    QByteArray backup;
    QByteArray mark;
};

// `backup` is `mp3` (at least 1 KiB) with its second 512-byte sector
// changed, and the mark says the save wrote that sector as the file has it
// now and the first one as something else: the file reads as torn, to be
// put back from the backup.
inline Plant plant_against(const QByteArray& mp3) {
    QByteArray planted = mp3;
    planted.replace(512, 16, "someone's bytes!");
    const QByteArray mark = "mp3-tag-editor save 2\n" + QByteArray::number(planted.size()) + ' ' +
                            hex_sum(planted) + " -1 1024\n" + hex_sum("not the first sector") +
                            hex_sum(QByteArrayView(mp3).sliced(512, 512)) + '\n';
    return {planted, mark};
}

// The mark a save of `backup` (the file as it was) leaves while it writes
// `head` over the start, then, when `tail_from` is 0 or more, the backup's
// bytes from there on after it.
inline QByteArray mark_of_save(const QByteArray& backup, const QByteArray& head, qint64 tail_from) {
    const QByteArray sectors = sectors_of(head);
    return "mp3-tag-editor save 2\n" + QByteArray::number(backup.size()) + ' ' + hex_sum(backup) +
           ' ' + QByteArray::number(tail_from) + ' ' + QByteArray::number(head.size()) + '\n' +
           sectors + '\n';
}

// A span a save writes over the file where it stands: `bytes` from `at`.
struct Written {
    qint64 at;
    QByteArray bytes;
};

// The mark a save of `backup` leaves while it writes `spans` (the head from
// 0 first, each where it lies in the saved file), and, when `tail_from` is
// 0 or more, the backup's bytes from there on between them: it knows the
// backup whole.
inline QByteArray whole_mark_of_save(const QByteArray& backup, const QList<Written>& spans,
                                     qint64 tail_from) {
    QByteArray mark = "mp3-tag-editor save 4\n" + QByteArray::number(backup.size()) + ' ' +
                      hex_sum(backup) + ' ' + QByteArray::number(tail_from) + '\n';
    for (const Written& span : spans) {
        mark += QByteArray::number(span.at) + ' ' + QByteArray::number(span.bytes.size()) + ' ' +
                sectors_of(span.bytes) + '\n';
    }
    return mark;
}

// The mark a save in place of `copied` (the file as the save copied it to
// its backup, a clone) leaves while it writes `spans` over it: it knows the
// backup by its size and by the checksum of its bytes in each span.
inline QByteArray spans_mark_of_save(const QByteArray& copied, const QList<Written>& spans) {
    QByteArray mark = "mp3-tag-editor save 3\n" + QByteArray::number(copied.size()) + '\n';
    for (const Written& span : spans) {
        const QByteArray sectors = sectors_of(span.bytes);
        const qsizetype was = qMin<qsizetype>(span.bytes.size(), copied.size() - span.at);
        mark += QByteArray::number(span.at) + ' ' + QByteArray::number(span.bytes.size()) + ' ' +
                hex_sum(QByteArrayView(copied).sliced(span.at, was)) + ' ' + sectors + '\n';
    }
    return mark;
}

}  // namespace planted_save
