#pragma once

// What a save must make of the frames of an ID3v2.2, v2.3 or v2.4 tag in
// the ID3v2.3 tag it writes, stated here on its own from the standards'
// frame lists and layouts: the tests check the editor's conversion against
// this, so nothing of it comes from the conversion under test. Only how a
// value's bytes read as text is the editor's reader's (a date's digits, an
// involved person's name), which its own tests check.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringDecoder>
#include <QStringList>
#include <QtGlobal>

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <utility>

#include "core/id3/fields.h"
#include "core/id3/id3v2_container.h"
#include "core/id3/id3v2_text.h"

namespace v23_reference {

struct IdPair {
    const char* v22;
    const char* v23;
};

// Every ID3v2.2 frame and its ID3v2.3 name, as the two versions' frame
// lists give them, and the compilation and sort-order frames iTunes writes in
// both. CRM, an encrypted meta frame, has no v2.3 counterpart.
// clang-format off
inline constexpr IdPair kV22Ids[] = {
    {"BUF", "RBUF"}, {"CNT", "PCNT"}, {"COM", "COMM"}, {"CRA", "AENC"}, {"ETC", "ETCO"},
    {"EQU", "EQUA"}, {"GEO", "GEOB"}, {"IPL", "IPLS"}, {"LNK", "LINK"}, {"MCI", "MCDI"},
    {"MLL", "MLLT"}, {"PIC", "APIC"}, {"POP", "POPM"}, {"REV", "RVRB"}, {"RVA", "RVAD"},
    {"SLT", "SYLT"}, {"STC", "SYTC"},
    {"TAL", "TALB"}, {"TBP", "TBPM"}, {"TCM", "TCOM"}, {"TCO", "TCON"}, {"TCR", "TCOP"},
    {"TDA", "TDAT"}, {"TDY", "TDLY"}, {"TEN", "TENC"}, {"TFT", "TFLT"}, {"TIM", "TIME"},
    {"TKE", "TKEY"}, {"TLA", "TLAN"}, {"TLE", "TLEN"}, {"TMT", "TMED"}, {"TOA", "TOPE"},
    {"TOF", "TOFN"}, {"TOL", "TOLY"}, {"TOR", "TORY"}, {"TOT", "TOAL"}, {"TP1", "TPE1"},
    {"TP2", "TPE2"}, {"TP3", "TPE3"}, {"TP4", "TPE4"}, {"TPA", "TPOS"}, {"TPB", "TPUB"},
    {"TRC", "TSRC"}, {"TRD", "TRDA"}, {"TRK", "TRCK"}, {"TSI", "TSIZ"}, {"TSS", "TSSE"},
    {"TT1", "TIT1"}, {"TT2", "TIT2"}, {"TT3", "TIT3"}, {"TXT", "TEXT"}, {"TXX", "TXXX"},
    {"TYE", "TYER"},
    {"UFI", "UFID"}, {"ULT", "USLT"},
    {"WAF", "WOAF"}, {"WAR", "WOAR"}, {"WAS", "WOAS"}, {"WCM", "WCOM"}, {"WCP", "WCOP"},
    {"WPB", "WPUB"}, {"WXX", "WXXX"},
    {"TCP", "TCMP"}, {"TST", "TSOT"}, {"TSP", "TSOP"}, {"TSA", "TSOA"}, {"TS2", "TSO2"},
    {"TSC", "TSOC"},
};
// clang-format on

inline std::optional<QByteArray> v23_name_of_v22(QByteArrayView id) {
    for (const IdPair& pair : kV22Ids) {
        if (id == pair.v22) {
            return QByteArray(pair.v23);
        }
    }
    return std::nullopt;
}

// What a stored frame is on the form: the frames a field shows and
// replaces, the pictures, or nothing. A year is TYER or a v2.4 date stamp
// (TDRC, which some v2.3 writers use too); its day and time (TDAT, TIME)
// belong to it but never show. Where no year frame can be read, the release
// date (TDRL, rank 1) stands in for it, and after it the original year
// (v2.3's TORY, v2.4's TDOR, v2.2's TOR: rank 2).
struct Role {
    std::optional<Field> field;
    bool picture = false;
    bool shown = true;
    int rank = 0;
};

inline Role role_of(QByteArrayView id, int major) {
    using Ids = std::array<const char*, 3>;
    struct FieldIds {
        Field field;
        Ids v22;
        Ids v23;
    };
    // clang-format off
    static constexpr FieldIds kFieldIds[]{
        {Field::Title, {"TT2"}, {"TIT2"}}, {Field::Artist, {"TP1"}, {"TPE1"}},
        {Field::Album, {"TAL"}, {"TALB"}}, {Field::Year, {"TYE"}, {"TYER", "TDRC"}},
        {Field::Genre, {"TCO"}, {"TCON"}}, {Field::Lyrics, {"ULT"}, {"USLT"}},
    };
    // clang-format on
    if (id == (major == 2 ? "PIC" : "APIC")) {
        return {std::nullopt, true, true};
    }
    for (const FieldIds& field : kFieldIds) {
        for (const char* shown : major == 2 ? field.v22 : field.v23) {
            if (shown && id == shown) {
                return {field.field, false, true};
            }
        }
    }
    for (const char* part : major == 2 ? Ids{"TDA", "TIM"} : Ids{"TDAT", "TIME"}) {
        if (part && id == part) {
            return {Field::Year, false, false};
        }
    }
    if (major != 2 && id == "TDRL") {
        return {Field::Year, false, true, 1};
    }
    const Ids original = major == 2 ? Ids{"TOR"} : major == 3 ? Ids{"TORY"} : Ids{"TDOR", "TORY"};
    for (const char* stand_in : original) {
        if (stand_in && id == stand_in) {
            return {Field::Year, false, true, 2};
        }
    }
    return {};
}

// A frame as the v2.3 tag holds it.
struct Frame {
    QByteArray id;
    quint16 flags = 0;
    QByteArray body;
};

// Four upper-case letters or digits: a v2.3 frame id a reader walks past.
inline bool valid_id(QByteArrayView id) {
    if (id.size() != 4) {
        return false;
    }
    for (const char c : id) {
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) {
            return false;
        }
    }
    return true;
}

