// Paths as the program holds their bytes: decoded with each byte that is
// no UTF-8 escaped, and given back exactly; a drop's URL read by its bytes.
// No disk: the same on every platform.
#include <QTest>

#include "core/files/path_bytes.h"
#include "support/code_page.h"

using namespace Qt::StringLiterals;

namespace {

// Builds the expected text apart from the code under test: each byte becomes the lone low
// surrogate U+DC00 plus its value, so CA becomes U+DCCA.
QString escaped(QByteArrayView bytes) {
    QString text;
    for (const char byte : bytes) {
        // The cast matters where char is signed: CA would count as -54 and give U+DBCA, a high
        // surrogate, instead of U+DCCA.
        text += QChar(char16_t(0xDC00 + static_cast<quint8>(byte)));
    }
    return text;
}

}  // namespace

class TestPathBytes : public QObject {
    Q_OBJECT

  private slots:
    void bytes_round_trip_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("path");
        const QByteArray kino = code_page::windows_1251(u"Кино.mp3"_s);
        QTest::newRow("ASCII") << QByteArray("/music/song.mp3") << u"/music/song.mp3"_s;
        QTest::newRow("UTF-8 Cyrillic and an emoji")
            << u"/м/Кино 🎵.mp3"_s.toUtf8() << u"/м/Кино 🎵.mp3"_s;
        // The first four bytes are the Cyrillic letters CA E8 ED EE; the ASCII ending has to stay
        // as it is.
        QTest::newRow("Windows-1251") << kino << escaped(kino.first(4)) + u".mp3"_s;
        const QByteArray dos = code_page::cp866(u"Кино"_s);
        QTest::newRow("CP866") << dos << escaped(dos);
        // Both encodings in one name: the decoder has to judge sequence by sequence, not give up
        // on the whole name at the first bad byte.
        QTest::newRow("UTF-8 beside Windows-1251")
            << u"Кино "_s.toUtf8() + kino << u"Кино "_s + escaped(kino.first(4)) + u".mp3"_s;
        // D0 asks for a continuation byte and "b" is none, so D0 alone is escaped and "b" must not
        // be swallowed with it.
        QTest::newRow("a cut sequence before ASCII") << QByteArray(
                                                            "a\xD0"
                                                            "b")
                                                     << u"a"_s + escaped("\xD0") + u"b"_s;
        QTest::newRow("a cut sequence at the end") << QByteArray("\xE2\x82") << escaped("\xE2\x82");
        // A lax decoder would read C0 AF as "/", adding a separator to the path and giving back
        // the single byte 2F.
        QTest::newRow("overlong slash") << QByteArray("\xC0\xAF") << escaped("\xC0\xAF");
        QTest::newRow("overlong three bytes")
            << QByteArray("\xE0\x80\xAF") << escaped("\xE0\x80\xAF");
        // Decoded loosely these bytes are U+DCCA, the very escape of the byte CA, and three bytes
        // would come back as one. Each is escaped by itself instead.
        QTest::newRow("an encoded surrogate")
            << QByteArray("\xED\xB3\x8A") << escaped("\xED\xB3\x8A");
        QTest::newRow("past U+10FFFF")
            << QByteArray("\xF4\x90\x80\x80") << escaped("\xF4\x90\x80\x80");
        QTest::newRow("F5 and FF") << QByteArray("\xF5\xFF") << escaped("\xF5\xFF");
        QTest::newRow("a lone continuation") << QByteArray("\x80") << escaped("\x80");
        // A character whose UTF-16 low half lies among the escapes' values.
        QTest::newRow("U+10080, not an escape")
            << QByteArray("\xF0\x90\x82\x80") << QString::fromUcs4(U"\U00010080");
        QTest::newRow("empty") << QByteArray() << QString();
    }

    void bytes_round_trip() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, path);
        QCOMPARE(path_from_bytes(bytes), path);
        QCOMPARE(path_bytes(path), bytes);
        // The expected answer is derived, not listed: toUtf8() cannot turn a lone surrogate back
        // into its byte, so the two differ just where the path holds an escape.
        QCOMPARE(holds_raw_bytes(path), path.toUtf8() != bytes);
    }

    void every_byte_comes_back() {
        // Each byte value alone, and each pair: what a name can hold next to what.
        for (int first = 1; first < 256; ++first) {
            // The second byte is sampled in steps of 15, from 0 to 255. That includes the
            // continuation bytes 87, 96, A5 and B4, so lead bytes meet both fitting and unfitting
            // partners.
            for (int second = 0; second < 256; second += 15) {
                QByteArray bytes;
                bytes.append(char(first)).append(char(second)).append('x');
                QCOMPARE(path_bytes(path_from_bytes(bytes)), bytes);
            }
        }
    }

    void a_string_made_elsewhere_gets_utf8_bytes() {
        // A lone high surrogate is no escape: UTF-8 has no bytes for it.
        const QString lone = u"a"_s + QChar(char16_t(0xD800)) + u"b"_s;
        QVERIFY(!holds_raw_bytes(lone));
        // EF BF BD is U+FFFD, the replacement character. The literal is split because "b" would
        // otherwise be read as another hex digit.
        QCOMPARE(path_bytes(lone), QByteArray("a\xEF\xBF\xBD"
                                              "b"));
    }

    void drop_urls_keep_their_bytes_data() {
        QTest::addColumn<QByteArray>("url");
        QTest::addColumn<QString>("path");
        QTest::newRow("UTF-8, percent-encoded")
            << QByteArray("file:///m/%D0%9A%D0%B8%D0%BD%D0%BE.mp3") << u"/m/Кино.mp3"_s;
        QTest::newRow("a space") << QByteArray("file:///m/a%20b.mp3") << u"/m/a b.mp3"_s;
        // A URL that is no file gives an empty path.
        QTest::newRow("not a file") << QByteArray("https://example.org/a.mp3") << QString();
#ifndef _WIN32
        QTest::newRow("Windows-1251 folder and name")
            << QByteArray("file:///%D0%EE%EA/%CA%E8%ED%EE.mp3")
            << u"/"_s + escaped("\xD0\xEE\xEA") + u"/"_s + escaped("\xCA\xE8\xED\xEE") + u".mp3"_s;
        // The host "localhost" means this machine and is dropped, while another host, as in the
        // next row, stays in front as "//nas".
        QTest::newRow("localhost")
            << QByteArray("file://localhost/%CA.mp3") << u"/"_s + escaped("\xCA") + u".mp3"_s;
        QTest::newRow("another machine") << QByteArray("file://nas/m/a.mp3") << u"//nas/m/a.mp3"_s;
#endif
    }

    void drop_urls_keep_their_bytes() {
        QFETCH(QByteArray, url);
        QFETCH(QString, path);
        QCOMPARE(local_path_of(QUrl::fromEncoded(url)), path);
    }
};

QTEST_GUILESS_MAIN(TestPathBytes)
#include "tst_path_bytes.moc"
