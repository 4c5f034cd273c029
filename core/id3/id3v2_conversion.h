#pragma once

// Frames of ID3v2.2 and ID3v2.4 tags turned into the ID3v2.3 frames that
// saving writes, by the standards' own tables (TagLib's table loses frames
// and renames some wrongly). The tables are public so that tests can hold
// them to the standards' lists, which checking/v23_reference.h states.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <optional>
#include <span>

#include "core/id3/id3v2_container.h"

// A frame as an ID3v2.3 tag stores it.
struct V23Frame {
    QByteArray id;
    quint16 flags = 0;
    QByteArray body;
};

struct IdPair {
    const char* from;
    const char* to;
};

// Every v2.2 frame id with its v2.3 counterpart: the standard's list, and
// the sort-order and compilation frames iTunes added to both versions.
std::span<const IdPair> v22_to_v23_ids();

// v2.2 frames v2.3 has nothing for: CRM (an encrypted meta frame, bytes
// that only its owner reads). Other unknown v2.2 text and URL frames become
// TXXX and WXXX with the old id as their description; other unknown frames
// are dropped.
std::span<const char* const> v22_dropped_ids();

// v2.4 frames renamed for v2.3 (TDRC also fills TDAT and TIME). Other
// v2.4-only frames have no v2.3 form and are kept as they are.
std::span<const IdPair> v24_to_v23_ids();

// The v2.3 id of a frame stored as `id` in a tag of version `major`, or
// nothing for a v2.2 id with no counterpart.
std::optional<QByteArray> v23_id(QByteArrayView id, int major);

// The frame in v2.3 form: one frame, several (a date becomes TYER, TDAT and
// TIME), or none where v2.3 cannot hold it. v2.3 frames come out as they
// are; v2.4 frames get v2.3 flags, lose their own unsynchronisation and have
// UTF-8 and UTF-16BE text turned into UTF-16; compressed or encrypted ones
// keep their data as it is.
QList<V23Frame> to_v23(const Id3v2Header& header, const Id3v2Frame& frame);

// A date or time stamp as ID3v2.4 writes it (yyyy, yyyy-MM, yyyy-MM-dd,
// and that with THH, THH:mm or THH:mm:ss), split as v2.3 stores it: TYER's
// four digits, TDAT's DDMM and TIME's HHMM where the stamp has them.
struct V23Date {
    QString year;
    QString day_month;
    QString hour_minute;
};
std::optional<V23Date> split_timestamp(const QString& text);

// The date's v2.3 frames: TYER, then TDAT and TIME where it has them, as
// ISO-8859-1 text after `group` (a v2.3 group byte, or nothing) with `flags`.
QList<V23Frame> date_frames(const V23Date& date, quint16 flags = 0, const QByteArray& group = {});

// v2.3 allows one frame of these ids in a tag. Converting a v2.4 tag can
// yield a second one (TDRC beside TYER, TIPL beside TMCL): the first is kept
// and later involved-people lists are added to it. A year dropped takes the
// day and time that follow it along.
void drop_repeated_single_frames(QList<V23Frame>& frames);

// The same, one frame at a time in the tag's order, for a tag of more
// frames than a list of them would hold: `keep` says whether a frame stays.
// Where several involved-people lists can be read, the first is given
// `people`, all of them joined (joined_people_lists).
class SingleFrames {
  public:
    explicit SingleFrames(std::optional<QByteArray> people = std::nullopt)
        : people_(std::move(people)) {}
    bool keep(V23Frame& frame);

  private:
    std::optional<QByteArray> people_;
    quint8 seen_ = 0;  // a bit for each id of one frame a tag
    bool dropping_date_ = false;
};

// The fields of one involved-people list that holds the name pairs of every
// readable one of `lists` in order, in the encoding that keeps them all;
// nothing when fewer than two can be read. `lists` hands each v2.3 frame of
// a tag, in order, to the function it is given, and is called twice: the
// frames are read one at a time, never held together.
using FrameWalk = std::function<void(const std::function<void(const V23Frame&)>&)>;
std::optional<QByteArray> joined_people_lists(const FrameWalk& lists);
