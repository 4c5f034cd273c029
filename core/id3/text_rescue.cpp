#include "core/id3/text_rescue.h"

#include <QStringDecoder>

#include <algorithm>
#include <iterator>

#include "core/id3/id3v2_text.h"

namespace {

// Windows-1251's upper half; 0x98 is unassigned.
constexpr char16_t kWindows1251[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  //
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  //
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  //
    0x0000, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  //
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  //
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  //
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  //
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  //
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,  //
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,  //
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,  //
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,  //
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,  //
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,  //
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,  //
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,  //
};

// CP866's upper half: the Cyrillic letters around the box-drawing signs
// DOS drew its frames with.
constexpr char16_t kCp866[128] = {
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,  //
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,  //
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,  //
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,  //
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,  //
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,  //
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  //
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  //
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  //
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  //
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  //
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  //
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,  //
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,  //
    0x0401, 0x0451, 0x0404, 0x0454, 0x0407, 0x0457, 0x040E, 0x045E,  //
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x2116, 0x00A4, 0x25A0, 0x00A0,  //
};

// The rule, case by case (tests/core/tst_text_rescue.cpp has the table):
//   "Ãðóïïà êðîâè", "Êèíî", "ÄÄÒ"        Windows-1251: Группа крови, Кино, ДДТ
//   "Êèíî — Live 1988"                   Cyrillic beside Latin words is fine
//   "ÐšÐ¸Ð½Ð¾"                           UTF-8: Кино
//   "Café", "Björk", "Ærø", "Àlex"       a word mixing accented and plain
//                                        letters is ISO-8859-1: left alone
//   "Ëæ" (two letters), "Æùöô"           too short, no vowel: left alone
// A tag is written by one program in one code page, so Windows-1251 is
// decided once for all of a tag's texts: "Ëæ" is rescued beside an artist
// "Êèíî", and not on its own.
// The thresholds, and why:
// Fewer Cyrillic letters than this are too little to tell a code page by:
// two accented capitals of a real ISO-8859-1 text ("ÀÉ") read as "АЙ".
// "ДДТ", "Кино" and "Ария" have enough. A tag needs one text that has
// enough on its own: scraps of accented capitals in several fields ("ÀÉ",
// "Ó") add up to no word.
constexpr int kMinLetters = 3;
// A word this long without a vowel is no Slavic word ("ЖЩЦФ" is what random
// accented Latin letters come out as); shorter ones may be abbreviations in
// capitals, as band names often are ("ДДТ", "БГ").
constexpr int kLongestWordWithoutVowel = 3;
// Letters of Cyrillic-looking words it takes to outweigh one letter of a word
// that reads as none (mixed alphabets, odd case, no vowel): long lyrics in
// Windows-1251 may hold a typo in capitals, but a "Björk" beside a "Êèíî"
// says the tag is ISO-8859-1 after all.
constexpr int kWordLettersPerOddLetter = 10;

bool is_cyrillic_letter(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 0x0400 && u <= 0x045F) || u == 0x0490 || u == 0x0491;
}

// Russian, Ukrainian, Belarusian, Bulgarian and Serbian vowels; "ъ" is one
// in Bulgarian ("Ъгъл").
bool is_vowel(QChar c) {
    static const QString vowels = QStringLiteral("аеёиоуыэюяіїєъ");
    return vowels.contains(c.toLower());
}

// One word of Cyrillic letters that reads like one: capitalised, in
// capitals or in small letters, and with a vowel unless it is short.
bool looks_like_a_word(const QString& word) {
    bool vowel = false;
    bool all_upper = true;
    bool rest_lower = true;
    for (qsizetype i = 0; i < word.size(); ++i) {
        vowel = vowel || is_vowel(word[i]);
        all_upper = all_upper && word[i].isUpper();
        if (i > 0) {
            rest_lower = rest_lower && word[i].isLower();
        }
    }
    const bool shaped = all_upper || rest_lower;
    return shaped && (vowel || (word.size() <= kLongestWordWithoutVowel && all_upper));
}

