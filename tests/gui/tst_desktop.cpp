// What the window offers beyond its buttons: files dropped on it, keyboard
// shortcuts and focus order, and the busy pointer while it works.
#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <utility>

#include "app/mp3_tag_editor.h"
#include "core/desktop/dropped_files.h"
#include "core/id3/tag_reader.h"
#include "support/editor_fixture.h"
#include "support/song.h"
#include "support/test_files.h"
#include "ui/busy_cursor.h"
#include "ui/field_table.h"
#include "ui/rounded_button.h"

using namespace Qt::StringLiterals;

namespace {

using test_files::image_bytes;

// Expected in three places: the warning after Ctrl+S, the info box after F5 and the warning from
// the focused save button. With no song open the text is the same, so only the kind and the title
// of the box tell saving from refreshing.
const QString kChooseMp3First = QStringLiteral("Сначала выберите MP3 файл");

// Drops carry URLs, not paths. This makes the file: form that counts as local, unlike the https
// rows below.
QUrl local(const QString& path) {
    return QUrl::fromLocalFile(path);
}

// A song by one artist with `title` and `cover`.
id3::Song song(const QString& title, const QByteArray& cover) {
    return id3::Song()
        .title(title)
        .artist(QStringLiteral("Артист"))
        .cover(cover)
        .padding(128)
        .audio_frames(4);
}

// What a drag event came back as from the widget it was sent to.
struct DragAnswer {
    // For a drag that ends in a drop this is the answer to the release; the answer to the enter
    // has then been overwritten.
    bool accepted;
    Qt::DropAction action;
};

// The editor fixture plus ways to drag onto it, press keys in it and take a snapshot of it. Tests
// that send events straight to a widget, or call the editor directly, pass `false` and skip
// waiting for a window. Tests that go through the keyboard focus need the default.
struct Window : EditorFixture {
    explicit Window(bool shown = true) {
        if (shown) {
            root.show();
            root.activateWindow();
            // Window shortcuts and focus need the window active.
            QVERIFY(QTest::qWaitForWindowActive(&root));
        }
    }

    // Writes a song into this window's own temporary folder and returns its path, so the file
    // lasts only as long as the window. The cover is a 64×32 PNG, which gives the snapshot in
    // state() a picture to compare as well as texts.
    QString write_song(const QString& name, const QString& title = QStringLiteral("Песня")) {
        return write(name, song(title, image_bytes(64, 32, "PNG", Qt::blue)).bytes());
    }

    // A drag entering `target` and then, when `drop`, released there. The
    // events start out ignored, as Qt sends them: only an explicit accept
    // counts. The opened file is read once the queued open has run.
    DragAnswer drag(QWidget* target, const QList<QUrl>& urls, bool drop,
                    Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction) {
        // The events keep only a pointer to the data, so it has to outlive both the enter and the
        // release.
        QMimeData data;
        data.setUrls(urls);
        // sendEvent() gets the widget directly and looks nothing up by position, so the point is
        // in the target's own coordinates.
        const QPoint at = target->rect().center();
        // The enter is sent even when only the drop matters: QApplication hands a drop to the
        // widget that took the enter before it, so a release alone would not arrive.
        QDragEnterEvent enter(at, offered, &data, Qt::LeftButton, Qt::NoModifier);
        enter.setAccepted(false);
        QApplication::sendEvent(target, &enter);
        DragAnswer answer{enter.isAccepted(), enter.dropAction()};
        if (drop) {
            QDropEvent release(at, offered, &data, Qt::LeftButton, Qt::NoModifier);
            release.setAccepted(false);
            QApplication::sendEvent(target, &release);
            // Replaces the answer to the enter. A test that cares about both therefore drags
            // twice, first with `drop` false and then with it true.
            answer = {release.isAccepted(), release.dropAction()};
            // Runs the open that the drop has queued before returning, so that callers can compare
            // the editor's state on their next line.
            QCoreApplication::processEvents();
        }
        return answer;
    }

    // Everything an open or a cover choice can change.
    QStringList state() const {
        QStringList values = form();
        values << editor.current_file().value_or(QStringLiteral("<none>"))
               << editor.view.file_label->text() << editor.view.status_bar->text()
               << editor.view.art_label->text()
               << QString::number(editor.view.art_label->pixmap().width())
               << QString::fromLatin1(editor.album_art_image().value_or("<none>").toBase64());
        return values;
    }

