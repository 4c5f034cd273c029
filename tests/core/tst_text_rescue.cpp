// Text in the wrong encoding: Cyrillic in Windows-1251 or UTF-8 behind an
// ISO-8859-1 mark, Windows-1251 behind a UTF-8 one, and the real ISO-8859-1
// names that must never be touched.
#include <QStringEncoder>
#include <QTest>

#include <optional>

#include "core/id3/text_rescue.h"

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

constexpr quint8 kLatin1Mark = 0;
constexpr quint8 kUtf8Mark = 3;

// Windows-1251 bytes of `text`, built by hand so that the test does not
// lean on the table under test: the letters of the alphabets below.
QByteArray windows_1251(const QString& text) {
    static const QString upper_half = QString::fromUtf8(
        "ЂЃ‚ѓ„…†‡€‰Љ‹ЊЌЋЏђ‘’“”•–—\uFFFD™љ›њќћџ\u00A0ЎўЈ¤Ґ¦§Ё©Є«¬\u00AD®Ї°±Ііґµ¶·ё№є»јЅѕї"
        "АБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯабвгдежзийклмнопрстуфхцчшщъыьэюя");
    QByteArray out;
    for (const QChar c : text) {
        if (c.unicode() < 0x80) {
            out.append(static_cast<char>(c.unicode()));
        } else {
            const qsizetype at = upper_half.indexOf(c);
            Q_ASSERT(at >= 0);
            out.append(static_cast<char>(0x80 + at));
        }
    }
    return out;
}

QByteArray latin1(const QString& text) {
    return text.toLatin1();
}

}  // namespace

class TestTextRescue : public QObject {
    Q_OBJECT

  private slots:
    void rescue_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("mark");
        QTest::addColumn<std::optional<QString>>("expected");  // nothing: left as marked

        const auto cyrillic = [](const char* name, const QString& text) {
            QTest::newRow(name) << windows_1251(text) << int(kLatin1Mark)
                                << std::optional<QString>(text);
        };
        cyrillic("Russian", u"Группа крови"_s);
        cyrillic("one word", u"Кино"_s);
        cyrillic("another word", u"Ария"_s);
        cyrillic("an abbreviation", u"ДДТ"_s);
        cyrillic("mixed with Latin words and a dash", u"Кино — Live 1988"_s);
        cyrillic("Ё and a featured artist", u"Ёлка feat. DJ"_s);
        cyrillic("Ukrainian", u"Україна, ґанок і Євген"_s);
        cyrillic("Belarusian", u"Праўда"_s);
        cyrillic("Bulgarian", u"Щурците — Ъгъл"_s);
        cyrillic("Serbian", u"Ђорђе Балашевић, Љубав, Његош, Џез, Ја"_s);
        cyrillic("lyrics over lines", u"Белый снег, серый лёд\nНа растрескавшейся земле"_s);

        const QString kino = u"Кино"_s;
        QTest::newRow("UTF-8 marked ISO-8859-1")
            << kino.toUtf8() << int(kLatin1Mark) << std::optional<QString>(kino);
        QTest::newRow("UTF-8 Latin letters marked ISO-8859-1")
            << u"Café"_s.toUtf8() << int(kLatin1Mark) << std::optional<QString>(u"Café"_s);
        QTest::newRow("Windows-1251 marked UTF-8")
            << windows_1251(kino) << int(kUtf8Mark) << std::optional<QString>(kino);
        QTest::newRow("valid UTF-8 marked UTF-8")
            << kino.toUtf8() << int(kUtf8Mark) << std::optional<QString>();
        QTest::newRow("plain ASCII")
            << QByteArray("Yesterday") << int(kLatin1Mark) << std::optional<QString>();

        // Real ISO-8859-1 names from many languages stay as they are.
        for (const QString& name : {u"Café del Mar"_s,   u"Mötley Crüe"_s,
                                    u"Björk"_s,          u"Sigur Rós"_s,
                                    u"Beyoncé"_s,        u"Françoise Hardy"_s,
                                    u"Jürgen"_s,         u"Ærø"_s,
                                    u"Ñandú"_s,          u"Àlex"_s,
                                    u"Ólafur Arnalds"_s, u"Édith Piaf"_s,
                                    u"¿Qué pasa?"_s,     u"Smörgåsbord"_s,
                                    u"Øresund"_s,        u"Þórunn"_s,
                                    u"Garçon à Paris"_s, u"5×3 ÷ 2"_s,
                                    u"Ça va"_s,          u"Déjà vu"_s,
                                    u"Señorita"_s,       u"Zoë"_s,
                                    u"Haïti"_s,          u"São Paulo"_s}) {
            QTest::newRow(qPrintable(u"ISO-8859-1 "_s + name))
                << latin1(name) << int(kLatin1Mark) << std::optional<QString>();
        }
        // Too little to tell a code page by.
        QTest::newRow("two letters")
            << windows_1251(u"Ёж"_s) << int(kLatin1Mark) << std::optional<QString>();
        // Accented capitals that read as no Cyrillic word.
        QTest::newRow("a long word without a vowel")
            << windows_1251(u"Жщцф"_s) << int(kLatin1Mark) << std::optional<QString>();
        QTest::newRow("a word of mixed case")
            << windows_1251(u"кИНо"_s) << int(kLatin1Mark) << std::optional<QString>();
        QTest::newRow("a word mixing the alphabets")
            << windows_1251(u"Киноfilm"_s) << int(kLatin1Mark) << std::optional<QString>();
    }

    void rescue() {
        QFETCH(QByteArray, bytes);
        QFETCH(int, mark);
        QFETCH(std::optional<QString>, expected);
        const std::optional<RescuedText> rescued = rescue_text(bytes, static_cast<quint8>(mark));
        QCOMPARE(rescued ? std::optional<QString>(rescued->text) : std::nullopt, expected);
        if (rescued) {
            const bool from_utf8 = mark == kLatin1Mark && QString::fromUtf8(bytes) == *expected;
            QCOMPARE(rescued->from, from_utf8 ? RescuedFrom::Utf8 : RescuedFrom::Windows1251);
        }
    }
};

QTEST_GUILESS_MAIN(TestTextRescue)
#include "tst_text_rescue.moc"
