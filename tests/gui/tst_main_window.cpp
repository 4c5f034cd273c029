#include <QAccessible>
#include <QApplication>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <map>

#include "app/mp3_tag_editor.h"
#include "support/editor_fixture.h"
#include "ui/announcer.h"
#include "ui/field_table.h"
#include "ui/rounded_button.h"

using namespace Qt::StringLiterals;

namespace {

// The editor's window shown on screen.
struct Window : EditorFixture {
    // Showing the window makes the layouts give the widgets their places and sizes. The tests
    // measure, grab and focus widgets, so they need a window that is really on screen.
    Window() {
        root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&root));
    }

    template <class T = QWidget>
    T* find(const char* name) {
        // Gives null when no child has both this object name and this type. height_of() uses the
        // result directly, so it must be given a name that exists.
        return root.findChild<T*>(QString::fromLatin1(name));
    }

    int height_of(const char* name) { return find(name)->height(); }

    // The match is on the whole text, emoji included. A helper that returns a value cannot leave
    // the test through QVERIFY, so a text that is not found ends the program with a message
    // instead of handing back a null pointer.
    QLabel* label_showing(const QString& text) {
        for (QLabel* label : root.findChildren<QLabel*>()) {
            if (label->text() == text) {
                return label;
            }
        }
        qFatal("no label shows %s", qPrintable(text));
    }

    QGroupBox* group_titled(const QString& title) {
        for (QGroupBox* group : root.findChildren<QGroupBox*>()) {
            if (group->title() == title) {
                return group;
            }
        }
        qFatal("no group is titled %s", qPrintable(title));
    }
};

void settle() {
    // Pending layout requests go first, so that the layouts have set the new geometry before the
    // remaining events, such as paints and resizes, are handled.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::processEvents();
}

// `area` of the widget as it paints it at four times its size, as on a screen
// of that density: a small font's strokes then have pixels wholly in the
// text's colour, where at one pixel a point they are all blended with the
// background.
constexpr int kLookScale = 4;
QImage painted(QWidget* widget, QRect area) {
    QImage image(area.size() * kLookScale, QImage::Format_ARGB32);
    // With the ratio set, the widget paints in its own coordinates and each point covers 4 × 4
    // pixels: an area of 100 × 20 fills an image of 400 × 80.
    image.setDevicePixelRatio(kLookScale);
    // A new QImage has undefined contents. Starting from transparent also lets colour_counts()
    // leave out the places the widget did not paint.
    image.fill(Qt::transparent);
    widget->render(&image, QPoint(), QRegion(area));
    return image;
}

// How many opaque pixels of each colour the image has.
std::map<QRgb, int> colour_counts(const QImage& image) {
    std::map<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (qAlpha(pixel) == 255) {
                ++counts[pixel];
            }
        }
    }
    return counts;
}

QColor commonest(const std::map<QRgb, int>& counts) {
    // Compares the counts, not the colours. An image with no opaque pixel gives an empty map and
    // so an invalid colour, which equals none of the expected backgrounds and fails the check.
    const auto most = std::max_element(counts.begin(), counts.end(),
                                       [](auto a, auto b) { return a.second < b.second; });
    return most == counts.end() ? QColor() : QColor(most->first);
}

// Text has at least this many of the screen's pixels' worth wholly in its
// colour, which antialiased edges alone never give.
constexpr int kInkPixels = 6;

}  // namespace

class TestMainWindow : public QObject {
    Q_OBJECT

