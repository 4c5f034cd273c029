#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>

#include "app/mp3_tag_editor.h"
#include "support/editor_form.h"
#include "support/fake_dialogs.h"
#include "support/id3_builder.h"
#include "support/test_files.h"

namespace {

QByteArray png_bytes(int width, int height) {
    return test_files::image_bytes(width, height, "PNG");
}

QByteArray text_frame(const char* id, const QString& text) {
    return id3::frame(3, id, id3::text_body(id3::Encoding::Utf16LeBom, text));
}

// A v2.3 tag with every field the form shows, a cover, and audio after it.
QByteArray full_mp3(const QByteArray& picture) {
    QByteArray frames = text_frame("TIT2", QStringLiteral("Кукушка")) +
                        text_frame("TPE1", QStringLiteral("Кино")) +
                        text_frame("TALB", QStringLiteral("Чёрный альбом 🎸")) +
                        text_frame("TYER", QStringLiteral("1990")) +
                        text_frame("TCON", QStringLiteral("(17)")) +
                        id3::frame(3, "USLT",
                                   id3::uslt_body(id3::Encoding::Utf16LeBom, "rus", QString(),
                                                  QStringLiteral("Песен ещё ненаписанных\nсколько?")));
    if (!picture.isNull()) {
        frames += id3::frame(3, "APIC", id3::apic_body(id3::Encoding::Latin1, "image/png", 3, QString(), picture));
    }
    return id3::Tag(3).padding(64).build(frames) + id3::mpeg_frames(4);
}

struct Editor {
    QWidget root;
    FakeDialogs dialogs;
    MP3TagEditor editor{&root, dialogs};
    QTemporaryDir dir;

    QString write(const QString& name, const QByteArray& bytes) {
        const QString path = dir.filePath(name);
        test_files::write(path, bytes);
        return path;
    }

    void choose(const std::optional<QString>& path) {
        dialogs.answer_open(path);
        editor.load_file();
    }

    QStringList form() const { return form_values(editor); }
};

}  // namespace

