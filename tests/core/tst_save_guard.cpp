// A save and an opening while someone else is at the file: another program
// writing it or moving another file over it, another user of a shared
// folder swapping a link in between a check and a write, a song reached
// through a link, a song shared by a group. Judged by the bytes and the
// owners left on disk.
#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

#include "checking/failures.h"
#include "core/files/file_safety.h"
#include "core/files/system_file.h"
#include "core/id3/tag_reader.h"
#include "core/id3/tag_writer.h"
#include "support/fault_mounts.h"
#include "support/planted_save.h"
#include "support/song.h"
#include "support/test_files.h"

using namespace Qt::StringLiterals;
using test_files::contents;

namespace {

QByteArray original_song() {
    return id3::Song().title(u"Old"_s).audio_frames(400).bytes();
}

// The ways a save rewrites original_song(), as plans of bytes: a head
// written over the start ("in place"), a longer head with the rest moved
// after it ("moved"), or a short one with the rest moved towards the start
// ("moved back"); each also with its last 128 bytes written anew, as an
// ID3v1 tag is kept in step (", with the end").
SavePlan plan_of(const QString& how) {
    SavePlan plan = how.startsWith(u"in place") ? SavePlan{QByteArray(700, 'N'), std::nullopt, {}}
                    : how.startsWith(u"moved back") ? SavePlan{QByteArray(40, 'S'), 3000, {}}
                                                    : SavePlan{QByteArray(5000, 'M'), 100, {}};
    if (how.endsWith(u", with the end")) {
        plan.over_rest.append(SavePatch{original_song().size() - 128, QByteArray(128, 'T')});
    }
    return plan;
}

// The file as `plan` saves original_song(): the new bytes over the old
// where they stand, then, when the audio moves, the head before the rest.
QByteArray saved_by(const SavePlan& plan) {
    QByteArray saved = original_song();
    for (const SavePatch& patch : plan.over_rest) {
        saved.replace(patch.at, patch.bytes.size(), patch.bytes.joined());
    }
    if (plan.tail_from) {
        return plan.head.joined() + saved.sliced(*plan.tail_from);
    }
    return saved.replace(0, plan.head.size(), plan.head.joined());
}

// Who does what to the file, as another program would.
void append_to(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::Append));
    QCOMPARE(file.write(bytes), bytes.size());
}

void write_into(const QString& path, qint64 offset, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.seek(offset));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Another file of the same size moved over `path`, as a sync client does.
void replace_with_same_size(const QString& path) {
    QByteArray other = contents(path);
    other.replace(200, 6, "newer!");
    const QString beside = path + u".other"_s;
    test_files::write(beside, other);
    QVERIFY(::rename(QFile::encodeName(beside).constData(), QFile::encodeName(path).constData()) ==
            0);
}

// A link to `victim` moved over `path`, as another user of a folder they
// may write in can do at any moment.
void swap_in_link(const QString& path, const QString& victim) {
    const QString link = path + u".link"_s;
    QVERIFY(QFile::link(victim, link));
    QVERIFY(::rename(QFile::encodeName(link).constData(), QFile::encodeName(path).constData()) ==
            0);
}

struct SeamReset {
    ~SeamReset() { file_safety_testing::set_before_writing({}); }
};

mode_t mode_of(const QString& path) {
    struct stat info {};
    ::lstat(QFile::encodeName(path).constData(), &info);
    return info.st_mode;
}

struct stat stat_of(const QString& path) {
    struct stat info {};
    ::stat(QFile::encodeName(path).constData(), &info);
    return info;
}

// Runs `program` as the user `uid` with the groups `groups` (the first its
// own), as another user of the machine would; its exit code, or -1.
int run_as(uid_t uid, const QList<gid_t>& groups, const QStringList& command) {
    QStringList group_list;
    for (const gid_t group : groups) {
        group_list << QString::number(group);
    }
    QProcess process;
    process.start(u"setpriv"_s,
                  QStringList{u"--reuid=%1"_s.arg(uid), u"--regid=%1"_s.arg(groups.first()),
                              u"--groups=%1"_s.arg(group_list.join(u',')), u"--"_s} +
                      command);
    if (!process.waitForFinished(60'000) || process.exitStatus() != QProcess::NormalExit) {
        return -1;
    }
    return process.exitCode();
}

}  // namespace

