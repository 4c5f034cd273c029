#include "core/files/file_safety.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QList>

#include <cstring>
#include <utility>

#include "core/files/system_file.h"

namespace {

using system_file::Access;
using system_file::File;
using system_file::OpenProblem;

constexpr qint64 kCopyBlock = 1 << 20;
// Beside the backup: its copy while it is made, and a save's mark.
const QString kCopySuffix = QStringLiteral(".partial");
const QString kMarkSuffix = QStringLiteral(".saving");

// Why `file` could not be opened as `kind` says, unless it is no regular file.
Failure open_failure(FailureKind kind, const QString& path, const File& file) {
    switch (file.problem()) {
        case OpenProblem::NotRegularFile:
            return {FailureKind::NotRegularFile, path};
        case OpenProblem::IsFolder:
            return {FailureKind::IsFolder, path};
        case OpenProblem::None:
        case OpenProblem::System:
            break;
    }
    return {kind, path, file.error()};
}

struct CopyResult {
    qint64 copied = 0;
    bool read_failed = false;
    bool write_failed = false;
    int error = 0;

    bool ok() const { return !read_failed && !write_failed; }
};

// Copies `from` from `from_offset` to its end into `to` at `to_offset`.
CopyResult copy_rest(const File& from, qint64 from_offset, File& to, qint64 to_offset) {
    CopyResult result;
    QByteArray buffer(kCopyBlock, Qt::Uninitialized);
    for (;;) {
        const qint64 count = from.read_at(buffer.data(), kCopyBlock, from_offset + result.copied);
        if (count < 0) {
            result.read_failed = true;
            result.error = system_file::last_error();
            return result;
        }
        if (count == 0) {
            return result;
        }
        if (!to.write_at(buffer.constData(), count, to_offset + result.copied)) {
            result.write_failed = true;
            result.error = system_file::last_error();
            return result;
        }
        result.copied += count;
    }
}

// A name beside the backup: its own with `suffix` added, its file name cut
// short (by whole characters) where the folder allows no longer one, so
// that every backup name that fits can be made. The same every time, so
// that what a killed save left is found again.
QString name_beside(const QString& backup, const QString& suffix) {
    const qsizetype name_start = backup.size() - QFileInfo(backup).fileName().size();
    const qsizetype limit = system_file::name_limit(backup) - system_file::name_length(suffix);
    QString name = backup.mid(name_start);
    while (!name.isEmpty() && system_file::name_length(name) > limit) {
        qsizetype cut = name.size() - 1;
        if (cut > 0 && name[cut].isLowSurrogate() && name[cut - 1].isHighSurrogate()) {
            --cut;
        }
        name.truncate(cut);
    }
    if (name.isEmpty()) {
        return backup + suffix;
    }
    return backup.first(name_start) + name + suffix;
}

// A whole, flushed copy of a file beside its backup path, not yet in place.
struct BackupCopy {
    QString temporary;
    system_file::Stamp stamp;         // the copy's own: its identity stays the backup's
    system_file::Stamp source_stamp;  // the file's, as it was copied

