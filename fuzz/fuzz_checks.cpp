#include "fuzz/fuzz_checks.h"

#include <QBuffer>
#include <QFile>
#include <QImage>

#include <algorithm>
#include <array>
#include <iterator>
#include <vector>

#include "checking/failures.h"
#include "checking/v23_reference.h"
#include "core/cover/cover_preview.h"
#include "core/files/file_safety.h"
#include "core/id3/frame_body.h"
#include "core/id3/id3v2_container.h"
#include "core/id3/mpeg_audio.h"
#include "core/id3/tag_layout.h"
#include "core/id3/tag_reader.h"
#include "core/id3/tag_writer.h"

using namespace Qt::StringLiterals;
using v23_reference::Frame;
using v23_reference::role_of;

namespace fuzz_checks {
namespace {

Verdict broken(const QString& what) {
    return what;
}

// A text in quotes, with what a log line would hide or cut at (NULs, line
// breaks, byte order marks) spelled out.
QString quoted(const QString& text) {
    QString out = u"\""_s;
    for (const QChar c : text) {
        out += c.isPrint() ? QString(c) : u"\\u%1"_s.arg(c.unicode(), 4, 16, QChar(u'0'));
    }
    return out + u'"';
}

QString describe(const TagData& tag) {
    QStringList parts;
    for (const QString& text : tag.texts) {
        parts.append(quoted(text));
    }
    parts.append(tag.picture ? u"picture of %1 bytes"_s.arg(tag.picture->size()) : u"no picture"_s);
    return parts.join(u", "_s);
}

bool same(const Result<TagData>& a, const Result<TagData>& b) {
    if (a.ok() != b.ok()) {
        return false;
    }
    if (!a) {
        return a.failure() == b.failure();
    }
    return a->texts == b->texts && a->picture == b->picture;
}

Result<TagData> read_buffer(const QByteArray& bytes, qint64 position) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    buffer.seek(position);
    return read_tag(buffer);
}

// Frames lie inside the tag, one after another, without overlapping.
Verdict check_container(const QByteArray& bytes) {
    const Id3v2Tag tag = parse_id3v2_tag(bytes, bytes.size());
    if (!tag.header.present || tag.header.malformed) {
        if (!tag.frames.isEmpty() || tag.end() != 0) {
            return broken(u"an untrusted tag has frames or an end"_s);
        }
        return std::nullopt;
    }
    if (tag.end() > bytes.size()) {
        return broken(u"the tag ends past the file"_s);
    }
    const qsizetype header_size = frame_header_size(tag.header.major);
    qsizetype next = kId3v2HeaderSize + tag.extended_header.size();
    for (const Id3v2Frame& frame : tag.frames) {
        if (frame.offset < next) {
            return broken(u"frame %1 overlaps the one before"_s.arg(QString::fromLatin1(frame.id)));
        }
        next = frame.offset + header_size + frame.body.size();
    }
    if (next > tag.frames_end || tag.frames_end > tag.end()) {
        return broken(u"the frames end past the tag"_s);
    }
    return std::nullopt;
}

QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool write(const QString& path, QByteArrayView bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes.data(), bytes.size()) == bytes.size();
}

