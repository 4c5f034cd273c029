#include "core/files/save_mark.h"

#include <limits>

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

namespace {

// The checksum of `file`'s `size` bytes from `at`, or none when it holds fewer.
std::optional<quint64> checksum_of_span(const File& file, qint64 at, qint64 size) {
    Checksum sum;
    const CopyResult read = copy_span(file, at, size, nullptr, &sum);
    if (!read.ok() || read.copied != size) {
        return std::nullopt;
    }
    return sum.value();
}

// The backup's bytes in `span`, as far as a backup of `backup_size` goes.
qint64 backup_part(const SaveMark::Span& span, qint64 backup_size) {
    return qBound<qint64>(0, backup_size - span.at, span.size);
}

// The sectors' checksums of `count` sectors, in hexadecimal one after
// another; false where they are not.
bool parse_sectors(const QByteArray& hex, qint64 size, QList<quint64>& sectors) {
    // Counted without adding to `size`, which a planted mark may make as
    // large as a number can be.
    const qint64 count = size / SaveMark::kSector + (size % SaveMark::kSector != 0 ? 1 : 0);
    if (hex.size() / SaveMark::kDigits != count || hex.size() % SaveMark::kDigits != 0) {
        return false;
    }
    for (qsizetype at = 0; at < hex.size(); at += SaveMark::kDigits) {
        bool parsed = false;
        sectors.append(hex.mid(at, SaveMark::kDigits).toULongLong(&parsed, 16));
        if (!parsed) {
            return false;
        }
    }
    return true;
}

QByteArray sectors_hex(const QList<quint64>& sectors) {
    QByteArray hex;
    hex.reserve(sectors.size() * SaveMark::kDigits);
    for (const quint64 sum : sectors) {
        hex += SaveMark::hex(sum);
    }
    return hex;
}

// The second line's last field may say the save was left to the user.
bool take_left(QList<QByteArray>& fields, qsizetype count) {
    const bool left = fields.size() == count + 1 && fields.last() == "left";
    if (left) {
        fields.removeLast();
    }
    return left;
}

// The lines of a mark's spans from `first` up to the last, which is empty,
// each "at size [was] sectors": apart, in the order of their places. False
// where they are not.
bool parse_span_lines(const QList<QByteArray>& lines, qsizetype first, bool with_was,
                      QList<SaveMark::Span>& spans) {
    if (lines.size() < first + 2 || !lines.last().isEmpty()) {
        return false;
    }
    qint64 previous_end = 0;
    for (qsizetype line = first; line + 1 < lines.size(); ++line) {
        const QList<QByteArray> fields = lines[line].split(' ');
        if (fields.size() != (with_was ? 4 : 3)) {
            return false;
        }
        bool parsed[3] = {false, false, !with_was};
        SaveMark::Span span{fields[0].toLongLong(&parsed[0]),
                            fields[1].toLongLong(&parsed[1]),
                            {},
                            with_was ? fields[2].toULongLong(&parsed[2], 16) : 0};
        if (!(parsed[0] && parsed[1] && parsed[2]) || span.at < previous_end || span.size < 0 ||
            span.size > std::numeric_limits<qint64>::max() - span.at ||
            !parse_sectors(fields.last(), span.size, span.sectors)) {
            return false;
        }
        previous_end = span.end();
        spans.append(std::move(span));
    }
    return true;
}

// The second line of a mark known whole: the backup's size and checksum,
// and where the rest comes from, then as many more fields as `count` says.
bool parse_whole_line(const QByteArray& line, qsizetype count, SaveMark& mark,
                      QList<QByteArray>& more) {
    QList<QByteArray> fields = line.split(' ');
    mark.left_to_user = take_left(fields, 3 + count);
    if (fields.size() != 3 + count) {
        return false;
    }
    bool parsed[3] = {};
    mark.backup_size = fields[0].toLongLong(&parsed[0]);
    mark.backup_checksum = fields[1].toULongLong(&parsed[1], 16);
    mark.tail_from = fields[2].toLongLong(&parsed[2]);
    more = fields.sliced(3);
    return parsed[0] && parsed[1] && parsed[2] && mark.backup_size >= 0 && mark.tail_from >= -1;
}

// Whether the spans of a mark known whole lie where its save writes: the
// head from 0, within the backup where the save stays in place, and where
// it moves the audio, the rest within the saved file.
bool spans_fit_whole(const SaveMark& mark) {
    if (mark.spans.isEmpty() || mark.spans.first().at != 0 ||
        (mark.tail_from < 0 ? mark.head_size() : mark.tail_from) > mark.backup_size) {
        return false;
    }
    // Told without adding to the backup's size, which a planted mark may
    // make as large as a number can be.
    for (const SaveMark::Span& span : mark.spans) {
        if (mark.tail_from < 0
                ? span.at > mark.backup_size
                : span.end() - mark.head_size() > mark.backup_size - mark.tail_from) {
            return false;
        }
    }
    return true;
}

// A mark known whole that writes only the head: the backup's size and
// checksum, where the rest comes from and the head's size, then the head's
// sectors.
std::optional<SaveMark> parse_whole(const QList<QByteArray>& lines) {
    if (lines.size() != 4 || !lines[3].isEmpty()) {
        return std::nullopt;
    }
    SaveMark mark;
    QList<QByteArray> head_size;
    if (!parse_whole_line(lines[1], 1, mark, head_size)) {
        return std::nullopt;
    }
    bool parsed = false;
    SaveMark::Span head{0, head_size[0].toLongLong(&parsed), {}, 0};
    if (!parsed || head.size < 0 || !parse_sectors(lines[2], head.size, head.sectors)) {
        return std::nullopt;
    }
    mark.spans.append(std::move(head));
    return spans_fit_whole(mark) ? std::optional(mark) : std::nullopt;
}

// A mark known whole that writes more than the head: the backup's size and
// checksum and where the rest comes from, then a line for each span in the
// order of their places: where it starts in the saved file, its size and
// its sectors.
std::optional<SaveMark> parse_whole_spans(const QList<QByteArray>& lines) {
    SaveMark mark;
    QList<QByteArray> none;
    if (lines.size() < 2 || !parse_whole_line(lines[1], 0, mark, none) ||
        !parse_span_lines(lines, 2, false, mark.spans) || !spans_fit_whole(mark)) {
        return std::nullopt;
    }
    return mark;
}

// A mark known by its spans: the backup's size, then a line for each span
// in the order of their places: where it starts, its size, the backup's
// checksum there and its sectors.
std::optional<SaveMark> parse_spans(const QList<QByteArray>& lines) {
    if (lines.size() < 2) {
        return std::nullopt;
    }
    QList<QByteArray> fields = lines[1].split(' ');
    SaveMark mark;
    mark.left_to_user = take_left(fields, 1);
    bool parsed = false;
    mark.backup_size = fields.size() == 1 ? fields[0].toLongLong(&parsed) : -1;
    if (!parsed || mark.backup_size < 0 || !parse_span_lines(lines, 2, true, mark.spans)) {
        return std::nullopt;
    }
    // Each starting within the backup.
    for (const SaveMark::Span& span : mark.spans) {
        if (span.at > mark.backup_size) {
            return std::nullopt;
        }
    }
    return mark;
}

}  // namespace

