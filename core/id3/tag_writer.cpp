#include "core/id3/tag_writer.h"

#include <QFile>

#include <algorithm>
#include <functional>
#include <utility>

#include "core/files/file_safety.h"
#include "core/id3/field_codec.h"
#include "core/id3/frame_body.h"
#include "core/id3/frame_layout.h"
#include "core/id3/frame_role.h"
#include "core/id3/id3v1.h"
#include "core/id3/id3v2_container.h"
#include "core/id3/id3v2_conversion.h"
#include "core/id3/id3v2_numbers.h"
#include "core/id3/id3v2_text.h"
#include "core/id3/picture_type.h"
#include "core/id3/tag_layout.h"

namespace {

using namespace id3v2_text;

// The padding of a resized tag (padding_for_resized_tag): 1 KiB, room for a
// longer title or year in any file, and a byte for each thousand of audio, at
// most 1 MiB. Moving the audio copies the whole file, so the room left grows
// with the file: a 1 GB audiobook gets about 1 MiB, a thousandth of its
// length and enough for a cover a little larger next time, a 5 MB song 6 KB.
constexpr qint64 kPaddingBase = 1024;
constexpr qint64 kAudioBytesPerPaddingByte = 1000;
constexpr qint64 kMaxPadding = 1024 * 1024;
// More free room than this in the old tag, or than twice the padding a
// resized tag would get, and the file is rewritten smaller. Twice: a save that
// shrinks the tag by as much as the padding allows it to grow (a smaller
// cover for a larger one) stays in place too.
constexpr qint64 kMaxPaddingKept = 64 * 1024;

// A field's text as the save takes it: trimmed, and without NULs, which
// no one means to type and which would end the text for many readers. A
// view of `text`, or of `scratch` where there were NULs to take out: lyrics
// can be as long as the tag, and are not copied for this.
QStringView typed_text(const QString& text, QString& scratch) {
    if (!text.contains(QChar(u'\0'))) {
        return QStringView(text).trimmed();
    }
    scratch = text;
    scratch.remove(QChar(u'\0'));
    return QStringView(scratch).trimmed();
}

// The rule for a field the user left alone: its trimmed text is the
// trimmed text loading showed.
bool left_as_shown(Field field, QStringView typed, const std::optional<ShownTag>& shown) {
    QString scratch;
    return shown && typed_text(shown->texts[field], scratch) == typed;
}

// Whether the held picture takes the place of every picture frame: it does
// unless it is still the picture loading showed, whose frames are then kept.
bool picture_replaced(const TagData& form, const std::optional<ShownTag>& shown) {
    return !shown || shown->picture != form.picture;
}

// Where the new tag's frames go, one at a time: a tag of millions of tiny
// frames is never held as a list of them.
using FrameSink = std::function<void(V23Frame&&)>;

// The cover as one front cover; its type was checked before anything was written.
V23Frame picture_frame(const QByteArray& picture) {
    constexpr char kFrontCover = 3;
    const QByteArray mime_type = picture_mime_type(picture).value_or("image/jpeg");
    return {"APIC", 0,
            write_body(frame_layout("APIC"), kLatin1,
                       {QByteArrayView(mime_type), QByteArrayView(&kFrontCover, 1),
                        QStringLiteral("Cover"), QByteArrayView(picture)})};
}

// The language of a comment taken from an ID3v1 tag, which names none:
// ISO 639-2's mark for an undetermined one, which TagLib and mutagen write too.
constexpr char kUnknownLanguage[] = "XXX";

// What of an old ID3v1 tag's track number and comment the new tag holds no
// frame of: TRCK for the number, and COMM with no description (the one
// readers show as the comment) for the comment. A tag that has its own keeps
// it, and the old tag's is not added beside it.
QList<V23Frame> id3v1_frames(const Id3v2Tag& tag, const Id3v1Extras& extras) {
    if (extras.empty()) {
        return {};
    }
    bool has_track = false;
    bool has_comment = false;
    for (const Id3v2Frame& frame : tag.frames) {
        const std::optional<QByteArray> id = v23_id(frame.id, tag.header.major);
        has_track = has_track || id == "TRCK";
        if (id == "COMM" && !has_comment) {
            // A comment's fields are laid out as lyrics' are.
            const std::optional<QByteArray> fields = frame_content(tag.header, frame);
            const std::optional<LyricsLabel> label = fields ? lyrics_label(*fields) : std::nullopt;
            has_comment = label && label->description.isEmpty();
        }
    }
    QList<V23Frame> frames;
    if (!extras.track.isEmpty() && !has_track) {
        frames.append(
            {"TRCK", 0, write_body(frame_layouts::kText, kLatin1, {QStringView(extras.track)})});
    }
    if (!extras.comment.isEmpty() && !has_comment) {
        frames.append({"COMM", 0,
                       write_body(frame_layout("COMM"), encoding_for_typed(extras.comment),
                                  {QByteArrayView(kUnknownLanguage), QString(),
                                   QStringView(extras.comment)})});
    }
    return frames;
}

// A frame kept in the new tag. A bad id or an empty frame ends TagLib's walk
// through a tag, and every frame after it would be lost to players that use it.
void carry(const FrameSink& out, const Id3v2Header& header, const Id3v2Frame& frame) {
    // Nothing of an empty frame is kept in any version: not worth converting.
    if (frame.body.isEmpty()) {
        return;
    }
    for (V23Frame& converted : to_v23(header, frame)) {
        if (!converted.body.isEmpty() && is_valid_frame_id(converted.id, 3)) {
            out(std::move(converted));
        }
    }
}

// The new tag's frames: the old ones in their order, each changed field's
// frames in the place of the first frame they replace, new ones at the end.
// Fields the user left as loading showed them keep their frames, and so do
// the pictures: the file may hold others than the one shown, or another
// program may have changed them since.
// `people` is what the tag's involved-people lists join to (people_of).
void each_new_frame(const Id3v2Tag& tag, const TagData& form, const std::optional<ShownTag>& shown,
                    const std::optional<QByteArray>& people, const FrameSink& sink) {
    PerField<QString> scratch;
    PerField<QStringView> texts;
    PerField<bool> changed;
    // Fields shown in a rescued encoding and left so: written whole, every
    // value as what it stands for, where the form showed the first only.
    PerField<const QStringList*> rescued_values{};
    for (const Field field : all_fields) {
        texts[field] = typed_text(form.texts[field], scratch[field]);
        const bool as_shown = left_as_shown(field, texts[field], shown);
        if (as_shown && !shown->rescued_values[field].isEmpty()) {
            rescued_values[field] = &shown->rescued_values[field];
        }
        changed[field] = !as_shown || rescued_values[field];
    }
    const bool picture_changed = picture_replaced(form, shown);
    const bool has_picture = picture_changed && form.picture && !form.picture->isEmpty();

    SingleFrames singles(people);
    const FrameSink out = [&](V23Frame&& frame) {
        if (tag.header.major == 3 || singles.keep(frame)) {
            sink(std::move(frame));
        }
    };
    PerField<bool> written;
    // The label of the lyrics frame the box showed, which the lyrics written
    // in its place keep.
    LyricsLabel shown_lyrics = kOwnLyricsLabel;
    const auto write_field = [&](Field field) {
        if (changed[field] && !written[field] && !texts[field].isEmpty()) {
            for (V23Frame& frame : rescued_values[field]
                                       ? rescued_frames(field, *rescued_values[field], shown_lyrics)
                                       : field_frames(field, texts[field], shown_lyrics)) {
                out(std::move(frame));
            }
            written[field] = true;
        }
    };
    bool picture_seen = false;
    bool lyrics_seen = false;
    // A typed year replaces the frames of the rank that filled it (and any
    // better ones that could not be read); stand-ins of a later rank stay
    // behind it, as the original year behind the year. An emptied one takes
    // all that could fill it, so that the field reads back empty.
    const PerField<std::optional<quint8>> ranks = filling_ranks(tag);
    const auto role_of = [&](const FrameRole& stored) {
        FrameRole role = stored;
        if (role.field && role.rank > 0 && changed[*role.field] && !texts[*role.field].isEmpty() &&
            role.rank > ranks[*role.field].value_or(0)) {
            role.field.reset();
        }
        return role;
    };
    FrameRoles roles(tag.header.major);
    for (const Id3v2Frame& frame : tag.frames) {
        const FrameRole role = role_of(roles.of(frame.id));
        if (role.picture && !picture_changed) {
            carry(out, tag.header, frame);
            continue;
        }
        if (role.picture) {
            if (has_picture && !picture_seen) {
                out(picture_frame(*form.picture));
            }
            picture_seen = true;
            continue;
        }
        if (role.field && !changed[*role.field]) {
            carry(out, tag.header, frame);
            continue;
        }
        if (role.field == Field::Lyrics) {
            // The box showed the first lyrics the reader could read. Typed
            // lyrics replace those, with their label, and any other frame of
            // that label, of which a tag holds one; an emptied box removes
            // every lyrics frame that could show.
            const std::optional<QByteArray> fields = frame_content(tag.header, frame);
            const std::optional<LyricsLabel> label = fields ? lyrics_label(*fields) : std::nullopt;
            const bool first = label && !lyrics_seen;
            if (first) {
                shown_lyrics = *label;
            }
            lyrics_seen = lyrics_seen || label;
            const bool replaced = texts[Field::Lyrics].isEmpty()
                                      ? label.has_value()
                                      : first || (label && *label == shown_lyrics);
            if (replaced) {
                write_field(Field::Lyrics);
                continue;
            }
        } else if (role.field) {
            write_field(*role.field);
            continue;
        }
        carry(out, tag.header, frame);
    }
    for (const Field field : all_fields) {
        write_field(field);
    }
    // The old tag's values beside the form's texts, which only it held.
    if (shown) {
        for (V23Frame& frame : id3v1_frames(tag, shown->id3v1_extras)) {
            out(std::move(frame));
        }
    }
    if (has_picture && !picture_seen) {
        out(picture_frame(*form.picture));
    }
}

// What a v2.2 or v2.4 tag's involved-people lists join to, when there are
// several (SingleFrames). They are no field's: every one is carried.
std::optional<QByteArray> people_of(const Id3v2Tag& tag) {
    if (tag.header.major == 3) {
        return std::nullopt;
    }
    return joined_people_lists([&](const std::function<void(const V23Frame&)>& visit) {
        FrameRoles roles(tag.header.major);
        for (const Id3v2Frame& frame : tag.frames) {
            if (roles.of(frame.id).people) {
                carry([&](V23Frame&& converted) { visit(converted); }, tag.header, frame);
            }
        }
    });
}

// The new tag: its frames (each_new_frame), `frames_size` bytes of them,
// then `padding` zeros. The frames are met a second time rather than held:
// a hostile tag holds millions of them. Small ones are gathered in runs of
// up to kRunBytes; a larger body (a picture, long lyrics) goes in as a
// piece of its own, not copied beside itself.
constexpr qsizetype kRunBytes = 1024 * 1024;

SaveHead tag_bytes(const Id3v2Tag& tag, const TagData& form, const std::optional<ShownTag>& shown,
                   const std::optional<QByteArray>& people, qint64 frames_size, qint64 padding) {
    SaveHead head;
    QByteArray run;
    qint64 left = kId3v2HeaderSize + frames_size;
    const auto end_run = [&] {
        if (!run.isEmpty()) {
            head.append(std::exchange(run, QByteArray()));
        }
    };
    const auto put = [&](QByteArrayView bytes) {
        if (run.isEmpty()) {
            run.reserve(std::min<qint64>(kRunBytes, left));
        }
        run += bytes;
        left -= bytes.size();
        if (run.size() >= kRunBytes) {
            end_run();
        }
    };
    put(QByteArrayLiteral("ID3\x03\x00\x00"));
    put(syncsafe_bytes(static_cast<quint32>(frames_size + padding)));
    each_new_frame(tag, form, shown, people, [&](V23Frame&& frame) {
        put(frame_header(3, frame.id, static_cast<quint32>(frame.body.size()), frame.flags));
        if (frame.body.size() < kRunBytes) {
            put(frame.body);
            return;
        }
        end_run();
        left -= frame.body.size();
        // A kept frame's body may be a view into the old tag (no storage of
        // its own, so no capacity), which is gone when the plan is carried
        // out: that one is copied, into a buffer of its exact size.
        const bool own_storage = frame.body.capacity() >= frame.body.size();
        head.append(own_storage ? std::move(frame.body)
                                : QByteArray(frame.body.constData(), frame.body.size()));
    });
    end_run();
    Q_ASSERT(head.size() == kId3v2HeaderSize + frames_size);
    head.append(QByteArray(static_cast<qsizetype>(padding), '\0'));
    return head;
}

// The new tag for the file whose copy `copy` is, and where it goes.
Result<SavePlan> plan_save(const QString& path, QFile& copy, const TagData& form,
                           const std::optional<ShownTag>& shown) {
    // What follows the old tag, audio and any tags stacked after it or at
    // the end, is what the save keeps; its size sets the padding of a
    // resized tag.
    qint64 audio_size = 0;
    Result<TagLayout> layout = locate_tag(copy, path);
    if (layout) {
        audio_size = std::max<qint64>(0, copy.size() - layout->replaced);
    }
    if (!layout) {
        return layout.failure();
    }
    const std::optional<QByteArray> people = people_of(layout->tag);
    qint64 frames_size = 0;
    each_new_frame(layout->tag, form, shown, people,
                   [&](V23Frame&& frame) { frames_size += 10 + frame.body.size(); });
    if (frames_size > kMaxTagBody) {
        return Failure{FailureKind::TagTooLarge, path};
    }
    const qint64 room = layout->replaced - kId3v2HeaderSize - frames_size;
    const qint64 resized_padding = padding_for_resized_tag(frames_size, audio_size);
    const bool in_place = room >= 0 && room + frames_size <= kMaxTagBody &&
                          room <= std::max(kMaxPaddingKept, 2 * resized_padding);
    const qint64 padding = in_place ? room : resized_padding;
    SavePlan plan{tag_bytes(layout->tag, form, shown, people, frames_size, padding),
                  in_place ? std::nullopt : std::optional<qint64>(layout->replaced),
                  {}};
    // The ID3v1 tag at the very end, if the song has one, told what changed.
    const Result<std::optional<QByteArray>> old_id3v1 =
        read_id3v1_bytes(copy, layout->replaced, path);
    if (!old_id3v1) {
        return old_id3v1.failure();
    }
    if (*old_id3v1) {
        if (std::optional<QByteArray> in_step = id3v1_after_save(**old_id3v1, form, shown)) {
            plan.over_rest.append(
                SavePatch{copy.size() - kId3v1Size, SaveHead(std::move(*in_step))});
        }
    }
    return plan;
}

}  // namespace

