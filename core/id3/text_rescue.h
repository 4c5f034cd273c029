#pragma once

// Text whose frame says the wrong encoding: Windows programs stored Cyrillic
// in the system's code page (Windows-1251) in frames marked ISO-8859-1, some
// stored UTF-8 there, and some widened the code page's bytes to UTF-16 one
// by one. Russian players show it right and every other reader shows "Êèíî"
// for "Кино". The rule is strict, so that real ISO-8859-1 text ("Café",
// "Mötley Crüe", "Björk") is never touched.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringView>
#include <QtGlobal>

#include <optional>

enum class RescuedFrom {
    Windows1251,
    Utf8,
};

struct RescuedText {
    QString text;
    RescuedFrom from;
};

// `bytes` (one string, no terminator) of a frame marked `encoding`, taken as
// the only text of its tag: the text they plainly stand for when that is not
// what the mark says, else nothing.
std::optional<RescuedText> rescue_text(QByteArrayView bytes, quint8 encoding);

// `text` in Windows-1251, a byte a character, as the rescue reads that code
// page; nothing when a character of it is not in the code page.
std::optional<QByteArray> to_windows_1251(QStringView text);

// How a tag's texts are read: as they were meant, or as their marks say,
// which is what readers without the rescue show.
enum class TextReading {
    Rescued,
    AsMarked,
};

// One text of a tag as stored: its bytes (one string, no terminator) and the
// encoding its frame is marked with (an ID3v1 field counts as ISO-8859-1).
struct MarkedText {
    QByteArray bytes;
    quint8 encoding = 0;
};

// What each of one tag's texts stands for, decided once for the whole tag:
// element i is nothing when texts[i] is to be read as its mark says. UTF-8
// behind an ISO-8859-1 mark is told text by text; Windows-1251 by the
// evidence of all the texts together, so that a field too short to tell by
// itself is read as the rest of its tag. Plain ASCII is never rescued and
// says nothing either way.
QList<std::optional<RescuedText>> rescue_tag_texts(const QList<MarkedText>& texts);

// The old code pages a file's name may be in, where an archive made on
// Windows (Windows-1251) or on DOS (CP866) kept its bytes as they were.
enum class NameCodePage {
    Windows1251,
    Cp866,
};

struct CodePageName {
    QString text;
    NameCodePage page;
};

// What a name's `bytes`, which are no UTF-8, plainly stand for in one of
// the old code pages: the reading that the rule for a tag's texts takes as
// Cyrillic words (Windows-1251 first, where both would), else nothing.
std::optional<CodePageName> code_page_name(QByteArrayView bytes);
