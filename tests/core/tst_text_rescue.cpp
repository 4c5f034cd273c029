// Text in the wrong encoding: Cyrillic in Windows-1251 or UTF-8 behind an
// ISO-8859-1 mark, Windows-1251 behind a UTF-8 one, and the real ISO-8859-1
// names that must never be touched.
#include <QStringEncoder>
#include <QTest>

#include <optional>

#include "core/id3/text_rescue.h"

using namespace Qt::StringLiterals;

// Checks the repair of text whose bytes do not match their encoding mark, and the reverse step of
// writing text out as Windows-1251. Helpers build the input bytes from readable text, the _data
// slots turn them into rows, and the slots of the same name without the suffix run once per row. A
// row that expects an empty optional says that the text must be left as marked or cannot be
// written. Single texts and whole tags are tested apart, because the same bytes can come out
// differently depending on what stands beside them.
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::optional<QByteArray>)
Q_DECLARE_METATYPE(QList<MarkedText>)
Q_DECLARE_METATYPE(QList<std::optional<QString>>)

namespace {

// These marks go in as the second half of each MarkedText or as the second argument of
// rescue_text. The rows of rescue_data hold them as int, and rescue casts them back to quint8.
constexpr quint8 kLatin1Mark = 0;
constexpr quint8 kUtf16Mark = 1;
constexpr quint8 kUtf8Mark = 3;

// Windows-1251's bytes 0x80 to 0xFF, written out by hand so that the test
// does not lean on the table under test; U+FFFD stands for 0x98, which is
// no character.
const QString& windows_1251_upper_half() {
    // Position is meaning here: the character at index i is byte 0x80 + i. The first literal
    // covers 0x80 to 0xBF and the second 0xC0 to 0xFF, so А is at index 64 and U+FFFD at index 24.
    // Dropping or adding one character would shift every byte after it.
    static const QString upper_half = QString::fromUtf8(
        "ЂЃ‚ѓ„…†‡€‰Љ‹ЊЌЋЏђ‘’“”•–—\uFFFD™љ›њќћџ\u00A0ЎўЈ¤Ґ¦§Ё©Є«¬\u00AD®Ї°±Ііґµ¶·ё№є»јЅѕї"
        "АБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯабвгдежзийклмнопрстуфхцчшщъыьэюя");
    return upper_half;
}

// Windows-1251 bytes of `text`, by the hand-written upper half.
QByteArray windows_1251(const QString& text) {
    QByteArray out;
    for (const QChar c : text) {
        if (c.unicode() < 0x80) {
            out.append(static_cast<char>(c.unicode()));
        } else {
            // The text may hold only ASCII and characters of the upper half, since indexOf gives
            // -1 for others. For example К is at index 74, so it becomes 0xCA, and Кино becomes CA
            // E8 ED EE.
            const qsizetype at = windows_1251_upper_half().indexOf(c);
            Q_ASSERT(at >= 0);
            out.append(static_cast<char>(0x80 + at));
        }
    }
    return out;
}

QByteArray latin1(const QString& text) {
    return text.toLatin1();
}

// UTF-16 little-endian with its byte order mark.
QByteArray utf16(const QString& text) {
    QByteArray out("\xFF\xFE", 2);
    for (const QChar c : text) {
        // The low byte goes first, to agree with the FF FE mark: и, U+0438, is written as 38 04.
        out.append(static_cast<char>(c.unicode() & 0xFF))
            .append(static_cast<char>(c.unicode() >> 8));
    }
    return out;
}

// Windows-1251 bytes widened one by one to UTF-16, as some programs saved them.
QByteArray widened_1251(const QString& text) {
    // Reading the bytes as ISO-8859-1 gives each one the code unit of the same value, so К goes
    // from CA to the unit U+00CA and is stored as CA 00, where real UTF-16 has 1A 04.
    return utf16(QString::fromLatin1(windows_1251(text)));
}

// The 24 real ISO-8859-1 names no rescue may touch.
const QStringList& latin1_names() {
    // Some of these have bytes that are Cyrillic letters in Windows-1251: × and ÷ are D7 and F7,
    // which would read as Ч and ч. The list is used twice, name by name in rescue_data and as one
    // tag in rescue_tag_data.
    static const QStringList names{u"Café del Mar"_s,   u"Mötley Crüe"_s,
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
                                   u"Haïti"_s,          u"São Paulo"_s};
    return names;
}

}  // namespace

class TestTextRescue : public QObject {
    Q_OBJECT

  private slots:
    void rescue_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("mark");
        QTest::addColumn<std::optional<QString>>("expected");  // nothing: left as marked

