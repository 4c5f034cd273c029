/*
 * Drives the tag editor's form through opening MP3 files and checks what the user sees and what
 * lands on disk. Test files are built in memory, written into the fixture's directory and opened
 * through its fake dialog; then the form's texts, cover panel, file label and status line are
 * compared with exact Russian strings. Good files, cancelled dialogs, broken or missing files and
 * undecodable covers are covered. The last test goes further: it edits the title, saves, parses
 * the bytes written, reads them back with two readers and loads them into the form again.
 */
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

#include "app/mp3_tag_editor.h"
#include "checking/failures.h"
#include "core/files/file_safety.h"
#include "core/id3/id3v2_container.h"
#include "core/id3/tag_reader.h"
#include "support/code_page.h"
#include "support/editor_fixture.h"
#include "support/id3_builder.h"
#include "support/song.h"
#include "support/taglib_view.h"
#include "support/test_files.h"

namespace {

using id3::V1Tag;
using test_files::image_bytes;

// A v2.3 tag with every field the form shows, a cover, and audio after it.
QByteArray full_mp3(const QByteArray& picture) {
    // The texts here and in kFullForm must change together, since several tests compare the two.
    // The album ends in a character that QString holds as a surrogate pair and the lyrics contain
    // a line break, so a loader that splits pairs or cuts at the first line fails the comparison.
    // The genre is stored as the reference (17), not as a name.
    return id3::Song()
        .title(QStringLiteral("Кукушка"))
        .artist(QStringLiteral("Кино"))
        .album(QStringLiteral("Чёрный альбом 🎸"))
        .year(QStringLiteral("1990"))
        .genre(QStringLiteral("(17)"))
        .lyrics(QStringLiteral("Песен ещё ненаписанных\nсколько?"))
        .cover(picture)
        .padding(64)
        .audio_frames(4)
        .bytes();
}

// What the form shows of full_mp3(): genre 17 by its name.
const QStringList kFullForm{QStringLiteral("Кукушка"),
                            QStringLiteral("Кино"),
                            QStringLiteral("Чёрный альбом 🎸"),
                            QStringLiteral("1990"),
                            QStringLiteral("Rock"),
                            QStringLiteral("Песен ещё ненаписанных\nсколько?")};

}  // namespace

// Qt Test runs the private slots as tests and pairs a slot with the one of the same name plus
// _data, which supplies its rows; rename both together. Each test builds its own EditorFixture, so
// no form, dialog or file carries over from one test or row to the next.
class TestLoadFile : public QObject {
    Q_OBJECT

  private slots:
    void dialog_asks_for_an_mp3() {
        EditorFixture e;
        e.open(std::nullopt);
        // Checked before first() is called: a failed QCOMPARE leaves the test, so an empty list is
        // never read. The size check on file_types protects the indexing below in the same way.
        QCOMPARE(e.dialogs.shown.size(), 1);
        const FakeDialogs::Shown& shown = e.dialogs.shown.first();
        QCOMPARE(shown.kind, QStringLiteral("open"));
        QCOMPARE(shown.title, QStringLiteral("Выберите MP3 файл"));
        QCOMPARE(shown.file_types.size(), 2);
        QCOMPARE(shown.file_types[0].name, QStringLiteral("MP3 файлы"));
        QCOMPARE(shown.file_types[0].patterns, QStringList{QStringLiteral("*.mp3")});
        QCOMPARE(shown.file_types[1].name, QStringLiteral("Все файлы"));
        QCOMPARE(shown.file_types[1].patterns, QStringList{QStringLiteral("*.*")});
    }

