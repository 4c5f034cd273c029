// A cover pasted from the clipboard: what of the clipboard is taken, Ctrl+V
// in the window and in its text fields, the cover panel's menu, and the
// pasted picture saved into the file.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextCursor>
#include <QTimer>
#include <QUrl>

#include <taglib/attachedpictureframe.h>

#include <chrono>
#include <memory>
#include <optional>

#include "app/mp3_tag_editor.h"
#include "core/desktop/clipboard_cover.h"
#include "core/files/save_progress.h"
#include "core/id3/taglib_strings.h"
#include "support/editor_fixture.h"
#include "support/song.h"
#include "support/taglib_view.h"
#include "support/test_files.h"

using namespace std::chrono_literals;
using test_files::image_bytes;

namespace {

// A pasted file is not reported this way: its status line names the file, as `from_file` does in
// the Ctrl+V rows. This text belongs to pictures taken from bytes or from a bitmap.
const QString kFromClipboard = QStringLiteral("✅ Обложка: из буфера обмена");
const QString kNoPicture =
    QStringLiteral("⚠️ В буфере обмена нет изображения");

// A small photo as a camera or a browser would hand it over: JPEG. Square,
// as every picture pasted here is, so that no question about cropping it
// comes between the paste and what it holds (tst_cover_offer asks it).
QByteArray small_jpeg() {
    QImage image(24, 24, QImage::Format_RGB32);
    image.fill(QColor(200, 120, 40));
    // The image is the same on each call and so are its encoded bytes, which lets a test put one
    // call's result on the clipboard and compare the held cover with another's.
    return test_files::encode(image, "JPEG");
}

// A bitmap with distinct pixels, so that a lossy or shifted copy shows.
QImage gradient(int width = 9, int height = 9) {
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // At 9 × 9 the largest values are 8 * 15 = 120 red, 8 * 28 = 224 green and 16 * 7 =
            // 112 blue. From a height of 11 on, green would pass 255 and qRgba would keep its low
            // byte alone. Alpha runs from 255 down to 247, so a copy that drops transparency
            // differs too.
            image.setPixel(x, y, qRgba(x * 15, y * 28, (x + y) * 7, 255 - x));
        }
    }
    return image;
}

// Compares decoded pixels, not bytes, since one picture can be encoded as PNG in many ways. Both
// sides go to ARGB32 first because QImage counts images of different formats as unequal. Bytes
// that do not decode give false, whatever is expected.
bool same_pixels(const QByteArray& encoded, const QImage& expected) {
    const QImage decoded = QImage::fromData(encoded);
    return !decoded.isNull() && decoded.convertToFormat(QImage::Format_ARGB32) ==
                                    expected.convertToFormat(QImage::Format_ARGB32);
}

// What a program puts on the clipboard, e.g. Offer().jpeg(bytes).text(words).
// Only the parts given are offered.
class Offer {
  public:
    // Each setter returns the object it was called on, so calls can be chained on a temporary. The
    // result has to be copied before the statement ends, as the data rows and `const Offer words`
    // do; a reference kept to it would dangle.
    Offer& files(const QList<QUrl>& urls) { return set(urls_, urls); }
    Offer& jpeg(const QByteArray& bytes) { return set(jpeg_, bytes); }  // as image/jpeg
    Offer& png(const QByteArray& bytes) { return set(png_, bytes); }    // as image/png
    // The optional is spelled out because `set` deduces one type from both its arguments. It also
    // lets a null QImage count as offered, which the "an empty bitmap" rows need.
    Offer& bitmap(const QImage& image) { return set(bitmap_, std::optional<QImage>(image)); }
    Offer& text(const QString& words) { return set(text_, words); }

    const QByteArray& jpeg() const { return jpeg_; }
    const QByteArray& png() const { return png_; }
    // Valid just for an offer that was given a bitmap: the optional is read without a check. The
    // tests call it where the row expects a bitmap's pixels.
    const QImage& bitmap() const { return *bitmap_; }