    // Finds a widget by its object name, for tests whose rows name their targets. The root has its
    // own branch because findChild() looks only at descendants.
    QWidget* widget(const QString& name) {
        if (name == QLatin1String("root")) {
            return &root;
        }
        if (name == QLatin1String("lyrics_text")) {
            // A scroll area gets its drag events on the viewport, so a drop has to be sent there.
            // Calling setFocus() on the viewport works as well, because the text edit is its focus
            // proxy.
            return editor.view.lyrics_text->viewport();
        }
        QWidget* found = root.findChild<QWidget*>(name);
        if (found == nullptr) {
            // Ends the whole run, so callers can use the result without checking for null.
            qFatal("no widget %s", qPrintable(name));
        }
        return found;
    }

    // Sends the keys to whatever has the focus now, as a real keyboard would, so the window must
    // be shown and active and one of its widgets focused.
    void press(QKeyCombination keys) {
        QTest::keyClick(QApplication::focusWidget(), keys.key(), keys.keyboardModifiers());
    }
};

}  // namespace

// QTest::addColumn() accepts only types known to the meta-type system, and these two are columns
// of the first test.
Q_DECLARE_METATYPE(DropTarget)
Q_DECLARE_METATYPE(std::optional<DroppedFile>)

class TestDesktop : public QObject {
    Q_OBJECT

  private slots:
    // Drop logic, without a window.

    void dropped_files_by_name() {
        QFETCH(QList<QUrl>, urls);
        QFETCH(DropTarget, target);
        QFETCH(std::optional<DroppedFile>, expected);
        // Compares the kind and the path together: the right file taken as the wrong kind fails
        // too.
        QCOMPARE(dropped_file(urls, target), expected);
    }
    void dropped_files_by_name_data() {
        QTest::addColumn<QList<QUrl>>("urls");
        QTest::addColumn<DropTarget>("target");
        QTest::addColumn<std::optional<DroppedFile>>("expected");
        const auto mp3 = [](const char* path) {
            return std::optional<DroppedFile>({DroppedFile::Mp3, QString::fromUtf8(path)});
        };
        const auto image = [](const char* path) {
            return std::optional<DroppedFile>({DroppedFile::Image, QString::fromUtf8(path)});
        };
        const auto url = [](const char* path) { return local(QString::fromUtf8(path)); };
        const std::optional<DroppedFile> none;
        const DropTarget window = DropTarget::Window;
        const DropTarget cover = DropTarget::Cover;

        // The paths are made up, so the name alone has to decide. The suffix counts in any case,
        // but only at the very end: "a.mp3.txt" and "amp3" both give nothing.
        QTest::newRow("mp3") << QList{url("/м/Песня 1.mp3")} << window << mp3("/м/Песня 1.mp3");
        QTest::newRow("upper-case MP3") << QList{url("/m/A.MP3")} << window << mp3("/m/A.MP3");
        QTest::newRow("mixed-case Mp3") << QList{url("/m/a.Mp3")} << window << mp3("/m/a.Mp3");
        QTest::newRow("text file") << QList{url("/m/notes.txt")} << window << none;
        QTest::newRow("mp3 inside the name") << QList{url("/m/a.mp3.txt")} << window << none;
        QTest::newRow("no dot") << QList{url("/m/amp3")} << window << none;
        QTest::newRow("nothing") << QList<QUrl>{} << window << none;
        // The order of the drop decides, not the alphabet: b.mp3 comes first in the list and is
        // taken before a.mp3.
        QTest::newRow("the first of two")
            << QList{url("/m/b.mp3"), url("/m/a.mp3")} << window << mp3("/m/b.mp3");
        QTest::newRow("first mp3 after others")
            << QList{url("/m/c.png"), url("/m/n.txt"), url("/m/a.mp3")} << window
            << mp3("/m/a.mp3");
        // The remote file has the right suffix and comes first, yet the local one behind it is
        // taken. It is passed over and does not end the search.
        QTest::newRow("remote files are skipped")
            << QList{QUrl(QStringLiteral("https://example.org/r.mp3")), url("/m/a.mp3")} << window
            << mp3("/m/a.mp3");
        QTest::newRow("only remote")
            << QList{QUrl(QStringLiteral("https://example.org/r.mp3"))} << window << none;
        QTest::newRow("image on the window") << QList{url("/m/c.png")} << window << none;

        QTest::newRow("png on the cover") << QList{url("/m/c.png")} << cover << image("/m/c.png");
        QTest::newRow("JPG on the cover") << QList{url("/m/c.JPG")} << cover << image("/m/c.JPG");
        QTest::newRow("jpeg on the cover")
            << QList{url("/m/c.jpeg")} << cover << image("/m/c.jpeg");
        QTest::newRow("gif on the cover") << QList{url("/m/c.gif")} << cover << none;
        // On the cover, images are looked for first: a.mp3 leads the list but loses to c.jpg, and
        // c.jpg wins over d.png by coming earlier. With no image in the list an MP3 is still
        // taken, as the next row shows.
        QTest::newRow("the image wins on the cover")
            << QList{url("/m/a.mp3"), url("/m/c.jpg"), url("/m/d.png")} << cover
            << image("/m/c.jpg");
        QTest::newRow("an mp3 on the cover") << QList{url("/m/a.mp3")} << cover << mp3("/m/a.mp3");
    }