// A v2.4 date stamp (yyyy, yyyy-MM, yyyy-MM-dd, then THH, THH:mm or
// THH:mm:ss; a space for the T as some people type it), as v2.3 splits it:
// the year's four digits (TYER), day and month (TDAT, DDMM), hour and minute
// (TIME, HHMM), the last two where the stamp has them.
struct Date {
    QString year;
    QString day_month;
    QString hour_minute;
};

inline std::optional<Date> split_stamp(const QString& text) {
    static const QRegularExpression stamp(
        QStringLiteral("^([0-9]{4})(?:-([0-9]{2})(?:-([0-9]{2})"
                       "(?:[T ]([0-9]{2})(?::([0-9]{2})(?::([0-9]{2}))?)?)?)?)?$"));
    const QRegularExpressionMatch match = stamp.match(text.trimmed());
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    const auto in_range = [&](int part, int low, int high) {
        if (match.captured(part).isEmpty()) {
            return true;
        }
        const int value = match.captured(part).toInt();
        return value >= low && value <= high;
    };
    if (!in_range(2, 1, 12) || !in_range(3, 1, 31) || !in_range(4, 0, 23) || !in_range(5, 0, 59) ||
        !in_range(6, 0, 59)) {
        return std::nullopt;
    }
    Date date{match.captured(1), {}, {}};
    if (!match.captured(3).isEmpty()) {
        date.day_month = match.captured(3) + match.captured(2);
    }
    if (!match.captured(5).isEmpty()) {
        date.hour_minute = match.captured(4) + match.captured(5);
    }
    return date;
}