std::optional<SaveMark> SaveMark::of(const BackupCopy& copy, const SavePlan& plan) {
    SaveMark mark;
    mark.backup_size = copy.size;
    mark.backup_checksum = copy.checksum;
    mark.tail_from = plan.tail_from.value_or(-1);
    for (const SavePatch& patch : plan.rewritten()) {
        Span span{patch.at, patch.bytes.size(), {}, 0};
        patch.bytes.each_slice(kSector, [&](qint64, QByteArrayView sector) {
            span.sectors.append(::checksum_of(sector));
            return true;
        });
        if (!mark.backup_checksum) {
            const std::optional<quint64> was =
                checksum_of_span(copy.file, span.at, backup_part(span, copy.size));
            if (!was) {
                return std::nullopt;
            }
            span.was = *was;
        }
        mark.spans.append(std::move(span));
    }
    return mark;
}

qint64 SaveMark::saved_size() const {
    if (tail_from >= 0) {
        return head_size() + backup_size - tail_from;
    }
    qint64 size = backup_size;
    for (const Span& span : spans) {
        size = qMax(size, span.end());
    }
    return size;
}

QList<FileSpan> SaveMark::put_back() const {
    if (tail_from >= 0) {
        return {FileSpan{0, backup_size}};
    }
    QList<FileSpan> parts;
    for (const Span& span : spans) {
        parts.append(FileSpan{span.at, backup_part(span, backup_size)});
    }
    return parts;
}

qint64 SaveMark::written() const {
    if (tail_from >= 0) {
        return saved_size();
    }
    qint64 bytes = 0;
    for (const Span& span : spans) {
        bytes += span.size;
    }
    return bytes;
}

QByteArray SaveMark::bytes() const {
    const QByteArray left = left_to_user ? " left" : "";
    const auto span_line = [](const Span& span, const QByteArray& was) {
        return QByteArray::number(span.at) + ' ' + QByteArray::number(span.size) + ' ' + was +
               sectors_hex(span.sectors) + '\n';
    };
    if (backup_checksum) {
        const QByteArray known = QByteArray::number(backup_size) + ' ' + hex(*backup_checksum) +
                                 ' ' + QByteArray::number(tail_from);
        // A save of the head alone keeps the form that builds before
        // "save 4" read, so that an older build opening the file after a
        // crash still puts it back.
        if (spans.size() <= 1) {
            return QByteArray(kWholeLine) + '\n' + known + ' ' + QByteArray::number(head_size()) +
                   left + '\n' +
                   sectors_hex(spans.isEmpty() ? QList<quint64>{} : spans.first().sectors) + '\n';
        }
        QByteArray lines = QByteArray(kWholeSpansLine) + '\n' + known + left + '\n';
        for (const Span& span : spans) {
            lines += span_line(span, {});
        }
        return lines;
    }
    QByteArray lines =
        QByteArray(kSpansLine) + '\n' + QByteArray::number(backup_size) + left + '\n';
    for (const Span& span : spans) {
        lines += span_line(span, hex(span.was) + ' ');
    }
    return lines;
}