// What one text read as Windows-1251 says for that code page: the letters of
// its Cyrillic words that read like words, and those of words that do not
// (a word that mixes the two alphabets among them). Words in Latin letters
// alone, digits and punctuation say nothing.
struct Evidence {
    int word_letters = 0;
    int odd_letters = 0;

    // Enough for a text on its own, or for a whole tag.
    bool enough() const {
        return word_letters >= kMinLetters &&
               qint64(odd_letters) * kWordLettersPerOddLetter <= word_letters;
    }
};

Evidence evidence_of(const QString& text) {
    Evidence evidence;
    qsizetype pos = 0;
    while (pos < text.size()) {
        if (!text[pos].isLetter()) {
            ++pos;
            continue;
        }
        qsizetype end = pos;
        bool cyrillic = false;
        bool latin = false;
        while (end < text.size() && text[end].isLetter()) {
            cyrillic = cyrillic || is_cyrillic_letter(text[end]);
            latin = latin || !is_cyrillic_letter(text[end]);
            ++end;
        }
        const QString word = text.mid(pos, end - pos);
        if (cyrillic) {
            const bool odd = latin || !looks_like_a_word(word);
            (odd ? evidence.odd_letters : evidence.word_letters) += static_cast<int>(word.size());
        }
        pos = end;
    }
    return evidence;
}

// `bytes` read as Windows-1251; nothing when one of them is the byte the
// code page leaves unassigned, which no text in it holds.
std::optional<QString> from_windows_1251(QByteArrayView bytes) {
    QString text;
    text.reserve(bytes.size());
    for (const char byte : bytes) {
        const auto value = static_cast<quint8>(byte);
        if (value < 0x80) {
            text.append(QChar(char16_t(value)));
            continue;
        }
        const char16_t mapped = kWindows1251[value - 0x80];
        if (mapped == 0) {
            return std::nullopt;
        }
        text.append(QChar(mapped));
    }
    return text;
}

// Punctuation that titles hold beside their letters: dashes, quotes, "…", "№".
bool is_title_punctuation(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 0x2010 && u <= 0x2027) || u == 0x00AB || u == 0x00BB || u == 0x2116;
}

std::optional<QString> from_utf8(QByteArrayView bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    bool letter = false;
    for (const QChar c : text) {
        if (c.unicode() < 0x80) {
            continue;
        }
        if (!c.isLetter() && !c.isMark() && !is_title_punctuation(c)) {
            return std::nullopt;
        }
        letter = letter || c.isLetter();
    }
    return letter ? std::optional<QString>(text) : std::nullopt;
}

bool has_high_bytes(QByteArrayView bytes) {
    for (const char byte : bytes) {
        if (static_cast<quint8>(byte) >= 0x80) {
            return true;
        }
    }
    return false;
}

bool valid_utf8(QByteArrayView bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder.decode(bytes);
    return !decoder.hasError();
}

// The bytes a text would be in Windows-1251, if it may be in that code page
// behind its mark: bytes marked ISO-8859-1 (UTF-8 among them is rescued
// first, on its own), bytes marked UTF-8 that are not valid UTF-8, and
// UTF-16 whose every character is below U+0100, where a program widened the
// code page's bytes one by one. Nothing for text with no byte above ASCII:
// it reads the same either way.
std::optional<QByteArray> windows_1251_bytes(const MarkedText& text) {
    if (id3v2_text::is_wide(text.encoding)) {
        const QString decoded = id3v2_text::decode(text.bytes, text.encoding);
        bool high = false;
        for (const QChar c : decoded) {
            if (c.unicode() > 0xFF) {
                return std::nullopt;
            }
            high = high || c.unicode() >= 0x80;
        }
        return high ? std::optional<QByteArray>(decoded.toLatin1()) : std::nullopt;
    }
    if (!has_high_bytes(text.bytes)) {
        return std::nullopt;
    }
    if (text.encoding == id3v2_text::kLatin1 ||
        (text.encoding == id3v2_text::kUtf8 && !valid_utf8(text.bytes))) {
        return text.bytes;
    }
    return std::nullopt;
}