    // Builds a new object on each call and hands it to the caller, who must own it: a unique_ptr
    // in the test without a window, Qt's clipboard in put_on_clipboard.
    QMimeData* mime_data() const {
        auto* data = new QMimeData;
        if (!urls_.isEmpty()) {
            data->setUrls(urls_);
        }
        // Null, not empty, means "not offered" here. Bytes that are empty but not null would still
        // put the format on the clipboard, so a row can tell the two apart.
        if (!jpeg_.isNull()) {
            data->setData(QStringLiteral("image/jpeg"), jpeg_);
        }
        if (!png_.isNull()) {
            data->setData(QStringLiteral("image/png"), png_);
        }
        if (bitmap_) {
            data->setImageData(*bitmap_);
        }
        if (!text_.isNull()) {
            data->setText(text_);
        }
        return data;
    }
    // Onto Qt's clipboard, which takes the data over.
    void put_on_clipboard() const { QGuiApplication::clipboard()->setMimeData(mime_data()); }

  private:
    template <class T>
    Offer& set(T& part, const T& value) {
        part = value;
        return *this;
    }

    // The defaults mark a part as not offered: an empty list, null bytes, no optional, a null
    // string. mime_data skips such parts, so a plain Offer() gives a clipboard with no formats at
    // all.
    QList<QUrl> urls_;
    QByteArray jpeg_;
    QByteArray png_;
    std::optional<QImage> bitmap_;
    QString text_;
};

// The picture files a user copies, in a folder of their own.
struct CopiedFiles {
    // The folder goes when this object does, and its files with it. URLs made by `url` point to
    // real files only as long as the object lives.
    QTemporaryDir dir;
    // Kept beside the file written from it, so that a test can compare the cover held after
    // pasting the file with these bytes.
    QByteArray png = image_bytes(30, 30, "PNG", Qt::green);
    QByteArray jpeg = small_jpeg();

    CopiedFiles() {
        write("Обложка.png", png);
        // A picture without its extension, and a text file named as one.
        write("photo", jpeg);
        write("cover.jpg", "not a picture at all");
        write("notes.txt", "notes");
    }
    // The names are UTF-8 literals and one of them is Cyrillic, hence fromUtf8 rather than a
    // Latin-1 conversion.
    QString path(const char* name) const { return dir.filePath(QString::fromUtf8(name)); }
    QUrl url(const char* name) const { return QUrl::fromLocalFile(path(name)); }
    void write(const char* name, const QByteArray& bytes) const {
        test_files::write(path(name), bytes);
    }
};

// An editor whose window is really on screen. The tests that press keys or open the panel's menu
// need this; the one that reads mime data alone does without it.
struct Window : EditorFixture {
    Window() {
        root.show();
        root.activateWindow();
        // Window shortcuts and focus need the window active.
        QVERIFY(QTest::qWaitForWindowActive(&root));
    }

    // Turns the widget name in a data row into the widget. The two cover buttons come from the
    // view's members, other names from a search by object name through the whole window. The
    // result is never null: an unknown name, such as a typing error in a row, ends the program
    // with that name in the message.
    QWidget* widget(const QString& name) {
        if (name == QLatin1String("load_art_btn")) {
            return editor.view.load_art_btn;
        }
        if (name == QLatin1String("remove_art_btn")) {
            return editor.view.remove_art_btn;
        }
        QWidget* found = root.findChild<QWidget*>(name);
        if (found == nullptr) {
            qFatal("no widget %s", qPrintable(name));
        }
        return found;
    }

    // Ctrl+V on `focus`, as the user presses it there.
    void paste_in(QWidget* focus) {
        focus->setFocus();
        // Checked before the key is pressed, so that focus which did not move shows up as such and
        // not as a paste that went to the wrong place.
        QCOMPARE(QApplication::focusWidget(), focus);
        // QTest offers the key to shortcuts before it delivers it to the widget, as a real key
        // press would be handled. So both the window's paste and the field's own can answer, and
        // the tests see which of them did.
        QTest::keyClick(focus, Qt::Key_V, Qt::ControlModifier);
    }