namespace detail {

// Text encodings: 0 ISO-8859-1 and 1 UTF-16 with its byte order mark in
// every version; 2 UTF-16BE without one and 3 UTF-8 in v2.4 only.
inline bool wide(quint8 encoding) {
    return encoding == 1 || encoding == 2;
}

inline QByteArray end_of_string(quint8 encoding) {
    return QByteArray(wide(encoding) ? 2 : 1, '\0');
}

// ISO-8859-1, or UTF-16 little-endian behind its mark: what v2.3 is written in.
inline QByteArray in_v23_encoding(const QString& text, quint8 encoding) {
    if (encoding == 0) {
        return text.toLatin1();
    }
    QByteArray out("\xFF\xFE", 2);
    for (const QChar c : text) {
        out.append(static_cast<char>(c.unicode() & 0xFF))
            .append(static_cast<char>(c.unicode() >> 8));
    }
    return out;
}

// A string from `pos`: its bytes, and whether a terminator ends it (one NUL,
// or for UTF-16 two at an even distance from its start) or the fields do.
struct Piece {
    qsizetype begin;
    qsizetype end;
    bool terminated;
};

inline Piece string_from(QByteArrayView fields, qsizetype pos, quint8 encoding) {
    const qsizetype step = wide(encoding) ? 2 : 1;
    for (qsizetype i = pos; i + step <= fields.size(); i += step) {
        if (fields[i] == 0 && (step == 1 || fields[i + 1] == 0)) {
            return {pos, i, true};
        }
    }
    return {pos, fields.size(), false};
}

// The fields after a frame's encoding byte, by frame, as the standard lays
// them out; a letter a field:
//   s  a string in the frame's encoding      v  such strings to the end
//   t  one string in it to the end, NULs and all (comments, lyrics)
//   l  an ISO-8859-1 string                  b  bytes to the end
//   1-9  that many bytes                     y  strings, each with a 4-byte time
// Other frames hold no text in the frame's encoding; other T*** frames are "v".
inline const char* layout_of(QByteArrayView id) {
    static constexpr std::pair<const char*, const char*> kLayouts[] = {
        {"TXXX", "sv"},  {"WXXX", "sb"},   {"COMM", "3st"},      {"USLT", "3st"},
        {"USER", "3t"},  {"APIC", "l1sb"}, {"GEOB", "lssb"},     {"SYLT", "311sy"},
        {"OWNE", "l8t"}, {"IPLS", "v"},    {"COMR", "l8l1sslb"},
    };
    for (const auto& [frame, layout] : kLayouts) {
        if (id == frame) {
            return layout;
        }
    }
    return id.startsWith('T') ? "v" : nullptr;
}

// The strings of `fields` by their layout; an absent one at the end is
// empty. Nothing when the fields are too short for a field of fixed size.
inline std::optional<QList<Piece>> strings_of(QByteArrayView fields, const char* layout) {
    const quint8 encoding = static_cast<quint8>(fields[0]);
    QList<Piece> pieces;
    qsizetype pos = 1;
    const auto take = [&] {
        const Piece piece = string_from(fields, pos, encoding);
        pieces.append(piece);
        pos = piece.end + (piece.terminated ? end_of_string(encoding).size() : 0);
    };
    for (const char* field = layout; *field; ++field) {
        switch (*field) {
            case 's':
                take();
                break;
            case 'v':
                while (pos < fields.size()) {
                    take();
                }
                break;
            case 't':
                if (pos < fields.size()) {
                    pieces.append({pos, fields.size(), false});
                    pos = fields.size();
                }
                break;
            case 'y':
                while (pos < fields.size()) {
                    take();
                    pos += 4;
                    if (pos > fields.size()) {
                        return std::nullopt;
                    }
                }
                break;
            case 'l': {
                const Piece latin1 = string_from(fields, pos, 0);
                pos = latin1.end + (latin1.terminated ? 1 : 0);
                break;
            }
            case 'b':
                pos = fields.size();
                break;
            default:
                pos += *field - '0';
                if (pos > fields.size()) {
                    return std::nullopt;
                }
        }
    }
    return pieces;
}

// UTF-8 text, as the reader reads it; nothing for bytes that are not UTF-8.
inline std::optional<QString> valid_utf8(QByteArrayView bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder.decode(bytes);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return id3v2_text::decode(bytes, 3);
}

// A v2.4 frame's fields with their text in an encoding v2.3 has: UTF-8 as
// ISO-8859-1 when all of it is ASCII, else as UTF-16; UTF-16BE as the same
// bytes behind a big-endian mark (unless a string carries a mark of its
// own, or is absent: the fields end before it). Everything between the
// strings stays as it is, and so do fields in v2.3's encodings, fields of
// frames without text, and fields that do not follow their layout or hold
// UTF-8 that is not valid.
inline QByteArray in_v23_encodings(QByteArrayView id, const QByteArray& fields) {
    const char* layout = layout_of(id);
    if (!layout || fields.isEmpty() || (fields[0] != 2 && fields[0] != 3)) {
        return fields;
    }
    const quint8 encoding = static_cast<quint8>(fields[0]);
    const std::optional<QList<Piece>> pieces = strings_of(fields, layout);
    if (!pieces) {
        return fields;
    }
    QStringList texts;
    quint8 target = 1;
    if (encoding == 3) {
        bool ascii = true;
        for (const Piece& piece : *pieces) {
            const std::optional<QString> text =
                valid_utf8(QByteArrayView(fields).sliced(piece.begin, piece.end - piece.begin));
            if (!text) {
                return fields;
            }
            for (const QChar c : *text) {
                ascii = ascii && c.unicode() < 0x80;
            }
            texts.append(*text);
        }
        target = ascii ? 0 : 1;
    }
    QByteArray out(1, static_cast<char>(target));
    qsizetype from = 1;
    for (qsizetype i = 0; i < pieces->size(); ++i) {
        const Piece& piece = (*pieces)[i];
        if (piece.begin == piece.end && !piece.terminated) {
            continue;  // absent, and left absent: a lone mark would be a string
        }
        out += QByteArrayView(fields).sliced(from, piece.begin - from);
        const QByteArrayView bytes =
            QByteArrayView(fields).sliced(piece.begin, piece.end - piece.begin);
        if (encoding == 2) {
            if (!bytes.startsWith("\xFE\xFF") && !bytes.startsWith("\xFF\xFE")) {
                out += QByteArrayView("\xFE\xFF", 2);
            }
            out += bytes;
        } else {
            out += in_v23_encoding(texts[i], target);
        }
        if (piece.terminated) {
            out += end_of_string(target);
        }
        from = piece.end + (piece.terminated ? end_of_string(encoding).size() : 0);
    }
    return out + fields.sliced(from);
}

// A syncsafe number: seven bits a byte.
inline quint32 syncsafe_at(QByteArrayView bytes, qsizetype pos) {
    quint32 value = 0;
    for (qsizetype i = pos; i < pos + 4; ++i) {
        value = (value << 7) | (static_cast<quint8>(bytes[i]) & 0x7F);
    }
    return value;
}

inline QByteArray resynchronised(QByteArrayView bytes) {
    QByteArray out;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        out.append(bytes[i]);
        if (static_cast<quint8>(bytes[i]) == 0xFF && i + 1 < bytes.size() && bytes[i + 1] == 0) {
            ++i;
        }
    }
    return out;
}