    void discard() const { system_file::remove(temporary); }
};

Result<BackupCopy> copy_beside(const QString& source, const QString& backup) {
    const File in = File::open(source, Access::Read);
    if (!in.valid()) {
        return open_failure(FailureKind::CannotOpen, source, in);
    }
    const auto backup_failure = [&](int error) {
        return Failure{FailureKind::BackupFailed, backup, error};
    };
    BackupCopy copy{name_beside(backup, kCopySuffix), {}, in.stamp()};
    // A copy left by a save that was killed is of no use to anyone.
    system_file::remove(copy.temporary);
    File out = File::open(copy.temporary, Access::CreateNew);
    if (!out.valid()) {
        return backup_failure(out.error());
    }
    const auto fail = [&](Failure failure) {
        out = File();
        copy.discard();
        return failure;
    };

    const CopyResult copied = copy_rest(in, 0, out, 0);
    if (copied.read_failed) {
        return fail({FailureKind::CannotRead, source, copied.error});
    }
    if (copied.write_failed) {
        return fail(backup_failure(copied.error));
    }
    if (!out.take_attributes_of(in) || !out.sync() || !out.refresh_stamp()) {
        return fail(backup_failure(system_file::last_error()));
    }
    copy.stamp = out.stamp();
    if (!out.close()) {
        return fail(backup_failure(system_file::last_error()));
    }
    return copy;
}

// Moves the copy over the backup and flushes the folder, which makes the
// move and a mark made beside it before durable together.
Status put_in_place(const BackupCopy& copy, const QString& backup) {
    if (!system_file::replace(copy.temporary, backup)) {
        const int error = system_file::last_error();
        copy.discard();
        return Failure{FailureKind::BackupFailed, backup, error};
    }
    system_file::sync_folder_of(backup);
    return {};
}

// What the mark records: the backup it trusts, and what a finished save
// leaves in the file, so that opening can tell the three cases apart.
struct SaveMark {
    // The file before the save: while its size and times are these, the
    // save has not touched it (any write changes its change time).
    qint64 file_size = 0;
    qint64 file_modified = 0;
    qint64 file_changed = 0;
    qint64 backup_size = 0;
    qint64 backup_id = 0;
    qint64 backup_modified = 0;
    qint64 head_size = 0;
    QByteArray head_hash;   // hex
    qint64 tail_from = -1;  // -1: the head was written over the file in place

    QByteArray text() const {
        QByteArrayList fields;
        for (const qint64 number : {file_size, file_modified, file_changed, backup_size, backup_id,
                                    backup_modified, head_size}) {
            fields.append(QByteArray::number(number));
        }
        fields << head_hash << QByteArray::number(tail_from);
        return QByteArrayLiteral("mp3-tag-editor save 1\n") + fields.join(' ') + '\n';
    }

    static std::optional<SaveMark> parse(const QByteArray& text) {
        const QList<QByteArray> lines = text.split('\n');
        if (lines.size() != 3 || lines[0] != "mp3-tag-editor save 1" || !lines[2].isEmpty()) {
            return std::nullopt;
        }
        const QList<QByteArray> fields = lines[1].split(' ');
        if (fields.size() != 9) {
            return std::nullopt;
        }
        SaveMark mark;
        qint64* numbers[] = {&mark.file_size,   &mark.file_modified, &mark.file_changed,
                             &mark.backup_size, &mark.backup_id,     &mark.backup_modified,
                             &mark.head_size,   &mark.tail_from};
        const int at[] = {0, 1, 2, 3, 4, 5, 6, 8};
        for (int i = 0; i < 8; ++i) {
            bool parsed = false;
            *numbers[i] = fields[at[i]].toLongLong(&parsed);
            if (!parsed) {
                return std::nullopt;
            }
        }
        mark.head_hash = fields[7];
        return mark;
    }
};

QByteArray hash_of(QByteArrayView bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex();
}

// Whether `count` bytes of `a` from `a_from` equal those of `b` from `b_from`.
bool same_bytes(const File& a, qint64 a_from, const File& b, qint64 b_from, qint64 count) {
    QByteArray left(kCopyBlock, Qt::Uninitialized);
    QByteArray right(kCopyBlock, Qt::Uninitialized);
    for (qint64 done = 0; done < count;) {
        const qint64 want = qMin<qint64>(kCopyBlock, count - done);
        if (a.read_at(left.data(), want, a_from + done) != want ||
            b.read_at(right.data(), want, b_from + done) != want ||
            std::memcmp(left.constData(), right.constData(), static_cast<size_t>(want)) != 0) {
            return false;
        }
        done += want;
    }
    return true;
}

// Writes the mark whole and flushes it: one small write, one flush. Its
// name in the folder becomes durable with the backup's rename.
Status write_mark(const QString& mark_path, const SaveMark& mark, const QString& backup) {
    system_file::remove(mark_path);
    File file = File::open(mark_path, Access::CreateNew);
    if (!file.valid()) {
        return Failure{FailureKind::BackupFailed, backup, file.error()};
    }
    const QByteArray text = mark.text();
    if (!file.write_at(text.constData(), text.size(), 0) || !file.sync() || !file.close()) {
        const int error = system_file::last_error();
        file = File();
        system_file::remove(mark_path);
        return Failure{FailureKind::BackupFailed, backup, error};
    }
    return {};
}

}  // namespace