class TestSaveGuard : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

    QString fresh_folder(const QString& name) {
        const QString folder = dir_.filePath(name);
        QDir(folder).removeRecursively();
        if (!QDir().mkpath(folder)) {
            qFatal("cannot make %s", qPrintable(folder));
        }
        return folder;
    }

  private slots:
    void initTestCase() { QVERIFY(dir_.isValid()); }

    // Each way of rewriting leaves the file as planned, the backup as it
    // was, no mark, and tells its steps to their ends.
    void a_save_writes_what_it_plans_data() {
        QTest::addColumn<QString>("how");
        for (const QString& how : {u"in place"_s, u"moved"_s, u"moved back"_s}) {
            QTest::newRow(qPrintable(how)) << how;
            QTest::newRow(qPrintable(how + u", with the end"_s)) << how + u", with the end"_s;
        }
    }

    void a_save_writes_what_it_plans() {
        QFETCH(QString, how);
        const QString path = fresh_folder(u"planned"_s) + u"/песня.mp3"_s;
        const QString backup = backup_path_for(path);
        const QByteArray original = original_song();
        test_files::write(path, original);
        const SavePlan plan = plan_of(how);
        QMap<SaveStep, SaveProgress> last;
        const Status result = save_through_backup(
            path, backup, [&](QFile&) -> Result<SavePlan> { return plan; },
            [&](const SaveProgress& progress) {
                last[progress.step] = progress;
                return true;
            });
        QVERIFY2(result.ok(), qPrintable(failures::describe(result)));
        QCOMPARE(contents(path), saved_by(plan));
        QCOMPARE(contents(backup), original);
        QVERIFY(!QFile::exists(save_mark_path_for(backup)));
        const QList<SaveStep> steps =
            plan.tail_from ? QList{SaveStep::Tag, SaveStep::Audio} : QList{SaveStep::Tag};
        for (const SaveStep step : steps) {
            QVERIFY(last.contains(step));
            QCOMPARE(last[step].done, last[step].total);
        }
        if (plan.tail_from) {
            QCOMPARE(last[SaveStep::Audio].total, original.size() - *plan.tail_from);
        } else {
            QVERIFY(!last.contains(SaveStep::Audio));
        }
    }

    // Another program writes the file while it is saved: after its backup
    // is copied, or once the rewrite has begun. What it made is never
    // undone nor cut off; the backup keeps the file from before, and the
    // save says what happened.
    void another_programs_change_is_kept_data() {
        QTest::addColumn<QString>("how");   // the plan: "in place" or "moved"
        QTest::addColumn<QString>("what");  // what the other program does
        QTest::addColumn<QString>("when");  // "after the copy", "rewrite", "audio"
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("mark_stays");
        const int saved = int(FailureKind::ChangedWhileSaved);
        const int written = int(FailureKind::ChangedWhileWritten);
        for (const QString& how :
             {u"in place"_s, u"moved"_s, u"in place, with the end"_s, u"moved, with the end"_s}) {
            const QByteArray h = how.toUtf8();
            QTest::newRow(h + ": written into after the copy")
                << how << u"write"_s << u"after the copy"_s << saved << false;
            QTest::newRow(h + ": replaced by a same-size file after the copy")
                << how << u"replace"_s << u"after the copy"_s << saved << false;
            QTest::newRow(h + ": appended to after the copy")
                << how << u"append"_s << u"after the copy"_s << saved << false;
            QTest::newRow(h + ": replaced as the rewrite begins")
                << how << u"replace"_s << u"rewrite"_s << saved << false;
        }
        // The audio written into, the file's last change long past: its
        // change time alone tells.
        QTest::newRow("moved: written into after a quiet while")
            << u"moved"_s << u"write, quiet"_s << u"after the copy"_s << saved << false;
        QTest::newRow("moved: appended to while the audio moves")
            << u"moved"_s << u"append"_s << u"audio"_s << written << true;
        QTest::newRow("moved, with the end: appended to while the audio moves")
            << u"moved, with the end"_s << u"append"_s << u"audio"_s << written << true;
    }

    void another_programs_change_is_kept() {
        QFETCH(QString, how);
        QFETCH(QString, what);
        QFETCH(QString, when);
        QFETCH(int, kind);
        QFETCH(bool, mark_stays);
        const QString path = fresh_folder(u"other program"_s) + u"/песня.mp3"_s;
        const QString backup = backup_path_for(path);
        const QByteArray original = original_song();
        test_files::write(path, original);
        if (what.endsWith(u"quiet")) {
            // Longer than the coarsest step of any file system's clock.
            QTest::qWait(3'500);
        }
        const SavePlan plan = plan_of(how);
        QByteArray theirs;
        const auto act = [&] {
            if (what == u"replace") {
                replace_with_same_size(path);
            } else if (what == u"append") {
                append_to(path, "their bytes at the end");
            } else {
                // Where the rewrite would put the copy's bytes back.
                write_into(path, how == u"in place" ? 100 : original.size() - 50, "their bytes");
            }
            theirs = contents(path);
        };
        SeamReset reset;
        if (when == u"rewrite") {
            file_safety_testing::set_before_writing(act);
        }
        bool acted = false;
        const Status result = save_through_backup(
            path, backup,
            [&](QFile&) -> Result<SavePlan> {
                if (when == u"after the copy") {
                    act();
                }
                return plan;
            },
            [&](const SaveProgress& progress) {
                if (when == u"audio" && progress.step == SaveStep::Audio && !acted) {
                    acted = true;
                    act();
                }
                return true;
            });
        QVERIFY(!theirs.isEmpty());
        QVERIFY(!result);
        QCOMPARE(result.failure().kind, FailureKind(kind));
        QCOMPARE(contents(backup), original);
        QCOMPARE(QFile::exists(save_mark_path_for(backup)), mark_stays);
        if (when != u"audio") {
            QCOMPARE(contents(path), theirs);
            return;
        }
        // Half rewritten, but with every byte the other program added.
        QVERIFY(contents(path).endsWith("their bytes at the end"));
        // Opening leaves it so, and says it may be damaged; no save then
        // replaces the backup until the user has moved it.
        const Result<CutShortSave> recovery = recover_cut_short_save(path);
        QVERIFY(recovery.ok());
        QCOMPARE(*recovery, CutShortSave::ChangedElsewhere);
        QVERIFY(contents(path).endsWith("their bytes at the end"));
        const Status again =
            save_through_backup(path, backup, [&](QFile&) -> Result<SavePlan> { return plan; });
        QVERIFY(!again);
        QCOMPARE(again.failure().kind, FailureKind::UnresolvedSave);
        QCOMPARE(contents(backup), original);
    }

    // Between the check of the file and the write into it, a link to
    // someone's private file is moved over the song: nothing is ever
    // written through it.
    void a_link_swapped_in_is_never_written_through_data() {
        QTest::addColumn<QString>("during");
        QTest::newRow("a save") << u"save"_s;
        QTest::newRow("the putting back of a torn save") << u"recovery"_s;
    }

    void a_link_swapped_in_is_never_written_through() {
        QFETCH(QString, during);
        const QString folder = fresh_folder(u"swapped "_s + during);
        const QString path = folder + u"/песня.mp3"_s;
        const QString backup = backup_path_for(path);
        const QString victim = dir_.filePath(u"bashrc "_s + during);
        const QByteArray secret = "export PATH=$HOME/bin:$PATH\n";
        test_files::write(victim, secret);
        const QByteArray original = original_song();
        test_files::write(path, original);
        SeamReset reset;
        file_safety_testing::set_before_writing([&] { swap_in_link(path, victim); });

        if (during == u"save") {
            const Status result = save_through_backup(
                path, backup, [&](QFile&) -> Result<SavePlan> { return plan_of(u"moved"_s); });
            QVERIFY(!result);
            QCOMPARE(result.failure().kind, FailureKind::ChangedWhileSaved);
        } else {
            // A torn save: the backup whole, the file half of the new head.
            test_files::write(backup, original);
            QByteArray torn = original;
            torn.replace(0, 512, QByteArray(512, 'N'));
            test_files::write(path, torn);
            // The save that tore it, as its mark records it.
            test_files::write(save_mark_path_for(backup),
                              planted_save::mark_of_save(original, QByteArray(1024, 'N'), -1));
            const Result<CutShortSave> recovery = recover_cut_short_save(path);
            QVERIFY(!recovery);
            QCOMPARE(recovery.failure().kind, FailureKind::RestoreFailed);
        }
        QCOMPARE(contents(victim), secret);
        QVERIFY(QFileInfo(path).isSymLink());
    }

    // A growing save cut short by a power cut on a FAT or exFAT stick: the
    // file's new length is on the disk, the clusters behind what was written
    // are not, holding zeros or an earlier file's bytes. There that is the
    // save's own tearing, and the file is put back; elsewhere no torn write
    // leaves such bytes, and the file and its backup are left for the user.
    void unwritten_clusters_after_a_power_cut_data() {
        QTest::addColumn<bool>("exfat");
        QTest::addColumn<QByteArray>("unwritten");
        QTest::addColumn<QString>("how");
        for (const QString& how : {u"moved"_s, u"moved, with the end"_s}) {
            const QByteArray h = how.toUtf8() + ": ";
            QTest::newRow(h + "exFAT, zeros") << true << QByteArray(1, '\0') << how;
            QTest::newRow(h + "exFAT, an earlier file's bytes")
                << true << QByteArray("old photo ") << how;
            QTest::newRow(h + "tmpfs, the same bytes") << false << QByteArray("old photo ") << how;
        }
    }

    void unwritten_clusters_after_a_power_cut() {
        QFETCH(bool, exfat);
        QFETCH(QByteArray, unwritten);
        QFETCH(QString, how);
        std::optional<fault_mounts::ExfatStick> stick;
        QString folder = fresh_folder(u"power cut"_s);
        if (exfat) {
            REQUIRE_MOUNT_TOOLS(fault_mounts::ExfatStick::tools());
            stick.emplace(dir_.filePath(u"stick.img"_s), folder, 32 << 20);
            if (!stick->problem().isEmpty()) {
                QSKIP(qPrintable(stick->problem()));
            }
        }
        const QString path = folder + u"/песня.mp3"_s;
        const QString backup = backup_path_for(path);
        const QByteArray original = original_song();
        const SavePlan plan = plan_of(how);
        const QByteArray head = plan.head.joined();
        const QByteArray saved = saved_by(plan);
        // The head and the first 8 KiB of the moved audio reached the disk.
        QByteArray torn = saved.first(head.size() + 8192);
        while (torn.size() < saved.size()) {
            torn += unwritten;
        }
        torn.truncate(saved.size());
        test_files::write(backup, original);
        test_files::write(path, torn);
        QList<planted_save::Written> spans;
        for (const SavePatch& patch : plan.rewritten()) {
            spans.append({patch.at, patch.bytes.joined()});
        }
        test_files::write(save_mark_path_for(backup),
                          spans.size() == 1
                              ? planted_save::mark_of_save(original, head, *plan.tail_from)
                              : planted_save::whole_mark_of_save(original, spans, *plan.tail_from));

        const Result<CutShortSave> recovery = recover_cut_short_save(path);
        QVERIFY(recovery.ok());
        QCOMPARE(contents(backup), original);
        if (exfat) {
            QCOMPARE(*recovery, CutShortSave::Restored);
            QCOMPARE(contents(path), original);
            QVERIFY(!QFile::exists(save_mark_path_for(backup)));
        } else {
            QCOMPARE(*recovery, CutShortSave::ChangedElsewhere);
            QCOMPARE(contents(path), torn);
            QVERIFY(QFile::exists(save_mark_path_for(backup)));
        }
    }

    // A save in place on a clone leaves a mark that knows the backup by its
    // bytes where the save writes, and opening puts back only those: the
    // file is the original again wherever that save tore it, and left as it
    // is wherever something else explains it. A mark an older build left,
    // knowing the backup whole, is told the same way.
    void a_mark_known_by_the_spans_written_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArray>("backup");  // null: none
        QTest::addColumn<QByteArray>("mark");
        QTest::addColumn<QString>("outcome");  // "restored", "none", "elsewhere", "refused"
        QTest::addColumn<QByteArray>("after");
        using planted_save::Written;
        const QByteArray original = original_song();
        const qsizetype size = original.size();
        const auto with = [](QByteArray bytes, qsizetype at, const QByteArray& piece) {
            return bytes.replace(at, piece.size(), piece);
        };
        const auto flipped = [](QByteArray bytes, qsizetype at) {
            bytes[at] = char(bytes[at] ^ 0x5A);
            return bytes;
        };
        const QByteArray head(1024, 'N');
        const QByteArray end(128, 'T');
        const QByteArray past(128, 'G');  // the last 64 bytes and 64 more
        const QByteArray torn = with(original, 0, head.first(512));
        const QByteArray saved = with(original, 0, head);
        const QByteArray earlier = with(original, 0, "an earlier tag!!");
        const QByteArray one = planted_save::spans_mark_of_save(original, {Written{0, head}});
        const QByteArray two =
            planted_save::spans_mark_of_save(original, {{0, head}, {size - 128, end}});
        const QByteArray beyond =
            planted_save::spans_mark_of_save(original, {{0, head}, {size - 64, past}});
        QByteArray left = one;
        left.replace(QByteArray::number(size) + '\n', QByteArray::number(size) + " left\n");
        const QByteArray whole = planted_save::mark_of_save(original, head, -1);
        const QByteArray whole_two =
            planted_save::whole_mark_of_save(original, {{0, head}, {size - 128, end}}, -1);
        // Moving the audio 4000 bytes on, with the end written anew after it.
        const QByteArray moved_head(5000, 'M');
        const QByteArray moved = moved_head + original.sliced(1000).first(size - 1128) + end;
        const QByteArray whole_moved = planted_save::whole_mark_of_save(
            original, {{0, moved_head}, {moved.size() - 128, end}}, 1000);

        QTest::newRow("the head torn") << torn << original << one << u"restored"_s << original;
        QTest::newRow("the head written whole") << saved << original << one << u"none"_s << saved;
        QTest::newRow("nothing written yet")
            << original << original << one << u"none"_s << original;
        QTest::newRow("the head torn, the audio written since")
            << flipped(torn, size - 300) << original << one << u"elsewhere"_s
            << flipped(torn, size - 300);
        QTest::newRow("the head torn, the backup's audio not the file's")
            << torn << flipped(original, size - 300) << one << u"elsewhere"_s << torn;
        QTest::newRow("the head torn, the backup an earlier save's")
            << torn << earlier << one << u"refused"_s << torn;
        QTest::newRow("nothing written, the backup an earlier save's")
            << original << earlier << one << u"none"_s << original;
        QTest::newRow("the head torn, no backup")
            << torn << QByteArray() << one << u"refused"_s << torn;
        QTest::newRow("the head torn, the save left to the user")
            << torn << original << left << u"elsewhere"_s << torn;
        QTest::newRow("the mark cut short as it was written")
            << original << original << one.first(one.size() - 5) << u"none"_s << original;
        // Numbers no save writes, as large as a number can be: read as a
        // mark cut short, never added up past their limit.
        QByteArray huge_span = one;
        huge_span.replace("\n0 1024 ", "\n0 9223372036854775807 ");
        QByteArray huge_place = one;
        huge_place.replace("\n" + QByteArray::number(size) + "\n0 1024 ",
                           "\n9223372036854775807\n9223372036854775000 1024 ");
        QTest::newRow("a span as long as a number can be")
            << original << original << huge_span << u"none"_s << original;
        QTest::newRow("a span whose end no number can hold")
            << original << original << huge_place << u"none"_s << original;
        QTest::newRow("two spans, the second written and the first not")
            << with(original, size - 128, end) << original << two << u"restored"_s << original;
        QTest::newRow("two spans, both written") << with(saved, size - 128, end) << original << two
                                                 << u"none"_s << with(saved, size - 128, end);
        QTest::newRow("a span past the end, written, the head not")
            << original.first(size - 64) + past << original << beyond << u"restored"_s << original;
        QTest::newRow("known whole, two spans: the second written and the first not")
            << with(original, size - 128, end) << original << whole_two << u"restored"_s
            << original;
        QTest::newRow("known whole, two spans: both written")
            << with(saved, size - 128, end) << original << whole_two << u"none"_s
            << with(saved, size - 128, end);
        QTest::newRow("known whole, two spans: the backup not the file's")
            << with(original, size - 128, end) << flipped(original, size - 300) << whole_two
            << u"refused"_s << with(original, size - 128, end);
        QTest::newRow("known whole, moved: the audio moved, not yet the end")
            << moved.first(moved.size() - 128) << original << whole_moved << u"restored"_s
            << original;
        QTest::newRow("known whole, moved: the end written")
            << moved << original << whole_moved << u"none"_s << moved;
        QTest::newRow("known whole, moved: the old end copied over the new one")
            << moved.first(moved.size() - 128) + original.last(128) << original << whole_moved
            << u"elsewhere"_s << moved.first(moved.size() - 128) + original.last(128);
        QByteArray whole_past = whole_two;
        whole_past.replace("\n" + QByteArray::number(size - 128) + ' ',
                           "\n" + QByteArray::number(size + 1) + ' ');
        QTest::newRow("known whole, a span past the file a save in place leaves")
            << with(original, size - 128, end) << original << whole_past << u"none"_s
            << with(original, size - 128, end);
        QTest::newRow("an older build's mark: the head torn")
            << torn << original << whole << u"restored"_s << original;
        QTest::newRow("an older build's mark: the head torn, the backup an earlier save's")
            << torn << earlier << whole << u"refused"_s << torn;
    }

    void a_mark_known_by_the_spans_written() {
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, backup);
        QFETCH(QByteArray, mark);
        QFETCH(QString, outcome);
        QFETCH(QByteArray, after);
        const QString path = fresh_folder(u"spans"_s) + u"/песня.mp3"_s;
        const QString backup_path = backup_path_for(path);
        const QString mark_path = save_mark_path_for(backup_path);
        test_files::write(path, file);
        if (!backup.isNull()) {
            test_files::write(backup_path, backup);
        }
        test_files::write(mark_path, mark);

        const Result<CutShortSave> recovery = recover_cut_short_save(path);
        if (outcome == u"refused") {
            QVERIFY(!recovery);
            QCOMPARE(recovery.failure().kind, FailureKind::InterruptedSave);
        } else {
            QVERIFY2(recovery.ok(), recovery ? "" : qPrintable(failures::describe(recovery)));
            const CutShortSave expected = outcome == u"restored" ? CutShortSave::Restored
                                          : outcome == u"none"   ? CutShortSave::None
                                                                 : CutShortSave::ChangedElsewhere;
            QCOMPARE(*recovery, expected);
        }
        QCOMPARE(contents(path), after);
        QCOMPARE(QFile::exists(backup_path), !backup.isNull());
        if (!backup.isNull()) {
            QCOMPARE(contents(backup_path), backup);
        }
        QCOMPARE(QFile::exists(mark_path), outcome == u"elsewhere" || outcome == u"refused");
    }

    // A song linked from another folder is saved as itself: the backup lies
    // beside it with its rights, not beside the link where others could
    // read it, and the link stays a link; also across file systems.
    void a_linked_song_is_saved_as_its_target_data() {
        QTest::addColumn<bool>("other_disk");
        QTest::newRow("the link in a shared folder") << false;
        QTest::newRow("the link on another file system") << true;
    }

    void a_linked_song_is_saved_as_its_target() {
        QFETCH(bool, other_disk);
        const QString home = fresh_folder(u"home"_s);
        QVERIFY(::chmod(QFile::encodeName(home).constData(), 0700) == 0);
        const QString song = home + u"/песня.mp3"_s;
        test_files::write(song, original_song());
        QVERIFY(::chmod(QFile::encodeName(song).constData(), 0640) == 0);

        std::optional<fault_mounts::Tmpfs> tmpfs;
        QString shared = fresh_folder(u"shared"_s);
        if (other_disk) {
            if (::geteuid() != 0) {
                QSKIP("mounting a tmpfs needs root");
            }
            tmpfs.emplace(shared, 1 << 20);
            if (!tmpfs->mounted()) {
                QSKIP("mounting a small tmpfs is not allowed here");
            }
        }
        const QString link = shared + u"/песня.mp3"_s;
        QVERIFY(QFile::link(song, link));

        const Result<TagData> read = read_tag_file(link);
        QVERIFY(read.ok());
        TagData form = *read;
        form.texts[Field::Title] = u"Новое"_s;
        const Status saved = save_tag_file(link, form);
        QVERIFY2(saved.ok(), saved ? "" : qPrintable(failures::describe(saved.failure())));

        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(read_tag_file(song)->texts[Field::Title], u"Новое"_s);
        QCOMPARE(contents(backup_path_for(song)), original_song());
        QCOMPARE(mode_of(backup_path_for(song)) & 07777, mode_t(0640));
        QCOMPARE(QDir(shared).entryList(QDir::Files | QDir::Hidden | QDir::System),
                 QStringList{u"песня.mp3"_s});
    }

    // A song a group shares, saved by a member of that group who is not its
    // owner: the backup keeps the song's group and rights, or, where its
    // group cannot be given, is its maker's alone; a song the member may
    // not write keeps the last backup as it was.
    void a_shared_song_keeps_its_group_in_its_backup_data() {
        QTest::addColumn<gid_t>("song_group");
        QTest::addColumn<int>("song_mode");
        QTest::addColumn<bool>("saves");
        QTest::addColumn<gid_t>("backup_group");
        QTest::addColumn<int>("backup_mode");
        // The saver is user 4002 of groups 100 and 3000; the song is 4001's.
        QTest::newRow("the saver in the song's group")
            << gid_t(3000) << 0660 << true << gid_t(3000) << 0660;
        QTest::newRow("the song writable by all, in a group the saver is not in")
            << gid_t(3001) << 0666 << true << gid_t(100) << 0600;
        QTest::newRow("read-only to the saver") << gid_t(3000) << 0644 << false << gid_t(0) << 0;
    }

    void a_shared_song_keeps_its_group_in_its_backup() {
        QFETCH(gid_t, song_group);
        QFETCH(int, song_mode);
        QFETCH(bool, saves);
        QFETCH(gid_t, backup_group);
        QFETCH(int, backup_mode);
        if (::geteuid() != 0 || QStandardPaths::findExecutable(u"setpriv"_s).isEmpty()) {
            QSKIP("needs root and setpriv to act as other users");
        }
        QVERIFY(::chmod(QFile::encodeName(dir_.path()).constData(), 0755) == 0);
        const QString folder = fresh_folder(u"group music"_s);
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 01777) == 0);
        const QString path = folder + u"/песня.mp3"_s;
        const QString backup = backup_path_for(path);
        const QByteArray original = original_song();
        test_files::write(path, original);
        QVERIFY(::chown(QFile::encodeName(path).constData(), 4001, song_group) == 0);
        QVERIFY(::chmod(QFile::encodeName(path).constData(), mode_t(song_mode)) == 0);
        const QByteArray last_backup = "the last good save's backup";
        if (!saves) {
            test_files::write(backup, last_backup);
            QVERIFY(::chown(QFile::encodeName(backup).constData(), 4002, 100) == 0);
        }

        const int exit =
            run_as(4002, {100, 3000}, {QStringLiteral(SAVE_ONCE_PATH), path, u"Новое"_s});
        if (!saves) {
            QCOMPARE(exit, 1);
            QCOMPARE(contents(path), original);
            QCOMPARE(contents(backup), last_backup);
            return;
        }
        QCOMPARE(exit, 0);
        QCOMPARE(contents(backup), original);
        const struct stat info = stat_of(backup);
        QCOMPARE(info.st_uid, uid_t(4002));
        QCOMPARE(info.st_gid, backup_group);
        QCOMPARE(int(info.st_mode & 07777), backup_mode);
        QCOMPARE(read_tag_file(path)->texts[Field::Title], u"Новое"_s);
    }
};

QTEST_GUILESS_MAIN(TestSaveGuard)
#include "tst_save_guard.moc"