    // The cover is larger than the panel on purpose, and the file name is longer than both places
    // that print it, so scaling and shortening are exercised in one load.
    void loading_fills_the_form_and_the_cover() {
        EditorFixture e;
        const QByteArray cover = image_bytes(500, 500, "PNG");
        const QString path =
            e.write(QStringLiteral("Кино — Кукушка (ремастер 2020).mp3"), full_mp3(cover));
        e.open(path);

        QCOMPARE(e.editor.current_file(), std::optional<QString>(path));
        QCOMPARE(e.form(), kFullForm);
        // The editor must hold the picture's bytes exactly as they were in the file. Scaling is
        // for the panel only: 500 × 500 is shown as 180 × 180, while the 40 × 40 cover used
        // further down stays 40 × 40, so small pictures are not enlarged.
        QCOMPARE(e.editor.album_art_image(), std::optional<QByteArray>(cover));
        QVERIFY(e.editor.view.art_label->text().isEmpty());
        QCOMPARE(e.editor.view.art_label->pixmap().size(), QSize(180, 180));
        // What the cover is, for the user who points at it.
        QCOMPARE(e.editor.view.art_label->toolTip(),
                 QStringLiteral("500 × 500, PNG, %1 КБ").arg((cover.size() + 512) / 1024));
        // 34 characters: the label cuts at 27, the status line after 20.
        QCOMPARE(e.editor.view.file_label->text(),
                 QStringLiteral("📄 Кино — Кукушка (ремастер 20..."));
        QCOMPARE(e.editor.view.status_bar->text(),
                 QStringLiteral("✅ Теги загружены: Кино — Кукушка (рема..."));
    }

    void short_names_are_shown_whole() {
        EditorFixture e;
        e.open(e.write(QStringLiteral("a.mp3"), full_mp3(QByteArray())));
        QCOMPARE(e.editor.view.file_label->text(), QStringLiteral("📄 a.mp3"));
        // The status line ends in dots even when nothing was cut, while the label adds them only
        // to a shortened name. Both forms are pinned here with a five-character name.
        QCOMPARE(e.editor.view.status_bar->text(), QStringLiteral("✅ Теги загружены: a.mp3..."));
    }

    void file_without_a_tag_loads_empty() {
        EditorFixture e;
        // Typed before the load so that the form is not empty already: if loading skipped fields
        // that have no tag, this text would survive and the next comparison would fail.
        e.editor.view.title_entry->setText(QStringLiteral("старое"));
        e.open(e.write(QStringLiteral("bare.mp3"), id3::mpeg_frames(4)));
        QCOMPARE(e.form(), QStringList(6, QString()));
        QVERIFY(!e.editor.album_art_image());
        // This wording means the file was read and has no cover. A file that could not be read
        // leaves a different text on the panel, checked in a_missing_file_fails_the_same_way().
        QCOMPARE(e.editor.view.art_label->text(),
                 QStringLiteral("Обложка не найдена\n\n⬇️ Загрузите "
                                "изображение"));
        QVERIFY(e.editor.view.art_label->pixmap().isNull());
        QCOMPARE(e.editor.view.status_bar->text(), QStringLiteral("✅ Теги загружены: bare.mp3..."));
    }

    // A real load comes first so that there is something to lose. The nullopt passed to the second
    // open() is the cancelled dialog; the path, form, status line and label must all still be
    // those of the first file.
    void cancel_changes_nothing() {
        EditorFixture e;
        const QString path =
            e.write(QStringLiteral("song.mp3"), full_mp3(image_bytes(10, 10, "PNG")));
        e.open(path);
        e.open(std::nullopt);
        QCOMPARE(e.editor.current_file(), std::optional<QString>(path));
        QCOMPARE(e.form(), kFullForm);
        QCOMPARE(e.editor.view.status_bar->text(), QStringLiteral("✅ Теги загружены: song.mp3..."));
        QCOMPARE(e.editor.view.file_label->text(), QStringLiteral("📄 song.mp3"));
    }