QString save_mark_path_for(const QString& backup) {
    return name_beside(backup, kMarkSuffix);
}

Status copy_to_backup(const QString& source, const QString& backup) {
    const Result<BackupCopy> copy = copy_beside(source, backup);
    if (!copy) {
        return copy.failure();
    }
    return put_in_place(*copy, backup);
}

// A save that a crash, a kill or a power cut may stop at any instant. On
// disk there is always the file untouched, or the file saved and flushed, or
// a whole flushed backup and a mark that says the file may be half written.
// The order of flushes:
//   1. the backup's copy, beside its final name (flushed);
//   2. the mark, naming that copy by size, identity and time (flushed);
//   3. the copy moved over the backup, then the folder flushed (on Windows
//      the move itself is written through), which makes both names durable
//      at once;
//   4. the file rewritten (flushed);
//   5. the mark removed. Its removal is not flushed: a mark outliving a
//      finished save is recognised on opening by the file's new bytes.
Status save_through_backup(const QString& target, const QString& backup,
                           const std::function<Result<SavePlan>(const QString&)>& plan) {
    const Result<BackupCopy> copy = copy_beside(target, backup);
    if (!copy) {
        return copy.failure();
    }
    const Result<SavePlan> planned = plan(copy->temporary);
    if (!planned) {
        copy->discard();
        return planned.failure();
    }
    SaveMark mark;
    mark.file_size = copy->source_stamp.size;
    mark.file_modified = copy->source_stamp.modified;
    mark.file_changed = copy->source_stamp.changed;
    mark.backup_size = copy->stamp.size;
    mark.backup_id = copy->stamp.id;
    mark.backup_modified = copy->stamp.modified;
    mark.head_size = planned->head.size();
    mark.head_hash = hash_of(planned->head);
    mark.tail_from = planned->tail_from.value_or(-1);
    const QString mark_path = save_mark_path_for(backup);
    if (const Status marked = write_mark(mark_path, mark, backup); !marked) {
        copy->discard();
        return marked;
    }
    if (const Status placed = put_in_place(*copy, backup); !placed) {
        system_file::remove(mark_path);
        return placed;
    }
    const Status written = rewrite_from_backup(target, backup, planned->head, planned->tail_from);
    // The file is whole unless even putting it back failed: then the mark
    // stays, and the next opening tries again.
    if (written || written.failure().kind != FailureKind::RestoreFailed) {
        system_file::remove(mark_path);
    }
    return written;
}

Result<Recovery> recover_interrupted_save(const QString& target, const QString& backup) {
    // A backup copy cut short: the old backup, if any, is still whole.
    system_file::remove(name_beside(backup, kCopySuffix));
    const QString mark_path = save_mark_path_for(backup);
    if (!system_file::exists(mark_path)) {
        return Recovery::None;
    }
    // A mark cut short was being written, before anything touched the file.
    std::optional<SaveMark> mark;
    {
        QFile mark_file;
        if (open_for_reading(mark_file, mark_path)) {
            mark = SaveMark::parse(mark_file.read(4096));
        }
    }
    if (!mark) {
        system_file::remove(mark_path);
        return Recovery::None;
    }

    std::optional<File> file(File::open(target, Access::Read));
    const File copy = File::open(backup, Access::Read);
    const bool copy_is_marked = copy.valid() && copy.stamp().size == mark->backup_size &&
                                copy.stamp().id == mark->backup_id &&
                                copy.stamp().modified == mark->backup_modified;
    if (!copy_is_marked) {
        // Cut short before the backup's name was durable: the file is only
        // written after that, so while its size and times are as they were,
        // nothing touched it. (Its bytes decide below when the backup is
        // there: after a power cut, written blocks may outlive their times.)
        if (file->valid() && file->stamp().size == mark->file_size &&
            file->stamp().modified == mark->file_modified &&
            file->stamp().changed == mark->file_changed) {
            system_file::remove(mark_path);
            return Recovery::None;
        }
        return Failure{FailureKind::InterruptedSave, target, copy.error(), backup};
    }
    if (file->valid()) {
        const qint64 size = file->stamp().size;
        // The save finished: the new head, and the rest as the backup has it.
        const qint64 rest_from = mark->tail_from < 0 ? mark->head_size : mark->tail_from;
        const qint64 saved_size = mark->tail_from < 0
                                      ? qMax(mark->head_size, mark->backup_size)
                                      : mark->head_size + mark->backup_size - mark->tail_from;
        if (size == saved_size && rest_from <= mark->backup_size) {
            QByteArray head(mark->head_size, Qt::Uninitialized);
            if (file->read_at(head.data(), head.size(), 0) == head.size() &&
                hash_of(head) == mark->head_hash &&
                same_bytes(*file, mark->head_size, copy, rest_from,
                           mark->backup_size - rest_from)) {
                system_file::remove(mark_path);
                return Recovery::None;
            }
        }
        // Touched, but with nothing changed.
        if (size == mark->backup_size && same_bytes(*file, 0, copy, 0, mark->backup_size)) {
            system_file::remove(mark_path);
            return Recovery::None;
        }
    }
    file.reset();
    if (const Status restored = restore_from_backup(backup, target); !restored) {
        return restored.failure();
    }
    system_file::remove(mark_path);
    return Recovery::Restored;
}