// Whether `marked` reads as `text` by its mark; ISO-8859-1 is compared byte
// by byte, not decoded into a copy as long as the lyrics.
bool reads_as(const QString& text, const MarkedText& marked) {
    if (marked.encoding != id3v2_text::kLatin1) {
        return text == id3v2_text::decode(marked.bytes, marked.encoding);
    }
    return text.size() == marked.bytes.size() &&
           std::equal(text.begin(), text.end(), marked.bytes.begin(),
                      [](QChar c, char byte) { return c.unicode() == static_cast<quint8>(byte); });
}

}  // namespace

std::optional<RescuedText> rescue_text(QByteArrayView bytes, quint8 encoding) {
    return rescue_tag_texts({MarkedText{bytes.toByteArray(), encoding}}).front();
}

std::optional<QByteArray> to_windows_1251(QStringView text) {
    QByteArray bytes;
    bytes.reserve(text.size());
    for (const QChar c : text) {
        if (c.unicode() < 0x80) {
            bytes.append(static_cast<char>(c.unicode()));
            continue;
        }
        // The unassigned byte's 0 in the table is no character of a text: a
        // NUL is below 0x80.
        const char16_t* const found =
            std::find(std::begin(kWindows1251), std::end(kWindows1251), c.unicode());
        if (found == std::end(kWindows1251)) {
            return std::nullopt;
        }
        bytes.append(static_cast<char>(0x80 + (found - std::begin(kWindows1251))));
    }
    return bytes;
}

QList<std::optional<RescuedText>> rescue_tag_texts(const QList<MarkedText>& texts) {
    QList<std::optional<RescuedText>> rescued(texts.size());
    // Each text that may be Windows-1251, read as such; nothing where it may
    // not, or cannot be.
    QList<std::optional<QString>> cyrillic(texts.size());
    Evidence tag;
    bool one_enough = false;
    for (qsizetype i = 0; i < texts.size(); ++i) {
        const MarkedText& text = texts[i];
        if (text.encoding == id3v2_text::kLatin1 && has_high_bytes(text.bytes)) {
            if (std::optional<QString> utf8 = from_utf8(text.bytes)) {
                rescued[i] = RescuedText{std::move(*utf8), RescuedFrom::Utf8};
                continue;
            }
        }
        const std::optional<QByteArray> bytes = windows_1251_bytes(text);
        if (!bytes) {
            continue;
        }
        cyrillic[i] = from_windows_1251(*bytes);
        if (!cyrillic[i]) {
            // What the code page cannot hold is evidence against it.
            tag.odd_letters += static_cast<int>(bytes->size());
            continue;
        }
        const Evidence evidence = evidence_of(*cyrillic[i]);
        one_enough = one_enough || evidence.enough();
        tag.word_letters += evidence.word_letters;
        tag.odd_letters += evidence.odd_letters;
    }
    if (!one_enough || !tag.enough()) {
        return rescued;
    }
    for (qsizetype i = 0; i < texts.size(); ++i) {
        // Text the code page reads as its mark does ("©", "°") is no rescue.
        if (cyrillic[i] && !reads_as(*cyrillic[i], texts[i])) {
            rescued[i] = RescuedText{std::move(*cyrillic[i]), RescuedFrom::Windows1251};
        }
    }
    return rescued;
}

std::optional<CodePageName> code_page_name(QByteArrayView bytes) {
    if (!has_high_bytes(bytes) || valid_utf8(bytes)) {
        return std::nullopt;
    }
    // A name is a text on its own: it has to be enough by itself, as one
    // text of a tag must be. Box-drawing signs are no letters and say
    // nothing, so Windows-1251 bytes read as CP866 come to no words.
    if (std::optional<QString> text = from_windows_1251(bytes)) {
        if (evidence_of(*text).enough()) {
            return CodePageName{std::move(*text), NameCodePage::Windows1251};
        }
    }
    QString text;
    text.reserve(bytes.size());
    for (const char byte : bytes) {
        const auto value = static_cast<quint8>(byte);
        text.append(QChar(value < 0x80 ? char16_t(value) : kCp866[value - 0x80]));
    }
    if (evidence_of(text).enough()) {
        return CodePageName{std::move(text), NameCodePage::Cp866};
    }
    return std::nullopt;
}