// A frame's fields with what its flags add taken off: v2.3's group byte,
// v2.4's group and data length and its unsynchronisation. Nothing for a
// compressed or encrypted frame; additions the frame is too short to hold
// were never there.
inline std::optional<QByteArray> fields_of(const Id3v2Header& header, const Id3v2Frame& frame) {
    const quint8 format = frame.flags & 0xFF;
    if (header.major == 2) {
        return frame.body;
    }
    if (header.major == 3) {
        if (format & 0xC0) {
            return std::nullopt;
        }
        const qsizetype group = (format & 0x20) && !frame.body.isEmpty() ? 1 : 0;
        return frame.body.sliced(group);
    }
    if (format & 0x0C) {
        return std::nullopt;
    }
    const qsizetype additions = ((format & 0x40) ? 1 : 0) + ((format & 0x01) ? 4 : 0);
    QByteArray fields = frame.body.sliced(frame.body.size() >= additions ? additions : 0);
    return (format & 0x02) || header.unsynchronised() ? resynchronised(fields) : fields;
}

// A v2.2 frame renamed, its fields as they are (v2.2's encodings are v2.3's).
// Pictures are not converted here: a save that sets a cover replaces them.
inline QList<Frame> from_v22(const Id3v2Frame& frame) {
    const QByteArray& body = frame.body;
    if (const std::optional<QByteArray> id = v23_name_of_v22(frame.id)) {
        if (*id != "LINK") {
            return {{*id, 0, body}};
        }
        // The frame linked to is named by its v2.2 id too.
        const std::optional<QByteArray> linked =
            body.size() >= 3 ? v23_name_of_v22(body.first(3)) : std::nullopt;
        return linked ? QList<Frame>{{*id, 0, *linked + body.sliced(3)}} : QList<Frame>{};
    }
    if (body.isEmpty()) {
        return {};
    }
    // Text and URL frames v2.3 has no name for are kept as user-defined
    // ones, described by their v2.2 id; other unknown frames are lost.
    const QString old_id = QString::fromLatin1(frame.id);
    if (frame.id.startsWith('W')) {
        return {{"WXXX", 0, QByteArray(1, '\0') + frame.id + '\0' + body}};
    }
    const quint8 encoding = static_cast<quint8>(body[0]);
    if (!frame.id.startsWith('T') || encoding > 3) {
        return {};
    }
    // The description is in the frame's own encoding, as its value is.
    QByteArray description;
    switch (encoding) {
        case 0:
            description = frame.id;
            break;
        case 1:
            description = in_v23_encoding(old_id, 1);
            break;
        case 2:
            for (const QChar c : old_id) {
                description.append('\0').append(static_cast<char>(c.unicode()));
            }
            break;
        default:
            description = old_id.toUtf8();
    }
    return {{"TXXX", 0, body.first(1) + description + end_of_string(encoding) + body.sliced(1)}};
}

