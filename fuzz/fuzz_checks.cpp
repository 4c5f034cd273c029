#include "fuzz/fuzz_checks.h"

#include <QBuffer>
#include <QByteArrayList>
#include <QFile>
#include <QImage>

#include <algorithm>

#include "cover/cover_preview.h"
#include "tags/frame_role.h"
#include "tags/id3v2_container.h"
#include "tags/mpeg_audio.h"
#include "tags/tag_layout.h"
#include "tags/tag_reader.h"
#include "tags/tag_writer.h"

using namespace Qt::StringLiterals;

namespace fuzz_checks {
namespace {

Verdict broken(const QString& what) {
    return what;
}

QString describe(const TagData& tag) {
    QStringList parts;
    for (const QString& text : tag.texts) {
        parts.append(u'"' + text + u'"');
    }
    parts.append(tag.picture ? u"picture of %1 bytes"_s.arg(tag.picture->size()) : u"no picture"_s);
    return parts.join(u", "_s);
}

bool same(const TagReadResult& a, const TagReadResult& b) {
    if (a.tag.has_value() != b.tag.has_value()) {
        return false;
    }
    if (!a.tag) {
        return a.error == b.error;
    }
    return a.tag->texts == b.tag->texts && a.tag->picture == b.tag->picture;
}

TagReadResult read_buffer(const QByteArray& bytes, qint64 position) {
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

// A small cover every save sets, as a user choosing one would.
const QByteArray& cover() {
    static const QByteArray png = [] {
        QImage image(8, 6, QImage::Format_RGB32);
        image.fill(qRgb(200, 30, 60));
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    }();
    return png;
}

const QString kTitle = u"Новое название 🎵"_s;

bool is_form_frame(const Id3v2Frame& frame, int major) {
    const FrameRole role = frame_role(frame.id, major);
    return role.row || role.picture;
}

QByteArrayList ids_of(const QList<Id3v2Frame>& frames) {
    QByteArrayList ids;
    for (const Id3v2Frame& frame : frames) {
        ids.append(frame.id);
    }
    return ids;
}

// Frames the form does not edit, as a v2.3 save would carry them: a frame
// without a body or with a bad id would end a reader's walk and is dropped.
QList<Id3v2Frame> carried_frames(const Id3v2Tag& tag, bool only_writable) {
    QList<Id3v2Frame> frames;
    for (const Id3v2Frame& frame : tag.frames) {
        if (is_form_frame(frame, tag.header.major)) {
            continue;
        }
        if (only_writable && (frame.body.isEmpty() || !is_valid_frame_id(frame.id, 3))) {
            continue;
        }
        frames.append(frame);
    }
    return frames;
}

bool is_subsequence(const QByteArrayList& part, const QByteArrayList& whole) {
    qsizetype at = 0;
    for (const QByteArray& id : part) {
        while (at < whole.size() && whole[at] != id) {
            ++at;
        }
        if (at == whole.size()) {
            return false;
        }
        ++at;
    }
    return true;
}

// The tag a save wrote: v2.3, every frame one a reader walks past, and
// nothing but padding after them.
Verdict check_written_tag(const QByteArray& saved, const Id3v2Tag& tag) {
    if (!tag.header.present || tag.header.malformed || tag.header.major != 3 ||
        tag.header.revision != 0 || tag.header.flags != 0) {
        return broken(u"the saved file does not start with a plain ID3v2.3 tag"_s);
    }
    if (tag.truncated) {
        return broken(u"the saved tag has a frame that runs past it"_s);
    }
    int pictures = 0;
    for (const Id3v2Frame& frame : tag.frames) {
        if (!is_valid_frame_id(frame.id, 3) || frame.body.isEmpty()) {
            return broken(u"the saved tag holds a frame readers stop at: \"%1\", %2 bytes"_s.arg(
                QString::fromLatin1(frame.id.toHex()), QString::number(frame.body.size())));
        }
        pictures += frame_role(frame.id, 3).picture ? 1 : 0;
    }
    if (pictures != 1) {
        return broken(u"the saved tag holds %1 pictures, not the one cover"_s.arg(pictures));
    }
    const QByteArrayView padding =
        QByteArrayView(saved).sliced(tag.frames_end, tag.end() - tag.frames_end);
    if (std::any_of(padding.begin(), padding.end(), [](char c) { return c != 0; })) {
        return broken(u"the saved tag's padding is not all zeros"_s);
    }
    return std::nullopt;
}

Verdict check_frames_kept(const Id3v2Tag& before, const Id3v2Tag& after) {
    const QList<Id3v2Frame> kept = carried_frames(after, false);
    if (before.header.major == 3) {
        // Copied as they were: id, flags and bytes.
        const QList<Id3v2Frame> expected = carried_frames(before, true);
        bool same_frames = expected.size() == kept.size();
        for (qsizetype i = 0; same_frames && i < kept.size(); ++i) {
            same_frames = expected[i].id == kept[i].id && expected[i].flags == kept[i].flags &&
                          expected[i].body == kept[i].body;
        }
        if (!same_frames) {
            return broken(u"frames the form does not edit changed: %1 became %2"_s.arg(
                QString::fromLatin1(ids_of(expected).join(' ')),
                QString::fromLatin1(ids_of(kept).join(' '))));
        }
    } else if (before.header.major == 4) {
        // Converted one by one, keeping their ids; one v2.3 cannot hold may go.
        const QByteArrayList old_ids = ids_of(carried_frames(before, true));
        if (!is_subsequence(ids_of(kept), old_ids)) {
            return broken(
                u"frames the form does not edit were added or reordered: %1 became %2"_s.arg(
                    QString::fromLatin1(old_ids.join(' ')),
                    QString::fromLatin1(ids_of(kept).join(' '))));
        }
    }
    return std::nullopt;
}

// What the form shows after a save of `form`: its texts as trimmed.
Verdict check_read_back(const TagData& form, const TagData& read) {
    for (std::size_t row = 0; row < form.texts.size(); ++row) {
        if (read.texts[row] != form.texts[row].trimmed()) {
            return broken(u"field %1 was saved as \"%2\" and reads back as \"%3\""_s.arg(
                QString::number(row), form.texts[row], read.texts[row]));
        }
    }
    if (read.picture != form.picture) {
        return broken(u"the cover does not read back: %1"_s.arg(describe(read)));
    }
    return std::nullopt;
}

Verdict check_unreadable_not_saved(const QString& path, const QByteArray& bytes) {
    TagData form;
    form.texts[0] = kTitle;
    form.picture = cover();
    const SaveResult save = save_tag_file(path, form);
    if (save.ok || save.error.isEmpty()) {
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
    const TagReadResult read = read_buffer(data, 0);
    if (read.tag.has_value() == !read.error.isEmpty()) {
        return broken(u"a read gives both a tag and an error, or neither"_s);
    }
    if (read.tag && read.tag->picture && read.tag->picture->isEmpty()) {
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

    const TagReadResult first = read_tag_file(path);
    if (!first.tag) {
        return check_unreadable_not_saved(path, original);
    }
    const TagLayoutResult located = locate_tag_in_file(path);
    if (!located.layout) {
        return broken(u"the file reads but its tag cannot be located: "_s + located.error);
    }
    const qint64 replaced = located.layout->replaced;
    const Id3v2Tag& old_tag = located.layout->tag;
    // A damaged tag is replaced up to where an audio frame starts.
    if (old_tag.header.malformed && !parse_mpeg_header(QByteArrayView(original).sliced(replaced))) {
        return broken(u"a damaged tag is replaced up to %1, where no audio frame starts"_s.arg(
            QString::number(replaced)));
    }

    TagData form = *first.tag;
    form.texts[0] = kTitle;
    form.picture = cover();
    if (const SaveResult save = save_tag_file(path, form); !save.ok) {
        return broken(u"saving a file that reads failed: "_s + save.error);
    }
    if (contents(backup) != original) {
        return broken(u"the backup is not the file as it was"_s);
    }

    const QByteArray saved = contents(path);
    const Id3v2Tag new_tag = parse_id3v2_tag(saved, saved.size());
    if (const Verdict verdict = check_written_tag(saved, new_tag)) {
        return verdict;
    }
    // All that followed the old tag, the audio with it, follows the new one.
    if (QByteArrayView(saved).sliced(new_tag.end()) != QByteArrayView(original).sliced(replaced)) {
        return broken(u"the bytes after the tag changed (old tag ended at %1, new at %2)"_s.arg(
            QString::number(replaced), QString::number(new_tag.end())));
    }
    if (const Verdict verdict = check_frames_kept(old_tag, new_tag)) {
        return verdict;
    }

    const TagReadResult second = read_tag_file(path);
    if (!second.tag) {
        return broken(u"the saved file does not read: "_s + second.error);
    }
    if (const Verdict verdict = check_read_back(form, *second.tag)) {
        return verdict;
    }

    // Saving what was read back, as a user who changes nothing, changes nothing.
    if (const SaveResult save = save_tag_file(path, *second.tag); !save.ok) {
        return broken(u"saving a saved file again failed: "_s + save.error);
    }
    if (contents(path) != saved) {
        return broken(u"a second save of the same fields changed the file"_s);
    }
    if (contents(backup) != saved) {
        return broken(u"the second backup is not the file as the first save left it"_s);
    }
    return std::nullopt;
}

Verdict check_preview(QByteArrayView bytes) {
    const std::optional<QImage> preview = make_cover_preview(bytes.toByteArray());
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
