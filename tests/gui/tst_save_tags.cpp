/*
 * Drives the editor's save path on real files: a test opens a song, edits the form's widgets or
 * the cover, calls save_tags(), then checks the recorded dialogs, the status line and the bytes on
 * disk. A song has to be opened before it is edited, because a save compares the form with what
 * the opening showed and writes only what differs or was repaired. The tests build their files
 * from ID3 frames, so the expected result can be put together from the same frames and compared
 * byte for byte. Each test makes its own Editor, so no state passes from one test to the next.
 */
#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>

#include "app/mp3_tag_editor.h"
#include "checking/failures.h"
#include "core/id3/id3v2_container.h"
#include "core/id3/tag_reader.h"
#include "support/code_page.h"
#include "support/editor_fixture.h"
#include "support/id3_builder.h"
#include "support/song.h"
#include "support/taglib_view.h"
#include "support/test_files.h"

using namespace Qt::StringLiterals;

namespace {

using test_files::contents;

// The editor with a song loaded: a title, a track number and a small cover.
struct Editor : EditorFixture {
    // Filled by load(). Tests that build their own song assign it themselves, since their helpers
    // read the file back through it.
    QString path;
    // The song's bytes before the editor opened it: what an untouched file, or the backup of the
    // first save, must equal. Only load() sets it.
    QByteArray original;

    // The default name mixes Cyrillic, an emoji, spaces and brackets, so opening, saving, the
    // backup and the message all have to cope with them. The method has to return void, because
    // QCOMPARE leaves a function by a plain return.
    void load(const QString& name = QStringLiteral("Любимая песня 🎶 (live).mp3")) {
        original = id3::Song()
                       .title(QStringLiteral("Старое"))
                       .track(QStringLiteral("7"))
                       .cover(test_files::image_bytes(30, 30, "PNG", Qt::blue))
                       .bytes();
        // The bytes are kept first and then written, so the comparison after a save does not
        // depend on reading the file again.
        path = write(name, original);
        open(path);
        // Shows that the form holds this song before a test edits it; a later mismatch then comes
        // from the save and not from the opening.
        QCOMPARE(editor.view.title_entry->text(), QStringLiteral("Старое"));
    }
};

}  // namespace

// QTest runs each private slot as a test, except a slot ending in _data, which fills the rows for
// the slot of the same name.
class TestSaveTags : public QObject {
    Q_OBJECT

  private slots:
    // With nothing opened there is no path to write to, so save_tags() has to stop at one warning.
    void without_a_file_only_warns() {
        Editor e;
        e.editor.save_tags();
        QCOMPARE(e.dialogs.shown.size(), 1);
        QCOMPARE(e.dialogs.shown[0].kind, QStringLiteral("warning"));
        QCOMPARE(e.dialogs.shown[0].title, QStringLiteral("Внимание"));
        QCOMPARE(e.dialogs.shown[0].message, QStringLiteral("Сначала выберите MP3 файл"));
        // Neither a song nor a backup may appear in the folder.
        QVERIFY(QDir(e.dir.path()).isEmpty());
        // The refusal is told by the dialog alone; the status line keeps its ready text.
        QCOMPARE(e.editor.view.status_bar->text(), QStringLiteral("✅ Готов к работе"));
    }