    // A cover held before the paste, and what the form shows.
    void hold_a_cover_and_some_text() {
        // Blue and 40 × 40, unlike the pictures the Ctrl+V rows offer, so a paste that changed
        // nothing cannot pass for one that worked.
        choose_cover(write(QStringLiteral("before.png"), image_bytes(40, 40, "PNG", Qt::blue)));
        editor.view.title_entry->setText(QStringLiteral("Было"));
        editor.view.lyrics_text->setPlainText(QStringLiteral("Куплет"));
        // setPlainText leaves the cursor at the start, where pasted text would come before
        // "Куплет". QLineEdit::setText already puts the title's cursor at its end.
        editor.view.lyrics_text->moveCursor(QTextCursor::End);
    }

    // Everything a paste could change but the status line.
    QStringList state() const {
        QStringList values = form();
        values << editor.view.art_label->text() << editor.view.art_label->toolTip()
               << QString::number(editor.view.art_label->pixmap().cacheKey())
               << QString::fromLatin1(editor.album_art_image().value_or("<none>").toBase64());
        return values;
    }
};

}  // namespace

// Lets Offer be the type of a data column, for addColumn and QFETCH. The macro specialises a Qt
// template, so it stands at global scope, outside the unnamed namespace, and ahead of its first
// use.
Q_DECLARE_METATYPE(Offer)

class TestCoverPaste : public QObject {
    Q_OBJECT

  private slots:
    // Runs after each data row, also after one that failed. The clipboard is shared by the whole
    // program, so a picture left on it would reach the next row, and a slice pause left on would
    // slow the saves that follow.
    void cleanup() {
        QGuiApplication::clipboard()->clear();
        save_progress_testing::set_slice_pause(0ms);
    }

    // What of the clipboard is the cover, without a window.