Status rewrite_from_backup(const QString& target, const QString& backup, QByteArrayView head,
                           std::optional<qint64> tail_from) {
    File out = File::open(target, Access::Write);
    if (!out.valid()) {
        return open_failure(FailureKind::CannotWrite, target, out);
    }
    const File in = File::open(backup, Access::Read);
    if (!in.valid()) {
        return open_failure(FailureKind::CannotRead, backup, in);
    }
    const qint64 size = out.stamp().size;
    if (in.stamp().size != size || (tail_from && (*tail_from < 0 || *tail_from > size))) {
        return Failure{FailureKind::ChangedWhileSaved, target};
    }
    const qint64 new_size = tail_from ? head.size() + (size - *tail_from) : qMax(head.size(), size);
    if (new_size > size && !out.reserve(new_size)) {
        return Failure{FailureKind::CannotWrite, target, system_file::last_error()};
    }

    // From here on the file is changing: any failure puts the backup back.
    bool ok = out.write_at(head.data(), head.size(), 0);
    int error = ok ? 0 : system_file::last_error();
    if (ok && tail_from) {
        const CopyResult copy = copy_rest(in, *tail_from, out, head.size());
        ok = copy.ok();
        error = copy.error;
        if (ok && !out.resize(head.size() + copy.copied)) {
            ok = false;
            error = system_file::last_error();
        }
    }
    if (ok && !(out.sync() && out.close())) {
        ok = false;
        error = system_file::last_error();
    }
    if (ok) {
        return {};
    }

    out = File();
    const FailureKind kind =
        restore_from_backup(backup, target) ? FailureKind::WriteFailed : FailureKind::RestoreFailed;
    return Failure{kind, target, error, backup};
}

Status restore_from_backup(const QString& backup, const QString& target) {
    const auto failure = [&](int error) {
        return Failure{FailureKind::RestoreFailed, target, error, backup};
    };
    const File in = File::open(backup, Access::Read);
    if (!in.valid()) {
        return failure(in.error());
    }
    File out = File::open(target, Access::Write);
    if (!out.valid()) {
        return failure(out.error());
    }
    // Cut first: a grown file gives back the space the old bytes need.
    if (!out.resize(in.stamp().size)) {
        return failure(system_file::last_error());
    }
    const CopyResult copy = copy_rest(in, 0, out, 0);
    if (!copy.ok()) {
        return failure(copy.error);
    }
    // The modification time too: the file is as it was, so it reads as unchanged.
    if (!out.resize(copy.copied) || !out.take_modified_time_of(in) || !out.sync() || !out.close()) {
        return failure(system_file::last_error());
    }
    return {};
}

Status open_for_reading(QFile& file, const QString& path) {
    File opened = File::open(path, Access::Read);
    if (!opened.valid()) {
        return open_failure(FailureKind::CannotOpen, path, opened);
    }
    if (!opened.hand_to(file)) {
        return Failure{FailureKind::CannotOpen, path, system_file::last_error()};
    }
    return {};
}

int last_system_error() {
    return system_file::last_error();
}

void forget_last_system_error() {
    system_file::clear_last_error();
}