// A renamed v2.4 frame: a date stamp split into TYER, TDAT and TIME, an
// original release date kept as its year; anything else keeps its fields.
inline QList<Frame> renamed(const QByteArray& id, quint16 flags, const QByteArray& group,
                            const QByteArray& fields) {
    std::optional<Date> date;
    if (id != "IPLS" && !fields.isEmpty() && static_cast<quint8>(fields[0]) <= 3) {
        const QStringList values = id3v2_text::decode_values(QByteArrayView(fields).sliced(1),
                                                             static_cast<quint8>(fields[0]));
        date = split_stamp(values.value(0));
    }
    if (!date) {
        return {{id, flags, group + fields}};
    }
    const auto latin1 = [&](const char* frame, const QString& text) {
        return Frame{frame, flags, group + QByteArray(1, '\0') + text.toLatin1()};
    };
    if (id == "TORY") {
        return {latin1("TORY", date->year)};
    }
    QList<Frame> frames{latin1("TYER", date->year)};
    if (!date->day_month.isEmpty()) {
        frames.append(latin1("TDAT", date->day_month));
    }
    if (!date->hour_minute.isEmpty()) {
        frames.append(latin1("TIME", date->hour_minute));
    }
    return frames;
}

// v2.4's flags as v2.3 has them. The status bits (tag and file alter
// preservation, read-only) move up a place. The format bits announce bytes
// before the fields, each a v2.4 frame holds in this order: a group (0x40),
// an encryption method (0x04) and a data length (0x01); 0x08 compresses the
// data, 0x02 unsynchronises it, as the whole tag's flag does too. An
// addition the frame is too short for was never there. v2.3 frames list
// decompressed size (0x80), encryption method (0x40) and group (0x20).
inline QList<Frame> from_v24(const Id3v2Header& header, const Id3v2Frame& frame) {
    const QByteArray& body = frame.body;
    const quint8 format = frame.flags & 0xFF;
    const bool compressed = format & 0x08;
    const bool encrypted = format & 0x04;
    const bool unsynchronised = (format & 0x02) || header.unsynchronised();
    const quint16 status = static_cast<quint16>(((frame.flags >> 8) & 0x70) << 9);

    if (const std::optional<QByteArray> read = fields_of(header, frame)) {
        const bool grouped = (format & 0x40) && body.size() >= 1 + ((format & 0x01) ? 4 : 0);
        const QByteArray group = grouped ? body.first(1) : QByteArray();
        const QByteArray fields = in_v23_encodings(frame.id, *read);
        const quint16 flags = status | (grouped ? 0x0020 : 0);
        static constexpr std::pair<const char*, const char*> kRenamed[] = {
            {"TDRC", "TYER"}, {"TDOR", "TORY"}, {"TIPL", "IPLS"}, {"TMCL", "IPLS"}};
        for (const auto& [v24, v23] : kRenamed) {
            if (frame.id == v24) {
                return renamed(v23, flags, group, fields);
            }
        }
        return {{frame.id, flags, group + fields}};
    }

    // Compressed or encrypted data cannot be read, and goes as it is; v2.3
    // needs the decompressed size, and a method to decrypt by.
    qsizetype pos = 0;
    QByteArray group;
    if (format & 0x40) {
        group = body.mid(pos, 1);
        pos += 1;
    }
    QByteArray method;
    if (encrypted) {
        method = body.mid(pos, 1);
        pos += 1;
    }
    std::optional<quint32> length;
    if ((format & 0x01) && body.size() >= pos + 4) {
        length = syncsafe_at(body, pos);
        pos += 4;
    }
    if (pos > body.size() || (compressed && !length)) {
        return {};
    }
    QByteArray data = body.sliced(pos);
    if (unsynchronised) {
        data = resynchronised(data);
    }
    QByteArray size;
    if (compressed) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            size.append(static_cast<char>((*length >> shift) & 0xFF));
        }
    }
    const quint16 flags = status | (compressed ? 0x0080 : 0) | (encrypted ? 0x0040 : 0) |
                          ((format & 0x40) ? 0x0020 : 0);
    return {{frame.id, flags, size + method + group + data}};
}