    void the_clipboard_offers_its_picture_in_order_of_preference() {
        QFETCH(Offer, offer);
        QFETCH(QString, expected);
        const std::unique_ptr<QMimeData> data(offer.mime_data());
        const std::optional<ClipboardCover> cover = cover_on_clipboard(*data);

        // Handled first, because the checks below read through `cover` and need it to hold a
        // value.
        if (expected == QLatin1String("none")) {
            QVERIFY(!cover);
            return;
        }
        QVERIFY(cover);
        if (expected.startsWith(QLatin1String("file:"))) {
            QCOMPARE(cover->kind, ClipboardCover::File);
            // The name follows the five characters of "file:", so "file:photo" gives "photo",
            // looked up in the folder the row's URLs point into.
            QCOMPARE(cover->path, files_.dir.filePath(expected.mid(5)));
            return;
        }
        QCOMPARE(cover->kind, ClipboardCover::Encoded);
        if (expected == QLatin1String("jpeg")) {
            QCOMPARE(cover->bytes, offer.jpeg());
        } else if (expected == QLatin1String("png")) {
            QCOMPARE(cover->bytes, offer.png());
        } else {
            // A misspelt expectation in a row ends up here and fails by name, instead of being
            // checked as a bitmap.
            QCOMPARE(expected, QStringLiteral("bitmap"));
            QVERIFY(cover->bytes.startsWith("\x89PNG\r\n\x1A\n"));
            QVERIFY(same_pixels(cover->bytes, offer.bitmap()));
        }
    }
    void the_clipboard_offers_its_picture_in_order_of_preference_data() {
        QTest::addColumn<Offer>("offer");
        // "file:NAME", "jpeg", "png", "bitmap" (encoded as PNG) or "none".
        QTest::addColumn<QString>("expected");
        const CopiedFiles& f = files_;
        const QByteArray jpeg = small_jpeg();
        // Another size and colour than the JPEG, so that the bytes returned tell which of the two
        // was picked.
        const QByteArray png = image_bytes(12, 12, "PNG", Qt::yellow);
        const QImage bitmap = gradient();
        const QUrl remote(QStringLiteral("https://example.org/cover.png"));
        const QString text = QStringLiteral("Текст");

        QTest::newRow("a copied picture file")
            << Offer().files({f.url("Обложка.png")}) << "file:Обложка.png";
        // Two files that hold text come first, so the search has to go past them and not give up
        // at the first URL.
        QTest::newRow("judged by its bytes, not its name")
            << Offer().files({f.url("cover.jpg"), f.url("notes.txt"), f.url("photo")})
            << "file:photo";
        QTest::newRow("the first picture file wins")
            << Offer().files({f.url("photo"), f.url("Обложка.png")}) << "file:photo";
        QTest::newRow("a remote picture is no file")
            << Offer().files({remote, f.url("Обложка.png")}) << "file:Обложка.png";
        QTest::newRow("a folder is no picture")
            << Offer().files({QUrl::fromLocalFile(f.dir.path())}) << "none";
        // This row and those below fix the order: a picture file, then JPEG bytes, then PNG bytes,
        // then the bitmap. Text is never a cover. A part that proves to be no picture passes the
        // turn to the next one.
        QTest::newRow("the file wins over everything offered")
            << Offer().files({f.url("Обложка.png")}).jpeg(jpeg).png(png).bitmap(bitmap).text(text)
            << "file:Обложка.png";
        QTest::newRow("JPEG bytes") << Offer().jpeg(jpeg) << "jpeg";
        QTest::newRow("PNG bytes") << Offer().png(png) << "png";
        QTest::newRow("JPEG over PNG") << Offer().jpeg(jpeg).png(png) << "jpeg";
        QTest::newRow("encoded bytes over the bitmap") << Offer().png(png).bitmap(bitmap) << "png";
        QTest::newRow("bytes after a file that is no picture")
            << Offer().files({f.url("cover.jpg")}).jpeg(jpeg) << "jpeg";
        // The bytes must be of the format they are offered as. A good PNG under image/jpeg is
        // refused, not taken as PNG, and with nothing else on offer there is no cover.
        QTest::newRow("PNG labelled JPEG is not believed") << Offer().jpeg(png) << "none";
        QTest::newRow("JPEG labelled PNG is not believed") << Offer().png(jpeg) << "none";
        // These bytes begin as a JPEG does but hold no picture, so looking at the first few bytes
        // is not enough to accept them.
        QTest::newRow("a JPEG's start and then text")
            << Offer().jpeg(QByteArray("\xFF\xD8\xFF") + "text") << "none";
        // The first eight bytes of a PNG are its signature and nothing more. Both encoded parts
        // fail here, which leaves the bitmap.
        QTest::newRow("false bytes fall back to the bitmap")
            << Offer().jpeg("<html>").png(png.left(8)).bitmap(bitmap) << "bitmap";
        QTest::newRow("a bare bitmap") << Offer().bitmap(bitmap) << "bitmap";
        QTest::newRow("the bitmap beside a text file")
            << Offer().files({f.url("notes.txt")}).bitmap(bitmap).text(text) << "bitmap";
        QTest::newRow("an empty bitmap") << Offer().bitmap(QImage()) << "none";
        QTest::newRow("text") << Offer().text(text) << "none";
        QTest::newRow("a file that is no picture") << Offer().files({f.url("cover.jpg")}) << "none";
        QTest::newRow("nothing") << Offer() << "none";
    }

    // Ctrl+V in the window.

