/*
 * Checks how file names and paths are turned into text for display. Rows from the data slots go
 * through shortening to a character limit and through detection of the encoding of a name's bytes.
 * Two further slots check whole paths and the cutting of text by characters. Expected values are
 * written out in full, so a change in the ellipsis, the escape form or the detection shows up as a
 * failed comparison.
 */
#include <QTest>

#include "core/desktop/display_name.h"
#include "core/files/path_bytes.h"
#include "support/code_page.h"

using namespace Qt::StringLiterals;

// QTest runs the private slots, and a slot ending in _data fills the table for the slot of the
// same name without that ending. Q_OBJECT inside a .cpp file is why the .moc is included at the
// end.
class TestDisplayName : public QObject {
    Q_OBJECT

  private slots:
    void shortened_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QString>("shown");

        const QString thirty = QString(26, u'a') + QStringLiteral(".mp3");
        const QString thirty_one = QString(27, u'a') + QStringLiteral(".mp3");
        QTest::newRow("30 of 30 shown whole") << QStringLiteral("/music/") + thirty << 30 << thirty;
        // One character over the limit: 27 + 4 = 31. The dots count towards the 30, so 27
        // characters of the name remain and the extension is lost.
        QTest::newRow("31 of 30 cut to 27 + ...") << QStringLiteral("/music/") + thirty_one << 30
                                                  << QString(27, u'a') + QStringLiteral("...");
        QTest::newRow("short") << QStringLiteral("/a/b/a.mp3") << 30 << QStringLiteral("a.mp3");
        QTest::newRow("no folder") << QStringLiteral("a.mp3") << 30 << QStringLiteral("a.mp3");

        // 26 Cyrillic letters + ".mp3" = 30 characters, 30 UTF-16 units, 56 UTF-8 bytes.
        const QString cyrillic = QString(26, u'ж') + QStringLiteral(".mp3");
        QTest::newRow("cyrillic 30 whole") << QStringLiteral("/м/") + cyrillic << 30 << cyrillic;
        // Emoji take two UTF-16 units each: 13 emoji + 13 letters + ".mp3" = 30 characters.
        const QString emoji =
            QStringLiteral("🎵").repeated(13) + QString(13, u'z') + QStringLiteral(".mp3");
        QTest::newRow("emoji 30 whole") << emoji << 30 << emoji;
        // 28 emoji + ".mp3" = 32 characters but 60 UTF-16 units; the cut keeps 27 whole emoji, 54
        // units, before the dots.
        const QString emoji31 = QStringLiteral("🎵").repeated(28) + QStringLiteral(".mp3");
        QTest::newRow("emoji cut by characters")
            << emoji31 << 30 << QStringLiteral("🎵").repeated(27) + QStringLiteral("...");