QByteArray small_png(QRgb color) {
    QImage image(8, 6, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A small cover every save sets, as a user choosing one would: never the
// picture loading showed, which would leave the file's pictures as they are.
const QByteArray& chosen_cover(const std::optional<QByteArray>& shown) {
    static const QByteArray red = small_png(qRgb(200, 30, 60));
    static const QByteArray blue = small_png(qRgb(30, 60, 200));
    return shown == red ? blue : red;
}

const QString kTitle = u"Новое название 🎵"_s;

// The field every save here edits.
constexpr Field kEditedField = Field::Title;

using Edited = PerField<bool>;

// Which fields a save of `form` edits, as the editor tells them from what
// loading showed: by their trimmed texts, and every field shown in a
// rescued encoding, which is written anew in one every reader understands.
Edited edited_fields(const TagData& form, const ShownTag& shown) {
    Edited edited;
    for (const Field field : all_fields) {
        edited[field] = form.texts[field].trimmed() != shown.texts[field].trimmed() ||
                        !shown.rescued_values[field].isEmpty();
    }
    return edited;
}

// What a save of `form` does to each field: those it edits go, and the
// ones with text have their new frames where the first old one stood.
v23_reference::Edits edits_of(const TagData& form, const Edited& edited) {
    v23_reference::Edits edits;
    for (const Field field : all_fields) {
        if (edited[field]) {
            edits[field] = form.texts[field].trimmed().isEmpty() ? v23_reference::Edit::Emptied
                                                                 : v23_reference::Edit::Typed;
        }
    }
    return edits;
}

// A saved frame neither of an edited field nor a picture. A year's
// stand-in behind the year that fills the field, which a typed year left
// in place, is kept too; `year_rank` is the saved tag's.
bool is_kept_part(const Frame& frame, const Edited& edited, int year_rank) {
    const v23_reference::Role role = role_of(frame.id, 3);
    return !role.picture && !(role.field && edited[*role.field] &&
                              !v23_reference::detail::outranked(role, year_rank));
}

// The saved tag's frames of the parts a save keeps.
QList<Frame> frames_kept(const Id3v2Tag& saved, const Edited& edited) {
    const int year_rank = v23_reference::detail::year_rank(saved).value_or(0);
    QList<Frame> frames;
    for (const Id3v2Frame& frame : saved.frames) {
        Frame kept{frame.id, frame.flags, frame.body};
        if (is_kept_part(kept, edited, year_rank)) {
            frames.append(std::move(kept));
        }
    }
    return frames;
}

bool same_frames(const QList<Frame>& a, const QList<Frame>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const Frame& x, const Frame& y) {
        return x.id == y.id && x.flags == y.flags && x.body == y.body;
    });
}

// The frames of one field, or with `field` empty those the form does not show.
QList<Frame> frames_of(const QList<Frame>& frames, std::optional<Field> field) {
    QList<Frame> of_field;
    std::copy_if(frames.begin(), frames.end(), std::back_inserter(of_field),
                 [&](const Frame& frame) { return role_of(frame.id, 3).field == field; });
    return of_field;
}

QString ids_of(const QList<Frame>& frames) {
    QStringList ids;
    for (const Frame& frame : frames) {
        ids.append(u"%1 (%2 bytes)"_s.arg(QString::fromLatin1(frame.id),
                                          QString::number(frame.body.size())));
    }
    return ids.isEmpty() ? u"none"_s : ids.join(u", "_s);
}

// Frames of the fields the save does not edit, and those the form does not
// show, are the old tag's as v2.3 holds them (checking/v23_reference.h
// says how, apart from the writer): for each, what went wrong.
Verdict check_frames_kept(const Id3v2Tag& before, const Id3v2Tag& after, const TagData& form,
                          const Edited& edited, const Id3v1Extras& id3v1) {
    // What an old ID3v1 tag held beside the form's texts is added after them.
    const QList<Frame> expected = v23_reference::kept_frames(before, edits_of(form, edited)) +
                                  v23_reference::id3v1_frames(before, id3v1.track, id3v1.comment);
    const QList<Frame> kept = frames_kept(after, edited);
    if (same_frames(expected, kept)) {
        return std::nullopt;
    }
    std::vector<std::optional<Field>> parts{std::nullopt};
    for (const Field field : all_fields) {
        if (!edited[field]) {
            parts.emplace_back(field);
        }
    }
    for (const std::optional<Field>& field : parts) {
        const QList<Frame> expected_part = frames_of(expected, field);
        const QList<Frame> kept_part = frames_of(kept, field);
        if (!same_frames(expected_part, kept_part)) {
            const QString part = field ? u"the frames of the untouched %1 field"_s.arg(
                                             QString::fromLatin1(frame_id_of(*field)))
                                       : u"the frames the form does not show"_s;
            return broken(u"%1 are not the old tag's: %2 were expected, %3 were saved"_s.arg(
                part, ids_of(expected_part), ids_of(kept_part)));
        }
    }
    return broken(
        u"the kept frames changed their order: %1 became %2"_s.arg(ids_of(expected), ids_of(kept)));
}