    // The good file is loaded first because the point is what remains: its texts and cover stay on
    // the form, while the current path and the label move on to the bad file. The two therefore
    // disagree after a failed load, and code that acts on the current file cannot assume that the
    // form came from it.
    void a_broken_file_after_a_good_one_keeps_the_form() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reason);
        EditorFixture e;
        const QByteArray cover = image_bytes(40, 40, "PNG");
        e.open(e.write(QStringLiteral("good.mp3"), full_mp3(cover)));
        const QString bad = e.write(QStringLiteral("notes.mp3"), bytes);
        e.open(bad);

        QCOMPARE(e.editor.view.status_bar->text(), QStringLiteral("❌ Ошибка загрузки тегов"));
        // Why, for the user who points at it.
        QCOMPARE(e.editor.view.status_bar->toolTip(), reason.arg(bad));
        QCOMPARE(e.form(), kFullForm);
        QCOMPARE(e.editor.album_art_image(), std::optional<QByteArray>(cover));
        QCOMPARE(e.editor.view.art_label->pixmap().size(), QSize(40, 40));
        // The new file is the current one, as the label says.
        QCOMPARE(e.editor.current_file(), std::optional<QString>(bad));
        QCOMPARE(e.editor.view.file_label->text(), QStringLiteral("📄 notes.mp3"));
        // The next outcome replaces the reason with its own text.
        e.open(e.dir.filePath(QStringLiteral("good.mp3")));
        QVERIFY(e.editor.view.status_bar->toolTip().isEmpty());
    }
    void a_broken_file_after_a_good_one_keeps_the_form_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reason");  // %1: the file
        // Shared by two rows: plain text and a well-formed tag with no audio frames after it must
        // give the same reason, so a readable tag alone does not make a file acceptable. The %1
        // stays in the string until the test fills in the path, which is known only once the
        // fixture exists.
        const QString no_audio = QStringLiteral("Файл %1 не похож на MP3: в нём нет звука");
        QTest::newRow("text") << QByteArray("just some notes, not music\n").repeated(50)
                              << no_audio;
        QTest::newRow("empty") << QByteArray() << QStringLiteral("Файл %1 пуст");
        QTest::newRow("tag without audio")
            << id3::Song().title(QStringLiteral("x")).padding(0).audio_frames(0).bytes()
            << no_audio;
    }

    void a_missing_file_fails_the_same_way() {
        EditorFixture e;
        // filePath() only joins names, so nothing exists at this path. Unlike the broken-file
        // test, no good file is opened first, which is why the cover panel shows its text for a
        // failed load instead of keeping an earlier picture.
        const QString gone = e.dir.filePath(QStringLiteral("gone.mp3"));
        e.open(gone);
        QCOMPARE(e.editor.view.status_bar->text(), QStringLiteral("❌ Ошибка загрузки тегов"));
        QCOMPARE(e.editor.view.status_bar->toolTip(),
                 QStringLiteral("Файл %1 не найден: он удалён или перемещён").arg(gone));
        QCOMPARE(e.editor.view.art_label->text(),
                 QStringLiteral("Обложка не загружена\n\n⬇️ "
                                "Загрузите изображение"));
    }

    // A save cut short that opening cannot finish may be why the file cannot
    // be read: the status line says the file may be damaged, not only that
    // its tags did not load.
    void an_unreadable_file_after_a_save_cut_short_may_be_damaged() {
        EditorFixture e;
        const QByteArray cover = image_bytes(40, 40, "PNG");
        e.open(e.write(QStringLiteral("good.mp3"), full_mp3(cover)));
        const QString bad =
            e.write(QStringLiteral("torn.mp3"), QByteArray("just some notes, not music\n"));
        // The names form a chain: the song's path gives the backup's path, and that gives the
        // mark's path. Only the song and the mark are written, and both must be in place before
        // open() so that the load meets the unfinished save.
        const QString backup = backup_path_for(bad);
        // Its backup is missing, so nothing tells what the file was.
        test_files::write(save_mark_path_for(backup),
                          "mp3-tag-editor save 2\n100 0123456789abcdef -1 0\n\n");
        e.open(bad);

        QCOMPARE(e.editor.view.status_bar->text(),
                 QStringLiteral("⚠️ Прошлое сохранение было "
                                "прервано: файл может быть повреждён "
                                "(резервная копия: %1)")
                     .arg(backup));
        // The tooltip names the song first and the backup second, matching %1 and %2, while the
        // status line names only the backup. Both must point at the same path that
        // backup_path_for() returned.
        QCOMPARE(e.editor.view.status_bar->toolTip(),
                 QStringLiteral("Прошлое сохранение файла %1 было прервано, и файл может быть "
                                "повреждён: его резервной копии %2 нет или она от другого "
                                "сохранения")
                     .arg(bad, backup));
        QCOMPARE(e.form(), kFullForm);
        QCOMPARE(e.editor.album_art_image(), std::optional<QByteArray>(cover));
    }

    void a_picture_that_is_no_image_is_held_but_not_shown() {
        EditorFixture e;
        // A decodable cover is shown first, so the null pixmap checked below proves that the old
        // picture was removed and not merely that none was ever set.
        e.open(e.write(QStringLiteral("good.mp3"), full_mp3(image_bytes(40, 40, "PNG"))));
        const QByteArray junk("this is not a picture at all");
        e.open(e.write(QStringLiteral("junk.mp3"), full_mp3(junk)));
        // The bytes are kept although they cannot be drawn, so the cover held by the editor may be
        // something no image reader accepts. The tooltip gives its size, 28 bytes, the length of
        // the junk text.
        QCOMPARE(e.editor.album_art_image(), std::optional<QByteArray>(junk));
        QCOMPARE(e.editor.view.art_label->text(), QStringLiteral("Ошибка загрузки\nизображения"));
        QVERIFY(e.editor.view.art_label->pixmap().isNull());
        QCOMPARE(e.editor.view.art_label->toolTip(),
                 QStringLiteral("Это не изображение или его формат не поддерживается, 28 Б"));
        // Only the cover panel tells: the load itself succeeded.
        QCOMPARE(e.editor.view.status_bar->text(), QStringLiteral("✅ Теги загружены: junk.mp3..."));
        QCOMPARE(e.editor.view.title_entry->text(), QStringLiteral("Кукушка"));
    }

    // An old file whose only texts are in its ID3v1 tag: the form shows them
    // and says where they come from, a save with a new title writes them all
    // into the new ID3v2 tag as typed, with the old tag's track number and
    // comment, and the old tag stays at the end, with the new title where
    // its code page can hold it.
    void old_id3v1_tag_fills_the_form_and_is_saved_into_id3v2() {
        QFETCH(QByteArray, head);
        QFETCH(QByteArray, old_tag);
        QFETCH(QStringList, shown);
        QFETCH(QString, note);
        QFETCH(QStringList, extras);
        QFETCH(QByteArray, title_after);
        EditorFixture e;
        const QByteArray audio = id3::mpeg_frames(4);
        // The order is that of a real file: an ID3v2 tag, if the row has one, then audio, then the
        // ID3v1 tag as the very last bytes, where readers look for it.
        const QString path = e.write(QStringLiteral("old.mp3"), head + audio + old_tag);
        e.open(path);
        QCOMPARE(e.form(), shown);
        QCOMPARE(e.editor.view.status_bar->text(),
                 QStringLiteral("✅ Теги загружены: old.mp3...") + note);
        QCOMPARE(e.editor.view.file_label->text(), QStringLiteral("📄 old.mp3"));

        const QString title = QStringLiteral("Новое название");
        e.editor.view.title_entry->setText(title);
        e.editor.save_tags();
        QCOMPARE(e.editor.view.status_bar->text(), QStringLiteral("✅ Теги успешно сохранены!"));
        // Only the title was edited, so the expected form after the save is the row's shown texts
        // with entry 0 replaced. The later checks use this list, not shown.
        QStringList saved_form = shown;
        saved_form[0] = title;

        const QByteArray saved = test_files::contents(path);
        const Id3v2Tag tag = parse_id3v2_tag(saved, saved.size());
        QCOMPARE(tag.header.major, 3);
        QByteArray old_tag_after = old_tag;
        // Null and empty differ here: a null title_after means the old tag must be byte for byte
        // as before. Otherwise the title field, 30 bytes after the three of "TAG", is expected to
        // be overwritten and padded with zeros: the new title takes 14 bytes in Windows-1251, so
        // 16 zeros follow and the tag keeps its length.
        if (!title_after.isNull()) {
            old_tag_after.replace(3, 30, title_after + QByteArray(30 - title_after.size(), '\0'));
        }
        // Everything after the ID3v2 tag is compared at once, so this also proves that the save
        // neither changed nor moved apart the audio and the old tag.
        QCOMPARE(saved.sliced(tag.end()), audio + old_tag_after);
        // One frame a field shown, and the old tag's track number and
        // comment after them, ASCII as ISO-8859-1 and the rest in UTF-16.
        const QByteArrayList ids{"TIT2", "TPE1", "TALB", "TYER", "TCON", "TRCK", "COMM"};
        // Lined up index by index with ids: the form's first five texts, then track number and
        // comment. Lyrics, the sixth form field, are left out because they are empty in these
        // rows, and a lyrics frame would fail the ID check in the loop.
        const QStringList written_texts = saved_form.first(5) + extras;
        QByteArrayList written;
        for (const Id3v2Frame& frame : tag.frames) {
            const qsizetype field = ids.indexOf(frame.id);
            QVERIFY2(field >= 0, frame.id.constData());
            written.append(frame.id);
            const QString& text = written_texts[field];
            const bool ascii =
                std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
            // The first byte of these frames names the text encoding: 0 is ISO-8859-1, 1 is UTF-16
            // with a byte order mark. "1997" must give 0; "Björk" must give 1, although ISO-8859-1
            // could hold it, because ö is above 0x7F.
            QCOMPARE(int(frame.body[0]), ascii ? 0 : 1);
        }
        // Empty texts must produce no frame at all. The latin-1 row has neither genre nor track,
        // so it expects TIT2, TPE1, TALB, TYER, COMM. Comparing whole lists also catches a
        // repeated frame or a changed order.
        QByteArrayList expected_ids;
        for (qsizetype i = 0; i < ids.size(); ++i) {
            if (!written_texts[i].isEmpty()) {
                expected_ids.append(ids[i]);
            }
        }
        QCOMPARE(written, expected_ids);

        const Result<TagData> ours = read_tag_file(path);
        QVERIFY2(ours.ok(), qPrintable(failures::describe(ours)));
        QCOMPARE(QStringList(ours->texts.begin(), ours->texts.end()), saved_form);
        // A second opinion from TagLib: a mistake shared by the editor's own writer and reader
        // would pass the check above but not this one. A field without text is expected as an
        // empty list, not as a list holding an empty string, and a missing year as 0.
        const taglib_view::Tag theirs(path);
        const auto values = [](const QString& text) {
            return text.isEmpty() ? QStringList() : QStringList{text};
        };
        QCOMPARE(theirs.values("TIT2"), values(title));
        QCOMPARE(theirs.values("TPE1"), values(saved_form[1]));
        QCOMPARE(theirs.values("TALB"), values(saved_form[2]));
        QCOMPARE(theirs.year(), saved_form[3].toUInt());
        QCOMPARE(theirs.values("TCON"), values(saved_form[4]));

        // Opened again, the texts are the ID3v2 tag's.
        e.editor.refresh_tags();
        QCOMPARE(e.form(), saved_form);
        QCOMPARE(e.editor.view.status_bar->text(), QStringLiteral("✅ Теги загружены: old.mp3..."));
    }
    void old_id3v1_tag_fills_the_form_and_is_saved_into_id3v2_data() {
        QTest::addColumn<QByteArray>("head");     // before the audio
        QTest::addColumn<QByteArray>("old_tag");  // after it
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QString>("note");        // after the status line's file name
        QTest::addColumn<QStringList>("extras");  // the old tag's track number and comment
        // Its title field after the save; null: the old tag as it was.
        QTest::addColumn<QByteArray>("title_after");
        // One byte a character, so it fits the 30-byte title field. Rows whose old tag is plain
        // ASCII or already Windows-1251 expect it there after the save.
        const QByteArray title_in_1251 = code_page::windows_1251(QStringLiteral("Новое название"));
        const QString old_note = QStringLiteral("  📼 значения из старого тега ID3v1");
        const QByteArray blood = code_page::windows_1251(QStringLiteral("Группа крови"));

        QTest::newRow("latin-1, no genre") << QByteArray()
                                           << V1Tag{.title = "Caf\xE9 del Mar",
                                                    .artist = "Bj\xF6rk",
                                                    .album = "Homogenic",
                                                    .year = "1997",
                                                    .comment = "ripped 2003"}
                                                  .bytes()
                                           << QStringList{QStringLiteral("Café del Mar"),
                                                          QStringLiteral("Björk"),
                                                          QStringLiteral("Homogenic"),
                                                          QStringLiteral("1997"),
                                                          QString(),
                                                          QString()}
                                           << old_note
                                           << QStringList{QString(), QStringLiteral("ripped 2003")}
                                           // The tag keeps ISO-8859-1, which has no Cyrillic.
                                           << QByteArray();
        // The Cyrillic bytes must be recognised as Windows-1251, and the status line then carries
        // a second note after the one about the old tag. Track and comment are empty, so no TRCK
        // or COMM may be written.
        QTest::newRow("windows-1251, rock")
            << QByteArray()
            << V1Tag{.title = blood,
                     .artist = code_page::windows_1251(QStringLiteral("Кино")),
                     .album = blood,
                     .year = "1988",
                     .genre = 17}
                   .bytes()
            << QStringList{QStringLiteral("Группа крови"), QStringLiteral("Кино"),
                           QStringLiteral("Группа крови"), QStringLiteral("1988"),
                           QStringLiteral("Rock"),         QString()}
            << old_note + QStringLiteral("  🔤 кодировка Windows-1251 исправлена")
            << QStringList{QString(), QString()} << title_in_1251;
        // Title and album fill all 30 bytes and end in a capital, so losing the last byte is
        // visible. The comment has 28 because ID3v1.1 takes the field's last two bytes for a zero
        // and the track number. The year is missing, so no TYER frame is expected.
        QTest::newRow("v1.1 track, fields full to their last byte")
            << QByteArray()
            << V1Tag{.title = QByteArray(29, 't') + 'T',
                     .artist = "Artist",
                     .album = QByteArray(29, 'b') + 'B',
                     .comment = QByteArray(28, 'c'),
                     .track = 12,
                     .genre = 8}
                   .bytes()
            << QStringList{QString(29, u't') + u'T', QStringLiteral("Artist"),
                           QString(29, u'b') + u'B', QString(),
                           QStringLiteral("Jazz"),   QString()}
            << old_note << QStringList{QStringLiteral("12"), QString(28, u'c')} << title_in_1251;
        // An ID3v2 tag with padding but no frames must count as having no texts, so the form still
        // falls back to the old tag.
        QTest::newRow("empty ID3v2 tag")
            << id3::Tag(3).padding(200).build({})
            << V1Tag{.title = "Old", .artist = "Kino", .year = "1990", .genre = 17}.bytes()
            << QStringList{QStringLiteral("Old"),  QStringLiteral("Kino"), QString(),
                           QStringLiteral("1990"), QStringLiteral("Rock"), QString()}
            << old_note << QStringList{QString(), QString()} << title_in_1251;
        // Only what the ID3v2 tag holds is shown and saved: not the old artist.
        QTest::newRow("both tags: ID3v2 wins")
            << id3::Tag(3).padding(200).build(id3::v3(
                   "TIT2", id3::text_body(id3::Encoding::Utf16LeBom, QStringLiteral("Звезда"))))
            << V1Tag{.title = "Zvezda", .artist = "Kino", .genre = 17}.bytes()
            << QStringList{QStringLiteral("Звезда"),
                           QString(),
                           QString(),
                           QString(),
                           QString(),
                           QString()}
            << QString() << QStringList{QString(), QString()} << title_in_1251;
    }
};

// Supplies main() with the application object that the widgets need. The .moc include after it is
// required because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestLoadFile)
#include "tst_load_file.moc"