    void ctrl_v_takes_the_picture_on_the_clipboard() {
        QFETCH(Offer, offer);
        QFETCH(QString, focus);
        QFETCH(QByteArray, held);  // null: a PNG of offer.bitmap's pixels
        QFETCH(QString, status);
        Window w;
        w.hold_a_cover_and_some_text();
        offer.put_on_clipboard();

        w.paste_in(w.widget(focus));

        // Checked before the optional is read below.
        QVERIFY(w.editor.album_art_image());
        if (held.isNull()) {
            QVERIFY(same_pixels(*w.editor.album_art_image(), offer.bitmap()));
        } else {
            QCOMPARE(*w.editor.album_art_image(), held);
        }
        QCOMPARE(w.editor.view.status_bar->text(), status);
        QVERIFY(!w.editor.view.art_label->pixmap().isNull());
        // The fields pasted nothing of it.
        QCOMPARE(w.editor.view.title_entry->text(), QStringLiteral("Было"));
        QCOMPARE(w.editor.view.lyrics_text->toPlainText(), QStringLiteral("Куплет"));
        // No box may appear on the way: each picture offered here is square, small, and in JPEG or
        // PNG, or is made into PNG.
        QVERIFY(w.boxes().isEmpty());
    }
    void ctrl_v_takes_the_picture_on_the_clipboard_data() {
        QTest::addColumn<Offer>("offer");
        QTest::addColumn<QString>("focus");
        QTest::addColumn<QByteArray>("held");
        QTest::addColumn<QString>("status");
        const CopiedFiles& f = files_;
        const QByteArray jpeg = small_jpeg();
        const QByteArray png = image_bytes(50, 50, "PNG", Qt::cyan);
        const QImage bitmap = gradient();
        const QString from_file = QStringLiteral("✅ Обложка: Обложка.png");

        // A button has no paste of its own, while the two fields do, and in them the picture must
        // still reach the cover. Three places with four kinds of offer give twelve rows.
        for (const char* focus : {"load_art_btn", "title_entry", "lyrics_text"}) {
            const QString at = QString::fromLatin1(focus);
            QTest::addRow("JPEG bytes, in %s", focus)
                << Offer().jpeg(jpeg) << at << jpeg << kFromClipboard;
            QTest::addRow("PNG bytes, in %s", focus)
                << Offer().png(png) << at << png << kFromClipboard;
            QTest::addRow("a copied picture file, in %s", focus)
                << Offer().files({f.url("Обложка.png")}) << at << f.png << from_file;
            // The null bytes choose the comparison by pixels, as the PNG made from a bitmap is not
            // known beforehand.
            QTest::addRow("a bitmap, in %s", focus)
                << Offer().bitmap(bitmap) << at << QByteArray() << kFromClipboard;
        }
        // Outside a field text beside the picture changes nothing.
        QTest::newRow("a bitmap with text, on a button")
            << Offer().bitmap(bitmap).text(QStringLiteral("подпись"))
            << QStringLiteral("load_art_btn") << QByteArray() << kFromClipboard;
    }

    void without_a_picture_the_paste_only_says_so() {
        QFETCH(Offer, offer);
        QFETCH(QString, focus);
        Window w;
        w.hold_a_cover_and_some_text();
        // Taken after the cover and texts are set and before the paste, so that the comparison
        // shows what the paste itself did.
        const QStringList before = w.state();
        offer.put_on_clipboard();

        w.paste_in(w.widget(focus));

        QCOMPARE(w.editor.view.status_bar->text(), kNoPicture);
        QCOMPARE(w.state(), before);
        QVERIFY(w.boxes().isEmpty());
    }
    void without_a_picture_the_paste_only_says_so_data() {
        QTest::addColumn<Offer>("offer");
        QTest::addColumn<QString>("focus");
        const QString button = QStringLiteral("remove_art_btn");
        QTest::newRow("text") << Offer().text(QStringLiteral("Текст")) << button;
        QTest::newRow("a text file named cover.jpg")
            << Offer().files({files_.url("cover.jpg")}) << button;
        QTest::newRow("PNG bytes labelled JPEG")
            << Offer().jpeg(image_bytes(8, 8, "PNG")) << button;
        QTest::newRow("an empty clipboard") << Offer() << button;
        // A field has nothing to paste from it either.
        QTest::newRow("an empty bitmap, in a field")
            << Offer().bitmap(QImage()) << QStringLiteral("title_entry");
    }

