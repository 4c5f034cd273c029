#include "core/files/save_mark.h"

#include <cstring>

#include "core/files/block_copy.h"
#include "core/files/checksum.h"
#include "core/files/file_reading.h"

using system_file::Access;
using system_file::File;

namespace {

// Beside the backup: a save's mark.
const QString kMarkSuffix = QStringLiteral(".saving");

}  // namespace

namespace file_safety {

SaveMark SaveMark::of(const BackupCopy& copy, const SavePlan& plan) {
    SaveMark mark{copy.size, copy.checksum, plan.tail_from.value_or(-1), plan.head.size(),
                  {},        false};
    plan.head.each_slice(kSector, [&](qint64, QByteArrayView sector) {
        mark.head_sectors.append(::checksum_of(sector));
        return true;
    });
    return mark;
}

QByteArray SaveMark::bytes() const {
    QByteArray sectors;
    sectors.reserve(head_sectors.size() * kDigits);
    for (const quint64 sum : head_sectors) {
        sectors += hex(sum);
    }
    return QByteArray(kFirstLine) + '\n' + QByteArray::number(backup_size) + ' ' +
           hex(backup_checksum) + ' ' + QByteArray::number(tail_from) + ' ' +
           QByteArray::number(head_size) + (left_to_user ? " left" : "") + '\n' + sectors + '\n';
}

std::optional<SaveMark> SaveMark::parse(const QByteArray& bytes) {
    const QList<QByteArray> lines = bytes.split('\n');
    if (lines.size() != 4 || lines[0] != kFirstLine || !lines[3].isEmpty()) {
        return std::nullopt;
    }
    QList<QByteArray> fields = lines[1].split(' ');
    const bool left_to_user = fields.size() == 5 && fields[4] == "left";
    if (left_to_user) {
        fields.removeLast();
    }
    if (fields.size() != 4) {
        return std::nullopt;
    }
    bool parsed[4] = {};
    SaveMark mark{fields[0].toLongLong(&parsed[0]),
                  fields[1].toULongLong(&parsed[1], 16),
                  fields[2].toLongLong(&parsed[2]),
                  fields[3].toLongLong(&parsed[3]),
                  {},
                  left_to_user};
    const QByteArray& sectors = lines[2];
    if (!(parsed[0] && parsed[1] && parsed[2] && parsed[3]) || mark.backup_size < 0 ||
        mark.head_size < 0 || mark.tail_from < -1 || mark.rest_from() > mark.backup_size ||
        sectors.size() != (mark.head_size + kSector - 1) / kSector * kDigits) {
        return std::nullopt;
    }
    for (qsizetype at = 0; at < sectors.size(); at += kDigits) {
        bool sector_parsed = false;
        mark.head_sectors.append(sectors.mid(at, kDigits).toULongLong(&sector_parsed, 16));
        if (!sector_parsed) {
            return std::nullopt;
        }
    }
    return mark;
}

std::optional<quint64> checksum_of(const File& file) {
    QByteArray buffer(kCopyBlock, Qt::Uninitialized);
    Checksum sum;
    for (qint64 offset = 0;;) {
        const qint64 count = file.read_at(buffer.data(), kCopyBlock, offset);
        if (count < 0) {
            return std::nullopt;
        }
        if (count == 0) {
            return sum.value();
        }
        sum.add(QByteArrayView(buffer.constData(), count));
        offset += count;
    }
}

Found compare_with_save(const File& file, const File& backup, const SaveMark& mark) {
    const qint64 size = file.stamp().size;
    const qint64 backup_size = mark.backup_size;
    const qint64 saved_size = mark.saved_size();
    // A save moves the end of the file only between these two sizes.
    if (size < qMin(backup_size, saved_size) || size > qMax(backup_size, saved_size)) {
        return Found::Elsewhere;
    }
    bool all_backup = size == backup_size;
    bool all_saved = size == saved_size;

    // The head, sector by sector: the backup's there, or the new head's.
    QByteArray here(kCopyBlock, Qt::Uninitialized);
    QByteArray was(kCopyBlock, Qt::Uninitialized);
    const qint64 head_end = qMin(size, mark.head_size);
    for (qint64 offset = 0; offset < head_end; offset += SaveMark::kSector) {
        const qint64 sector = qMin(SaveMark::kSector, mark.head_size - offset);
        const qint64 count = qMin(sector, size - offset);
        const qint64 was_count = qBound<qint64>(0, backup_size - offset, count);
        if (!read_whole(file, here.data(), count, offset) ||
            !read_whole(backup, was.data(), was_count, offset)) {
            return Found::Elsewhere;
        }
        const bool as_was = was_count == count &&
                            std::memcmp(here.constData(), was.constData(), size_t(count)) == 0;
        const bool as_will =
            count == sector && ::checksum_of(QByteArrayView(here.constData(), count)) ==
                                   mark.head_sectors[offset / SaveMark::kSector];
        if (!as_was && !as_will) {
            return Found::Elsewhere;
        }
        all_backup = all_backup && as_was;
        all_saved = all_saved && as_will;
    }

    // After it, byte by byte: the backup's at the same place, or the
    // backup's from where the save takes the rest. A save that moves the
    // audio writes all of this part, and a FAT or exFAT stick that loses
    // power may already hold the file's new length with clusters behind it
    // never written, holding zeros or some earlier file's bytes: there, what
    // lies here and neither explains is that save's too, cut short.
    // Elsewhere nothing but another program leaves such bytes.
    const bool moved_audio = mark.tail_from >= 0 && file.on_fat();
    QByteArray will(kCopyBlock, Qt::Uninitialized);
    for (qint64 offset = head_end; offset < size;) {
        const qint64 count = qMin<qint64>(kCopyBlock, size - offset);
        const qint64 was_count = qBound<qint64>(0, backup_size - offset, count);
        const qint64 will_count = qBound<qint64>(0, saved_size - offset, count);
        if (!read_whole(file, here.data(), count, offset) ||
            !read_whole(backup, was.data(), was_count, offset) ||
            !read_whole(backup, will.data(), will_count,
                        offset - mark.head_size + mark.rest_from())) {
            return Found::Elsewhere;
        }
        const char* h = here.constData();
        const char* b = was.constData();
        const char* n = will.constData();
        all_backup = all_backup && std::memcmp(h, b, size_t(count)) == 0;
        all_saved = all_saved && std::memcmp(h, n, size_t(count)) == 0;
        if (!all_backup && !all_saved) {
            for (qint64 i = 0; i < count; ++i) {
                if (!(i < was_count && h[i] == b[i]) && !(i < will_count && h[i] == n[i])) {
                    return moved_audio ? Found::Torn : Found::Elsewhere;
                }
            }
        }
        offset += count;
    }
    if (all_saved) {
        return Found::Saved;
    }
    return all_backup ? Found::Backup : Found::Torn;
}

void remove_mark(const QString& mark_path) {
    system_file::remove(mark_path);
    system_file::sync_folder_of(mark_path);
}

Status write_mark(const QString& mark_path, const SaveMark& mark, const QString& backup,
                  const File& song) {
    system_file::remove(mark_path);
    File file = File::open(mark_path, Access::CreateNew);
    if (!file.valid()) {
        return Failure{FailureKind::BackupFailed, backup, file.error()};
    }
    file.take_owner_of(song);
    const QByteArray bytes = mark.bytes();
    if (!file.write_at(bytes.constData(), bytes.size(), 0) || !file.sync() || !file.close()) {
        const int error = system_file::last_error();
        file = File();
        system_file::remove(mark_path);
        return Failure{FailureKind::BackupFailed, backup, error};
    }
    return {};
}

QByteArray mark_bytes(const File& mark) {
    constexpr qint64 kLongestMark = 16 << 20;
    const qint64 size = mark.stamp().size;
    if (size > kLongestMark) {
        return {};
    }
    QByteArray bytes(size, Qt::Uninitialized);
    if (mark.read_at(bytes.data(), size, 0) != size) {
        return {};
    }
    return bytes;
}

}  // namespace file_safety

QString save_mark_path_for(const QString& backup) {
    return file_safety::name_beside(backup, kMarkSuffix);
}
