// What goes wrong on a user's machine, run through the editor as the user
// drives it: a full or read-only disk, a file changed behind the editor's
// back, a cover that cannot be read, unusual names, a file of several GiB.
// In every case the window must say what happened, never report as done what
// was not, and lose no byte.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QStorageInfo>
#include <QTest>

#include <optional>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "app/mp3_tag_editor.h"
#include "core/files/file_safety.h"
#include "core/id3/id3v2_container.h"
#include "support/code_page.h"
#include "support/editor_fixture.h"
#ifdef _WIN32
#include "support/windows_faults.h"
#else
#include "support/fault_mounts.h"
#endif
#include "support/id3_builder.h"
#include "support/latin_words.h"
#include "support/resident_memory.h"
#include "support/song.h"
#include "support/test_files.h"

using namespace Qt::StringLiterals;
using test_files::contents;

namespace {

const QString kSaved = u"✅ Теги успешно сохранены!"_s;
const QString kLoaded = u"✅ Теги загружены: "_s;
const QString kLoadFailed = u"❌ Ошибка загрузки тегов"_s;
const QString kCoverFailed = u"❌ Ошибка загрузки"_s;
const QString kSaveFailed = u"Не удалось сохранить теги: "_s;
const QString kSavedMessage =
    u"✅ Теги успешно сохранены!\n\n📁 Файл: %1\n📦 Резервная копия создана\n\n"
    u"📱 Обложка добавлена для Telegram"_s;

const QByteArray kOlderBackup = "the backup of an earlier save, to be kept whole";

// An MP3 with a title, a track number and a small cover. `audio_frames`
// MPEG frames follow the tag.
QByteArray song_bytes(const QByteArray& cover, int audio_frames = 40) {
    return id3::Song()
        .title(u"Старое"_s)
        .track(u"7"_s)
        .cover(cover)
        .audio_frames(audio_frames)
        .bytes();
}

// A PNG of noise, which does not compress: about 300 KB, far more than the
// padding of any tag here, so the tag must grow to hold it.
QByteArray large_cover() {
    QImage image(320, 320, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            line[x] = 0xFF000000u | (random.generate() & 0xFFFFFFu);
        }
    }
    return test_files::encode(image, "PNG");
}

// The bytes after the file's ID3v2 tag.
QByteArray audio_of(const QByteArray& file) {
    return file.sliced(parse_id3v2_tag(file, file.size()).end());
}

QStringList entries_of(const QString& folder) {
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden, QDir::Name);
}

#ifndef _WIN32
// For the file of 2 GiB, which is Linux's only.
bool write_at(QFile& file, qint64 offset, const QByteArray& bytes) {
    return file.seek(offset) && file.write(bytes) == bytes.size();
}

QByteArray read_at(const QString& path, qint64 offset, qint64 count) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(offset)) {
        return {};
    }
    return file.read(count);
}
#endif

}  // namespace

class TestFaults : public QObject {
    Q_OBJECT

    const QByteArray small_cover_ = test_files::image_bytes(24, 24, "PNG", Qt::darkGreen);
    const QByteArray large_cover_ = large_cover();

  private slots:
    void failed_save_loses_nothing_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("named");  // "backup", "file" or "folder", as %1 below
        QTest::addColumn<QString>(
            "reason");  // the whole reason after "Не удалось сохранить теги: "
        QTest::addColumn<QString>("backup_after");  // "older", "new", "folder" or "gone"
        QTest::addColumn<bool>("reloads");          // refreshing afterwards reads the file