    // The other side of the rule for Ctrl+V: when the clipboard has text and a text field has the
    // focus, the field pastes it and the cover stays, even with a picture beside the text. On a
    // button the same mix gives the picture.
    void a_field_pastes_text_and_leaves_the_cover() {
        QFETCH(Offer, offer);
        QFETCH(QString, focus);
        QFETCH(QString, pasted);
        Window w;
        w.hold_a_cover_and_some_text();
        const std::optional<QByteArray> cover = w.editor.album_art_image();
        // Still the line left by choosing the first cover. Finding it unchanged shows that the
        // paste did not report a cover or the lack of one.
        const QString status = w.editor.view.status_bar->text();
        offer.put_on_clipboard();

        w.paste_in(w.widget(focus));

        // Six fields make five bars. "Было|||||Куплет" is a title, four empty fields and the
        // lyrics; in "Было|||| и ещё|Куплет" the genre, the fifth, has been filled.
        QCOMPARE(w.form().join(u'|'), pasted);
        QCOMPARE(w.editor.album_art_image(), cover);
        QCOMPARE(w.editor.view.status_bar->text(), status);
    }
    void a_field_pastes_text_and_leaves_the_cover_data() {
        QTest::addColumn<Offer>("offer");
        QTest::addColumn<QString>("focus");
        QTest::addColumn<QString>("pasted");  // the form afterwards, its fields joined by |
        const QString text = QStringLiteral(" и ещё");
        const Offer words = Offer().text(text);
        // Encoded bytes and a bitmap both accompany the words, so neither form of picture may draw
        // the paste away from the field.
        const Offer words_and_picture = Offer().jpeg(small_jpeg()).bitmap(gradient()).text(text);
        const QString title = QStringLiteral("title_entry");
        const QString lyrics = QStringLiteral("lyrics_text");
        QTest::newRow("text, in the title") << words << title << "Было и ещё|||||Куплет";
        QTest::newRow("text, in the lyrics") << words << lyrics << "Было|||||Куплет и ещё";
        QTest::newRow("text and a picture, in the title")
            << words_and_picture << title << "Было и ещё|||||Куплет";
        QTest::newRow("text and a picture, in the lyrics")
            << words_and_picture << lyrics << "Было|||||Куплет и ещё";
        QTest::newRow("text and a picture, in the genre")
            << words_and_picture << QStringLiteral("genre_entry") << "Было|||| и ещё|Куплет";
        // A copied file that is no picture pastes its address, as it always did.
        const QString notes = files_.url("notes.txt").toString();
        // No text is set in this offer: QMimeData gives its URLs as text when asked for text it
        // does not have.
        QTest::newRow("a copied text file, in the title")
            << Offer().files({files_.url("notes.txt")}) << title
            << QStringLiteral("Было%1|||||Куплет").arg(notes);
    }

    // The cover panel's menu.

    void the_cover_panels_menu_pastes_the_cover() {
        Window w;
        Offer().jpeg(small_jpeg()).put_on_clipboard();
        QLabel* panel = w.editor.view.art_label;
        QStringList entries;
        // Queued before the menu is asked for, because sendEvent below does not return while the
        // menu is open. The timer fires in the menu's own event loop, when the popup is there to
        // be read and driven.
        QTimer::singleShot(0, panel, [&entries] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            QVERIFY(menu != nullptr);
            for (const QAction* action : menu->actions()) {
                // One string per entry joins its text, its shortcut and whether the menu shows
                // that shortcut. The single expected entry therefore checks all three, and that
                // the menu holds nothing else.
                entries << action->text() + u'\t' +
                               action->shortcut().toString(QKeySequence::NativeText) +
                               (action->isShortcutVisibleInContextMenu()
                                    ? QString()
                                    : QStringLiteral(" (hidden)"));
            }
            // No entry is selected when the menu opens, so Down moves to the first one and Return
            // chooses it.
            QTest::keyClick(menu, Qt::Key_Down);
            QTest::keyClick(menu, Qt::Key_Return);
        });
        // As the menu key or a right click asks for it; it returns once the
        // entry is chosen.
        QContextMenuEvent ask(QContextMenuEvent::Keyboard, panel->rect().center(),
                              panel->mapToGlobal(panel->rect().center()));
        QApplication::sendEvent(panel, &ask);