// The year a v2.4 tag's date stamp (TDRC) showed reads back from v2.3 as
// its four digits: TDRC "1987-03-31" is saved as TYER "1987" beside TDAT
// "3103", of which the form shows TYER. Whether the shown year came from
// TDRC is told as the reader tells it: the first year frame whose text
// decodes fills the field.
bool year_shown_from_stamp(const Id3v2Tag& tag, const QString& shown_year) {
    if (tag.header.major != 4) {
        return false;
    }
    for (const Id3v2Frame& frame : tag.frames) {
        const v23_reference::Role role = role_of(frame.id, tag.header.major);
        // A stand-in fills the field only where no year frame can be read.
        if (role.field != Field::Year || !role.shown || role.rank > 0) {
            continue;
        }
        const std::optional<QByteArray> content = frame_content(tag.header, frame);
        if (const std::optional<QString> text =
                content ? first_text_value(*content) : std::nullopt) {
            return frame.id == "TDRC" && *text == shown_year;
        }
    }
    return false;
}

// The tag a save wrote: v2.3, every frame one a reader walks past, one
// cover, an edited title as the one frame typed, and nothing but padding
// after them.
Verdict check_written_tag(const QByteArray& saved, const Id3v2Tag& tag, bool title_edited) {
    if (!tag.header.present || tag.header.malformed || tag.header.major != 3 ||
        tag.header.revision != 0 || tag.header.flags != 0) {
        return broken(u"the saved file does not start with a plain ID3v2.3 tag"_s);
    }
    if (tag.truncated) {
        return broken(u"the saved tag has a frame that runs past it"_s);
    }
    int pictures = 0;
    int titles = 0;
    for (const Id3v2Frame& frame : tag.frames) {
        if (!v23_reference::valid_id(frame.id) || frame.body.isEmpty()) {
            return broken(u"the saved tag holds a frame readers stop at: \"%1\", %2 bytes"_s.arg(
                QString::fromLatin1(frame.id.toHex()), QString::number(frame.body.size())));
        }
        const v23_reference::Role role = role_of(frame.id, 3);
        pictures += role.picture ? 1 : 0;
        titles += role.field == Field::Title ? 1 : 0;
    }
    if (pictures != 1) {
        return broken(u"the saved tag holds %1 pictures, not the one cover"_s.arg(pictures));
    }
    if (title_edited && titles != 1) {
        return broken(u"the saved tag holds %1 title frames, not the one typed"_s.arg(titles));
    }
    const QByteArrayView padding =
        QByteArrayView(saved).sliced(tag.frames_end, tag.end() - tag.frames_end);
    if (std::any_of(padding.begin(), padding.end(), [](char c) { return c != 0; })) {
        return broken(u"the saved tag's padding is not all zeros"_s);
    }
    return std::nullopt;
}

