// Choosing and removing the cover, refreshing and clearing, driven through
// the fake dialogs as a user drives the window.
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <utility>

#include "app/mp3_tag_editor.h"
#include "core/id3/id3v2_container.h"
#include "core/id3/tag_reader.h"
#include "support/editor_fixture.h"
#include "support/id3_builder.h"
#include "support/song.h"
#include "support/test_files.h"

using namespace Qt::StringLiterals;

namespace {

using test_files::contents;
using test_files::image_bytes;

// The cover panel's text while no cover is held. One test expects it on a fresh editor and another
// after clearing, so the two states must look the same.
const QString kStartText = QStringLiteral(
    "Обложка не загружена\n\n⬇️ Загрузите изображение");

// Songs here carry a JPEG cover of their own.
struct Editor : EditorFixture {
    // At 300 x 300 it is larger than the cover panel, so its preview is scaled to 180 x 180. The
    // tests tell this cover from a newly chosen one by its bytes or by that size.
    QByteArray file_cover = image_bytes(300, 300, "JPEG", Qt::red);

    // Only the title and the cover are set, so after loading the other form fields must be empty.
    // Returns the path of the written file, ready to be passed to open().
    QString write_song(const QString& name = QStringLiteral("song.mp3")) {
        id3::Song song;
        song.title(QStringLiteral("Из файла")).cover(file_cover, "image/jpeg");
        return write(name, song.padding(128).audio_frames(5).bytes());
    }
};

}  // namespace

// Qt Test runs each private slot as a test, and a slot whose name ends in _data supplies the rows
// for the test of the same name. Each test builds its own Editor, so no form, file or recorded
// dialog passes from one test to the next.
class TestEditCycle : public QObject {
    Q_OBJECT

  private slots:
    void cover_dialog_offers_images_and_all_files() {
        Editor e;
        e.choose_cover(std::nullopt);
        // Refers into the fake's record of dialogs, so it is read before another dialog is opened.
        const FakeDialogs::Shown& shown = e.dialogs.shown.last();
        QCOMPARE(shown.title, QStringLiteral("Выберите обложку"));
        // A failed QCOMPARE returns from the test, so the two indexed reads below are reached only
        // when both entries exist.
        QCOMPARE(shown.file_types.size(), 2);
        QCOMPARE(shown.file_types[0].name, QStringLiteral("Изображения"));
        QCOMPARE(shown.file_types[0].patterns,
                 (QStringList{QStringLiteral("*.jpg"), QStringLiteral("*.jpeg"),
                              QStringLiteral("*.png")}));
        QCOMPARE(shown.file_types[1].name, QStringLiteral("Все файлы"));
        QCOMPARE(shown.file_types[1].patterns, QStringList{QStringLiteral("*.*")});
        // Cancelled: nothing changed.
        QVERIFY(!e.editor.album_art_image());
        QCOMPARE(e.editor.view.art_label->text(), kStartText);
        QCOMPARE(e.editor.view.status_bar->text(), QStringLiteral("✅ Готов к работе"));
    }