    // After an opening that failed, the form still shows the song before:
    // Save does not write it into the file that did not load (a text file
    // named .mp3 here, which a save could rewrite), and the form's group
    // tells a reader whose tags these are not. The next good opening ends it.
    void the_song_before_is_not_saved_into_one_that_did_not_load() {
        Editor e;
        e.load();
        // 40 lines of 18 bytes in UTF-8, 720 bytes in all, kept in a variable for the exact
        // comparison after the refused save.
        const QByteArray notes = QByteArray("не музыка\n").repeated(40);
        const QString other = e.write(u"заметки.mp3"_s, notes);
        e.open(other);
        QCOMPARE(e.editor.view.status_bar->text(), u"❌ Ошибка загрузки тегов"_s);
        QCOMPARE(e.editor.view.title_entry->text(), u"Старое"_s);
        // Asks for the name anew at each call, because it changes with the outcome of the latest
        // opening.
        const auto group_name = [&] {
            return QAccessible::queryAccessibleInterface(e.editor.view.metadata_group)
                ->text(QAccessible::Name);
        };
        QCOMPARE(group_name(), u"Метаданные: теги выбранного файла не загружены"_s);

        // An edit is waiting in the form, so the save has something to write and must refuse all
        // the same.
        e.editor.view.title_entry->setText(u"Новое"_s);
        e.editor.save_tags();
        // The failed opening adds nothing to boxes(): it was told in the status line, and the one
        // entry is the warning from the save.
        QCOMPARE(e.boxes().size(), 1);
        QCOMPARE(e.boxes()[0].kind, u"warning"_s);
        QCOMPARE(e.boxes()[0].message,
                 u"Теги выбранного файла не загружены: форма показывает не их.\n"
                 "Сначала откройте MP3 файл, который удаётся прочитать."_s);
        // The places a wrong save could have reached are checked in turn: the file that did not
        // load, a backup of it, and the song whose tags the form still shows.
        QCOMPARE(contents(other), notes);
        QVERIFY(!QFile::exists(other + u".backup"_s));
        QCOMPARE(contents(e.path), e.original);

        // Opening the good song makes the form and the chosen file agree again, so the same edit
        // now goes through and the second box is an info.
        e.open(e.path);
        QCOMPARE(group_name(), u"Метаданные"_s);
        e.editor.view.title_entry->setText(u"Новое"_s);
        e.editor.save_tags();
        QCOMPARE(e.boxes().size(), 2);
        QCOMPARE(e.boxes()[1].kind, u"info"_s);
        QCOMPARE(read_tag_file(e.path)->texts[Field::Title], u"Новое"_s);
    }

    // Whitespace is cut at the ends only: the title loses its spaces and tab, an artist of three
    // spaces is stored as empty, and the lyrics lose the outer line breaks but keep the one
    // between their two lines.
    void saves_trimmed_fields_and_reports() {
        Editor e;
        e.load();
        // Made with the same arguments as the cover in load(), so its bytes can stand for the
        // picture the editor loaded.
        const QByteArray cover = test_files::image_bytes(30, 30, "PNG", Qt::blue);
        e.editor.view.title_entry->setText(QStringLiteral("  Новое название 🎸 \t"));
        e.editor.view.artist_entry->setText(QStringLiteral("   "));
        e.editor.view.year_entry->setText(QStringLiteral("1987"));
        e.editor.view.lyrics_text->setPlainText(QStringLiteral("\n  Первая строка\nвторая  \n\n"));
        e.editor.save_tags();

        QCOMPARE(e.editor.view.status_bar->text(), QStringLiteral("✅ Теги успешно сохранены!"));
        QCOMPARE(e.dialogs.shown.size(), 2);
        // The report of the save is the newest entry, hence last(); the reference stays valid
        // because nothing is shown after this line.
        const FakeDialogs::Shown& info = e.dialogs.shown.last();
        QCOMPARE(info.kind, QStringLiteral("info"));
        QCOMPARE(info.title, QStringLiteral("Успешно!"));
        // The message gives the file's name without its folder.
        QCOMPARE(info.message,
                 QStringLiteral("✅ Теги успешно сохранены!\n\n📁 Файл: Любимая песня 🎶 (live).mp3\n"
                                "📦 Резервная копия создана\n\n📱 Обложка добавлена для Telegram"));

        // The form, the file and the held picture stay as they were.
        QCOMPARE(e.editor.view.title_entry->text(), QStringLiteral("  Новое название 🎸 \t"));
        QCOMPARE(e.editor.current_file(), std::optional<QString>(e.path));
        QCOMPARE(e.editor.album_art_image(), std::optional<QByteArray>(cover));

        // The backup holds the file as it was before the save, not a copy of the new one.
        QCOMPARE(contents(e.path + QStringLiteral(".backup")), e.original);
        const Result<TagData> saved = read_tag_file(e.path);
        // The result is checked before it is read through the arrow, and the reason is printed if
        // reading failed.
        QVERIFY2(saved.ok(), qPrintable(failures::describe(saved)));
        QCOMPARE(saved->texts[Field::Title], QStringLiteral("Новое название 🎸"));
        // A null and an empty QString compare equal, so this holds whether the artist is missing
        // or stored empty.
        QCOMPARE(saved->texts[Field::Artist], QString());
        QCOMPARE(saved->texts[Field::Year], QStringLiteral("1987"));
        QCOMPARE(saved->texts[Field::Lyrics], QStringLiteral("Первая строка\nвторая"));
        // The cover was not touched, so it has to come back byte for byte and not encoded anew.
        QCOMPARE(saved->picture, std::optional<QByteArray>(cover));
    }