std::optional<SaveMark> SaveMark::parse(const QByteArray& bytes) {
    const QList<QByteArray> lines = bytes.split('\n');
    if (lines.first() == kWholeLine) {
        return parse_whole(lines);
    }
    if (lines.first() == kSpansLine) {
        return parse_spans(lines);
    }
    if (lines.first() == kWholeSpansLine) {
        return parse_whole_spans(lines);
    }
    return std::nullopt;
}

bool holds_marked_copy(const File& file, const SaveMark& mark) {
    if (file.stamp().size != mark.backup_size) {
        return false;
    }
    if (mark.backup_checksum) {
        return checksum_of_span(file, 0, mark.backup_size) == mark.backup_checksum;
    }
    for (const SaveMark::Span& span : mark.spans) {
        if (checksum_of_span(file, span.at, backup_part(span, mark.backup_size)) != span.was) {
            return false;
        }
    }
    return true;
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
    const bool moved_audio = mark.tail_from >= 0 && file.on_fat();

    // What the save wrote, sector by sector: the backup's there, or the new bytes'.
    QByteArray here(kCopyBlock, Qt::Uninitialized);
    QByteArray was(kCopyBlock, Qt::Uninitialized);
    for (const SaveMark::Span& span : mark.spans) {
        const qint64 end = qMin(size, span.end());
        for (qint64 offset = span.at; offset < end; offset += SaveMark::kSector) {
            const qint64 sector = qMin(SaveMark::kSector, span.end() - offset);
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
                                       span.sectors[(offset - span.at) / SaveMark::kSector];
            if (!as_was && !as_will) {
                // Past the head of a save that moves the audio, a stick may
                // hold clusters never written (below).
                return moved_audio && span.at > 0 ? Found::Torn : Found::Elsewhere;
            }
            all_backup = all_backup && as_was;
            all_saved = all_saved && as_will;
        }
    }

    // Around it, byte by byte: the backup's at the same place, or, after
    // the head of a save that moves the audio, the backup's from where the
    // save takes the rest. A save that moves the audio writes all of that
    // part, and a FAT or exFAT stick that loses power may already hold the
    // file's new length with clusters behind it never written, holding
    // zeros or some earlier file's bytes: there, what lies here and neither
    // explains is that save's too, cut short. Elsewhere nothing but another
    // program leaves such bytes.
    const qint64 shift = mark.tail_from >= 0 ? mark.rest_from() - mark.head_size() : 0;
    QByteArray will(kCopyBlock, Qt::Uninitialized);
    // What these bytes decide at once, if anything.
    const auto around = [&](qint64 from, qint64 to) -> std::optional<Found> {
        for (qint64 offset = from; offset < to;) {
            const qint64 count = qMin<qint64>(kCopyBlock, to - offset);
            const qint64 was_count = qBound<qint64>(0, backup_size - offset, count);
            const qint64 will_count = qBound<qint64>(0, saved_size - offset, count);
            if (!read_whole(file, here.data(), count, offset) ||
                !read_whole(backup, was.data(), was_count, offset) ||
                (shift != 0 && !read_whole(backup, will.data(), will_count, offset + shift))) {
                return Found::Elsewhere;
            }
            const char* h = here.constData();
            const char* b = was.constData();
            const char* n = shift != 0 ? will.constData() : b;
            all_backup = all_backup && was_count == count && std::memcmp(h, b, size_t(count)) == 0;
            all_saved = all_saved && will_count == count && std::memcmp(h, n, size_t(count)) == 0;
            if (!all_backup && !all_saved) {
                for (qint64 i = 0; i < count; ++i) {
                    if (!(i < was_count && h[i] == b[i]) && !(i < will_count && h[i] == n[i])) {
                        return moved_audio ? Found::Torn : Found::Elsewhere;
                    }
                }
            }
            offset += count;
        }
        return std::nullopt;
    };
    qint64 from = 0;
    for (const SaveMark::Span& span : mark.spans) {
        if (const std::optional<Found> found = around(from, qMin(size, span.at))) {
            return *found;
        }
        from = qMax(from, span.end());
    }
    if (const std::optional<Found> found = around(from, size)) {
        return *found;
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
