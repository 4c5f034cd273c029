/*
 * Pins how a file path becomes a short label: the folder is dropped, and a name over the limit is
 * cut so that its beginning and "..." together fill the limit. Lengths are counted in whole
 * characters, not UTF-16 units or bytes, so the rows mix Latin, Cyrillic and emoji names right at
 * the limit. Each row of shortened_data() feeds one run of shortened().
 */
#include <QTest>

#include "core/desktop/display_name.h"

class TestDisplayName : public QObject {
    Q_OBJECT

  private slots:
    void shortened_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QString>("shown");

        const QString thirty = QString(26, u'a') + QStringLiteral(".mp3");
        // 27 letters and ".mp3" make 31, one over the limit: 30 - 3 = 27 characters stay, so the
        // whole extension gives way to the dots.
        const QString thirty_one = QString(27, u'a') + QStringLiteral(".mp3");
        QTest::newRow("30 of 30 shown whole") << QStringLiteral("/music/") + thirty << 30 << thirty;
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
        // 28 emoji and ".mp3" are 32 characters but 60 UTF-16 units. A cut after 27 units would
        // split the 14th emoji.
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
        // The longest emoji result has 57 UTF-16 units yet 30 characters, so size() would not do
        // here.
        QVERIFY(character_count(display_name(path, limit)) <= limit);
    }

    void first_characters_never_split_an_emoji() {
        const QString text = QStringLiteral("a🎵b");
        QCOMPARE(character_count(text), 3);
        QCOMPARE(first_characters(text, 2), QStringLiteral("a🎵"));
        QCOMPARE(first_characters(text, 20), text);
        QCOMPARE(first_characters(text, 0), QString());
    }
};

QTEST_GUILESS_MAIN(TestDisplayName)
#include "tst_display_name.moc"