// Text that can be read: neither compressed, encrypted nor grouped, and in
// a known encoding.
inline bool readable_text(const Frame& frame) {
    return !(frame.flags & 0x00E0) && !frame.body.isEmpty() &&
           static_cast<quint8>(frame.body[0]) <= 3;
}

// v2.3 allows one year, date, time, original year and involved-people list
// in a tag, where a converted tag may hold two (TDRC beside TYER, TIPL
// beside TMCL). The first that can be read stays; a later one goes, with
// the day and time right behind a year that goes, and a later people list's
// names are added to the first's, in the encoding that keeps them all.
// Frames that cannot be read count for nothing and are kept.
inline void keep_one_of_each(QList<std::optional<Frame>>& frames) {
    static const QList<QByteArray> kOnce{"TYER", "TDAT", "TIME", "TORY", "IPLS"};
    QList<std::optional<Frame>> kept;
    bool after_dropped_year = false;
    for (std::optional<Frame>& frame : frames) {
        if (frame && after_dropped_year && (frame->id == "TDAT" || frame->id == "TIME")) {
            continue;
        }
        after_dropped_year = false;
        if (frame && kOnce.contains(frame->id) && readable_text(*frame)) {
            std::optional<Frame>* first = nullptr;
            for (std::optional<Frame>& other : kept) {
                if (other && other->id == frame->id && readable_text(*other)) {
                    first = &other;
                    break;
                }
            }
            if (first) {
                if (frame->id == "IPLS") {
                    QStringList names;
                    for (const QByteArray* body : {&(*first)->body, &frame->body}) {
                        names += id3v2_text::decode_values(QByteArrayView(*body).sliced(1),
                                                           static_cast<quint8>(body->front()));
                    }
                    quint8 encoding = 0;
                    for (const QString& name : names) {
                        for (const QChar c : name) {
                            encoding = c.unicode() > 0xFF ? 1 : encoding;
                        }
                    }
                    QByteArray joined(1, static_cast<char>(encoding));
                    for (qsizetype i = 0; i < names.size(); ++i) {
                        joined += (i ? end_of_string(encoding) : QByteArray()) +
                                  in_v23_encoding(names[i], encoding);
                    }
                    (*first)->body = joined;
                }
                after_dropped_year = frame->id == "TYER";
                continue;
            }
        }
        kept.append(std::move(frame));
    }
    frames = std::move(kept);
}

}  // namespace detail