        QCOMPARE(entries, QStringList{QStringLiteral("Вставить обложку\tCtrl+V")});
        QCOMPARE(w.editor.album_art_image(), std::optional<QByteArray>(small_jpeg()));
        QCOMPARE(w.editor.view.status_bar->text(), kFromClipboard);
    }

    // Nothing is taken while a save runs.

    void a_paste_during_a_save_does_nothing() {
        Window w;
        const QByteArray cover = image_bytes(20, 20, "PNG", Qt::magenta);
        const QString path = w.write(
            QStringLiteral("song.mp3"),
            id3::Song().title(QStringLiteral("Старое")).cover(cover).audio_frames(2000).bytes());
        w.editor.load_file_at(path);
        // Too long for the tag's padding: the save moves the audio, in slices.
        w.editor.view.title_entry->setText(QStringLiteral("Очень длинное название ").repeated(20));
        Offer().jpeg(small_jpeg()).put_on_clipboard();

        bool pasted_midway = false;
        // Fires when the save lets events run, not before save_tags is called. The check for busy
        // makes sure that the paste below falls within the save.
        QTimer::singleShot(0, &w.root, [&] {
            QVERIFY(w.editor.busy());
            // The paste is tried both ways, by key and by a direct call, so the refusal cannot
            // rest on the shortcut alone.
            QTest::keyClick(w.editor.view.title_entry, Qt::Key_V, Qt::ControlModifier);
            w.editor.paste_cover_art();
            pasted_midway = true;
        });
        // Set just before the save, to stretch it so that the timer gets its turn while the save
        // still runs. cleanup sets it back to zero.
        save_progress_testing::set_slice_pause(20ms);
        w.editor.save_tags();

        // Without this the test would also pass if the timer had never fired and nothing had been
        // pasted.
        QVERIFY(pasted_midway);
        QCOMPARE(w.editor.album_art_image(), std::optional<QByteArray>(cover));
        QCOMPARE(w.editor.view.status_bar->text(), QStringLiteral("✅ Теги успешно сохранены!"));
    }

    // What is pasted is what is saved.

    void a_pasted_cover_is_saved_byte_for_byte() {
        QFETCH(Offer, offer);
        Window w;
        // The song already has a cover, so the save has to replace it: one APIC frame is expected
        // afterwards, not two.
        const QString path = w.write(
            QStringLiteral("song.mp3"),
            id3::Song().title(QStringLiteral("Песня")).cover(image_bytes(8, 8, "PNG")).bytes());
        w.editor.load_file_at(path);
        offer.put_on_clipboard();
        w.paste_in(w.editor.view.title_entry);
        QCOMPARE(w.editor.view.status_bar->text(), kFromClipboard);
        // Taken before the save, so that what the file holds is compared with what the editor held
        // when saving began.
        const QByteArray held = w.editor.album_art_image().value_or(QByteArray());

        w.editor.save_tags();

        QCOMPARE(w.editor.view.status_bar->text(), QStringLiteral("✅ Теги успешно сохранены!"));
        // Reads the file from disk with TagLib and not through the editor, which could repeat its
        // own mistake on the way back.
        const taglib_view::Tag saved(path);
        const TagLib::ID3v2::FrameList pictures = saved.frames("APIC");
        QCOMPARE(pictures.size(), 1U);
        const auto* picture =
            dynamic_cast<const TagLib::ID3v2::AttachedPictureFrame*>(pictures.front());
        QVERIFY(picture != nullptr);
        QCOMPARE(to_qbytearray(picture->picture()), held);
        // For JPEG the chain is checked from clipboard to file. A bitmap has no bytes of its own
        // to compare with, so for it the file is checked against the held PNG alone.
        if (!offer.jpeg().isNull()) {
            QCOMPARE(held, offer.jpeg());
            QCOMPARE(to_qstring(picture->mimeType()), QStringLiteral("image/jpeg"));
        }
    }
    void a_pasted_cover_is_saved_byte_for_byte_data() {
        QTest::addColumn<Offer>("offer");
        QTest::newRow("JPEG bytes") << Offer().jpeg(small_jpeg());
        QTest::newRow("a bitmap") << Offer().bitmap(gradient());
    }

  private:
    // One set for the whole run, shared by the data functions and the tests. The rows carry URLs
    // into its folder, so it has to outlive every row.
    CopiedFiles files_;
};

// Makes the QApplication that the widgets and the clipboard need, then runs the tests. The moc
// include after it is required because the class with Q_OBJECT is declared in a source file.
QTEST_MAIN(TestCoverPaste)
#include "tst_cover_paste.moc"