  private slots:
    // What a screen reader hears: each field by its label, the oval Save
    // button as a push button it can press, and names for the rest.
    void controls_are_named_for_screen_readers() {
        Window w;
        const auto interface = [](QObject* object) {
            QAccessibleInterface* found = QAccessible::queryAccessibleInterface(object);
            if (found == nullptr) {
                qFatal("no accessible interface");
            }
            return found;
        };
        const QStringList names{QStringLiteral("Название"), QStringLiteral("Артист"),
                                QStringLiteral("Альбом"),   QStringLiteral("Год"),
                                QStringLiteral("Жанр"),     QStringLiteral("Текст песни")};
        QList<QWidget*> fields;
        for (QLineEdit* entry : w.editor.view.line_entries()) {
            fields << entry;
        }
        fields << w.editor.view.lyrics_text;
        for (qsizetype i = 0; i < fields.size(); ++i) {
            QCOMPARE(interface(fields[i])->text(QAccessible::Name), names[i]);
            QCOMPARE(interface(fields[i])->role(), QAccessible::EditableText);
            // The label leads to its field (Alt and the label's letter, a reader's "label for").
            bool buddy = false;
            for (const QLabel* label : w.root.findChildren<QLabel*>()) {
                buddy = buddy || (label->buddy() == fields[i] && label->text() == names[i] + u':');
            }
            QVERIFY2(buddy, qPrintable(names[i]));
        }
        // The labels the program changes: what they show, in words, is their
        // name and, as shown, their text; what they are is their description.
        struct Live {
            QWidget* label;
            QAccessible::Role role;
            QString name;
            QString description;
            QString text;
        };
        const Live live[] = {
            {w.editor.view.file_label, QAccessible::StaticText, u"Файл не выбран"_s,
             u"Выбранный файл"_s, u"Файл не выбран"_s},
            // A status bar's role is said anyway: it is described only by why.
            {w.editor.view.status_bar, QAccessible::StatusBar, u"Готов к работе"_s, QString(),
             u"✅ Готов к работе"_s},
            {w.editor.view.art_label, QAccessible::Graphic,
             u"Обложка не загружена. Загрузите изображение"_s, u"Обложка"_s,
             u"Обложка не загружена\n\n⬇️ Загрузите изображение"_s},
        };
        for (const Live& one : live) {
            QAccessibleInterface* label = interface(one.label);
            QCOMPARE(label->role(), one.role);
            QCOMPARE(label->text(QAccessible::Name), one.name);
            QCOMPARE(label->text(QAccessible::Description), one.description);
            QVERIFY(label->textInterface() != nullptr);
            QCOMPARE(label->textInterface()->text(0, label->textInterface()->characterCount()),
                     one.text);
        }

        QCOMPARE(interface(&w.root)->role(), QAccessible::Window);
        QCOMPARE(interface(w.editor.view.remove_art_btn)->text(QAccessible::Name),
                 u"Удалить обложку"_s);
        QCOMPARE(interface(w.find("metadata_scrollbar"))->text(QAccessible::Name),
                 u"Прокрутка метаданных"_s);
        QCOMPARE(interface(w.find("lyrics_scrollbar"))->text(QAccessible::Name),
                 u"Прокрутка текста песни"_s);
        // No name read aloud carries an emoji or a line break, whether Qt
        // took it from a caption, a group's title or a label.
        QList<QWidget*> everything = w.root.findChildren<QWidget*>();
        everything << &w.root;
        const QRegularExpression unspoken(
            u"[\\n\\x{2600}-\\x{27BF}\\x{1F000}-\\x{1FAFF}\\x{FE0F}]"_s);
        for (QWidget* widget : everything) {
            const QString name = interface(widget)->text(QAccessible::Name);
            QVERIFY2(!name.contains(unspoken), qPrintable(name));
        }

        QAccessibleInterface* save = interface(w.editor.view.save_btn);
        QCOMPARE(save->role(), QAccessible::Button);
        QCOMPARE(save->text(QAccessible::Name), u"Сохранить теги"_s);
        QAccessibleActionInterface* actions = save->actionInterface();
        QVERIFY(actions != nullptr);
        QVERIFY(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
        actions->doAction(QAccessibleActionInterface::pressAction());
        QTRY_COMPARE(w.boxes().size(), 1);
        QCOMPARE(w.boxes()[0].message, QStringLiteral("Сначала выберите MP3 файл"));
    }

    // Each outcome is also a notification a reader speaks as it appears: in
    // words, and taking no more than a pixel of the window.
    void outcomes_are_notified_in_words() {
        Window w;
        QVERIFY(w.editor.view.announcer->isHidden());
        w.root.activateWindow();
        QTRY_VERIFY(w.root.isActiveWindow());
        w.editor.clear_fields();
        QAccessibleInterface* notice =
            QAccessible::queryAccessibleInterface(w.editor.view.announcer);
        QVERIFY(notice != nullptr);
        QCOMPARE(notice->role(), QAccessible::Notification);
        QCOMPARE(notice->text(QAccessible::Name), u"Поля очищены"_s);
        // Once the window has been active a moment, so that a reader knows it.
        QTRY_VERIFY(w.editor.view.announcer->isVisible());
        QVERIFY(w.editor.view.announcer->width() * w.editor.view.announcer->height() <= 1);

        w.open(w.write(u"заметки.mp3"_s, QByteArray("не музыка\n").repeated(40)));
        QVERIFY(notice->text(QAccessible::Name).startsWith(u"Ошибка загрузки тегов. Файл "_s));
        QVERIFY(notice->text(QAccessible::Name).contains(u"не похож на MP3"_s));
    }

    // A pushed button with the keyboard focus is ringed in the window's text
    // colour all round, where without focus its edge is its own colour.
    void focused_push_buttons_show_a_ring() {
        Window w;
        QApplication::setActiveWindow(&w.root);
        for (QPushButton* button :
             {w.editor.view.load_file_btn, w.editor.view.load_art_btn, w.editor.view.remove_art_btn,
              w.editor.view.refresh_btn, w.editor.view.clear_btn}) {
            const QSize unfocused = button->size();
            button->setFocus();
            QTRY_VERIFY(button->hasFocus());
            settle();
            QCOMPARE(button->size(), unfocused);
            const QImage image = button->grab().toImage();
            const QColor ring(QStringLiteral("#333333"));
            const int mid_x = image.width() / 2;
            const int mid_y = image.height() / 2;
            for (const QPoint edge :
                 {QPoint(mid_x, 0), QPoint(mid_x, image.height() - 1), QPoint(0, mid_y),
                  QPoint(image.width() - 1, mid_y), QPoint(mid_x, 1), QPoint(1, mid_y)}) {
                QVERIFY2(image.pixelColor(edge) == ring,
                         qPrintable(button->text() + u' ' + image.pixelColor(edge).name()));
            }
            w.editor.view.title_entry->setFocus();
            QTRY_VERIFY(!button->hasFocus());
            QVERIFY(button->grab().toImage().pixelColor(mid_x, 0) != ring);
        }
    }
    void starts_empty_with_its_initial_texts() {
        Window w;
        // "[*]" stands where the modified mark goes, and is not shown.
        QCOMPARE(w.root.windowHandle()->title(), u"MP3 Tag Editor - Corvanta Edition"_s);
        QVERIFY(!w.root.isWindowModified());
        QCOMPARE(w.root.size(), QSize(850, 750));
        QCOMPARE(w.root.palette().color(QPalette::Window), QColor(QStringLiteral("#F0F8FF")));
        QVERIFY(!w.editor.current_file());
        QVERIFY(!w.editor.album_art_image());
        QCOMPARE(w.editor.view.file_label->text(), QStringLiteral("Файл не выбран"));
        QCOMPARE(w.editor.view.art_label->text(),
                 QStringLiteral("Обложка не загружена\n\n⬇️ "
                                "Загрузите изображение"));
        QCOMPARE(w.editor.view.status_bar->text(), QStringLiteral("✅ Готов к работе"));
        for (QLineEdit* entry : w.editor.view.line_entries()) {
            QVERIFY(entry->text().isEmpty());
        }
        QVERIFY(w.editor.view.lyrics_text->toPlainText().isEmpty());
        QVERIFY(w.dialogs.shown.isEmpty());
    }

    void sections_and_texts() {
        Window w;
        QStringList labels;
        for (QLabel* label : w.root.findChildren<QLabel*>()) {
            labels << label->text();
        }
        for (const char* text : {"🎵 MP3 Tag Editor", "Создано для Corvanta™ Community",
                                 "Разработчик: Зарвин | @Zarvinquell",
                                 "Corvanta™ Community | Разработано специально для чата"}) {
            QVERIFY2(labels.contains(QString::fromUtf8(text)), text);
        }

        QStringList groups;
        for (QGroupBox* group : w.root.findChildren<QGroupBox*>()) {
            groups << group->title();
            QCOMPARE(group->font().pointSize(), 10);
            QVERIFY(group->font().bold());
        }
        QCOMPARE(groups, (QStringList{QStringLiteral("📁 Выбор файла"),
                                      QStringLiteral("🖼️ Обложка"),
                                      QStringLiteral("📝 Метаданные")}));

        // Sections from top to bottom, each below the one before.
        int bottom = -1;
        for (const char* name :
             {"header", "main_content", "action_bar", "status_section", "footer"}) {
            QWidget* section = w.find(name);
            QVERIFY2(section != nullptr, name);
            QVERIFY2(section->y() > bottom, name);
            bottom = section->geometry().bottom();
        }
        // The cover panel on the left, the metadata panel on the right.
        QVERIFY(w.editor.view.art_label->mapTo(&w.root, QPoint()).x() <
                w.editor.view.title_entry->mapTo(&w.root, QPoint()).x());
    }

    void buttons_carry_their_captions() {
        Window w;
        const MP3TagEditor& e = w.editor;
        QCOMPARE(e.view.load_file_btn->text(), QStringLiteral("Выбрать MP3 файл"));
        QCOMPARE(e.view.load_art_btn->text(), QStringLiteral("Загрузить обложку"));
        QCOMPARE(e.view.remove_art_btn->text(), QStringLiteral("Удалить"));
        QCOMPARE(e.view.refresh_btn->text(), QStringLiteral("Обновить"));
        QCOMPARE(e.view.clear_btn->text(), QStringLiteral("Очистить"));
        QCOMPARE(e.view.save_btn->text, QStringLiteral("💾 СОХРАНИТЬ\nТЕГИ"));
        QCOMPARE(e.view.save_btn->size(), QSize(140, 50));
        QCOMPARE(e.view.save_btn->bg_color, QStringLiteral("#4CAF50"));
        QCOMPARE(e.view.save_btn->hover_color, QStringLiteral("#388E3C"));
        QCOMPARE(e.view.save_btn->fg_color, QStringLiteral("#000000"));
        QVERIFY(e.view.save_btn->command);
        // Refresh and Clear on the left of the bar, Save on its right.
        QVERIFY(e.view.clear_btn->mapTo(&w.root, QPoint()).x() <
                e.view.save_btn->mapTo(&w.root, QPoint()).x());
        QVERIFY(e.view.save_btn->mapTo(&w.root, QPoint(140, 0)).x() >= 850 - 15 - 2);
    }

    // Every part's colours as they are painted, and the font it letters with:
    // Arial as asked for (the machine may have only its metric twin).
    void parts_are_painted_in_their_colours_and_fonts() {
        Window w;
        settle();
        const MP3TagEditor& e = w.editor;
        enum Style { kPlain, kBold, kItalic };
        // The font a part letters with; a size of 0: not looked at.
        struct Type {
            QFont font;
            int points = 0;
            Style style = kPlain;
        };
        struct Look {
            const char* part;
            QWidget* widget;
            QColor background;  // what most of it is painted in
            QColor ink;         // its text's; invalid: no text to look at
            Type type = {};
            bool hovered = false;  // with the pointer over it
        };
        const auto type = [](QWidget* widget, int points, Style style = kPlain) {
            return Type{widget->font(), points, style};
        };
        const auto colour = [](const char* name) { return QColor(QString::fromLatin1(name)); };
        const QColor window = colour("#F0F8FF");
        const QColor white = colour("#FFFFFF");
        const QColor black = colour("#000000");
        const QColor green = colour("#4CAF50");
        const QColor none;
        QGroupBox* file_group = w.group_titled(u"📁 Выбор файла"_s);
        QGroupBox* cover_group = w.group_titled(u"🖼️ Обложка"_s);
        QGroupBox* metadata_group = w.group_titled(u"📝 Метаданные"_s);
        QLabel* title = w.label_showing(u"🎵 MP3 Tag Editor"_s);
        QLabel* subtitle = w.label_showing(u"Создано для Corvanta™ Community"_s);
        QLabel* credit = w.label_showing(u"Разработчик: Зарвин | @Zarvinquell"_s);
        QLabel* footer =
            w.label_showing(u"Corvanta™ Community | Разработано специально для чата"_s);
        QFrame* separator = nullptr;
        for (QFrame* frame : w.find("header")->findChildren<QFrame*>()) {
            if (qobject_cast<QLabel*>(frame) == nullptr) {
                QVERIFY(separator == nullptr);
                separator = frame;
            }
        }
        QVERIFY(separator != nullptr);
        const QColor caption = colour("#333333");
        // The oval button letters with the font it was built with.
        const Type save{e.view.save_btn->font, 10, kBold};

        const Look looks[] = {
            {"title", title, window, green, type(title, 18, kBold)},
            {"subtitle", subtitle, window, colour("#666666"), type(subtitle, 10, kItalic)},
            {"credit", credit, window, colour("#888888"), type(credit, 9)},
            {"separator", separator, colour("#BBDEFB"), none},
            {"file group's caption", file_group, white, caption, type(file_group, 10, kBold)},
            {"cover group's caption", cover_group, white, caption, type(cover_group, 10, kBold)},
            {"metadata group's caption", metadata_group, white, caption,
             type(metadata_group, 10, kBold)},
            {"open button", e.view.load_file_btn, colour("#2196F3"), white},
            {"load cover button", e.view.load_art_btn, green, white},
            {"remove cover button", e.view.remove_art_btn, colour("#f44336"), white},
            {"refresh button", e.view.refresh_btn, colour("#FF9800"), white},
            {"clear button", e.view.clear_btn, colour("#9E9E9E"), white},
            {"title entry", e.view.title_entry, white, none, type(e.view.title_entry, 9)},
            {"artist entry", e.view.artist_entry, white, none, type(e.view.artist_entry, 9)},
            {"album entry", e.view.album_entry, white, none, type(e.view.album_entry, 9)},
            {"year entry", e.view.year_entry, white, none, type(e.view.year_entry, 9)},
            {"genre entry", e.view.genre_entry, white, none, type(e.view.genre_entry, 9)},
            {"lyrics box", e.view.lyrics_text, white, none, type(e.view.lyrics_text, 9)},
            {"status line", e.view.status_bar, colour("#C8E6C9"), colour("#2E7D32"),
             type(e.view.status_bar, 9)},
            {"footer", footer, window, colour("#888888"), type(footer, 8, kItalic)},
            {"Save button", e.view.save_btn, green, black, save},
            {"Save button under the pointer", e.view.save_btn, colour("#388E3C"), black, save,
             true},
        };
        for (const Look& look : looks) {
            const QString part = QString::fromLatin1(look.part);
            if (look.hovered) {
                QTest::mouseMove(look.widget, look.widget->rect().center());
                QTRY_VERIFY2(look.widget->underMouse(), look.part);
            }
            // A group box's caption is what lies above its contents.
            auto* group = qobject_cast<QGroupBox*>(look.widget);
            const QRect area = group ? QRect(0, 0, group->width(), group->contentsRect().top())
                                     : look.widget->rect();
            const std::map<QRgb, int> counts = colour_counts(painted(look.widget, area));
            QVERIFY2(commonest(counts) == look.background,
                     qPrintable(part + u" is painted in "_s + commonest(counts).name()));
            if (look.ink.isValid()) {
                const auto ink = counts.find(look.ink.rgb());
                const int pixels = ink == counts.end() ? 0 : ink->second;
                QVERIFY2(pixels >= kInkPixels * kLookScale * kLookScale,
                         qPrintable(part + u": "_s + QString::number(pixels) + u" pixels of "_s +
                                    look.ink.name()));
            }
            if (look.type.points > 0) {
                const QFont& font = look.type.font;
                QVERIFY2(font.families().value(0) == u"Arial"_s,
                         qPrintable(part + u": "_s + font.families().join(u", "_s)));
                QVERIFY2(font.pointSize() == look.type.points,
                         qPrintable(part + u": "_s + QString::number(font.pointSize())));
                QVERIFY2(font.bold() == (look.type.style == kBold), look.part);
                QVERIFY2(font.italic() == (look.type.style == kItalic), look.part);
            }
            if (look.hovered) {
                QTest::mouseMove(&w.root, QPoint(1, 1));
            }
        }
        QCOMPARE(separator->height(), 1);
    }

    void form_follows_the_field_table() {
        Window w;
        auto* form = w.find("metadata_form");
        QVERIFY(form != nullptr);
        auto* grid = qobject_cast<QGridLayout*>(form->layout());
        QVERIFY(grid != nullptr);
        // The rows the form must show, written out here rather than taken from the table.
        const QStringList labels{u"Название:"_s, u"Артист:"_s, u"Альбом:"_s,
                                 u"Год:"_s,      u"Жанр:"_s,   u"Текст песни:"_s};
        const QStringList names{u"title_entry"_s, u"artist_entry"_s, u"album_entry"_s,
                                u"year_entry"_s,  u"genre_entry"_s,  u"lyrics_text"_s};
        QCOMPARE(grid->rowCount(), int(labels.size()));

        const auto entries = w.editor.view.line_entries();
        for (std::size_t row = 0; row < std::size_t(labels.size()); ++row) {
            const int r = int(row);
            auto* label = qobject_cast<QLabel*>(grid->itemAtPosition(r, 0)->widget());
            QVERIFY(label != nullptr);
            QCOMPARE(label->text(), labels[r]);
            QWidget* field = grid->itemAtPosition(r, 1)->widget();
            QCOMPARE(field->objectName(), names[r]);
            QCOMPARE(field->font().pointSize(), 9);
            if (row < 5) {  // five lines, then the lyrics box
                QCOMPARE(field, entries[row]);
            } else {
                QCOMPARE(field, w.editor.view.lyrics_text);
                QVERIFY(grid->itemAtPosition(r, 2)->widget()->inherits("QScrollBar"));
            }
        }
        QCOMPARE(
            QStringList({QString::fromLatin1(frame_id_of(field_table[0].field)),
                         QString::fromLatin1(frame_id_of(field_table[3].field)),
                         QString::fromLatin1(frame_id_of(field_table[5].field))}),
            (QStringList{QStringLiteral("TIT2"), QStringLiteral("TYER"), QStringLiteral("USLT")}));
        // Each entry is about 30 characters wide, the lyrics box 6 lines high.
        const QFontMetrics metrics(w.editor.view.title_entry->font());
        QVERIFY(w.editor.view.title_entry->width() >=
                30 * metrics.horizontalAdvance(QLatin1Char('0')));
        QVERIFY(w.editor.view.lyrics_text->height() >= 6 * metrics.lineSpacing());
        QVERIFY(w.editor.view.lyrics_text->height() < 8 * metrics.lineSpacing());
    }

    void lyrics_scroll_with_their_own_scrollbar() {
        Window w;
        auto* bar = w.find<QScrollBar>("lyrics_scrollbar");
        QVERIFY(bar != nullptr);
        QCOMPARE(bar->maximum(), 0);
        QStringList lines;
        for (int i = 0; i < 40; ++i) {
            lines << QStringLiteral("строка %1").arg(i);
        }
        w.editor.view.lyrics_text->setPlainText(lines.join(u'\n'));
        settle();
        QVERIFY(bar->maximum() > 0);
        QCOMPARE(bar->maximum(), w.editor.view.lyrics_text->verticalScrollBar()->maximum());
        bar->setValue(bar->maximum());
        QCOMPARE(w.editor.view.lyrics_text->verticalScrollBar()->value(), bar->maximum());
        w.editor.view.lyrics_text->verticalScrollBar()->setValue(0);
        QCOMPARE(bar->value(), 0);
    }

    void long_lyrics_lines_wrap() {
        Window w;
        QCOMPARE(w.editor.view.lyrics_text->lineWrapMode(), QPlainTextEdit::WidgetWidth);
        w.editor.view.lyrics_text->setPlainText(QString(20, u'x').append(u' ').repeated(10));
        settle();
        QVERIFY(w.find<QScrollBar>("lyrics_scrollbar")->maximum() > 0);
    }

    void extra_height_goes_to_the_main_content() {
        Window w;
        settle();
        const char* fixed[] = {"header", "action_bar", "status_section", "footer"};
        std::map<std::string, int> before;
        for (const char* name : fixed) {
            before[name] = w.height_of(name);
        }
        const int main_before = w.height_of("main_content");
        auto* cover = w.editor.view.art_label;
        const int cover_before = cover->height();
        const int form_before = w.find("metadata_surface")->height();

        w.root.resize(850, 1000);
        settle();
        for (const char* name : fixed) {
            QCOMPARE(w.height_of(name), before[name]);
        }
        QCOMPARE(w.height_of("main_content"), main_before + 250);
        QCOMPARE(cover->height(), cover_before + 250);
        QCOMPARE(w.find("metadata_surface")->height(), form_before + 250);
    }

    void metadata_form_scrolls_when_the_window_is_short() {
        Window w;
        auto* surface = w.find<QScrollArea>("metadata_surface");
        auto* bar = w.find<QScrollBar>("metadata_scrollbar");
        auto* form = w.find("metadata_form");
        settle();
        // At the starting height the whole form fits, and its bar has nothing to do.
        QVERIFY(form->height() <= surface->viewport()->height());
        QCOMPARE(bar->maximum(), 0);

        w.root.resize(850, 520);
        settle();
        QVERIFY(form->height() > surface->viewport()->height());
        // The range is the part of the form that does not fit: a form 300 high in a viewport of
        // 200 gives 100. Scrolled to the end, its top lies at -100 and its last row is in view.
        QCOMPARE(bar->maximum(), form->height() - surface->viewport()->height());
        bar->setValue(bar->maximum());
        QCOMPARE(form->mapTo(surface->viewport(), QPoint()).y(), -bar->maximum());
        // The form keeps its own width instead of stretching to the surface.
        QCOMPARE(form->width(), form->sizeHint().width());
    }

    void cover_area_does_not_follow_its_content() {
        Window w;
        settle();
        const QSize before = w.editor.view.art_label->size();
        QPixmap big(600, 600);
        big.fill(Qt::red);
        w.editor.view.art_label->setPixmap(big);
        settle();
        QCOMPARE(w.editor.view.art_label->size(), before);
    }
};

// Starts the application and runs the slots above in the order they are declared.
QTEST_MAIN(TestMainWindow)
#include "tst_main_window.moc"