// What the save of a form does to each field.
enum class Edit {
    None,     // untouched: its frames stay
    Emptied,  // its frames go
    Typed,    // its frames go, and the typed text's stand where the first stood
};
using Edits = PerField<Edit>;

namespace detail {

// Lyrics the box can show: a known encoding, a language, and something after.
inline bool readable_lyrics(const std::optional<QByteArray>& fields) {
    return fields && fields->size() >= 5 && static_cast<quint8>(fields->front()) <= 3;
}

// What tells readable lyrics frames apart: their language's three bytes
// and their description, decoded. A tag holds one frame of each.
inline std::pair<QByteArray, QString> lyrics_label(const QByteArray& fields) {
    const quint8 encoding = static_cast<quint8>(fields[0]);
    const Piece description = string_from(fields, 4, encoding);
    return {fields.sliced(1, 3),
            id3v2_text::decode(QByteArrayView(fields).sliced(4, description.end - 4), encoding)};
}

// The rank of the year frames that fill the field: the best of one whose
// fields hold a known encoding; nothing when none does.
inline std::optional<int> year_rank(const Id3v2Tag& tag) {
    std::optional<int> best;
    for (const Id3v2Frame& frame : tag.frames) {
        const Role role = role_of(frame.id, tag.header.major);
        if (role.field != Field::Year || !role.shown || (best && *best <= role.rank)) {
            continue;
        }
        const std::optional<QByteArray> fields = fields_of(tag.header, frame);
        if (fields && !fields->isEmpty() && static_cast<quint8>(fields->front()) <= 3) {
            best = role.rank;
        }
    }
    return best;
}

// A year's stand-in that a typed year does not replace: one of a later
// rank than the frames that filled the field, which stays behind it.
inline bool outranked(const Role& role, int filled_rank) {
    return role.field == Field::Year && role.rank > filled_rank;
}

}  // namespace detail