// What the form shows after a save of `form`: the edited fields as typed,
// trimmed; the others as their frames said, but for a year `year_split`
// (see year_shown_from_stamp), which may come back as its four digits.
// Whether a tag's texts are in Windows-1251 is decided by all of them
// together, so a field that loading showed as its frame's mark says may now
// show what its kept bytes stand for: the edited texts no longer count
// against the code page; `as_marked` is the same file read with no rescue.
Verdict check_read_back(const TagData& form, const FieldTexts& shown, const Edited& edited,
                        bool year_split, const TagData& read, const TagData& as_marked) {
    for (const Field field : all_fields) {
        const QString& expected = edited[field] ? form.texts[field].trimmed() : shown[field];
        if (read.texts[field] == expected ||
            (!edited[field] && read.rescued[field] && as_marked.texts[field] == expected)) {
            continue;
        }
        if (field == Field::Year && year_split) {
            if (const std::optional<v23_reference::Date> date =
                    v23_reference::split_stamp(shown[field]);
                date && read.texts[field] == date->year) {
                continue;
            }
        }
        return broken(u"field %1 (%2) was to read back as %3 and reads back as %4"_s.arg(
            QString::number(index_of(field)), edited[field] ? u"edited"_s : u"untouched"_s,
            quoted(expected), quoted(read.texts[field])));
    }
    if (read.picture != form.picture) {
        return broken(u"the cover does not read back: %1"_s.arg(describe(read)));
    }
    return std::nullopt;
}

Verdict check_unreadable_not_saved(const QString& path, const QByteArray& bytes) {
    TagData form;
    form.texts[kEditedField] = kTitle;
    form.picture = chosen_cover(std::nullopt);
    const Status save = save_tag_file(path, form);
    if (save) {
        return broken(u"a file that does not read was saved"_s);
    }
    if (contents(path) != bytes) {
        return broken(u"a failed save changed the file"_s);
    }
    if (QFile::exists(backup_path_for(path))) {
        return broken(u"a save that could not start made a backup"_s);
    }
    return std::nullopt;
}

}  // namespace

Verdict check_read(QByteArrayView bytes) {
    const QByteArray data = bytes.toByteArray();
    const Result<TagData> read = read_buffer(data, 0);
    if (read && read->picture && read->picture->isEmpty()) {
        return broken(u"a read gives an empty picture"_s);
    }
    for (const qint64 position : {data.size() / 2, qint64(data.size())}) {
        if (!same(read, read_buffer(data, position))) {
            return broken(u"reading from offset %1 gives another result"_s.arg(position));
        }
    }
    return check_container(data);
}