        QTest::newRow("backup path is a folder")
            << u"backup folder"_s << u"backup"_s
            << u"Не удалось создать резервную копию %1: на этом месте папка; файл не изменён"_s
            << u"folder"_s << true;
#ifndef _WIN32
        QTest::newRow("folder on a read-only mount")
            << u"read-only mount"_s << u"file"_s
            << u"Файл %1 на диске, доступном только для чтения: файл не изменён"_s << u"older"_s
            << true;
        QTest::newRow("folder made immutable")
            << u"immutable folder"_s << u"folder"_s
            << u"Нет прав на запись в папку %1: резервная копия не создана, файл не изменён"_s
            << u"older"_s << true;
        QTest::newRow("disk fills during the backup")
            << u"full"_s << u"backup"_s
            << u"На диске нет места для резервной копии %1: файл не изменён"_s << u"older"_s
            << true;
        QTest::newRow("disk fills as the tag grows")
            << u"almost full"_s << u"file"_s
            << u"На диске нет места для файла %1: файл не изменён"_s << u"new"_s << true;
        QTest::newRow("file size limit reached half-way")
            << u"size limit"_s << u"file"_s
            << u"Не удалось записать файл %1: файл слишком велик для этого диска; файл "
               "восстановлен из резервной копии"_s
            << u"new"_s << true;
#endif
        QTest::newRow("file deleted after loading")
            << u"deleted"_s << u"file"_s << u"Файл %1 не найден: он удалён или перемещён"_s
            << u"older"_s << false;
        QTest::newRow("file replaced by a text file")
            << u"text"_s << u"file"_s << u"Файл %1 не похож на MP3: в нём нет звука"_s << u"older"_s
            << false;
        QTest::newRow("file truncated to zero bytes")
            << u"empty"_s << u"file"_s << u"Файл %1 пуст"_s << u"older"_s << false;
        QTest::newRow("folder removed after loading")
            << u"folder removed"_s << u"file"_s << u"Файл %1 не найден: он удалён или перемещён"_s
            << u"gone"_s << false;
#ifdef _WIN32
        QTest::newRow("file marked read-only")
            << u"read-only file"_s << u"file"_s
            << u"Нет прав на запись в файл %1: файл не изменён"_s << u"older"_s << true;
        QTest::newRow("file held open by a player")
            << u"held, reads shared"_s << u"file"_s
            << u"Файл %1 открыт в другой программе (например, в плеере): закройте её и "
               "сохраните снова; файл не изменён"_s
            << u"older"_s << true;
        QTest::newRow("file held open, nothing shared")
            << u"held, nothing shared"_s << u"file"_s
            << u"Файл %1 открыт в другой программе, которая не даёт его прочитать: закройте её "
               "и попробуйте снова"_s
            << u"older"_s << true;
#else
        QTest::newRow("file made immutable")
            << u"immutable file"_s << u"file"_s
            << u"Нет прав на запись в файл %1: файл не изменён"_s << u"older"_s << true;
#endif
    }

    void failed_save_loses_nothing() {
        QFETCH(QString, fault);
        QFETCH(QString, named);
        QFETCH(QString, reason);
        QFETCH(QString, backup_after);
        QFETCH(bool, reloads);

        EditorFixture e;
        QVERIFY(e.dir.isValid());
        const QString mount_point = e.dir.filePath(u"mnt"_s);
        const bool needs_mount = fault == u"read-only mount"_s || fault.endsWith(u"full"_s);
        const QString folder = needs_mount ? mount_point : e.dir.filePath(u"Моя музыка"_s);
        const QString path = folder + u"/Песня 🎵.mp3"_s;
        const QString backup = path + u".backup"_s;

        // Undone however the test ends, before the folder is removed.
#ifdef _WIN32
        std::optional<windows_faults::ReadOnlyAttribute> read_only;
        std::optional<windows_faults::HeldOpen> held;
#else
        std::optional<fault_mounts::Tmpfs> tmpfs;
        std::optional<fault_mounts::Immutable> immutable;
        std::optional<fault_mounts::FileSizeLimit> size_limit;
        if (needs_mount) {
            tmpfs.emplace(mount_point, 1 << 20);
            if (!tmpfs->mounted()) {
                QSKIP("mounting a small tmpfs needs root or CAP_SYS_ADMIN, which this run lacks");
            }
        }
#endif
        QVERIFY(QDir().mkpath(folder));

        const QByteArray original = song_bytes(small_cover_);
        test_files::write(path, original);
        if (fault == u"backup folder"_s) {
            QVERIFY(QDir().mkdir(backup));
            test_files::write(backup + u"/inside.txt"_s, "kept");
        } else {
            test_files::write(backup, kOlderBackup);
        }
        const QString cover_path = e.write(u"большая обложка.png"_s, large_cover_);

        e.open(path);
        QCOMPARE(e.editor.view.title_entry->text(), u"Старое"_s);
        e.editor.view.title_entry->setText(u"Новое"_s);
        e.choose_cover(cover_path);
        QCOMPARE(e.editor.album_art_image(), std::optional<QByteArray>(large_cover_));
        const QDateTime modified = QFileInfo(path).lastModified();

        // What happens after loading, before saving.
        QByteArray expected_file = original;
        bool file_exists = true;
        if (fault == u"folder removed"_s) {
            QVERIFY(QDir(folder).removeRecursively());
            file_exists = false;
        }
#ifdef _WIN32
        else if (fault == u"read-only file"_s) {
            read_only.emplace(path);
            QVERIFY(read_only->made());
            if (QFile probe(path); probe.open(QIODevice::ReadWrite)) {
                QSKIP("the read-only attribute does not stop writing here (Wine run as root)");
            }
        } else if (fault.startsWith(u"held"_s)) {
            held.emplace(path, fault == u"held, reads shared"_s ? FILE_SHARE_READ : 0);
            QVERIFY(held->held());
        }
#else
        else if (fault == u"read-only mount"_s) {
            QVERIFY(fault_mounts::remount_read_only(mount_point));
        } else if (fault == u"immutable folder"_s || fault == u"immutable file"_s) {
            const QString target = fault == u"immutable folder"_s ? folder : path;
            immutable.emplace(target);
            if (!immutable->made()) {
                QSKIP("chattr +i needs root and a file system with that attribute");
            }
        } else if (fault == u"full"_s) {
            QVERIFY(fault_mounts::leave_no_room_for_a_copy(mount_point, original.size()));
        } else if (fault == u"almost full"_s) {
            // Room for the backup, not for a tag 300 KB larger.
            QVERIFY(fault_mounts::leave_room_for_one_copy(mount_point, original.size()));
        } else if (fault == u"size limit"_s) {
            // The backup fits under the limit, the grown file does not.
            size_limit.emplace(original.size() + 100'000);
            QVERIFY(size_limit->set());
        }
#endif
        if (fault == u"deleted"_s) {
            QVERIFY(QFile::remove(path));
            file_exists = false;
        } else if (fault == u"text"_s) {
            expected_file = "Список покупок: хлеб, молоко\n";
            QVERIFY(QFile::remove(path));
            test_files::write(path, expected_file);
        } else if (fault == u"empty"_s) {
            expected_file.clear();
            QVERIFY(QFile::resize(path, 0));
        }

        e.editor.save_tags();
#ifdef _WIN32
        held.reset();
#else
        size_limit.reset();
#endif

        // One error box, why it failed, and nothing that says it worked.
        const QList<FakeDialogs::Shown> boxes = e.boxes();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].kind, u"error"_s);
        QCOMPARE(boxes[0].title, u"Ошибка"_s);
        const QString& message = boxes[0].message;
        const QString named_path = named == u"backup" ? backup
                                   : named == u"file" ? path
                                                      : QFileInfo(path).absolutePath();
        QCOMPARE(message, kSaveFailed + reason.arg(named_path));
        QVERIFY2(!has_latin_words(QString(message).remove(named_path)), qPrintable(message));
        // The status line still tells of the cover chosen before the save.
        QCOMPARE(e.editor.view.status_bar->text(), u"✅ Обложка: большая обложка.png"_s);
        // Saving changes neither the form nor what the editor holds.
        QCOMPARE(e.editor.view.title_entry->text(), u"Новое"_s);
        QCOMPARE(e.editor.album_art_image(), std::optional<QByteArray>(large_cover_));
        QCOMPARE(e.editor.current_file(), std::optional<QString>(path));

        // Every byte where it was.
        QCOMPARE(QFileInfo::exists(path), file_exists);
        if (file_exists) {
            QCOMPARE(contents(path), expected_file);
        }
        if (file_exists && expected_file == original) {
            QCOMPARE(QFileInfo(path).lastModified(), modified);
        }
        if (backup_after == u"gone"_s) {
            QVERIFY(!QFileInfo::exists(folder));
        } else if (backup_after == u"folder"_s) {
            QVERIFY(QFileInfo(backup).isDir());
            QCOMPARE(contents(backup + u"/inside.txt"_s), QByteArray("kept"));
        } else {
            QCOMPARE(contents(backup), backup_after == u"new"_s ? original : kOlderBackup);
        }
        // No half-made copy left beside them.
        QStringList expected_entries{u"Песня 🎵.mp3.backup"_s};
        if (file_exists) {
            expected_entries.prepend(u"Песня 🎵.mp3"_s);
        }
        if (fault.endsWith(u"full"_s)) {
            expected_entries.prepend(u"fill"_s);
        }
        if (backup_after != u"gone"_s) {
            QCOMPARE(entries_of(folder), expected_entries);
        }

        // Refreshing, the edits not saved dropped when asked, shows what is
        // in the file now: the old tag, or that it cannot be read, with the
        // typed edit kept.
        e.dialogs.answer_unsaved(Dialogs::UnsavedEdits::Discard);
        e.editor.refresh_tags();
        if (reloads) {
            QVERIFY2(e.editor.view.status_bar->text().startsWith(kLoaded),
                     qPrintable(e.editor.view.status_bar->text()));
            QCOMPARE(e.editor.view.title_entry->text(), u"Старое"_s);
            QCOMPARE(e.editor.album_art_image(), std::optional<QByteArray>(small_cover_));
        } else {
            QCOMPARE(e.editor.view.status_bar->text(), kLoadFailed);
            QCOMPARE(e.editor.view.title_entry->text(), u"Новое"_s);
            QCOMPARE(e.editor.album_art_image(), std::optional<QByteArray>(large_cover_));
        }
        QCOMPARE(e.boxes().size(), 2);
        QCOMPARE(e.boxes()[1].kind, u"unsaved"_s);
    }

    void unreadable_cover_changes_nothing_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("reason");  // the status line's tooltip, %1 the cover's path
        const QString missing = u"Файл %1 не найден: он удалён или перемещён"_s;
        QTest::newRow("file deleted") << u"deleted"_s << missing;
        QTest::newRow("its folder deleted") << u"folder deleted"_s << missing;
        QTest::newRow("replaced by a folder") << u"folder"_s << u"%1 — это папка, а не файл"_s;