// The frames of `tag` a save that sets a new cover and makes `edits` keeps,
// in their order, as the v2.3 tag must hold them: every frame but the
// pictures and the edited fields', a v2.3 tag's as it is, a v2.2 or v2.4 tag's
// converted. A frame v2.3 has no name for, or one left empty, is lost: an
// empty frame or a bad id ends the walk of readers such as TagLib.
// Typed lyrics take the place of the first lyrics the box could show, with
// their language and description, and of later ones of that label; emptied,
// of all it could show. Other
// lyrics frames stay, but being the edited field's they are not returned.
// A typed year takes the place of the frames of the rank that filled the
// field and of better ones; its stand-ins of a later rank are kept. An
// emptied one takes them all.
inline QList<Frame> kept_frames(const Id3v2Tag& tag, const Edits& edits) {
    const int year_rank = detail::year_rank(tag).value_or(0);
    const int major = tag.header.major;
    QList<std::optional<Frame>> frames;  // nothing: another frame stands there
    PerField<bool> replaced;
    bool picture_replaced = false;
    bool lyrics_shown = false;
    std::pair<QByteArray, QString> shown_label;
    const auto convert = [&](const Id3v2Frame& frame) {
        const QList<Frame> converted = major == 2 ? detail::from_v22(frame)
                                       : major == 3
                                           ? QList<Frame>{{frame.id, frame.flags, frame.body}}
                                           : detail::from_v24(tag.header, frame);
        QList<Frame> kept;
        for (const Frame& one : converted) {
            if (!one.body.isEmpty() && valid_id(one.id)) {
                kept.append(one);
            }
        }
        return kept;
    };
    for (const Id3v2Frame& frame : tag.frames) {
        const Role role = role_of(frame.id, major);
        const bool edited =
            role.field && edits[*role.field] != Edit::None &&
            !(edits[*role.field] == Edit::Typed && detail::outranked(role, year_rank));
        if (edited && *role.field == Field::Lyrics) {
            const std::optional<QByteArray> fields = detail::fields_of(tag.header, frame);
            const bool readable = detail::readable_lyrics(fields);
            const bool first = readable && !lyrics_shown;
            lyrics_shown = lyrics_shown || readable;
            if (first) {
                shown_label = detail::lyrics_label(*fields);
            }
            const bool goes =
                edits[*role.field] == Edit::Emptied
                    ? readable
                    : first || (readable && detail::lyrics_label(*fields) == shown_label);
            if (!goes) {
                for (qsizetype i = convert(frame).size(); i > 0; --i) {
                    frames.append(std::nullopt);
                }
                continue;
            }
        }
        if (role.picture || edited) {
            bool& first_done = role.picture ? picture_replaced : replaced[*role.field];
            if (!first_done && (role.picture || edits[*role.field] == Edit::Typed)) {
                frames.append(std::nullopt);
            }
            first_done = true;
            continue;
        }
        for (const Frame& one : convert(frame)) {
            frames.append(one);
        }
    }
    if (major != 3) {
        detail::keep_one_of_each(frames);
    }
    QList<Frame> kept;
    for (const std::optional<Frame>& frame : frames) {
        if (frame) {
            kept.append(*frame);
        }
    }
    return kept;
}

// The frames a save adds for an old ID3v1 tag's `track` number and
// `comment` (either may be empty), after every other but the cover: TRCK in
// ISO-8859-1, and COMM in an undetermined language ("XXX") without a
// description, in ISO-8859-1 when it is ASCII and UTF-16 otherwise; each
// only where `tag` has none of its own (for the comment, one without a
// description).
inline QList<Frame> id3v1_frames(const Id3v2Tag& tag, const QString& track,
                                 const QString& comment) {
    const int major = tag.header.major;
    bool has_track = false;
    bool has_comment = false;
    for (const Id3v2Frame& frame : tag.frames) {
        const QByteArray id =
            major == 2 ? v23_name_of_v22(frame.id).value_or(QByteArray()) : frame.id;
        has_track = has_track || id == "TRCK";
        if (id == "COMM" && !has_comment) {
            const std::optional<QByteArray> fields = detail::fields_of(tag.header, frame);
            has_comment =
                detail::readable_lyrics(fields) && detail::lyrics_label(*fields).second.isEmpty();
        }
    }
    QList<Frame> frames;
    if (!track.isEmpty() && !has_track) {
        frames.append({"TRCK", 0, QByteArray(1, '\0') + track.toLatin1()});
    }
    if (!comment.isEmpty() && !has_comment) {
        const bool ascii =
            std::all_of(comment.begin(), comment.end(), [](QChar c) { return c.unicode() < 0x80; });
        const quint8 encoding = ascii ? 0 : 1;
        frames.append(
            {"COMM", 0,
             QByteArray(1, char(encoding)) + "XXX" + detail::in_v23_encoding(QString(), encoding) +
                 detail::end_of_string(encoding) + detail::in_v23_encoding(comment, encoding)});
    }
    return frames;
}

}  // namespace v23_reference
