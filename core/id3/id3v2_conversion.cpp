#include "core/id3/id3v2_conversion.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

#include "core/id3/frame_body.h"
#include "core/id3/frame_layout.h"
#include "core/id3/id3v2_numbers.h"
#include "core/id3/id3v2_text.h"

namespace {

using namespace id3v2_text;

// A table reads best in rows.
// clang-format off
constexpr IdPair kV22Ids[] = {
    {"BUF", "RBUF"}, {"CNT", "PCNT"}, {"COM", "COMM"}, {"CRA", "AENC"}, {"ETC", "ETCO"},
    {"EQU", "EQUA"}, {"GEO", "GEOB"}, {"IPL", "IPLS"}, {"LNK", "LINK"}, {"MCI", "MCDI"},
    {"MLL", "MLLT"}, {"PIC", "APIC"}, {"POP", "POPM"}, {"REV", "RVRB"}, {"RVA", "RVAD"},
    {"SLT", "SYLT"}, {"STC", "SYTC"}, {"TAL", "TALB"}, {"TBP", "TBPM"}, {"TCM", "TCOM"},
    {"TCO", "TCON"}, {"TCR", "TCOP"}, {"TDA", "TDAT"}, {"TDY", "TDLY"}, {"TEN", "TENC"},
    {"TFT", "TFLT"}, {"TIM", "TIME"}, {"TKE", "TKEY"}, {"TLA", "TLAN"}, {"TLE", "TLEN"},
    {"TMT", "TMED"}, {"TOA", "TOPE"}, {"TOF", "TOFN"}, {"TOL", "TOLY"}, {"TOR", "TORY"},
    {"TOT", "TOAL"}, {"TP1", "TPE1"}, {"TP2", "TPE2"}, {"TP3", "TPE3"}, {"TP4", "TPE4"},
    {"TPA", "TPOS"}, {"TPB", "TPUB"}, {"TRC", "TSRC"}, {"TRD", "TRDA"}, {"TRK", "TRCK"},
    {"TSI", "TSIZ"}, {"TSS", "TSSE"}, {"TT1", "TIT1"}, {"TT2", "TIT2"}, {"TT3", "TIT3"},
    {"TXT", "TEXT"}, {"TXX", "TXXX"}, {"TYE", "TYER"}, {"UFI", "UFID"}, {"ULT", "USLT"},
    {"WAF", "WOAF"}, {"WAR", "WOAR"}, {"WAS", "WOAS"}, {"WCM", "WCOM"}, {"WCP", "WCOP"},
    {"WPB", "WPUB"}, {"WXX", "WXXX"},
    // iTunes: compilation and sort orders.
    {"TCP", "TCMP"}, {"TST", "TSOT"}, {"TSP", "TSOP"}, {"TSA", "TSOA"}, {"TS2", "TSO2"},
    {"TSC", "TSOC"},
};
// clang-format on

constexpr const char* kV22Dropped[] = {"CRM"};

constexpr IdPair kV24Ids[] = {
    {"TDRC", "TYER"},
    {"TDOR", "TORY"},
    {"TIPL", "IPLS"},
    {"TMCL", "IPLS"},
};

// v2.4's status flags sit one place lower than v2.3's.
constexpr quint16 kV24Status =
    v24_flags::kTagAlterPreservation | v24_flags::kFileAlterPreservation | v24_flags::kReadOnly;
static_assert(v24_flags::kTagAlterPreservation << 1 == v23_flags::kTagAlterPreservation &&
              v24_flags::kFileAlterPreservation << 1 == v23_flags::kFileAlterPreservation &&
              v24_flags::kReadOnly << 1 == v23_flags::kReadOnly);

constexpr const char* kSingleIds[] = {"TYER", "TDAT", "TIME", "TORY", "IPLS"};

template <typename Table>
const char* look_up(const Table& table, QByteArrayView id) {
    for (const IdPair& pair : table) {
        if (id == pair.from) {
            return pair.to;
        }
    }
    return nullptr;
}

// v2.2's three-letter image format ("JPG", "PNG") as v2.3's MIME type.
QByteArray mime_type_of(QByteArrayView format) {
    if (format == "JPG") {
        return QByteArrayLiteral("image/jpeg");
    }
    if (format == "-->") {  // a link to the picture, in both versions
        return format.toByteArray();
    }
    return QByteArrayLiteral("image/") + format.toByteArray().toLower();
}

// `text` in any encoding byte's encoding: encode() writes those v2.3 has, and
// a v2.2 frame may claim the two only v2.4 has.
QByteArray in_encoding(const QString& text, quint8 encoding) {
    if (encoding == kUtf8) {
        return text.toUtf8();
    }
    if (encoding == kUtf16Be) {
        QByteArray out;
        for (const QChar c : text) {
            out.append(static_cast<char>(c.unicode() >> 8))
                .append(static_cast<char>(c.unicode() & 0xFF));
        }
        return out;
    }
    return encode(text, encoding);
}

// PIC is APIC with a three-letter image format where APIC has its MIME
// type: the fields up to it are rewritten, those after it kept as they are.
constexpr FrameParts kPicHead = frame_layout("PIC").first(2);
constexpr FrameParts kApicHead = frame_layout("APIC").first(2);
static_assert(kPicHead.back() == PartKind::ImageFormat && kApicHead.back() == PartKind::Latin1);
static_assert(std::ranges::equal(frame_layout("PIC").subspan(2), frame_layout("APIC").subspan(2)));

QList<V23Frame> from_v22(const Id3v2Frame& frame) {
    const QByteArray& body = frame.body;
    if (const char* id = look_up(kV22Ids, frame.id)) {
        if (frame.id == "PIC") {
            const std::optional<QList<BodyPiece>> head = read_body(body, kPicHead);
            if (!head) {
                return {};
            }
            const QByteArray mime_type = mime_type_of(piece_bytes(body, head->back()));
            return {
                {id, 0,
                 write_body(kApicHead, static_cast<quint8>(body[0]), {QByteArrayView(mime_type)}) +
                     body.sliced(head->back().end)}};
        }
        if (frame.id == "LNK") {
            // The linked frame's id is three letters in v2.2 and four after.
            const char* linked = body.size() >= 3 ? look_up(kV22Ids, body.first(3)) : nullptr;
            if (!linked) {
                return {};
            }
            return {{id, 0, QByteArray(linked) + body.sliced(3)}};
        }
        return {{id, 0, body}};
    }
    // URL frames have no encoding byte: their body is the address.
    const bool text = frame.id.startsWith('T');
    if ((!text && !frame.id.startsWith('W')) || body.isEmpty() ||
        (text && !is_encoding(static_cast<quint8>(body[0])))) {
        return {};
    }
    // The user-defined frames, described by the id v2.3 lacks in the frame's
    // own encoding, which its value stays in.
    const quint8 encoding = text ? static_cast<quint8>(body[0]) : kLatin1;
    const QByteArray description = in_encoding(QString::fromLatin1(frame.id), encoding);
    if (text) {
        return {{"TXXX", 0,
                 write_body(frame_layout("TXXX"), encoding,
                            {QByteArrayView(description), QByteArrayView(body).sliced(1)})}};
    }
    return {{"WXXX", 0,
             write_body(frame_layout("WXXX"), encoding,
                        {QByteArrayView(description), QByteArrayView(body)})}};
}

V23Frame latin1_frame(const char* id, quint16 flags, const QByteArray& group, const QString& text) {
    return {id, flags, group + write_body(frame_layouts::kText, kLatin1, {text})};
}

// A frame's group byte, if any, before its fields: most frames have none,
// and their fields, which may be the tag's largest, are not copied for it.
QByteArray behind_group(const QByteArray& group, const QByteArray& fields) {
    return group.isEmpty() ? fields : group + fields;
}

// A renamed v2.4 frame's fields in v2.3 form, `fields` already converted.
QList<V23Frame> renamed(const char* id, quint16 flags, const QByteArray& group,
                        const QByteArray& fields) {
    if (QByteArrayView(id) == "IPLS") {
        return {{id, flags, behind_group(group, fields)}};
    }
    const std::optional<QString> text = first_text_value(fields);
    const std::optional<V23Date> date = text ? split_timestamp(*text) : std::nullopt;
    if (!date) {
        return {{id, flags, behind_group(group, fields)}};
    }
    if (QByteArrayView(id) == "TORY") {
        return {latin1_frame("TORY", flags, group, date->year)};
    }
    return date_frames(*date, flags, group);
}

// v2.4 flags at their v2.3 places; the frame's own unsynchronisation undone.
// Compressed or encrypted fields cannot be re-encoded and go as they are.
QList<V23Frame> from_v24(const Id3v2Header& header, const Id3v2Frame& frame) {
    const bool grouped = frame.flags & v24_flags::kGrouping;
    const bool compressed = frame.flags & v24_flags::kCompression;
    const bool encrypted = frame.flags & v24_flags::kEncryption;
    const bool length_given = frame.flags & v24_flags::kDataLengthIndicator;
    const quint16 status = static_cast<quint16>((frame.flags & kV24Status) << 1);
    if (const std::optional<QByteArray> content = frame_content(header, frame)) {
        // A group and data length the frame is too short to hold were never
        // there, as frame_content reads it: no group goes with the fields.
        const bool group_read = grouped && frame.body.size() >= 1 + (length_given ? 4 : 0);
        const QByteArray group = group_read ? frame.body.first(1) : QByteArray();
        const quint16 flags = status | (group_read ? v23_flags::kGrouping : 0);
        const QByteArray fields = v23_body(frame.id, *content).value_or(*content);
        if (const char* id = look_up(kV24Ids, frame.id)) {
            return renamed(id, flags, group, fields);
        }
        return {{frame.id, flags, behind_group(group, fields)}};
    }

    const QByteArray group =
        grouped ? frame.body.first(qMin<qsizetype>(1, frame.body.size())) : QByteArray();
    quint16 flags = status | (grouped ? v23_flags::kGrouping : 0);

    // v2.4 stores group, encryption method and data length before the data;
    // v2.3 wants decompressed size, encryption method and group.
    qsizetype pos = group.size();
    const QByteArray method = encrypted ? frame.body.mid(pos, 1) : QByteArray();
    pos += method.size();
    std::optional<quint32> length;
    if (length_given && frame.body.size() >= pos + 4) {
        length = read_syncsafe(frame.body, pos);
        pos += 4;
    }
    if ((compressed && !length) || (encrypted && method.isEmpty()) || pos > frame.body.size()) {
        return {};
    }
    QByteArray data = frame.body.sliced(pos);
    if ((frame.flags & v24_flags::kUnsynchronisation) || header.unsynchronised()) {
        data = undo_unsynchronisation(data);
    }
    flags |= (compressed ? v23_flags::kCompression : 0) | (encrypted ? v23_flags::kEncryption : 0);
    const QByteArray size = compressed ? big_endian_bytes(*length, 4) : QByteArray();
    return {{frame.id, flags, size + method + group + data}};
}

// Which of kSingleIds `id` is, or -1.
int single_index(QByteArrayView id) {
    for (int i = 0; i < int(std::size(kSingleIds)); ++i) {
        if (id == kSingleIds[i]) {
            return i;
        }
    }
    return -1;
}
static_assert(std::size(kSingleIds) <= 8, "SingleFrames keeps a bit for each");

// Text that can be read: not compressed, encrypted or grouped, in a known encoding.
bool readable(const V23Frame& frame) {
    return !(frame.flags &
             (v23_flags::kCompression | v23_flags::kEncryption | v23_flags::kGrouping)) &&
           first_text_value(frame.body).has_value();
}

// Every value of a text frame, each as it is read (none collapses: a name
// pair may have an empty half), handed to `visit`.
void each_value(QByteArrayView fields, const std::function<void(const QString&)>& visit) {
    const quint8 encoding = static_cast<quint8>(fields[0]);
    std::optional<bool> order;
    walk_body(fields, frame_layouts::kText, [&](const BodyPiece& piece) {
        if (piece.kind == PartKind::TextList) {
            visit(decode(piece_bytes(fields, piece), encoding, &order));
        }
        return true;
    });
}

}  // namespace