        QTest::newRow("cover 20 whole")
            << QStringLiteral("/x/") + QString(16, u'c') + QStringLiteral(".png") << 20
            << QString(16, u'c') + QStringLiteral(".png");
        QTest::newRow("cover 21 cut to 17 + ...")
            << QStringLiteral("/x/") + QString(17, u'c') + QStringLiteral(".png") << 20
            << QString(17, u'c') + QStringLiteral("...");
    }

    void shortened() {
        QFETCH(QString, path);
        QFETCH(int, limit);
        QFETCH(QString, shown);
        QCOMPARE(display_name(path, limit), shown);
        // The limit holds in characters, not in QString::size(): the cut emoji row has 30
        // characters in 57 units.
        QVERIFY(character_count(display_name(path, limit)) <= limit);
    }

    // A name whose bytes are no UTF-8 is read in the code page they plainly
    // are in, else shows each such byte; a name in UTF-8 is never touched.
    void names_in_old_code_pages_data() {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("encoding");
        using code_page::cp866;
        using code_page::windows_1251;
        QTest::newRow("Windows-1251")
            << windows_1251(u"Кино - Группа крови.mp3"_s) << u"Кино - Группа крови.mp3"_s
            << int(NameEncoding::Windows1251);
        QTest::newRow("CP866") << cp866(u"Кино - Группа крови.mp3"_s)
                               << u"Кино - Группа крови.mp3"_s << int(NameEncoding::Cp866);
        // Ё lies at 0xF0 in CP866, apart from the other capitals at 0x80 to 0x9F.
        QTest::newRow("CP866 with Ё")
            << cp866(u"Ёжик в тумане.mp3"_s) << u"Ёжик в тумане.mp3"_s << int(NameEncoding::Cp866);
        // Three letters are all the evidence here. Read as CP866, the same bytes would be
        // line-drawing symbols.
        QTest::newRow("a band in capitals, Windows-1251")
            << windows_1251(u"ДДТ.mp3"_s) << u"ДДТ.mp3"_s << int(NameEncoding::Windows1251);
        QTest::newRow("UTF-8 untouched")
            << u"Кино.mp3"_s.toUtf8() << u"Кино.mp3"_s << int(NameEncoding::Utf8);
        // As Windows-1251 these bytes would give lone Cyrillic letters inside Latin words, "Cafй
        // Bjцrk", so they are escaped instead.
        QTest::newRow("ISO-8859-1, no Cyrillic words")
            << QByteArray("Caf\xE9 Bj\xF6rk.mp3") << u"Caf\\xE9 Bj\\xF6rk.mp3"_s
            << int(NameEncoding::Unknown);
        QTest::newRow("bytes no code page explains")
            << QByteArray("\xB0\xB1\xB2\xB3.mp3") << u"\\xB0\\xB1\\xB2\\xB3.mp3"_s
            << int(NameEncoding::Unknown);
        // One stray byte makes the whole name Unknown, yet its valid UTF-8 part is still decoded.
        QTest::newRow("UTF-8 beside stray bytes, both kept")
            << u"Кино "_s.toUtf8() + QByteArray("\xFF.mp3") << u"Кино \\xFF.mp3"_s
            << int(NameEncoding::Unknown);
    }

    void names_in_old_code_pages() {
        QFETCH(QByteArray, name);
        QFETCH(QString, shown);
        QFETCH(int, encoding);
        // The bytes must go through path_from_bytes: QString::fromUtf8 would replace invalid ones
        // and lose their values.
        const QString path = u"/music/"_s + path_from_bytes(name);
        const NameReading reading = name_reading(file_name_of(path));
        QCOMPARE(reading.text, shown);
        QCOMPARE(int(reading.encoding), encoding);
        QCOMPARE(shown_name(path), shown);
        // A limit of 100 exceeds every row's length, so nothing is cut and only the decoding is
        // compared.
        QCOMPARE(display_name(path, 100), shown);
    }

    // Folder and song use different code pages, so one guess for the whole path would garble one
    // of them.
    void a_path_is_shown_name_by_name() {
        const QString folder = path_from_bytes(code_page::windows_1251(u"Русский рок"_s));
        const QString song = path_from_bytes(code_page::cp866(u"Кино.mp3"_s));
        QCOMPARE(shown_path(u"/home/ира/"_s + folder + u"/"_s + song),
                 u"/home/ира/Русский рок/Кино.mp3"_s);
        QCOMPARE(shown_path(u"/a/"_s + path_from_bytes("\xFF")), u"/a/\\xFF"_s);
        QCOMPARE(shown_path(u"/a/b.mp3"_s), u"/a/b.mp3"_s);
    }

    void first_characters_never_split_an_emoji() {
        const QString text = QStringLiteral("a🎵b");
        // The emoji is a surrogate pair, so the text has 4 units but 3 characters; cutting at 2
        // units would leave half of it.
        QCOMPARE(character_count(text), 3);
        QCOMPARE(first_characters(text, 2), QStringLiteral("a🎵"));
        QCOMPARE(first_characters(text, 20), text);
        QCOMPARE(first_characters(text, 0), QString());
    }
};

QTEST_GUILESS_MAIN(TestDisplayName)
#include "tst_display_name.moc"