    // There is one backup name, and each save replaces what it holds: after the second save it has
    // the result of the first, and the original is no longer kept.
    void saving_twice_backs_up_the_first_save() {
        Editor e;
        e.load(QStringLiteral("a.mp3"));
        e.editor.view.title_entry->setText(QStringLiteral("Один"));
        e.editor.save_tags();
        const QByteArray after_first = contents(e.path);
        // Without this difference the check of the backup could not tell the first save's result
        // from the original.
        QVERIFY(after_first != e.original);
        e.editor.view.title_entry->setText(QStringLiteral("Два"));
        e.editor.save_tags();
        QCOMPARE(contents(e.path + QStringLiteral(".backup")), after_first);
        QCOMPARE(read_tag_file(e.path)->texts[Field::Title], QStringLiteral("Два"));
    }

    void a_failed_save_shows_why_and_leaves_the_status_line() {
        Editor e;
        e.load(QStringLiteral("gone.mp3"));
        // The song goes missing between opening and saving, so the editor has a valid form but no
        // file to work on.
        QVERIFY(QFile::remove(e.path));
        e.editor.view.title_entry->setText(QStringLiteral("Новое"));
        e.editor.save_tags();

        QCOMPARE(e.dialogs.shown.last().kind, QStringLiteral("error"));
        QCOMPARE(e.dialogs.shown.last().title, QStringLiteral("Ошибка"));
        const QString message = e.dialogs.shown.last().message;
        QVERIFY2(message.startsWith(QStringLiteral("Не удалось сохранить теги: ")),
                 qPrintable(message));
        // The full path has to be in the message, so the user can see which file is gone.
        QVERIFY2(message.contains(e.path), qPrintable(message));
        // Still the line from the opening: a failed save neither claims success nor wipes what was
        // there.
        QCOMPARE(e.editor.view.status_bar->text(), QStringLiteral("✅ Теги загружены: gone.mp3..."));
        // The save must not create the file anew, which would leave a tag without the song.
        QVERIFY(!QFile::exists(e.path));
        // The edit stays in the form, so it is not lost with the failed save.
        QCOMPARE(e.editor.view.title_entry->text(), QStringLiteral("Новое"));
    }

    void a_cover_that_is_no_picture_is_refused_before_anything_is_written() {
        Editor e;
        e.load(QStringLiteral("c.mp3"));
        // Hands the bytes straight to the cover, without the step of choosing a file, so the
        // refusal has to come from the save itself.
        e.editor.cover.take(QByteArray("a text file chosen as the cover"));
        e.editor.save_tags();
        QCOMPARE(e.dialogs.shown.last().kind, QStringLiteral("error"));
        QCOMPARE(
            e.dialogs.shown.last().message,
            QStringLiteral("Не удалось сохранить теги: Обложка не является изображением: выберите "
                           "другую или удалите её"));
        QCOMPARE(e.editor.view.status_bar->text(), QStringLiteral("✅ Теги загружены: c.mp3..."));
        // The picture is checked before the backup is made, so neither the song nor a .backup file
        // shows a trace of the attempt.
        QCOMPARE(contents(e.path), e.original);
        QVERIFY(!QFile::exists(e.path + QStringLiteral(".backup")));
    }

    void a_removed_cover_leaves_no_picture() {
        Editor e;
        e.load(QStringLiteral("b.mp3"));
        e.editor.cover.remove();
        e.editor.save_tags();
        QCOMPARE(e.editor.view.status_bar->text(), QStringLiteral("✅ Теги успешно сохранены!"));
        const Result<TagData> saved = read_tag_file(e.path);
        QVERIFY(saved.ok());
        QVERIFY(!saved->picture);
        // Looks for the frame's name in the raw bytes too, so a frame that the reader passes over
        // would still be noticed. TRCK has to be there: only the picture goes, not the rest of the
        // tag.
        QVERIFY(!contents(e.path).contains("APIC"));
        QVERIFY(contents(e.path).contains("TRCK"));
    }