Verdict check_round_trip(QByteArrayView bytes, const QString& folder) {
    const QString path = folder + u"/song.mp3"_s;
    const QString backup = backup_path_for(path);
    QFile::remove(backup);
    const QByteArray original = bytes.toByteArray();
    if (!write(path, original)) {
        return broken(u"cannot write %1 to start with"_s.arg(path));
    }

    const Result<TagData> first = read_tag_file(path);
    if (!first) {
        return check_unreadable_not_saved(path, original);
    }
    const Result<TagLayout> located = locate_tag_in_file(path);
    if (!located) {
        return broken(u"the file reads but its tag cannot be located: "_s +
                      failures::describe(located));
    }
    const qint64 replaced = located->replaced;
    const Id3v2Tag& old_tag = located->tag;
    // A damaged tag is replaced up to where an audio frame starts.
    if (old_tag.header.malformed && !parse_mpeg_header(QByteArrayView(original).sliced(replaced))) {
        return broken(u"a damaged tag is replaced up to %1, where no audio frame starts"_s.arg(
            QString::number(replaced)));
    }

    // Saved as the editor saves: with what loading showed, so that only the
    // title and fields shown in a rescued encoding count as edited.
    const ShownTag loaded = shown_on_loading(*first);
    const FieldTexts& shown = loaded.texts;
    TagData form = *first;
    form.texts[kEditedField] = kTitle;
    form.picture = chosen_cover(first->picture);
    const Edited edited = edited_fields(form, loaded);
    if (const Status save = save_tag_file(path, form, loaded); !save) {
        return broken(u"saving a file that reads failed: "_s + failures::describe(save));
    }
    if (contents(backup) != original) {
        return broken(u"the backup is not the file as it was"_s);
    }

    const QByteArray saved = contents(path);
    const Id3v2Tag new_tag = parse_id3v2_tag(saved, saved.size());
    if (const Verdict verdict = check_written_tag(saved, new_tag, edited[kEditedField])) {
        return verdict;
    }
    // All that followed the old tag, the audio with it, follows the new one.
    // So does an ID3v1 tag at the end, which a save keeps in step with what
    // was edited: the title edited here ends in an emoji, which no code page
    // of that tag holds, and no other field is edited there.
    if (QByteArrayView(saved).sliced(new_tag.end()) != QByteArrayView(original).sliced(replaced)) {
        return broken(u"the bytes after the tag changed (old tag ended at %1, new at %2)"_s.arg(
            QString::number(replaced), QString::number(new_tag.end())));
    }
    if (const Verdict verdict =
            check_frames_kept(old_tag, new_tag, form, edited, loaded.id3v1_extras)) {
        return verdict;
    }

    const Result<TagData> second = read_tag_file(path);
    const Result<TagData> second_as_marked = read_tag_file(path, TextReading::AsMarked);
    if (!second || !second_as_marked) {
        return broken(u"the saved file does not read: "_s + failures::describe(second));
    }
    const bool year_split = year_shown_from_stamp(old_tag, shown[Field::Year]);
    if (const Verdict verdict =
            check_read_back(form, shown, edited, year_split, *second, *second_as_marked)) {
        return verdict;
    }

    // A field that now reads as rescued is written anew by the next save, as
    // one rescued on loading was by the first; that save must keep the rest.
    TagData again = *second;
    QByteArray before = saved;
    if (std::any_of(all_fields.begin(), all_fields.end(),
                    [&](Field field) { return second->rescued[field].has_value(); })) {
        const ShownTag reread = shown_on_loading(again);
        if (const Status save = save_tag_file(path, again, reread); !save) {
            return broken(u"saving newly rescued fields failed: "_s + failures::describe(save));
        }
        const Result<TagData> third = read_tag_file(path);
        const Result<TagData> third_as_marked = read_tag_file(path, TextReading::AsMarked);
        if (!third || !third_as_marked) {
            return broken(u"the file saved with its rescued fields does not read: "_s +
                          failures::describe(third));
        }
        if (const Verdict verdict =
                check_read_back(again, reread.texts, edited_fields(again, reread), false, *third,
                                *third_as_marked)) {
            return verdict;
        }
        again = *third;
        before = contents(path);
    }

    // Saving what was read back, as a user who changes nothing, changes nothing.
    if (const Status save = save_tag_file(path, again, shown_on_loading(again)); !save) {
        return broken(u"saving a saved file again failed: "_s + failures::describe(save));
    }
    if (contents(path) != before) {
        return broken(u"a second save of the same fields changed the file"_s);
    }
    if (contents(backup) != before) {
        return broken(u"the second backup is not the file as the first save left it"_s);
    }
    return std::nullopt;
}

Verdict check_preview(QByteArrayView bytes) {
    // Every pixel goes through the shrink under the sanitizers, hundreds of
    // times slower than in the program: pictures are kept to a megapixel
    // here, so that the fuzzer explores rather than waits. The program's own
    // bound is tested on its own (tests/core/tst_cover_preview.cpp).
    constexpr qint64 kFuzzMaxPixels = qint64(1) << 20;
    const std::optional<QImage> preview =
        make_cover_preview(bytes.toByteArray(), kPreviewSize, kFuzzMaxPixels);
    if (!preview) {
        return std::nullopt;
    }
    if (preview->isNull() || preview->width() > kPreviewSize || preview->height() > kPreviewSize) {
        return broken(u"the preview is %1 x %2, not within the panel's %3 x %3"_s.arg(
            QString::number(preview->width()), QString::number(preview->height()),
            QString::number(kPreviewSize)));
    }
    if (preview->format() != QImage::Format_ARGB32) {
        return broken(u"the preview is not ARGB32"_s);
    }
    return std::nullopt;
}

}  // namespace fuzz_checks
