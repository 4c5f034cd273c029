#include "core/id3/text_rescue.h"

#include <QStringDecoder>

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

// The rule, case by case (tests/core/tst_text_rescue.cpp has the table):
//   "Ãðóïïà êðîâè", "Êèíî", "ÄÄÒ"        Windows-1251: Группа крови, Кино, ДДТ
//   "Êèíî — Live 1988"                   Cyrillic beside Latin words is fine
//   "ÐšÐ¸Ð½Ð¾"                           UTF-8: Кино
//   "Café", "Björk", "Ærø", "Àlex"       a word mixing accented and plain
//                                        letters is ISO-8859-1: left alone
//   "Ëæ" (two letters), "Æùöô"           too short, no vowel: left alone
// The thresholds, and why:
// Fewer Cyrillic letters than this are too little to tell a code page by:
// two accented capitals of a real ISO-8859-1 text ("ÀÉ") read as "АЙ".
// "ДДТ", "Кино" and "Ария" have enough.
constexpr int kMinLetters = 3;
// A word this long without a vowel is no Slavic word ("ЖЩЦФ" is what random
// accented Latin letters come out as); shorter ones may be abbreviations in
// capitals, as band names often are ("ДДТ", "БГ").
constexpr int kLongestWordWithoutVowel = 3;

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

// Whether `text` is Cyrillic words, perhaps beside words in Latin letters,
// digits and punctuation, and never a word that mixes the two alphabets.
bool reads_as_cyrillic(const QString& text) {
    int letters = 0;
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
        if (cyrillic && (latin || !looks_like_a_word(word))) {
            return false;
        }
        if (cyrillic) {
            letters += static_cast<int>(word.size());
        }
        pos = end;
    }
    return letters >= kMinLetters;
}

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
        // Control characters of ISO-8859-1 have no place in text either way.
        if (mapped == 0) {
            return std::nullopt;
        }
        text.append(QChar(mapped));
    }
    return reads_as_cyrillic(text) ? std::optional<QString>(text) : std::nullopt;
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

}  // namespace

std::optional<RescuedText> rescue_text(QByteArrayView bytes, quint8 encoding) {
    if (!has_high_bytes(bytes)) {
        return std::nullopt;
    }
    if (encoding == 0) {
        if (std::optional<QString> text = from_utf8(bytes)) {
            return RescuedText{std::move(*text), RescuedFrom::Utf8};
        }
        if (std::optional<QString> text = from_windows_1251(bytes)) {
            return RescuedText{std::move(*text), RescuedFrom::Windows1251};
        }
        return std::nullopt;
    }
    // Valid UTF-8 says what it says; bytes that are not are often the code page.
    if (encoding == 3) {
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString decoded = decoder.decode(bytes);
        if (decoder.hasError()) {
            if (std::optional<QString> text = from_windows_1251(bytes)) {
                return RescuedText{std::move(*text), RescuedFrom::Windows1251};
            }
        }
    }
    return std::nullopt;
}

QList<std::optional<RescuedText>> rescue_tag_texts(const QList<MarkedText>& texts) {
    QList<std::optional<RescuedText>> rescued;
    rescued.reserve(texts.size());
    for (const MarkedText& text : texts) {
        rescued.append(rescue_text(text.bytes, text.encoding));
    }
    return rescued;
}