bool SingleFrames::keep(V23Frame& frame) {
    // A date's day and time go with the year they follow.
    if (dropping_date_ && (frame.id == "TDAT" || frame.id == "TIME")) {
        return false;
    }
    dropping_date_ = false;
    // A frame whose text cannot be read holds no place: it is kept, as
    // its bytes are, and a readable one beside it is kept too.
    const int single = single_index(frame.id);
    if (single < 0 || !readable(frame)) {
        return true;
    }
    const quint8 bit = quint8(1u << single);
    if (seen_ & bit) {
        dropping_date_ = frame.id == "TYER";
        return false;
    }
    seen_ |= bit;
    if (frame.id == "IPLS" && people_) {
        frame.body = *std::move(people_);
        people_.reset();
    }
    return true;
}

std::optional<QByteArray> joined_people_lists(const FrameWalk& lists) {
    const auto each_readable = [&](const std::function<void(const V23Frame&)>& visit) {
        lists([&](const V23Frame& frame) {
            if (frame.id == "IPLS" && readable(frame)) {
                visit(frame);
            }
        });
    };
    // The lists are joined in turn, as one frame's names and the next's: from
    // the third on, the names joined so far are read back from the join's
    // fields, where in ISO-8859-1 an empty last name is no more than the
    // terminator before it and is lost (in UTF-16 its byte order mark keeps
    // it). The names are read once for
    // the encoding they need and the room they take, once to write them.
    int count = 0;
    bool wide = false;
    qsizetype names = 0;
    qsizetype characters = 0;
    bool last_empty = false;
    each_readable([&](const V23Frame& frame) {
        if (++count > 2 && !wide && last_empty) {
            --names;
            last_empty = false;
        }
        each_value(frame.body, [&](const QString& name) {
            wide = wide || std::any_of(name.begin(), name.end(),
                                       [](QChar c) { return c.unicode() > 0xFF; });
            ++names;
            characters += name.size();
            last_empty = name.isEmpty();
        });
    });
    if (count < 2) {
        return std::nullopt;
    }
    const quint8 encoding = wide ? kUtf16 : kLatin1;
    // Each name but the first after a terminator; in UTF-16 each behind its mark.
    const qsizetype unit = terminator_size(encoding);
    QByteArray joined;
    joined.reserve(1 +
                   unit * (characters + std::max<qsizetype>(0, names - 1) + (wide ? names : 0)));
    joined += static_cast<char>(encoding);
    bool first = true;
    const auto write = [&](const QString& name) {
        if (!first) {
            joined.append(unit, '\0');
        }
        joined += encode(name, encoding);
        first = false;
    };
    // An empty name waits to be written until it is known not to be lost.
    bool empty_waiting = false;
    bool wide_so_far = false;
    int list = 0;
    each_readable([&](const V23Frame& frame) {
        if (++list > 2 && empty_waiting && !wide_so_far) {
            empty_waiting = false;
        }
        each_value(frame.body, [&](const QString& name) {
            if (empty_waiting) {
                write(QString());
                empty_waiting = false;
            }
            wide_so_far = wide_so_far || std::any_of(name.begin(), name.end(),
                                                     [](QChar c) { return c.unicode() > 0xFF; });
            if (name.isEmpty()) {
                empty_waiting = true;
            } else {
                write(name);
            }
        });
    });
    if (empty_waiting) {
        write(QString());
    }
    return joined;
}