        // The text serves as both source and expected result, so each of these rows is a full
        // round trip through the hand-written code page.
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
        // UTF-8 is recognised whatever the alphabet: é arrives as C3 A9 and must come back as one
        // letter, though no Cyrillic is involved.
        QTest::newRow("UTF-8 Latin letters marked ISO-8859-1")
            << u"Café"_s.toUtf8() << int(kLatin1Mark) << std::optional<QString>(u"Café"_s);
        QTest::newRow("Windows-1251 marked UTF-8")
            << windows_1251(kino) << int(kUtf8Mark) << std::optional<QString>(kino);
        QTest::newRow("valid UTF-8 marked UTF-8")
            << kino.toUtf8() << int(kUtf8Mark) << std::optional<QString>();
        QTest::newRow("plain ASCII")
            << QByteArray("Yesterday") << int(kLatin1Mark) << std::optional<QString>();

        // Real ISO-8859-1 names from many languages stay as they are.
        for (const QString& name : latin1_names()) {
            QTest::newRow(qPrintable(u"ISO-8859-1 "_s + name))
                << latin1(name) << int(kLatin1Mark) << std::optional<QString>();
        }
        QTest::newRow("Windows-1251 widened to UTF-16")
            << widened_1251(kino) << int(kUtf16Mark) << std::optional<QString>(kino);
        QTest::newRow("real UTF-16") << utf16(kino) << int(kUtf16Mark) << std::optional<QString>();
        // All code units here are below 0x100, just as in the widened row above, so narrow units
        // alone must not trigger a rescue.
        QTest::newRow("ISO-8859-1 in UTF-16")
            << utf16(u"Björk"_s) << int(kUtf16Mark) << std::optional<QString>();
        // Too little to tell a code page by.
        QTest::newRow("two letters")
            << windows_1251(u"Ёж"_s) << int(kLatin1Mark) << std::optional<QString>();
        // Accented capitals that read as no Cyrillic word.
        QTest::newRow("a long word without a vowel")
            << windows_1251(u"Жщцф"_s) << int(kLatin1Mark) << std::optional<QString>();
        // The letters are those of Кино, which is rescued above, so the case pattern alone makes
        // the difference.
        QTest::newRow("a word of mixed case")
            << windows_1251(u"кИНо"_s) << int(kLatin1Mark) << std::optional<QString>();
        // The alphabets meet inside one word here; in "Кино — Live 1988" they are in separate
        // words, and that text is rescued.
        QTest::newRow("a word mixing the alphabets")
            << windows_1251(u"Киноfilm"_s) << int(kLatin1Mark) << std::optional<QString>();
    }

    // One decision for all of a tag's texts: what each comes out as.
    void rescue_tag_data() {
        QTest::addColumn<QList<MarkedText>>("texts");
        QTest::addColumn<QList<std::optional<QString>>>("expected");
        using Expected = QList<std::optional<QString>>;
        // The 0 is the ISO-8859-1 mark.
        const auto cp = [](const QString& text) { return MarkedText{windows_1251(text), 0}; };
        const std::optional<QString> none;

        // Ёж alone is left as it is in rescue_data; here the clear Группа крови settles the code
        // page for its short neighbours too.
        QTest::newRow("short fields beside a clear one")
            << QList<MarkedText>{cp(u"Ёж"_s), cp(u"Группа крови"_s), cp(u"Ў"_s)}
            << Expected{u"Ёж"_s, u"Группа крови"_s, u"Ў"_s};
        // Short fields do not add up to evidence: five letters over three fields still rescue
        // nothing.
        QTest::newRow("short fields alone")
            << QList<MarkedText>{cp(u"Ёж"_s), cp(u"Ў"_s), cp(u"АЙ"_s)}
            << Expected{none, none, none};
        QTest::newRow("ASCII beside Cyrillic is no evidence and no rescue")
            << QList<MarkedText>{cp(u"Кино"_s), {"Yesterday", 0}, {"1987", 0}}
            << Expected{u"Кино"_s, none, none};
        // Evidence crosses marks: the widened UTF-16 text vouches for the short field marked
        // ISO-8859-1.
        QTest::newRow("UTF-16 widened beside a short field marked ISO-8859-1")
            << QList<MarkedText>{{widened_1251(u"Звезда по имени Солнце"_s), kUtf16Mark},
                                 cp(u"Ёж"_s)}
            << Expected{u"Звезда по имени Солнце"_s, u"Ёж"_s};
        // кИНо is refused on its own in rescue_data, but here fifteen ordinary words stand against
        // it, and the text still vouches for Ёж.
        QTest::newRow("long lyrics outweigh one odd word")
            << QList<MarkedText>{cp(u"Белый снег, серый лёд, на растрескавшейся земле. Одеялом "
                                    u"лоскутным на ней город в дорожной петле. кИНо"_s),
                                 cp(u"Ёж"_s)}
            << Expected{
                   u"Белый снег, серый лёд, на растрескавшейся земле. Одеялом "
                   u"лоскутным на ней город в дорожной петле. кИНо"_s,
                   u"Ёж"_s};
        // The ö of Björk is F6, which Windows-1251 reads as ц, giving Bjцrk, a word of mixed
        // alphabets. That holds back even Кино, which would be rescued alone.
        QTest::newRow("a Latin-1 name says the tag is ISO-8859-1")
            << QList<MarkedText>{cp(u"Кино"_s), {latin1(u"Björk"_s), 0}, cp(u"Ёж"_s)}
            << Expected{none, none, none};
        // Кино is rescued as UTF-8, but that says nothing about Windows-1251, so Ёж stays as
        // marked.
        QTest::newRow("UTF-8 is told text by text")
            << QList<MarkedText>{{u"Кино"_s.toUtf8(), 0}, cp(u"Ёж"_s)} << Expected{u"Кино"_s, none};

        QList<MarkedText> names;
        for (const QString& name : latin1_names()) {
            names.append({latin1(name), kLatin1Mark});
        }
        QTest::newRow("the ISO-8859-1 names in one tag")
            << names << Expected(names.size(), std::nullopt);
    }

    void rescue_tag() {
        QFETCH(QList<MarkedText>, texts);
        QFETCH(QList<std::optional<QString>>, expected);
        QList<std::optional<QString>> got;
        // Results are matched to texts by position, so the comparison of the lists also checks
        // that there is one result for each text, in the same order. Only the text is compared
        // here; the source encoding is checked in rescue.
        for (const std::optional<RescuedText>& rescued : rescue_tag_texts(texts)) {
            got.append(rescued ? std::optional<QString>(rescued->text) : std::nullopt);
        }
        QCOMPARE(got, expected);
    }

    void rescue() {
        QFETCH(QByteArray, bytes);
        QFETCH(int, mark);
        QFETCH(std::optional<QString>, expected);
        const std::optional<RescuedText> rescued = rescue_text(bytes, static_cast<quint8>(mark));
        // This must come before the block below: a failed QCOMPARE leaves the function, so past it
        // a rescued text means that expected holds a value and can be dereferenced.
        QCOMPARE(rescued ? std::optional<QString>(rescued->text) : std::nullopt, expected);
        if (rescued) {
            // The expected source is worked out from the row: if the bytes marked ISO-8859-1
            // decode as UTF-8 to the expected text, it is Utf8, otherwise Windows1251. Кино as CA
            // E8 ED EE under the UTF-8 mark therefore counts as Windows1251.
            const bool from_utf8 = mark == kLatin1Mark && QString::fromUtf8(bytes) == *expected;
            QCOMPARE(rescued->from, from_utf8 ? RescuedFrom::Utf8 : RescuedFrom::Windows1251);
        }
    }

    // Text written in Windows-1251, as an old tag of Russian songs takes it:
    // a byte a character, and nothing where one character is not in the
    // code page, so that no text goes in short of a letter.
    void to_windows_1251_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<QByteArray>>("expected");

        QString upper_half = windows_1251_upper_half();
        // U+FFFD only holds the place of 0x98 in the table. Left in, windows_1251 would turn it
        // into that byte, while the last row expects no result for it.
        upper_half.remove(QChar(0xFFFD));
        QTest::newRow("ASCII as it is")
            << u"Kino 1988!"_s << std::optional(QByteArray("Kino 1988!"));
        QTest::newRow("every character of the upper half")
            << upper_half << std::optional(windows_1251(upper_half));
        QTest::newRow("Russian, a dash and №")
            << u"Кино — Звезда № 1"_s << std::optional(windows_1251(u"Кино — Звезда № 1"_s));
        QTest::newRow("an accented Latin letter") << u"Café"_s << std::optional<QByteArray>();
        QTest::newRow("Chinese") << u"北京"_s << std::optional<QByteArray>();
        QTest::newRow("an emoji beside Russian") << u"Кино 🎸"_s << std::optional<QByteArray>();
        QTest::newRow("what stands for the unassigned byte")
            << QString(QChar(0xFFFD)) << std::optional<QByteArray>();
    }
    void to_windows_1251() {
        QFETCH(QString, text);
        QFETCH(std::optional<QByteArray>, expected);
        // The leading :: is needed because the slot has the same name and would hide the free
        // function inside the class.
        QCOMPARE(::to_windows_1251(text), expected);
    }
};

QTEST_GUILESS_MAIN(TestTextRescue)
#include "tst_text_rescue.moc"