    void choosing_a_cover_holds_its_bytes() {
        QFETCH(QString, name);
        QFETCH(QString, status);
        Editor e;
        const QString song = e.write_song();
        e.open(song);
        // Read after opening and before choosing, so the comparison at the end covers the choosing
        // alone.
        const QByteArray before = contents(song);
        const QByteArray png = image_bytes(600, 300, "PNG");
        e.choose_cover(e.write(name, png));

        QCOMPARE(e.editor.album_art_image(), std::optional<QByteArray>(png));
        // The preview keeps its proportions: 600 x 300 scaled to a width of 180 is a factor of
        // 0.3, which gives a height of 90. The bytes held are still those of the full-size
        // picture.
        QCOMPARE(e.editor.view.art_label->pixmap().size(), QSize(180, 90));
        QCOMPARE(e.editor.view.status_bar->text(), status);
        QCOMPARE(contents(song), before);  // the MP3 changes only when saved
    }
    // The rows sit on both sides of the limit for a name in the status line. A name of 20
    // characters is shown whole; one of 21 keeps its first 17 and gets three dots, which makes 20
    // again.
    void choosing_a_cover_holds_its_bytes_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("status");
        QTest::newRow("short") << QStringLiteral("cover.png")
                               << QStringLiteral("✅ Обложка: cover.png");
        QTest::newRow("20 characters") << QStringLiteral("обложка_альбома_.png")
                                       << QStringLiteral("✅ Обложка: обложка_альбома_.png");
        QTest::newRow("21 characters") << QStringLiteral("обложка_альбома_1.png")
                                       << QStringLiteral("✅ Обложка: обложка_альбома_1...");
        // Sixteen notes and ".png" are 20 characters, but 36 UTF-16 code units, since each note is
        // a surrogate pair. A limit counted with QString::size() would cut this name, perhaps in
        // the middle of a pair.
        QTest::newRow("emoji count once") << QStringLiteral("🎵🎵🎵🎵🎵🎵🎵🎵🎵🎵🎵🎵🎵🎵🎵🎵.png")
                                          << QStringLiteral("✅ Обложка: 🎵🎵🎵🎵🎵🎵🎵🎵🎵🎵🎵🎵🎵🎵🎵🎵.png");
    }

    // Data not recognised as a picture is treated differently from a damaged picture: it is held
    // as it is and named in the status line, and only the preview says that it cannot be shown.
    void a_file_that_is_no_image_is_still_held() {
        Editor e;
        const QByteArray text("not a picture\n");
        e.choose_cover(e.write(QStringLiteral("notes.txt"), text));
        QCOMPARE(e.editor.album_art_image(), std::optional<QByteArray>(text));
        QCOMPARE(e.editor.view.art_label->text(), QStringLiteral("Ошибка загрузки\nизображения"));
        QCOMPARE(e.editor.view.status_bar->text(), QStringLiteral("✅ Обложка: notes.txt"));
    }

    // Held, an empty picture would mean "no cover" and the save would take
    // every picture out of the song; a cut-off one would be saved half grey.
    // Refused as it is chosen, the song's own cover stays held, shown and
    // saved.
    void a_cover_that_is_no_whole_picture_changes_nothing_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reason");  // %1: the cover file's path
        const QString damaged =
            QStringLiteral("Изображение в файле %1 повреждено или обрезано: обложка не изменена");
        // Noise, so that 3 KB is a few rows of it.
        QImage noise(400, 400, QImage::Format_RGB32);
        // The fixed seed gives the same noise on each run. RGB32 takes four bytes a pixel, so rows
        // of 400 pixels have no filler between them and the image can be filled as one run of
        // 160,000 values.
        QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(noise.bits()), 400 * 400);
        const QByteArray jpeg = test_files::encode(noise, "JPEG");
        const QByteArray png = test_files::encode(noise, "PNG");
        // An empty file has a reason of its own, apart from the message about damage that the two
        // cut files share.
        QTest::newRow("empty") << QStringLiteral("cover.jpg") << QByteArray()
                               << QStringLiteral("Файл %1 пуст");
        QTest::newRow("JPEG cut after 3 KB")
            << QStringLiteral("cover.jpg") << jpeg.left(3 * 1024) << damaged;
        // A PNG chunk starts with a four-byte length before its type, so stepping back 4 from
        // "IEND" drops the whole closing chunk. The pixel data before it is complete, so only the
        // missing end shows that the file was cut. The search runs from the back because noise
        // could hold the same four letters.
        QTest::newRow("PNG cut before IEND")
            << QStringLiteral("cover.png") << png.left(png.lastIndexOf("IEND") - 4) << damaged;
    }

    void a_cover_that_is_no_whole_picture_changes_nothing() {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reason);
        Editor e;
        const QString song = e.write_song();
        e.open(song);
        // The preview and its tooltip are taken before the bad choice, so that they can be
        // compared afterwards. Comparing pixels also catches a different picture of the same size.
        const QImage preview = e.editor.view.art_label->pixmap().toImage();
        const QString description = e.editor.view.art_label->toolTip();

        const QString cover = e.write(name, bytes);
        e.choose_cover(cover);
        QCOMPARE(e.editor.view.status_bar->text(), QStringLiteral("❌ Ошибка загрузки"));
        // The status line is short, and its tooltip carries the full reason with the cover's path.
        // No message box may appear as well, which is checked below.
        QCOMPARE(e.editor.view.status_bar->toolTip(), reason.arg(cover));
        QCOMPARE(e.editor.album_art_image(), std::optional<QByteArray>(e.file_cover));
        QCOMPARE(e.editor.view.art_label->pixmap().toImage(), preview);
        QCOMPARE(e.editor.view.art_label->toolTip(), description);
        QVERIFY(e.boxes().isEmpty());

        // Saving shows that the refusal left nothing half done: the picture written must be the
        // song's own cover, neither the refused bytes nor no picture at all.
        e.editor.save_tags();
        QCOMPARE(e.editor.view.status_bar->text(), QStringLiteral("✅ Теги успешно сохранены!"));
        QCOMPARE(read_tag_file(song)->picture, std::optional<QByteArray>(e.file_cover));
    }

    void an_unreadable_cover_changes_nothing() {
        Editor e;
        e.open(e.write_song());
        // One path does not exist and the other is a folder. Both go through the same editor, so
        // the second is chosen after one failure has already happened.
        for (const QString& path : {e.dir.filePath(QStringLiteral("missing.png")), e.dir.path()}) {
            e.choose_cover(path);
            QCOMPARE(e.editor.view.status_bar->text(), QStringLiteral("❌ Ошибка загрузки"));
            QCOMPARE(e.editor.album_art_image(), std::optional<QByteArray>(e.file_cover));
            // The file's 300 x 300 cover, still shown in the panel's 180 x 180.
            QCOMPARE(e.editor.view.art_label->pixmap().size(), QSize(180, 180));
        }
    }

    // A dialog closed without a file changes nothing: the form, the file,
    // the held picture and its preview stay, and so does what loading
    // showed, so that on saving the untouched title keeps its frame and the
    // file keeps the pictures it holds, here another program's.
    void a_cancelled_dialog_keeps_the_cover_untouched_data() {
        QTest::addColumn<bool>("cover_dialog");  // or the MP3 dialog
        QTest::addColumn<std::optional<QString>>("answer");
        // An answer without a value stands for a cancelled dialog, and the next one holds an empty
        // string. The two are different values of the optional, and the editor must treat both as
        // no choice.
        const std::optional<QString> cancelled;
        const std::optional<QString> no_file = QStringLiteral("");
        QTest::newRow("cover dialog cancelled") << true << cancelled;
        QTest::newRow("cover dialog with no file") << true << no_file;
        QTest::newRow("MP3 dialog cancelled") << false << cancelled;
        QTest::newRow("MP3 dialog with no file") << false << no_file;
    }

    void a_cancelled_dialog_keeps_the_cover_untouched() {
        QFETCH(bool, cover_dialog);
        QFETCH(std::optional<QString>, answer);
        Editor e;
        const QString song = e.write_song();
        e.open(song);
        const QImage preview = e.editor.view.art_label->pixmap().toImage();
        // Opening the song has already been recorded. Exactly one more entry proves that the
        // dialog under test was shown and that no message box followed it.
        const qsizetype dialogs_before = e.dialogs.shown.size();
        if (cover_dialog) {
            e.choose_cover(answer);
        } else {
            e.open(answer);
        }
        QCOMPARE(e.dialogs.shown.size(), dialogs_before + 1);
        // The six form fields in order: the title from the file, then five that the song leaves
        // empty.
        const QStringList shown{QStringLiteral("Из файла"), {}, {}, {}, {}, {}};
        QCOMPARE(e.form(), shown);
        QCOMPARE(e.editor.current_file(), std::optional<QString>(song));
        QCOMPARE(e.editor.view.file_label->text(), QStringLiteral("📄 song.mp3"));
        QCOMPARE(e.editor.album_art_image(), std::optional<QByteArray>(e.file_cover));
        QCOMPARE(e.editor.view.art_label->pixmap().size(), QSize(180, 180));
        QCOMPARE(e.editor.view.art_label->pixmap().toImage(), preview);
        // Checked first because the comparisons below dereference it. It is the tag as loading
        // showed it, and a cancelled dialog must not reset it.
        QVERIFY(e.editor.session.shown_tag());
        QCOMPARE(QStringList(e.editor.session.shown_tag()->texts.begin(),
                             e.editor.session.shown_tag()->texts.end()),
                 shown);
        QCOMPARE(e.editor.session.shown_tag()->picture, std::optional<QByteArray>(e.file_cover));

        // Another program puts in its own cover, and the title with a second
        // value, before the save.
        const QByteArray title = id3::frame(
            3, "TIT2",
            id3::text_body(id3::Encoding::Utf16BeBom,
                           QStringList{QStringLiteral("Из файла"), QStringLiteral("Remaster")}));
        // Picture type 3 is the front cover. A green 9 x 9 PNG cannot be confused with the red
        // JPEG that the editor still holds from loading.
        const QByteArray theirs =
            id3::frame(3, "APIC",
                       id3::apic_body(id3::Encoding::Latin1, "image/png", 3, QString(),
                                      image_bytes(9, 9, "PNG", Qt::green)));
        // Replaces the file behind the editor's back, so what the editor remembers from loading no
        // longer matches the disk. The save has to work from the frames now in the file and change
        // only what the user edited, which here is nothing.
        test_files::write(song,
                          id3::Tag(3).padding(128).build(title + theirs) + id3::mpeg_frames(5));
        e.editor.save_tags();
        QCOMPARE(e.editor.view.status_bar->text(), QStringLiteral("✅ Теги успешно сохранены!"));
        const QByteArray saved = contents(song);
        // The saved frames are put together again from their id, body and flags. This leaves the
        // tag header and the padding out of the comparison but still catches a changed, reordered,
        // lost or added frame.
        QByteArray frames;
        for (const Id3v2Frame& frame : parse_id3v2_tag(saved, saved.size()).frames) {
            frames += id3::frame(3, frame.id, frame.body, frame.flags);
        }
        QCOMPARE(frames, title + theirs);
    }

    void remove_then_save_leaves_no_picture_and_refresh_brings_it_back() {
        Editor e;
        const QString song = e.write_song();
        e.open(song);
        // Removal changes only what the editor holds. The file keeps its cover until a save, which
        // is why the refresh below can bring it back.
        e.editor.remove_cover_art();
        QVERIFY(!e.editor.album_art_image());
        QVERIFY(e.editor.view.art_label->pixmap().isNull());
        QCOMPARE(e.editor.view.art_label->text(),
                 QStringLiteral("Обложка удалена\n\n⬇️ Загрузите "
                                "новое\nизображение"));
        QCOMPARE(e.editor.view.status_bar->text(),
                 QStringLiteral("🗑️ Обложка удалена"));

        // Not saved yet: refreshing, the edit dropped when asked, shows the
        // file's own cover again.
        e.dialogs.answer_unsaved(Dialogs::UnsavedEdits::Discard);
        e.editor.refresh_tags();
        QCOMPARE(e.boxes().last().message, u"Сохранить изменения в файле «song.mp3»?"_s);
        QCOMPARE(e.editor.album_art_image(), std::optional<QByteArray>(e.file_cover));
        QVERIFY(!e.editor.view.art_label->pixmap().isNull());

        e.editor.remove_cover_art();
        e.editor.save_tags();
        QCOMPARE(e.editor.view.status_bar->text(), QStringLiteral("✅ Теги успешно сохранены!"));
        // The raw search covers the whole file, so it would also find a picture frame left behind
        // in the padding. The next check asks the tag reader the same thing.
        QVERIFY(!contents(song).contains("APIC"));
        QVERIFY(!read_tag_file(song)->picture);
    }

    void refresh_drops_unsaved_edits() {
        Editor e;
        e.open(e.write_song());
        e.editor.view.title_entry->setText(QStringLiteral("Правка"));
        // A cover smaller than the panel is shown at its own size, so this one would give a 50 x
        // 50 preview. The 180 x 180 expected after the refresh can only come from the file's
        // cover.
        e.choose_cover(e.write(QStringLiteral("new.png"), image_bytes(50, 50, "PNG")));
        e.dialogs.answer_unsaved(Dialogs::UnsavedEdits::Discard);
        e.editor.refresh_tags();
        QCOMPARE(e.editor.view.title_entry->text(), QStringLiteral("Из файла"));
        QCOMPARE(e.editor.album_art_image(), std::optional<QByteArray>(e.file_cover));
        QCOMPARE(e.editor.view.art_label->pixmap().size(), QSize(180, 180));
        // The loaded status puts three dots after a short name too, unlike the status for a chosen
        // cover, which adds them only when it cuts the name.
        QCOMPARE(e.editor.view.status_bar->text(), QStringLiteral("✅ Теги загружены: song.mp3..."));
    }

    void refresh_without_a_file_says_so() {
        Editor e;
        e.editor.view.title_entry->setText(QStringLiteral("набрано"));
        e.editor.refresh_tags();
        // Exactly one box: the text typed without a file does not count as an unsaved edit, so no
        // question comes before the notice.
        QCOMPARE(e.dialogs.shown.size(), 1);
        QCOMPARE(e.dialogs.shown[0].kind, QStringLiteral("info"));
        QCOMPARE(e.dialogs.shown[0].title, QStringLiteral("Информация"));
        QCOMPARE(e.dialogs.shown[0].message, QStringLiteral("Сначала выберите MP3 файл"));
        QCOMPARE(e.editor.view.title_entry->text(), QStringLiteral("набрано"));
        QCOMPARE(e.editor.view.status_bar->text(), QStringLiteral("✅ Готов к работе"));
    }

    void refresh_after_the_file_was_deleted_keeps_the_edits() {
        Editor e;
        const QString song = e.write_song();
        e.open(song);
        e.editor.view.title_entry->setText(QStringLiteral("Правка"));
        QVERIFY(QFile::remove(song));
        // The user agrees to lose the edits, yet they must survive: the form and the held cover
        // may be replaced only once the file has been read, and here the reading fails.
        e.dialogs.answer_unsaved(Dialogs::UnsavedEdits::Discard);
        e.editor.refresh_tags();
        QCOMPARE(e.editor.view.status_bar->text(), QStringLiteral("❌ Ошибка загрузки тегов"));
        QCOMPARE(e.editor.view.title_entry->text(), QStringLiteral("Правка"));
        QCOMPARE(e.editor.album_art_image(), std::optional<QByteArray>(e.file_cover));
    }

    void clear_forgets_the_file_and_touches_nothing_on_disk() {
        Editor e;
        const QString song = e.write_song();
        e.open(song);
        // An edit outside the single-line entries. It makes clearing ask its question, and it
        // checks that the lyrics box is emptied along with them.
        e.editor.view.lyrics_text->setPlainText(QStringLiteral("слова"));
        const QByteArray before = contents(song);
        e.dialogs.answer_unsaved(Dialogs::UnsavedEdits::Discard);
        e.editor.clear_fields();

        for (QLineEdit* entry : e.editor.view.line_entries()) {
            QVERIFY(entry->text().isEmpty());
        }
        QVERIFY(e.editor.view.lyrics_text->toPlainText().isEmpty());
        QVERIFY(e.editor.view.art_label->pixmap().isNull());
        QCOMPARE(e.editor.view.art_label->text(), kStartText);
        QVERIFY(!e.editor.album_art_image());
        QVERIFY(!e.editor.current_file());
        QCOMPARE(e.editor.view.file_label->text(), QStringLiteral("Файл не выбран"));
        QCOMPARE(e.editor.view.status_bar->text(), QStringLiteral("🧹 Поля очищены"));

        // With the file forgotten, both calls must stop at a message. Were the old path still in
        // use, this save would write the emptied form into the song.
        e.editor.save_tags();
        e.editor.refresh_tags();
        // Entry 0 is the dialog that opened the song, 1 the question asked by clearing, 2 the
        // message from saving and 3 the one from refreshing. Saving and refreshing use the same
        // text under different titles.
        QCOMPARE(e.dialogs.shown.size(), 4);
        QCOMPARE(e.dialogs.shown[1].kind, u"unsaved"_s);
        QCOMPARE(e.dialogs.shown[2].title, QStringLiteral("Внимание"));
        QCOMPARE(e.dialogs.shown[2].message, QStringLiteral("Сначала выберите MP3 файл"));
        QCOMPARE(e.dialogs.shown[3].title, QStringLiteral("Информация"));
        QCOMPARE(e.dialogs.shown[3].message, QStringLiteral("Сначала выберите MP3 файл"));
        QCOMPARE(contents(song), before);
        // A save puts its backup at the song's path plus ".backup", so its absence is a further
        // sign that none ran.
        QVERIFY(!QFile::exists(song + QStringLiteral(".backup")));
    }

    // Whatever would drop edits not saved yet asks first: Save saves them and
    // goes on, Don't save goes on, Cancel leaves the form, the window and the
    // file as they were.
    void unsaved_edits_are_asked_about_data() {
        QTest::addColumn<QString>("route");
        QTest::addColumn<int>("answer");
        // Five routes with three answers each make 15 rows, named like "close, save". The answer
        // travels through the table as an int and is cast back to the enum in the test.
        for (const QString& route : {u"close"_s, u"refresh"_s, u"open"_s, u"drop"_s, u"clear"_s}) {
            for (const auto& [name, answer] :
                 {std::pair{"save", Dialogs::UnsavedEdits::Save},
                  std::pair{"don't save", Dialogs::UnsavedEdits::Discard},
                  std::pair{"cancel", Dialogs::UnsavedEdits::Cancel}}) {
                QTest::addRow("%s, %s", qPrintable(route), name) << route << int(answer);
            }
        }
    }

    void unsaved_edits_are_asked_about() {
        QFETCH(QString, route);
        QFETCH(int, answer);
        const auto unsaved = Dialogs::UnsavedEdits(answer);
        Editor e;
        const QString song = e.write_song(u"Песня.mp3"_s);
        const QString other = e.write_song(u"Другая.mp3"_s);
        // The window has to be visible from the start, because the test later tells from
        // isVisible() whether it was closed.
        e.root.show();
        e.open(song);
        const QByteArray before = contents(song);
        // The song has just been loaded, so the modified mark must be off. Without this check, a
        // mark that was always on would pass the check after the edit.
        QVERIFY(!e.editor.has_unsaved_edits());
        QVERIFY(!e.root.isWindowModified());
        e.editor.view.title_entry->setText(u"Правка"_s);
        QVERIFY(e.editor.has_unsaved_edits());
        QVERIFY(e.root.isWindowModified());

        e.dialogs.answer_unsaved(unsaved);
        if (route == u"close") {
            e.root.close();
        } else if (route == u"refresh") {
            e.editor.refresh_tags();
        } else if (route == u"open") {
            e.open(other);
        } else if (route == u"drop") {
            // Loads a path directly, with no file dialog in between, while the "open" route above
            // goes through the dialog. Both must ask before replacing the form.
            e.editor.load_file_at(other);
        } else {
            e.editor.clear_fields();
        }
        // boxes() leaves out the file dialogs, so its first entry is the question even though
        // opening the song showed a dialog earlier.
        const QList<FakeDialogs::Shown> boxes = e.boxes();
        QVERIFY(!boxes.isEmpty());
        QCOMPARE(boxes[0].kind, u"unsaved"_s);
        QCOMPARE(boxes[0].title, u"Внимание"_s);
        QCOMPARE(boxes[0].message, u"Сохранить изменения в файле «Песня.mp3»?"_s);

        const bool went_on = unsaved != Dialogs::UnsavedEdits::Cancel;
        // The window may disappear in just two of the 15 rows: closing answered with Save or with
        // Don't save. Cancel must stop the close itself.
        QCOMPARE(e.root.isVisible(), !(route == u"close" && went_on));
        if (unsaved == Dialogs::UnsavedEdits::Save) {
            // The title is read back from disk, so a form that merely looks saved is not enough.
            // The last box is the save's own notice, which comes after the question.
            QCOMPARE(read_tag_file(song)->texts[Field::Title], u"Правка"_s);
            QCOMPARE(boxes.last().kind, u"info"_s);
        } else {
            QCOMPARE(contents(song), before);
            QVERIFY(!QFile::exists(song + u".backup"_s));
        }
        if (!went_on) {
            QCOMPARE(e.editor.view.title_entry->text(), u"Правка"_s);
            QCOMPARE(e.editor.current_file(), std::optional<QString>(song));
            // Closing with Don't save falls into neither branch: the window is gone with the edit
            // still in its form, so its modified mark is not checked.
            QVERIFY(e.root.isWindowModified());
        } else if (unsaved == Dialogs::UnsavedEdits::Save || route != u"close") {
            // Saved, or dropped for another song or an empty form.
            QVERIFY(!e.root.isWindowModified());
        }
    }

    // A text typed back to what was loaded, or differing only in the spaces
    // a save trims, is no edit; nor is anything before a file is loaded.
    void no_edit_asks_nothing() {
        Editor e;
        e.editor.view.title_entry->setText(u"набрано без файла"_s);
        QVERIFY(!e.editor.has_unsaved_edits());
        e.editor.clear_fields();
        const QString song = e.write_song();
        e.open(song);
        e.editor.view.title_entry->setText(u"Правка"_s);
        // The space at the end is deliberate. The text differs from the loaded title only by what
        // a save trims, so the edit made one line earlier must count as undone.
        e.editor.view.title_entry->setText(u"Из файла "_s);
        QVERIFY(!e.editor.has_unsaved_edits());
        QVERIFY(!e.root.isWindowModified());
        e.editor.remove_cover_art();
        QVERIFY(e.editor.has_unsaved_edits());
        // The same bytes come back from another file after a removal. Edits are therefore judged
        // by comparing content with what was loaded, not by whether the user touched the cover.
        e.choose_cover(e.write(u"same.jpg"_s, e.file_cover));
        QVERIFY(!e.editor.has_unsaved_edits());
        e.editor.refresh_tags();
        // Looks at the boxes from the whole test so far, so it covers both the clearing without a
        // file and the refresh after the edits were undone.
        for (const FakeDialogs::Shown& box : e.boxes()) {
            QVERIFY2(box.kind != u"unsaved"_s, qPrintable(box.message));
        }
        // After a save, the saved form is what it compares with.
        e.editor.view.title_entry->setText(u"Сохранено"_s);
        e.editor.save_tags();
        QVERIFY(!e.editor.has_unsaved_edits());
        QVERIFY(!e.root.isWindowModified());
    }

    void the_whole_edit_cycle() {
        Editor e;
        const QString song = e.write_song(QStringLiteral("Мой трек.mp3"));
        e.open(song);
        e.editor.view.title_entry->setText(QStringLiteral("Новое имя"));
        e.editor.view.genre_entry->setText(QStringLiteral("Рок"));
        const QByteArray png = image_bytes(64, 64, "PNG", Qt::yellow);
        e.choose_cover(e.write(QStringLiteral("cover.png"), png));
        e.editor.save_tags();
        QCOMPARE(e.editor.view.status_bar->text(), QStringLiteral("✅ Теги успешно сохранены!"));

        // This edit is made after the save and then dropped, so the values expected below can come
        // only from the file.
        e.editor.view.title_entry->setText(QStringLiteral("не сохранено"));
        e.dialogs.answer_unsaved(Dialogs::UnsavedEdits::Discard);
        e.editor.refresh_tags();
        QCOMPARE(e.editor.view.title_entry->text(), QStringLiteral("Новое имя"));
        QCOMPARE(e.editor.view.genre_entry->text(), QStringLiteral("Рок"));
        QCOMPARE(e.editor.album_art_image(), std::optional<QByteArray>(png));
        // A 64 x 64 picture fits in the panel and is shown at its own size, not enlarged to 180.
        QCOMPARE(e.editor.view.art_label->pixmap().size(), QSize(64, 64));

        e.editor.clear_fields();
        QVERIFY(!e.editor.current_file());
        // Clearing empties the form but must not reach the disk, so the saved title and the PNG
        // cover are looked for in the file itself.
        QCOMPARE(read_tag_file(song)->texts[Field::Title], QStringLiteral("Новое имя"));
        QVERIFY(contents(song).contains("image/png"));
    }
};

// Supplies main(), which creates the Qt application object before the tests build any widget. The
// class is declared in a .cpp file, so the code moc generates for it has to be included below.
QTEST_MAIN(TestEditCycle)
#include "tst_edit_cycle.moc"