class TestLoadFile : public QObject {
    Q_OBJECT

private slots:
    void dialog_asks_for_an_mp3() {
        Editor e;
        e.choose(std::nullopt);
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

    void loading_fills_the_form_and_the_cover() {
        Editor e;
        const QByteArray cover = png_bytes(500, 500);
        const QString path = e.write(QStringLiteral("Кино — Кукушка (ремастер 2020).mp3"), full_mp3(cover));
        e.choose(path);

        QCOMPARE(e.editor.current_file, std::optional<QString>(path));
        QCOMPARE(e.form(), (QStringList{QStringLiteral("Кукушка"), QStringLiteral("Кино"),
                                        QStringLiteral("Чёрный альбом 🎸"), QStringLiteral("1990"),
                                        QStringLiteral("Rock"),
                                        QStringLiteral("Песен ещё ненаписанных\nсколько?")}));
        QCOMPARE(e.editor.album_art_image, std::optional<QByteArray>(cover));
        QVERIFY(e.editor.art_label->text().isEmpty());
        QCOMPARE(e.editor.art_label->pixmap().size(), QSize(180, 180));
        // 34 characters: the label cuts at 27, the status line after 20.
        QCOMPARE(e.editor.file_label->text(), QStringLiteral("📄 Кино — Кукушка (ремастер 20..."));
        QCOMPARE(e.editor.status_bar->text(), QStringLiteral("✅ Теги загружены: Кино — Кукушка (рема..."));
    }

    void short_names_are_shown_whole() {
        Editor e;
        e.choose(e.write(QStringLiteral("a.mp3"), full_mp3(QByteArray())));
        QCOMPARE(e.editor.file_label->text(), QStringLiteral("📄 a.mp3"));
        QCOMPARE(e.editor.status_bar->text(), QStringLiteral("✅ Теги загружены: a.mp3..."));
    }

    void file_without_a_tag_loads_empty() {
        Editor e;
        e.editor.title_entry->setText(QStringLiteral("старое"));
        e.choose(e.write(QStringLiteral("bare.mp3"), id3::mpeg_frames(4)));
        QCOMPARE(e.form(), QStringList(6, QString()));
        QVERIFY(!e.editor.album_art_image);
        QCOMPARE(e.editor.art_label->text(), QStringLiteral("Обложка не найдена\n\n⬇️ Загрузите изображение"));
        QVERIFY(e.editor.art_label->pixmap().isNull());
        QCOMPARE(e.editor.status_bar->text(), QStringLiteral("✅ Теги загружены: bare.mp3..."));
    }

    void cancel_changes_nothing() {
        Editor e;
        const QString path = e.write(QStringLiteral("song.mp3"), full_mp3(png_bytes(10, 10)));
        e.choose(path);
        const QStringList form = e.form();
        const QString status = e.editor.status_bar->text();
        e.choose(std::nullopt);
        QCOMPARE(e.editor.current_file, std::optional<QString>(path));
        QCOMPARE(e.form(), form);
        QCOMPARE(e.editor.status_bar->text(), status);
        QCOMPARE(e.editor.file_label->text(), QStringLiteral("📄 song.mp3"));
    }

    void a_broken_file_after_a_good_one_keeps_the_form() {
        QFETCH(QByteArray, bytes);
        Editor e;
        const QByteArray cover = png_bytes(40, 40);
        e.choose(e.write(QStringLiteral("good.mp3"), full_mp3(cover)));
        const QStringList form = e.form();
        const QString bad = e.write(QStringLiteral("notes.mp3"), bytes);
        e.choose(bad);

        QCOMPARE(e.editor.status_bar->text(), QStringLiteral("❌ Ошибка загрузки тегов"));
        QCOMPARE(e.form(), form);
        QCOMPARE(e.editor.album_art_image, std::optional<QByteArray>(cover));
        QCOMPARE(e.editor.art_label->pixmap().size(), QSize(40, 40));
        // The new file is the current one, as the label says.
        QCOMPARE(e.editor.current_file, std::optional<QString>(bad));
        QCOMPARE(e.editor.file_label->text(), QStringLiteral("📄 notes.mp3"));
    }
    void a_broken_file_after_a_good_one_keeps_the_form_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("text") << QByteArray("just some notes, not music\n").repeated(50);
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("tag without audio") << id3::Tag(3).build(text_frame("TIT2", QStringLiteral("x")));
    }

    void a_missing_file_fails_the_same_way() {
        Editor e;
        e.choose(e.dir.filePath(QStringLiteral("gone.mp3")));
        QCOMPARE(e.editor.status_bar->text(), QStringLiteral("❌ Ошибка загрузки тегов"));
        QCOMPARE(e.editor.art_label->text(), QStringLiteral("Обложка не загружена\n\n⬇️ Загрузите изображение"));
    }

    void a_picture_that_is_no_image_is_held_but_not_shown() {
        Editor e;
        e.choose(e.write(QStringLiteral("good.mp3"), full_mp3(png_bytes(40, 40))));
        const QByteArray junk("this is not a picture at all");
        e.choose(e.write(QStringLiteral("junk.mp3"), full_mp3(junk)));
        QCOMPARE(e.editor.album_art_image, std::optional<QByteArray>(junk));
        QCOMPARE(e.editor.art_label->text(), QStringLiteral("Ошибка загрузки\nизображения"));
        QVERIFY(e.editor.art_label->pixmap().isNull());
        // Only the cover panel tells: the load itself succeeded.
        QCOMPARE(e.editor.status_bar->text(), QStringLiteral("✅ Теги загружены: junk.mp3..."));
        QCOMPARE(e.editor.title_entry->text(), QStringLiteral("Кукушка"));
    }
};

QTEST_MAIN(TestLoadFile)
#include "tst_load_file.moc"
