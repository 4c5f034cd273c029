#pragma once

// Saves cut short on purpose: the real save_once program run under strace
// and killed as it enters a chosen call, and then the file opened through the
// editor, which must find it the original or the saved file, putting it back
// from its backup when the kill left it torn. Linux only, as strace is.

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTest>

#include <csignal>
#include <functional>

#include "app/mp3_tag_editor.h"
#include "core/files/file_safety.h"
#include "support/editor_fixture.h"
#include "support/id3_builder.h"
#include "support/strace_runs.h"
#include "support/test_files.h"

namespace cut_short {

inline const QString kRestored = QStringLiteral(
    u"♻️ Прошлое сохранение было прервано: файл восстановлен из резервной "
    u"копии");
inline const QString kLoaded = QStringLiteral(u"✅ Теги загружены: ");
inline const QString kChangedElsewhere = QStringLiteral(
    u"⚠️ Прошлое сохранение было прервано, а потом файл изменился: он оставлен как есть и "
    u"может быть повреждён (резервная копия: %1)");

// Every call a save makes that changes what is on disk.
inline const QStringList kCalls = {
    QStringLiteral("pwrite64"), QStringLiteral("write"),     QStringLiteral("copy_file_range"),
    QStringLiteral("fsync"),    QStringLiteral("fdatasync"), QStringLiteral("rename"),
    QStringLiteral("unlink"),   QStringLiteral("ftruncate"), QStringLiteral("fallocate")};

using strace_runs::large_cover;
using strace_runs::original_song;
using strace_runs::Run;
using strace_runs::run_killed;

// The kinds of rewrite, as data rows: save_once's options, whether a kill
// is ever seen to leave the file torn, and the file before the save. Written
// over in one call, a fitting tag is never seen half written; a growing one
// is, between the tag and the audio after it; and so is either when the
// song's ID3v1 tag at its end is written too, the new title kept in step.
// Given `disks`, every kind on each of them, named in a first column, "disk".
inline void add_rewrite_rows(const QString& cover_path, const QStringList& disks = {}) {
    if (!disks.isEmpty()) {
        QTest::addColumn<QString>("disk");
    }
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<bool>("tears");
    QTest::addColumn<QByteArray>("original");
    const QStringList each_disk = disks.isEmpty() ? QStringList{QString()} : disks;
    for (const QString& disk : each_disk) {
        const QByteArray prefix = disk.isEmpty() ? QByteArray() : disk.toUtf8() + ": ";
        const auto row = [&](const char* name) -> QTestData& {
            QTestData& data = QTest::newRow((prefix + name).constData());
            if (!disk.isEmpty()) {
                data << disk;
            }
            return data;
        };
        row("the tag fits in place") << QStringList{} << false << original_song();
        row("the tag grows") << QStringList{QStringLiteral("--cover"), cover_path} << true
                             << original_song();
        row("the tag shrinks") << QStringList{QStringLiteral("--no-cover")} << true
                               << original_song(large_cover());
        const QByteArray old_tag = id3::V1Tag{.title = "Old", .artist = "Kino"}.bytes();
        row("the tag fits, the ID3v1 tag kept in step")
            << QStringList{} << true << original_song() + old_tag;
        row("the tag grows, the ID3v1 tag kept in step")
            << QStringList{QStringLiteral("--cover"), cover_path} << true
            << original_song() + old_tag;
    }
}

// The file as a whole, uninterrupted save by `save_once` leaves `original`;
// made at `scratch`.
inline QByteArray saved_song(const QString& save_once, const QString& scratch,
                             const QByteArray& original, const QStringList& extra) {
    QDir().mkpath(QFileInfo(scratch).absolutePath());
    test_files::write(scratch, original);
    QProcess::execute(save_once, QStringList{scratch, QStringLiteral(u"Новое")} + extra);
    return test_files::contents(scratch);
}

inline QStringList left_in(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// Opens `path` as the editor does and returns its status line.
inline QString open_in_editor(const QString& path) {
    EditorFixture e;
    e.open(path);
    return e.editor.view.status_bar->text();
}

// What the kills of one save left, over all its calls.
struct Kills {
    bool before_the_write = false;  // one left the original
    bool after_the_write = false;   // one left the saved file
    int restores = 0;               // how many left it torn, to be put back
};

// Kills a save of `original` at `path` (`save`: save_once and its arguments)
// at each of `calls` in turn: at its first entry, its second and so on,
// until the save runs past the last one and leaves `saved`. Before each run
// the file is `original`, alone in its folder. After each kill
// `before_opening` runs, if given: what happens to a disk between the kill
// and the next opening (it may check with QVERIFY); then the file is opened
// through the editor. It must then be the original or the saved file: put
// back, and the status line saying so, where it was torn; left as it was,
// its tags loaded, otherwise; beside it at most its backup. Checks with
// QVERIFY: the caller returns when QTest::currentTestFailed().
inline void kill_at_every_call(
    const QStringList& save, const QString& path, const QByteArray& original,
    const QByteArray& saved, const QStringList& calls, Kills& kills,
    const std::function<void(const QString& where)>& before_opening = {}) {
    const QString folder = QFileInfo(path).absolutePath();
    const QString backup = backup_path_for(path);
    for (const QString& call : calls) {
        for (int nth = 1;; ++nth) {
            QDir(folder).removeRecursively();
            QVERIFY(QDir().mkpath(folder));
            test_files::write(path, original);
            const Run run = run_killed(save, call, nth);
            QVERIFY2(run.ran, qPrintable(call));
            if (!run.killed) {
                QCOMPARE(test_files::contents(path), saved);
                break;
            }
            const QString where = QStringLiteral("killed at %1 #%2: ").arg(call).arg(nth);
            if (before_opening) {
                before_opening(where);
                if (QTest::currentTestFailed()) {
                    return;
                }
            }
            const QByteArray before = test_files::contents(path);
            const bool half_written = before != original && before != saved;
            kills.before_the_write = kills.before_the_write || before == original;
            kills.after_the_write = kills.after_the_write || before == saved;

            const QString status = open_in_editor(path);
            const QByteArray after = test_files::contents(path);
            QVERIFY2(after == original || after == saved,
                     qPrintable(where + QStringLiteral("damaged")));
            if (half_written) {
                ++kills.restores;
                QVERIFY2(after == original, qPrintable(where + QStringLiteral("not put back")));
                QCOMPARE(status, kRestored);
            } else {
                QCOMPARE(after, before);
                QVERIFY2(status.startsWith(kLoaded), qPrintable(where + status));
            }
            const QStringList left = left_in(folder);
            QVERIFY2(
                left == QStringList{QFileInfo(path).fileName()} ||
                    left == (QStringList{QFileInfo(path).fileName(), QFileInfo(backup).fileName()}),
                qPrintable(where + left.join(QStringLiteral(", "))));
        }
    }
}

}  // namespace cut_short