    void drops_only_copy_or_link() {
        QFETCH(Qt::DropActions, offered);
        QFETCH(Qt::DropAction, expected);
        // Copy is preferred to link, and move is not chosen even when it is the only action
        // offered; the answer is then IgnoreAction.
        QCOMPARE(reading_drop_action(offered), expected);
    }
    void drops_only_copy_or_link_data() {
        QTest::addColumn<Qt::DropActions>("offered");
        QTest::addColumn<Qt::DropAction>("expected");
        QTest::newRow("move or copy") << (Qt::MoveAction | Qt::CopyAction) << Qt::CopyAction;
        QTest::newRow("move or link") << (Qt::MoveAction | Qt::LinkAction) << Qt::LinkAction;
        QTest::newRow("copy or link") << (Qt::CopyAction | Qt::LinkAction) << Qt::CopyAction;
        // The cast is needed because the column holds the flags type and a bare enum value would
        // not match it. The rows above get that type from the `|`.
        QTest::newRow("move only") << Qt::DropActions(Qt::MoveAction) << Qt::IgnoreAction;
    }

    // Drops on the real widgets.

    void an_mp3_dropped_anywhere_opens_as_if_chosen() {
        QFETCH(QString, target);
        // The reference: a second editor that opens the same file through the dialog. Both windows
        // must use one path, since state() includes it, and this one has to stay alive because the
        // file is in its folder.
        Window chosen(false);
        const QString path = chosen.write_song(QStringLiteral("Брошенная песня.mp3"));
        chosen.open(path);

        Window w(false);
        // A widget has to accept the drag as it enters, before anything is released, or a desktop
        // would not offer the drop there. Both stages are checked for that reason.
        QVERIFY(w.drag(w.widget(target), {local(path)}, false).accepted);
        QVERIFY(w.drag(w.widget(target), {local(path)}, true).accepted);

        QCOMPARE(w.editor.current_file(), std::optional<QString>(path));
        QCOMPARE(w.state(), chosen.state());
        QCOMPARE(w.editor.view.title_entry->text(), QStringLiteral("Песня"));
        // The drop must open the file without showing any box, not even the file dialog.
        QVERIFY(w.dialogs.shown.isEmpty());
    }
    void an_mp3_dropped_anywhere_opens_as_if_chosen_data() {
        QTest::addColumn<QString>("target");
        for (const char* name :
             {"root", "art_label", "title_entry", "genre_entry", "lyrics_text"}) {
            QTest::newRow(name) << QString::fromLatin1(name);
        }
    }