#ifndef _WIN32
        // Opening a pipe would wait for a writer that never comes.
        QTest::newRow("replaced by a named pipe") << u"pipe"_s << u"%1 — не обычный файл"_s;
        QTest::newRow("a link whose target was deleted") << u"dangling link"_s << missing;
        // Reading this process's memory at address 0 fails as a bad disk does.
        QTest::newRow("reading fails with an I/O error")
            << u"input/output error"_s
            << u"Не удалось прочитать файл %1: ошибка чтения или записи на диске"_s;
#endif
    }

    void unreadable_cover_changes_nothing() {
        QFETCH(QString, fault);
        EditorFixture e;
        QVERIFY(e.dir.isValid());
        const QString song = e.write(u"song.mp3"_s, song_bytes(small_cover_));
        const QString covers = e.dir.filePath(u"обложки"_s);
        QVERIFY(QDir().mkdir(covers));
        const QString cover = covers + u"/cover.png"_s;
        test_files::write(cover, large_cover_);

        e.open(song);
        e.editor.view.title_entry->setText(u"Правка"_s);
        const QByteArray native = QFile::encodeName(cover);
        if (fault == u"deleted"_s) {
            QVERIFY(QFile::remove(cover));
        } else if (fault == u"folder deleted"_s) {
            QVERIFY(QDir(covers).removeRecursively());
        } else if (fault == u"folder"_s) {
            QVERIFY(QFile::remove(cover));
            QVERIFY(QDir().mkdir(cover));
        }
#ifndef _WIN32
        else if (fault == u"pipe"_s) {
            QVERIFY(QFile::remove(cover));
            QCOMPARE(::mkfifo(native.constData(), 0644), 0);
        } else if (fault == u"dangling link"_s) {
            const QString target = covers + u"/original.png"_s;
            QVERIFY(QFile::rename(cover, target));
            QVERIFY(QFile::link(target, cover));
            QVERIFY(QFile::remove(target));
        } else if (fault == u"input/output error"_s) {
            QVERIFY(QFile::remove(cover));
            QVERIFY(QFile::link(u"/proc/self/mem"_s, cover));
            QFile probe(u"/proc/self/mem"_s);
            if (!probe.open(QIODevice::ReadOnly) || probe.read(1).size() == 1) {
                QSKIP("/proc/self/mem cannot be opened here, or reads without an error");
            }
        }
#endif

        e.choose_cover(cover);

        QCOMPARE(e.editor.view.status_bar->text(), kCoverFailed);
        QFETCH(QString, reason);
        QCOMPARE(e.editor.view.status_bar->toolTip(), reason.arg(cover));
        QVERIFY(e.boxes().isEmpty());
        // The cover the file has stays held, and stays shown.
        QCOMPARE(e.editor.album_art_image(), std::optional<QByteArray>(small_cover_));
        QCOMPARE(e.editor.view.art_label->pixmap().size(), QSize(24, 24));
        QCOMPARE(e.editor.view.title_entry->text(), u"Правка"_s);
    }

    void unusual_paths_load_save_and_reload_data() {
        QTest::addColumn<QString>("folder");  // below the test's own folder
        QTest::addColumn<QString>("name");
        // A component of 255 bytes, the most Linux file systems allow:
        // 127 two-byte letters and one more byte.
        const QString longest = QString(127, u'ж') + u'a';
        // The longest name whose backup name still fits in 255 bytes.
        const QString longest_name = QString(122, u'я') + u".mp3"_s;
        QTest::newRow("Cyrillic") << u"Музыка/Кино"_s << u"Группа крови.mp3"_s;
        QTest::newRow("emoji") << u"🎧 Плейлист"_s << u"🔥🎸🔥.mp3"_s;
#ifdef _WIN32
        // Windows keeps no space at a name's end and no double quote in it.
        QTest::newRow("spaces") << u" папка  с пробелами"_s << u"  two  spaces.mp3"_s;
        QTest::newRow("quotes") << u"It's 'live'"_s << u"'Don't' `stop` «now».mp3"_s;
#else
        QTest::newRow("spaces") << u" папка  с пробелами "_s << u"  two  spaces  .mp3"_s;
        QTest::newRow("quotes") << u"It's \"live\""_s << u"'Don't' \"stop\" `now`.mp3"_s;
#endif
        QTest::newRow("leading dash") << u"-rf"_s << u"--help -n.mp3"_s;
#ifdef _WIN32
        // Windows counts UTF-16 code units; Latin letters, so that Wine's
        // Linux file system, which counts bytes, takes them too.
        QTest::newRow("255-unit components, 2 KB in all")
            << QStringList(8, QString(255, u'l')).join(u'/') << QString(244, u'n') + u".mp3"_s;
        Q_UNUSED(longest);
        Q_UNUSED(longest_name);
#else
        QTest::newRow("255-byte components") << QStringList(8, longest).join(u'/') << longest_name;
#endif
    }

    void unusual_paths_load_save_and_reload() {
        QFETCH(QString, folder);
        QFETCH(QString, name);
        EditorFixture e;
        QVERIFY(e.dir.isValid());
        const QString where = e.dir.filePath(folder);
        QVERIFY(QDir().mkpath(where));
        const QString path = where + u'/' + name;
        const QString cover = where + u'/' + name + u".png"_s;
        const QByteArray original = song_bytes(small_cover_);
        test_files::write(path, original);
        // Square, so that no question about cropping it is asked.
        const QByteArray new_cover = test_files::image_bytes(40, 40, "PNG", Qt::magenta);
        test_files::write(cover, new_cover);

        e.open(path);
        QVERIFY2(e.editor.view.status_bar->text().startsWith(kLoaded),
                 qPrintable(e.editor.view.status_bar->text()));
        QCOMPARE(e.editor.view.title_entry->text(), u"Старое"_s);
        e.editor.view.title_entry->setText(u"Новое 🎸"_s);
        e.choose_cover(cover);
        QCOMPARE(e.editor.album_art_image(), std::optional<QByteArray>(new_cover));
        e.editor.save_tags();

        QCOMPARE(e.boxes().size(), 1);
        QVERIFY2(e.boxes()[0].kind == u"info"_s, qPrintable(e.boxes()[0].message));
        QCOMPARE(e.boxes()[0].message, kSavedMessage.arg(name));
        QCOMPARE(e.editor.view.status_bar->text(), kSaved);
        QCOMPARE(contents(path + u".backup"_s), original);
        QCOMPARE(audio_of(contents(path)), audio_of(original));
        QCOMPARE(entries_of(where), (QStringList{name, name + u".backup"_s, name + u".png"_s}));

        e.editor.view.title_entry->setText(u"не сохранено"_s);
        e.dialogs.answer_unsaved(Dialogs::UnsavedEdits::Discard);
        e.editor.refresh_tags();
        QVERIFY(e.editor.view.status_bar->text().startsWith(kLoaded));
        QCOMPARE(e.editor.view.title_entry->text(), u"Новое 🎸"_s);
        QCOMPARE(e.editor.album_art_image(), std::optional<QByteArray>(new_cover));
    }

    void a_name_with_no_room_for_its_backup_is_refused() {
        EditorFixture e;
        QVERIFY(e.dir.isValid());
#ifdef _WIN32
        // 255 UTF-16 code units: the file may have this name, "<name>.backup" may not.
        const QString name = QString(251, u'a') + u".mp3"_s;
        QCOMPARE(name.size(), 255);
#else
        // 255 bytes: the file may have this name, "<name>.backup" may not.
        const QString name = QString(125, u'ё') + u"a.mp3"_s;
        QCOMPARE(QFile::encodeName(name).size(), 255);
#endif
        const QByteArray original = song_bytes(small_cover_);
        const QString path = e.write(name, original);

        e.open(path);
        // The name cut after 20 characters, as the status line shows names.
        const QString loaded = kLoaded + name.first(20) + u"..."_s;
        QCOMPARE(e.editor.view.status_bar->text(), loaded);
        e.editor.view.title_entry->setText(u"Новое"_s);
        e.editor.save_tags();

        QCOMPARE(e.boxes().size(), 1);
        QCOMPARE(e.boxes()[0].kind, u"error"_s);
        const QString message = e.boxes()[0].message;
        QVERIFY2(message.startsWith(kSaveFailed), qPrintable(message));
        QCOMPARE(message, kSaveFailed +
                              u"Не удалось создать резервную копию %1: слишком длинное "
                              "имя файла; файл не изменён"_s.arg(backup_path_for(path)));
        QCOMPARE(e.editor.view.status_bar->text(), loaded);
        QCOMPARE(contents(path), original);
        QCOMPARE(entries_of(e.dir.path()), QStringList{name});
    }

    // A sparse file: a tag and some frames, a hole, and frames and an ID3v1
    // tag at the end. The save copies it all to the backup and, the tag
    // growing, streams it all back after the new tag.
    void a_file_of_2_gib_is_saved_without_reading_it_into_memory() {
#ifdef _WIN32
        QSKIP("its sparse file and its memory figures (/proc) are Linux's");
#else
        constexpr qint64 kSize = (qint64(2) << 30) + 4096;
        EditorFixture e;
        QVERIFY(e.dir.isValid());
        // The file stays sparse until it is saved; its backup and the
        // rewritten file then each hold the whole size.
        const qint64 needed = 2 * kSize + (qint64(256) << 20);
        const qint64 available = QStorageInfo(e.dir.path()).bytesAvailable();
        if (available < needed) {
            QSKIP(
                qPrintable(u"a 2 GiB save needs %1 MiB free beside the temporary folder %2; "
                           u"only %3 MiB are"_s.arg(needed >> 20)
                               .arg(e.dir.path())
                               .arg(available >> 20)));
        }
        const QString path = e.dir.filePath(u"Концерт целиком.mp3"_s);
        const QString backup = path + u".backup"_s;
        const auto cleanup = qScopeGuard([&] {
            QFile::remove(path);
            QFile::remove(backup);
        });

        const QByteArray head = song_bytes(small_cover_, 8);
        const QByteArray tail = id3::mpeg_frames(8) + QByteArray("TAG") +
                                QByteArray("The very end").leftJustified(125, '\0');
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(write_at(file, 0, head));
            if (!file.resize(kSize - tail.size())) {
                QSKIP("the temporary folder's file system cannot hold a file of 2 GiB");
            }
            QVERIFY(write_at(file, kSize - tail.size(), tail));
        }
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
        QCOMPARE(qint64(info.st_size), kSize);
        if (qint64(info.st_blocks) * 512 > (qint64(64) << 20)) {
            QSKIP("the temporary folder's file system has no sparse files");
        }

        const bool peak_reset = resident_memory::reset_peak();
        const qint64 before = resident_memory::status_bytes(peak_reset ? "VmRSS" : "VmHWM");
        QVERIFY(before > 0);
        e.open(path);
        QCOMPARE(e.editor.view.title_entry->text(), u"Старое"_s);
        e.editor.view.title_entry->setText(u"Новое"_s);
        e.editor.cover.take(large_cover_);
        e.editor.save_tags();
        const qint64 peak = resident_memory::status_bytes("VmHWM");

        QCOMPARE(e.boxes().size(), 1);
        QVERIFY2(e.boxes()[0].kind == u"info"_s, qPrintable(e.boxes()[0].message));
        QCOMPARE(e.editor.view.status_bar->text(), kSaved);
        // Far below the file's size: the audio went through a small buffer.
        QVERIFY2(peak - before < (qint64(64) << 20),
                 qPrintable(u"resident memory grew by %1 MiB"_s.arg((peak - before) >> 20)));

        // The new tag, its padding (the largest a resized tag gets, 1 MiB, in
        // a file this long) and what followed the old tag.
        const QByteArray new_head = read_at(path, 0, large_cover_.size() + (qint64(3) << 20));
        const Id3v2Tag new_tag = parse_id3v2_tag(new_head, QFileInfo(path).size());
        const qint64 tag_end = new_tag.end();
        QVERIFY(new_tag.frames_end > qint64(large_cover_.size()));
        QCOMPARE(tag_end - new_tag.frames_end, qint64(1) << 20);
        const qint64 audio_start = parse_id3v2_tag(head, kSize).end();
        QCOMPARE(QFileInfo(path).size(), kSize - audio_start + tag_end);
        QCOMPARE(new_head.sliced(tag_end, head.size() - audio_start), head.sliced(audio_start));
        QCOMPARE(read_at(path, kSize / 2, 4096), QByteArray(4096, '\0'));
        // The ID3v1 tag at the very end takes the new title too.
        QByteArray tail_after = tail;
        tail_after.replace(tail.size() - 125, 30,
                           code_page::windows_1251(u"Новое"_s).leftJustified(30, '\0'));
        QCOMPARE(read_at(path, QFileInfo(path).size() - tail.size(), tail.size()), tail_after);
        QCOMPARE(read_at(backup, 0, head.size()), head);
        QCOMPARE(QFileInfo(backup).size(), kSize);
        QCOMPARE(read_at(backup, kSize - tail.size(), tail.size()), tail);

        e.editor.refresh_tags();
        QCOMPARE(e.editor.view.title_entry->text(), u"Новое"_s);
        QCOMPARE(e.editor.album_art_image(), std::optional<QByteArray>(large_cover_));
#endif
    }
};

QTEST_MAIN(TestFaults)
#include "tst_faults.moc"