std::span<const IdPair> v22_to_v23_ids() {
    return kV22Ids;
}

std::span<const char* const> v22_dropped_ids() {
    return kV22Dropped;
}

std::span<const IdPair> v24_to_v23_ids() {
    return kV24Ids;
}

std::optional<QByteArray> v23_id(QByteArrayView id, int major) {
    if (major == 2) {
        const char* v23 = look_up(kV22Ids, id);
        return v23 ? std::optional<QByteArray>(v23) : std::nullopt;
    }
    if (major == 4) {
        if (const char* v23 = look_up(kV24Ids, id)) {
            return QByteArray(v23);
        }
    }
    return id.toByteArray();
}

QList<V23Frame> to_v23(const Id3v2Header& header, const Id3v2Frame& frame) {
    switch (header.major) {
        case 2:
            return from_v22(frame);
        case 3:
            return {{frame.id, frame.flags, frame.body}};
        default:
            return from_v24(header, frame);
    }
}

std::optional<V23Date> split_timestamp(const QString& text) {
    static const QRegularExpression stamp(QStringLiteral(
        R"(^(\d{4})(?:-(\d{2})(?:-(\d{2})(?:[T ](\d{2})(?::(\d{2})(?::(\d{2}))?)?)?)?)?$)"));
    const QRegularExpressionMatch match = stamp.match(text.trimmed());
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    const auto number = [&](int group) { return match.captured(group).toInt(); };
    const auto within = [&](int group, int low, int high) {
        return !match.hasCaptured(group) || (number(group) >= low && number(group) <= high);
    };
    if (!within(2, 1, 12) || !within(3, 1, 31) || !within(4, 0, 23) || !within(5, 0, 59) ||
        !within(6, 0, 59)) {
        return std::nullopt;
    }
    V23Date date{match.captured(1), {}, {}};
    if (match.hasCaptured(3)) {
        date.day_month = match.captured(3) + match.captured(2);
    }
    if (match.hasCaptured(5)) {
        date.hour_minute = match.captured(4) + match.captured(5);
    }
    return date;
}

QList<V23Frame> date_frames(const V23Date& date, quint16 flags, const QByteArray& group) {
    QList<V23Frame> frames{latin1_frame("TYER", flags, group, date.year)};
    if (!date.day_month.isEmpty()) {
        frames.append(latin1_frame("TDAT", flags, group, date.day_month));
    }
    if (!date.hour_minute.isEmpty()) {
        frames.append(latin1_frame("TIME", flags, group, date.hour_minute));
    }
    return frames;
}

void drop_repeated_single_frames(QList<V23Frame>& frames) {
    SingleFrames singles(joined_people_lists([&](const auto& visit) {
        for (const V23Frame& frame : frames) {
            visit(frame);
        }
    }));
    QList<V23Frame> kept;
    kept.reserve(frames.size());
    for (V23Frame& frame : frames) {
        if (singles.keep(frame)) {
            kept.append(std::move(frame));
        }
    }
    frames = std::move(kept);
}