    // A file manager deletes what it moved: the editor asks for a copy or a link.
    void a_drop_never_takes_the_file_away() {
        QFETCH(Qt::DropActions, offered);
        QFETCH(Qt::DropAction, expected);
        Window w(false);
        const QString path = w.write_song(QStringLiteral("song.mp3"));
        // The first pass stops at the enter and the second goes on to the release. The action has
        // to be right in both, since the source acts on what the release reports.
        for (const bool drop : {false, true}) {
            const DragAnswer answer = w.drag(&w.root, {local(path)}, drop, offered);
            QVERIFY(answer.accepted);
            QCOMPARE(answer.action, expected);
        }
        QCOMPARE(w.editor.current_file(), std::optional<QString>(path));
    }
    void a_drop_never_takes_the_file_away_data() {
        QTest::addColumn<Qt::DropActions>("offered");
        QTest::addColumn<Qt::DropAction>("expected");
        QTest::newRow("move or copy") << (Qt::MoveAction | Qt::CopyAction) << Qt::CopyAction;
        QTest::newRow("move or link") << (Qt::MoveAction | Qt::LinkAction) << Qt::LinkAction;
    }

    void an_image_dropped_on_the_cover_is_held_as_if_chosen() {
        Window chosen(false);
        const QByteArray png = image_bytes(300, 150, "PNG", Qt::green);
        const QString path = chosen.write(QStringLiteral("Обложка.PNG"), png);
        chosen.choose_cover(path);

        Window w(false);
        QVERIFY(w.drag(w.editor.view.art_label, {local(path)}, true).accepted);
        // The editor holds the file's bytes as they are; only the picture in the label is scaled.
        QCOMPARE(w.editor.album_art_image(), std::optional<QByteArray>(png));
        // 300×150 is shrunk by 180/300 = 0.6 to 180×90, so the 2:1 shape is kept.
        QCOMPARE(w.editor.view.art_label->pixmap().size(), QSize(180, 90));
        QCOMPARE(w.editor.view.status_bar->text(), QStringLiteral("✅ Обложка: Обложка.PNG"));
        QCOMPARE(w.state(), chosen.state());
        // A cover can be held before any song is open, and dropping one must not open a file.
        QVERIFY(!w.editor.current_file());
    }