    // A whole tag another tagger added after the first, its cover longer
    // than the search for audio looks: the form shows the first tag, and the
    // save rewrites only that one.
    void a_tag_stacked_after_the_first_is_kept() {
        Editor e;
        const QByteArray cover = test_files::image_bytes(30, 30, "PNG", Qt::blue);
        const QByteArray song = id3::Song().title(u"Старое"_s).cover(cover).bytes();
        // The offset just after the first tag. It splits the song into the part the save may
        // rewrite and the part it has to carry over.
        const qint64 first_end = parse_id3v2_header(song, song.size()).tag_end();
        // The picture in this tag takes 100,004 bytes: 4 at the start and 100,000 of filler. Its
        // title, "Other", would show up in the form if the wrong tag were read.
        const QByteArray stacked = id3::Tag(3).build(
            id3::v3("TIT2", id3::text_body(id3::Encoding::Latin1, u"Other"_s)) +
            id3::v3("APIC",
                    id3::apic_body(id3::Encoding::Latin1, "image/jpeg", 3, {},
                                   QByteArray("\xFF\xD8\xFF\xDB", 4) + QByteArray(100'000, 'p'))));
        // The second tag and the sound after it, as one block that has to survive the save
        // unchanged.
        const QByteArray rest = stacked + song.sliced(first_end);
        e.path = e.write(u"Два тега.mp3"_s, song.first(first_end) + rest);
        e.open(e.path);
        QCOMPARE(e.editor.view.title_entry->text(), u"Старое"_s);
        QCOMPARE(e.editor.album_art_image(), std::optional<QByteArray>(cover));

        e.editor.view.title_entry->setText(u"Новое"_s);
        e.editor.save_tags();
        QCOMPARE(e.editor.view.status_bar->text(), QStringLiteral("✅ Теги успешно сохранены!"));
        const QByteArray saved = contents(e.path);
        // The rewritten tag may differ in length from the old one, so its end is worked out again
        // from the new header before the rest is compared.
        QVERIFY(saved.sliced(parse_id3v2_header(saved, saved.size()).tag_end()) == rest);
        // Another reader than read_tag_file() has to find the new title as well, and not the one
        // in the stacked tag.
        QCOMPARE(taglib_view::Tag(e.path).text("TIT2"), u"Новое"_s);
    }

    // The editor remembers what it showed: at loading, refreshing and after
    // a save. A field still showing that keeps every value the file has.
    void untouched_fields_keep_every_value() {
        Editor e;
        // Two artist frames, while the form has one line and shows the first. A save that wrote
        // the artist back from the form would lose "jzig".
        const QByteArray artists =
            id3::frame(3, "TPE1", id3::text_body(id3::Encoding::Latin1, QStringLiteral("piman"))) +
            id3::frame(3, "TPE1", id3::text_body(id3::Encoding::Latin1, QStringLiteral("jzig")));
        e.path = e.write(QStringLiteral("два артиста.mp3"),
                         id3::Tag(3).build(artists) + id3::mpeg_frames(6));
        // Reads the file anew and rebuilds each artist frame, flags included, with the helper that
        // made the originals, so a changed byte, order or count shows in one comparison.
        const auto stored_artists = [&] {
            const QByteArray bytes = contents(e.path);
            QByteArray found;
            for (const Id3v2Frame& frame : parse_id3v2_tag(bytes, bytes.size()).frames) {
                if (frame.id == "TPE1") {
                    found += id3::frame(3, frame.id, frame.body, frame.flags);
                }
            }
            return found;
        };
        e.open(e.path);
        QCOMPARE(e.editor.view.artist_entry->text(), QStringLiteral("piman"));

        // The first save compares the artist with what the opening showed, the second with what
        // the first save left remembered; a mistake in either would rewrite the artists.
        e.editor.view.title_entry->setText(QStringLiteral("Первое"));
        e.editor.save_tags();
        QCOMPARE(stored_artists(), artists);
        e.editor.view.title_entry->setText(QStringLiteral("Второе"));
        e.editor.save_tags();
        QCOMPARE(stored_artists(), artists);

        // An edit dropped by refreshing is no edit.
        e.editor.view.artist_entry->setText(QStringLiteral("Другой"));
        // The answer has to be set before refresh_tags(), which asks about the unsaved artist
        // before it reads the file again.
        e.dialogs.answer_unsaved(Dialogs::UnsavedEdits::Discard);
        e.editor.refresh_tags();
        QCOMPARE(e.editor.view.artist_entry->text(), QStringLiteral("piman"));
        // The refresh made "piman" the shown value again, so this save must leave both artist
        // frames alone.
        e.editor.save_tags();
        QCOMPARE(stored_artists(), artists);

        // A changed field is written as typed; saved again, nothing changes.
        e.editor.view.artist_entry->setText(QStringLiteral(" Кино "));
        e.editor.save_tags();
        // Once the field is changed, one frame with the trimmed text takes the place of both old
        // ones.
        QCOMPARE(stored_artists(),
                 id3::frame(3, "TPE1",
                            id3::text_body(id3::Encoding::Utf16LeBom, QStringLiteral("Кино"))));
        const QByteArray saved = contents(e.path);
        e.editor.save_tags();
        QCOMPARE(contents(e.path), saved);
        // Most of the saves above were not checked for their outcome one by one; an error box from
        // any of them is caught here.
        for (const FakeDialogs::Shown& box : e.dialogs.shown) {
            QVERIFY2(box.kind != QStringLiteral("error"), qPrintable(box.message));
        }

        // Nothing loaded, nothing remembered: a file that fails to load and Clear.
        QVERIFY(e.editor.session.shown_tag().has_value());
        // filePath() only puts the path together and creates nothing, so this opening has to fail.
        e.open(e.dir.filePath(QStringLiteral("нет такого.mp3")));
        QVERIFY(!e.editor.session.shown_tag().has_value());
        // Loads the song again, so that Clear has something to forget.
        e.open(e.path);
        QVERIFY(e.editor.session.shown_tag().has_value());
        e.editor.clear_fields();
        QVERIFY(!e.editor.session.shown_tag().has_value());
    }

    // Between opening and saving another program gave the song another album
    // and other pictures. What the user did not touch is the other program's.
    void another_programs_cover_stays_unless_the_user_changed_it_data() {
        QTest::addColumn<QByteArray>("pictures");  // the other program's APIC frames
        QTest::addColumn<QByteArray>("chosen");    // the cover the user chose, if any
        QTest::addColumn<bool>("removed");         // the user removed the cover
        QTest::addColumn<QByteArray>("saved");     // the APIC frames after the save

        // The encoding and the description are parameters because the rows compare whole frames,
        // where a picture kept as it was and one written by the editor differ in more than the
        // image.
        const auto apic = [](id3::Encoding encoding, const QByteArray& mime, char type,
                             const QString& description, const QByteArray& picture) {
            return id3::frame(3, "APIC",
                              id3::apic_body(encoding, mime, type, description, picture));
        };
        const QByteArray front = apic(id3::Encoding::Latin1, "image/jpeg", 3, QString(),
                                      test_files::image_bytes(20, 20, "JPEG", Qt::green));
        // Differs from the front cover in encoding, format, type and description, so a frame that
        // was rebuilt and not copied would not match.
        const QByteArray back =
            apic(id3::Encoding::Utf16LeBom, "image/png", 4, QStringLiteral("Оборот"),
                 test_files::image_bytes(12, 8, "PNG", Qt::yellow));
        const QByteArray chosen = test_files::image_bytes(16, 16, "PNG", Qt::magenta);
        // How the editor itself stores a chosen cover: type 3, the front cover in ID3, with the
        // description "Cover".
        const QByteArray as_written =
            apic(id3::Encoding::Latin1, "image/png", 3, QStringLiteral("Cover"), chosen);

        // A null QByteArray in the chosen column means that the user chose nothing.
        QTest::newRow("their cover") << front << QByteArray() << false << front;
        // The form holds one picture, so writing it back would lose the second.
        QTest::newRow("their two pictures")
            << front + back << QByteArray() << false << front + back;
        // The file no longer has the cover that was loaded, and the save must not bring it back.
        QTest::newRow("their removal") << QByteArray() << QByteArray() << false << QByteArray();
        // The user's choice replaces both of their pictures, not just the front one.
        QTest::newRow("a cover chosen") << front + back << chosen << false << as_written;
        QTest::newRow("the cover removed") << front + back << QByteArray() << true << QByteArray();
    }

    void another_programs_cover_stays_unless_the_user_changed_it() {
        QFETCH(QByteArray, pictures);
        QFETCH(QByteArray, chosen);
        QFETCH(bool, removed);
        QFETCH(QByteArray, saved);
        Editor e;
        const auto frame = [](const char* id, const QString& text) {
            return id3::frame(3, id, id3::text_body(id3::Encoding::Utf16LeBom, text));
        };
        const QByteArray title = frame("TIT2", QStringLiteral("Старое"));
        const QByteArray track = frame("TRCK", QStringLiteral("7"));
        // The title and the track stay the same while the album and the pictures vary. The order
        // of the frames is fixed here, and the comparisons below put their expected bytes together
        // in that order.
        const auto song = [&](const QByteArray& album, const QByteArray& pictures) {
            return id3::Tag(3).padding(256).build(title + album + pictures + track) +
                   id3::mpeg_frames(6);
        };
        const QByteArray loaded_cover =
            id3::frame(3, "APIC",
                       id3::apic_body(id3::Encoding::Latin1, "image/png", 3, QString(),
                                      test_files::image_bytes(30, 30, "PNG", Qt::blue)));
        e.path = e.write(QStringLiteral("песня.mp3"),
                         song(frame("TALB", QStringLiteral("Старый альбом")), loaded_cover));
        // Every frame but the title, as the file stores them.
        const auto frames_besides_title = [&] {
            // The title is left out because it is the field this test edits; the frames after it
            // have to match exactly, flags and order included.
            const QByteArray bytes = contents(e.path);
            QByteArray found;
            for (const Id3v2Frame& frame : parse_id3v2_tag(bytes, bytes.size()).frames) {
                if (frame.id != "TIT2") {
                    found += id3::frame(3, frame.id, frame.body, frame.flags);
                }
            }
            return found;
        };
        e.open(e.path);
        // Without a loaded cover, an untouched one would mean nothing in the rows below.
        QVERIFY(e.editor.album_art_image().has_value());

        const QByteArray their_album = frame("TALB", QStringLiteral("Другой альбом"));
        // Overwrites the song behind the editor's back. It has to come after the opening, so that
        // the form still holds the old album and the blue cover.
        test_files::write(e.path, song(their_album, pictures));
        e.editor.view.title_entry->setText(QStringLiteral("Новое"));
        if (!chosen.isNull()) {
            // Goes through a file, as a user's choice does, and not straight to the cover.
            e.choose_cover(e.write(QStringLiteral("обложка.png"), chosen));
        }
        if (removed) {
            e.editor.remove_cover_art();
        }
        e.editor.save_tags();

        QCOMPARE(e.editor.view.status_bar->text(), QStringLiteral("✅ Теги успешно сохранены!"));
        // For the row "a cover chosen" this is their album, the one frame in as_written, then the
        // track: the album is theirs although the form still shows the old one.
        QCOMPARE(frames_besides_title(), their_album + saved + track);
        QCOMPARE(read_tag_file(e.path)->texts[Field::Title], QStringLiteral("Новое"));

        // What was saved is what the next save compares with: pictures the
        // other program writes after it stay too.
        const QByteArray later =
            id3::frame(3, "APIC",
                       id3::apic_body(id3::Encoding::Latin1, "image/png", 3, QString(),
                                      test_files::image_bytes(10, 10, "PNG", Qt::cyan)));
        // This also puts the old title back, which frames_besides_title() leaves out. In the row
        // with a chosen cover, that choice was saved already and no longer counts as a change, so
        // the later picture stays.
        test_files::write(e.path, song(their_album, later));
        e.editor.save_tags();
        QCOMPARE(frames_besides_title(), their_album + later + track);
        for (const FakeDialogs::Shown& box : e.dialogs.shown) {
            QVERIFY2(box.kind != QStringLiteral("error"), qPrintable(box.message));
        }
    }

    // Cyrillic that an old Windows program stored in its code page behind an
    // ISO-8859-1 mark: shown as meant, and saved so that every reader shows it.
    void code_page_text_is_shown_and_saved_as_meant() {
        Editor e;
        // "Группа крови" in Windows-1251; "Кино" in UTF-8; lyrics in
        // Windows-1251; the album artist "Кино" in Windows-1251, which the
        // form does not show.
        const QByteArray title =
            id3::frame(3, "TIT2", "\x00\xC3\xF0\xF3\xEF\xEF\xE0 \xEA\xF0\xEE\xE2\xE8"_ba);
        const QByteArray artist =
            id3::frame(3, "TPE1", QByteArray(1, '\0') + QStringLiteral("Кино").toUtf8());
        const QString lyrics = u"Группа крови на рукаве,\nМой порядковый номер на рукаве"_s;
        // The length 5 is given because the bytes begin with a zero: one for the encoding mark,
        // three for the language and one that ends an empty description.
        const QByteArray lyrics_frame =
            id3::frame(3, "USLT", QByteArray("\0rus\0", 5) + code_page::windows_1251(lyrics));
        const QByteArray band = id3::frame(3, "TPE2", "\x00\xCA\xE8\xED\xEE"_ba);
        e.path = e.write(QStringLiteral("a.mp3"),
                         id3::Tag(3).padding(64).build(title + artist + lyrics_frame + band) +
                             id3::mpeg_frames(6));
        e.open(e.path);
        QCOMPARE(e.editor.view.title_entry->text(), QStringLiteral("Группа крови"));
        QCOMPARE(e.editor.view.artist_entry->text(), QStringLiteral("Кино"));
        QCOMPARE(e.editor.view.lyrics_text->toPlainText(), lyrics);
        QCOMPARE(e.editor.view.status_bar->text(),
                 QStringLiteral("✅ Теги загружены: a.mp3...  🔤 кодировка Windows-1251 исправлена"));

        // Nothing was edited, yet the save has to write: a repaired text differs from what the
        // file stores even if the user never touched it.
        e.editor.save_tags();
        QCOMPARE(e.editor.view.status_bar->text(), QStringLiteral("✅ Теги успешно сохранены!"));
        const QByteArray saved = contents(e.path);
        const Id3v2Tag tag = parse_id3v2_tag(saved, saved.size());
        QByteArray frames;
        for (const Id3v2Frame& frame : tag.frames) {
            frames += id3::frame(3, frame.id, frame.body, frame.flags);
        }
        // The three shown fields become UTF-16 with a byte order mark, in their old places. The
        // album artist keeps its old bytes, since the form never showed it and a save leaves such
        // frames alone.
        QCOMPARE(
            frames,
            id3::frame(3, "TIT2",
                       id3::text_body(id3::Encoding::Utf16LeBom, QStringLiteral("Группа крови"))) +
                id3::frame(3, "TPE1",
                           id3::text_body(id3::Encoding::Utf16LeBom, QStringLiteral("Кино"))) +
                id3::frame(3, "USLT",
                           id3::uslt_body(id3::Encoding::Utf16LeBom, "rus", QString(), lyrics)) +
                band);
        // Another reader, which knows nothing of the repair, now gets the text as it was meant.
        QCOMPARE(taglib_view::values(e.path, "TIT2"), QStringList{QStringLiteral("Группа крови")});
        QCOMPARE(taglib_view::Tag(e.path).text("USLT"), lyrics);

        // Read again, it is plain UTF-16: no note, and a second save changes nothing.
        e.editor.refresh_tags();
        QCOMPARE(e.editor.view.status_bar->text(), QStringLiteral("✅ Теги загружены: a.mp3..."));
        e.editor.save_tags();
        QCOMPARE(contents(e.path), saved);
    }
};

// The tests work with widgets, so they need the application object that QTEST_MAIN makes before it
// runs them.
QTEST_MAIN(TestSaveTags)
#include "tst_save_tags.moc"