std::optional<QByteArray> id3v1_after_save(QByteArrayView old_tag, const TagData& form,
                                           const std::optional<ShownTag>& shown) {
    Id3v1Edits edits;
    for (const Field field : all_fields) {
        // The lyrics have no place in the tag, and are not copied for it.
        if (field == Field::Lyrics) {
            continue;
        }
        QString scratch;
        const QStringView typed = typed_text(form.texts[field], scratch);
        // Texts shown from the ID3v1 tag are told against that tag itself
        // (id3v1_in_step), as `shown` holds none of them.
        if (shown && !shown->from_id3v1 && left_as_shown(field, typed, shown)) {
            continue;
        }
        edits[field] = typed.toString();
    }
    return id3v1_in_step(old_tag, edits);
}

qint64 padding_for_resized_tag(qint64 frames_size, qint64 audio_size) {
    const qint64 wanted = std::min(
        kMaxPadding, kPaddingBase + std::max<qint64>(0, audio_size) / kAudioBytesPerPaddingByte);
    return std::clamp<qint64>(kMaxTagBody - frames_size, 0, wanted);
}

Status save_tag_file(const QString& named, const TagData& form,
                     const std::optional<ShownTag>& shown, const ProgressSink& progress) {
    const QString path = song_file_for(named);
    // What cannot be saved is found before the backup is made, so that it
    // costs nothing, not even the backup of the last good save. Pictures
    // kept as the file has them are the file's and are not looked at.
    if (picture_replaced(form, shown) && form.picture && !form.picture->isEmpty() &&
        !picture_mime_type(*form.picture)) {
        return Failure{FailureKind::CoverNotImage, path};
    }
    if (const Result<TagLayout> located = locate_tag_in_file(path); !located) {
        return located.failure();
    }
    // The backup's copy is read rather than the file: a failed write is
    // undone from it, and a tag that changes size has the audio copied from it.
    return save_through_backup(
        path, backup_path_for(path),
        [&](QFile& copy) { return plan_save(path, copy, form, shown); }, progress);
}