    void other_drops_are_refused_and_change_nothing() {
        QFETCH(QString, target);
        QFETCH(QUrl, url);
        QFETCH(Qt::DropActions, offered);
        Window w(false);
        // Fills the form first, so that a wrongly taken drop has a title, a cover and a file name
        // to overwrite. The snapshot has to come after this.
        w.editor.load_file_at(w.write_song(QStringLiteral("loaded.mp3")));
        const QStringList before = w.state();

        QVERIFY(!w.drag(w.widget(target), {url}, false, offered).accepted);
        QVERIFY(!w.drag(w.widget(target), {url}, true, offered).accepted);
        QCOMPARE(w.state(), before);
        QVERIFY(w.dialogs.shown.isEmpty());
    }
    void other_drops_are_refused_and_change_nothing_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<Qt::DropActions>("offered");
        // Real files that would change the form if they were taken.
        const auto file = [this](const char* name) {
            // The view makes this a comparison of text, not of pointers. Every name but cover.png
            // gets the bytes of a real song, even notes.txt, so that row is refused for its name
            // and not for its contents.
            const QByteArray bytes =
                name == QByteArrayView("cover.png")
                    ? image_bytes(40, 40, "PNG")
                    : song(QStringLiteral("Другая"), image_bytes(8, 8, "PNG")).bytes();
            return local(test_files::write_in(files_, QString::fromLatin1(name), bytes));
        };
        const QString root = QStringLiteral("root");
        const QString cover = QStringLiteral("art_label");
        const Qt::DropActions usual = Qt::CopyAction | Qt::MoveAction;
        QTest::newRow("text file on the window") << root << file("notes.txt") << usual;
        QTest::newRow("text file on the cover") << cover << file("notes.txt") << usual;
        QTest::newRow("image off the cover") << root << file("cover.png") << usual;
        QTest::newRow("remote mp3")
            << root << QUrl(QStringLiteral("https://example.org/other.mp3")) << usual;
        // The same kind of file opens in other tests. Here it is refused only because a move is
        // all the source offers.
        QTest::newRow("move only") << root << file("other.mp3") << Qt::DropActions(Qt::MoveAction);
    }

    void several_files_open_the_first_mp3() {
        Window w(false);
        const QString notes = w.write(QStringLiteral("notes.txt"), "notes");
        const QString first = w.write_song(QStringLiteral("first.mp3"), QStringLiteral("Первая"));
        const QString second = w.write_song(QStringLiteral("second.mp3"), QStringLiteral("Вторая"));
        QVERIFY(w.drag(&w.root, {local(notes), local(first), local(second)}, true).accepted);
        // drag() has already run the queued events, so a second open, had there been one, would
        // show here as second.mp3.
        QCOMPARE(w.editor.current_file(), std::optional<QString>(first));
        QCOMPARE(w.editor.view.title_entry->text(), QStringLiteral("Первая"));
    }

    void a_field_still_takes_dropped_text() {
        Window w(false);
        // Built by hand because drag() sends URLs. This data has only text, so the field itself
        // must handle it and the window's file handling must leave it alone.
        QMimeData data;
        data.setText(QStringLiteral("вставка"));
        const QPoint at = w.editor.view.title_entry->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        enter.setAccepted(false);
        QApplication::sendEvent(w.editor.view.title_entry, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w.editor.view.title_entry, &drop);
        QCOMPARE(w.editor.view.title_entry->text(), QStringLiteral("вставка"));
        QVERIFY(!w.editor.current_file());
    }

    // Keyboard.

    void shortcuts_run_their_buttons_operations() {
        QFETCH(QKeyCombination, keys);
        QFETCH(QString, kind);
        QFETCH(QString, title);
        QFETCH(QString, message);
        // Both focused widgets take typing themselves, so a shortcut has to win over them. Each
        // round has a fresh window, which makes the count of one box below mean this key press
        // alone.
        for (const char* focus : {"title_entry", "lyrics_text"}) {
            Window w;
            w.widget(QString::fromLatin1(focus))->setFocus();
            w.press(keys);
            QCOMPARE(w.dialogs.shown.size(), 1);
            QCOMPARE(w.dialogs.shown[0].kind, kind);
            QCOMPARE(w.dialogs.shown[0].title, title);
            QCOMPARE(w.dialogs.shown[0].message, message);
            // The keys must not end up in the text as well as running the operation.
            QVERIFY(w.editor.view.lyrics_text->toPlainText().isEmpty());
        }
    }
    void shortcuts_run_their_buttons_operations_data() {
        QTest::addColumn<QKeyCombination>("keys");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message");
        QTest::newRow("Ctrl+O opens") << (Qt::CTRL | Qt::Key_O) << QStringLiteral("open")
                                      << QStringLiteral("Выберите MP3 файл") << QString();
        QTest::newRow("Ctrl+S saves") << (Qt::CTRL | Qt::Key_S) << QStringLiteral("warning")
                                      << QStringLiteral("Внимание") << kChooseMp3First;
        QTest::newRow("F5 refreshes") << QKeyCombination(Qt::Key_F5) << QStringLiteral("info")
                                      << QStringLiteral("Информация") << kChooseMp3First;
    }

    void open_edit_save_and_refresh_from_the_keyboard() {
        Window w;
        const QString path = w.write_song(QStringLiteral("song.mp3"), QStringLiteral("Было"));
        // Set before the key is pressed, because the dialog and the load both finish inside that
        // press: the title is read right after it.
        w.dialogs.answer_open(path);
        w.editor.view.title_entry->setFocus();
        w.press(Qt::CTRL | Qt::Key_O);
        QCOMPARE(w.editor.view.title_entry->text(), QStringLiteral("Было"));

        // Typed keys are ASCII: QTest spells nothing else out as keys.
        w.editor.view.title_entry->selectAll();
        // Typing replaces the selected text, so the title becomes "Typed" and not "БылоTyped".
        QTest::keyClicks(w.editor.view.title_entry, QStringLiteral("Typed"));
        w.press(Qt::CTRL | Qt::Key_S);
        QCOMPARE(w.dialogs.shown.last().title, QStringLiteral("Успешно!"));
        // Reads the tag back from the disk, since the form would show the typed title even if
        // nothing had been saved.
        QCOMPARE(read_tag_file(path)->texts[Field::Title], QStringLiteral("Typed"));
        // A slow disk shows the save's dialog, and the window takes the
        // keyboard back from it only once the system has made it active.
        QTRY_COMPARE(QApplication::focusWidget(), w.editor.view.title_entry);

        QTest::keyClicks(w.editor.view.title_entry, QStringLiteral(" again"));
        // The added text is an unsaved edit, so F5 has to ask first. Discarding drops " again" and
        // the file's "Typed" comes back.
        w.dialogs.answer_unsaved(Dialogs::UnsavedEdits::Discard);
        w.press(QKeyCombination(Qt::Key_F5));
        QCOMPARE(w.dialogs.shown.last().kind, u"unsaved"_s);
        QCOMPARE(w.editor.view.title_entry->text(), QStringLiteral("Typed"));
    }

    void buttons_name_their_shortcuts() {
        Window w(false);
        QCOMPARE(w.editor.view.load_file_btn->toolTip(),
                 QStringLiteral("Выбрать MP3 файл (Ctrl+O)"));
        QCOMPARE(w.editor.view.save_btn->toolTip(), QStringLiteral("Сохранить теги (Ctrl+S)"));
        QCOMPARE(w.editor.view.refresh_btn->toolTip(),
                 QStringLiteral("Обновить теги из файла (F5)"));
    }

    void tab_walks_the_window_and_the_form_in_table_order() {
        Window w;
        const MP3TagEditor& e = w.editor;
        // The full circle of Tab stops, starting after the load button: cover buttons, fields,
        // form buttons, load button. The fields come from field_table, so a row added there is
        // expected here without a change to this test.
        QList<QWidget*> expected{e.view.load_art_btn, e.view.remove_art_btn};
        for (const FieldRow& field : field_table) {
            expected << w.root.findChild<QWidget*>(QString::fromLatin1(field.widget_name));
        }
        expected << e.view.refresh_btn << e.view.clear_btn << e.view.save_btn
                 << e.view.load_file_btn;

        // Starts on the last widget of the list. The first Tab therefore has to wrap round to the
        // first one, and the last Tab ends here again.
        e.view.load_file_btn->setFocus();
        QList<QWidget*> visited;
        for (qsizetype i = 0; i < expected.size(); ++i) {
            // Goes to the widget that has the focus at this step, so one wrong stop shifts all
            // that follow it in the comparison.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            visited << QApplication::focusWidget();
        }
        QCOMPARE(visited, expected);
        // Tab in the lyrics moved on rather than typing a tab.
        QVERIFY(e.view.lyrics_text->toPlainText().isEmpty());

        // The walk ended on the load button, so one step back must give the save button, the entry
        // before it in the list.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), e.view.save_btn);
    }

    void keys_on_the_focused_save_button_save() {
        QFETCH(Qt::Key, key);
        Window w;
        w.editor.view.save_btn->setFocus();
        // keyClick() below is sent straight to the button and would reach it without the focus, so
        // whether it can hold the focus is checked here.
        QCOMPARE(QApplication::focusWidget(), w.editor.view.save_btn);
        QTest::keyClick(w.editor.view.save_btn, key);
        QCOMPARE(w.dialogs.shown.size(), 1);
        QCOMPARE(w.dialogs.shown[0].kind, QStringLiteral("warning"));
        QCOMPARE(w.dialogs.shown[0].title, QStringLiteral("Внимание"));
        QCOMPARE(w.dialogs.shown[0].message, kChooseMp3First);
        // A box was shown while the key was being handled, and the button must still end up
        // released.
        QVERIFY(!w.editor.view.save_btn->is_pressed);
    }
    void keys_on_the_focused_save_button_save_data() {
        QTest::addColumn<Qt::Key>("key");
        QTest::newRow("Space") << Qt::Key_Space;
        QTest::newRow("Return") << Qt::Key_Return;
        QTest::newRow("keypad Enter") << Qt::Key_Enter;
    }

    // The busy pointer.

    void the_busy_pointer_lasts_as_long_as_its_guards() {
        // Fails here if an earlier test left an override cursor behind, before the guards are
        // blamed for it.
        QVERIFY(QGuiApplication::overrideCursor() == nullptr);
        {
            const BusyCursor outer;
            QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
            {
                const BusyCursor inner;
                QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
            }
            // Qt keeps override cursors on a stack, so the end of the inner guard must leave the
            // outer one's pointer in place. Only when both are gone is the override null again.
            QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
        }
        QVERIFY(QGuiApplication::overrideCursor() == nullptr);
    }

    void a_load_shows_the_busy_pointer_while_it_fills_the_form() {
        Window w(false);
        QList<bool> busy_while_filled;
        // Looks at the pointer from inside the load, at the moment the title changes; after the
        // call it would be too late.
        QObject::connect(w.editor.view.title_entry, &QLineEdit::textChanged, &w.root, [&] {
            const QCursor* cursor = QGuiApplication::overrideCursor();
            busy_while_filled << (cursor != nullptr && cursor->shape() == Qt::WaitCursor);
        });
        w.editor.load_file_at(w.write_song(QStringLiteral("song.mp3")));
        // One entry, and a true one: the title goes from empty to the song's in a single change,
        // under the wait cursor. A title set twice would fail as well.
        QCOMPARE(busy_while_filled, QList<bool>{true});
        QVERIFY(QGuiApplication::overrideCursor() == nullptr);
    }

    // Every way out of every operation that can take a while leaves the
    // normal pointer, and no box waits for the user under the busy one.
    void no_busy_pointer_is_left_behind() {
        using Run = std::function<void(Window&, const QString& song)>;
        // Each operation gets its own window and the path of a song written for it, which some do
        // not use. The name is what a failure reports, as these are not data rows of QTest.
        const std::pair<const char*, Run> operations[] = {
            {"save without a file", [](Window& w, const QString&) { w.editor.save_tags(); }},
            {"save",
             [](Window& w, const QString& song) {
                 w.editor.load_file_at(song);
                 w.editor.save_tags();
             }},
            {"save refused",
             [](Window& w, const QString& song) {
                 w.editor.load_file_at(song);
                 // These bytes are not an image, which is what makes the save that follows take
                 // its refusing way out.
                 w.editor.cover.take(QByteArray("no image"));
                 w.editor.save_tags();
             }},
            {"load", [](Window& w, const QString& song) { w.editor.load_file_at(song); }},
            {"load of a missing file",
             [](Window& w, const QString&) {
                 w.editor.load_file_at(w.dir.filePath(QStringLiteral("missing.mp3")));
             }},
            {"cover",
             [](Window& w, const QString&) {
                 w.editor.load_cover_art_from(
                     w.write(QStringLiteral("c.png"), image_bytes(20, 20, "PNG")));
             }},
            {"cover from a missing file",
             [](Window& w, const QString&) {
                 w.editor.load_cover_art_from(w.dir.filePath(QStringLiteral("missing.png")));
             }},
            {"pasted bitmap",
             [](Window& w, const QString&) {
                 // The clipboard takes ownership of the data, so it is allocated with new and not
                 // deleted here.
                 auto* data = new QMimeData;
                 data->setImageData(QImage::fromData(image_bytes(20, 20, "PNG")));
                 QGuiApplication::clipboard()->setMimeData(data);
                 w.editor.paste_cover_art();
             }},
            {"pasted file",
             [](Window& w, const QString&) {
                 auto* data = new QMimeData;
                 // The file name has no suffix, so only its contents show that it is an image.
                 data->setUrls({local(w.write(QStringLiteral("c"), image_bytes(20, 20, "PNG")))});
                 QGuiApplication::clipboard()->setMimeData(data);
                 w.editor.paste_cover_art();
             }},
            {"paste of nothing",
             [](Window& w, const QString&) {
                 // The clipboard belongs to the application, not to the window: without this the
                 // file pasted in the entry before would still be there.
                 QGuiApplication::clipboard()->clear();
                 w.editor.paste_cover_art();
             }},
        };
        for (const auto& [name, run] : operations) {
            Window w(false);
            run(w, w.write_song(QStringLiteral("song.mp3")));
            QVERIFY2(QGuiApplication::overrideCursor() == nullptr, name);
            // The check after the run cannot see a pointer that was busy only while a box was
            // open, so that is checked through the flag on each recorded box.
            for (const FakeDialogs::Shown& box : w.dialogs.shown) {
                QVERIFY2(!box.busy_pointer, name);
            }
        }
    }

  private:
    // Lives as long as the test object, so files written while the rows are built still exist when
    // the rows run.
    QTemporaryDir files_;
};

QTEST_MAIN(TestDesktop)
#include "tst_desktop.moc"
