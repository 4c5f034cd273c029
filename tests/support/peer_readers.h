#pragma once

// What other programs read from a saved file: FFmpeg's ffprobe (Telegram
// and many players read tags through FFmpeg), and the Python taggers
// mutagen and eyeD3. Each is run as a user would run it, on the file
// itself. They are Linux programs (scripts/setup installs them): the
// Windows build's tests check with TagLib alone. A reader that cannot be
// run gives nothing and says why, which fails the comparison that follows.

#include <QtGlobal>
#ifndef _WIN32

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace peer_readers {

// The output of `program` run with `arguments`, as JSON; an empty object
// when it did not run or said something else.
inline QJsonObject json_output(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60'000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        qWarning(
            "%s did not read the file: %s", qPrintable(program),
            qPrintable(process.errorString() + QString::fromUtf8(process.readAllStandardError())));
        return {};
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(process.readAllStandardOutput(), &error);
    if (!document.isObject()) {
        qWarning("%s said no JSON: %s", qPrintable(program), qPrintable(error.errorString()));
        return {};
    }
    return document.object();
}

// The file's tags as ffprobe shows them: "title", "genre", "track", "date",
// "comment", "lyrics-rus", and for a frame FFmpeg has no name for, its id
// ("TORY").
inline QMap<QString, QString> ffprobe_tags(const QString& path) {
    const QJsonObject output = json_output(
        QStringLiteral("ffprobe"),
        {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
         QStringLiteral("format_tags"), QStringLiteral("-of"), QStringLiteral("json"), path});
    QMap<QString, QString> tags;
    const QJsonObject format_tags = output.value(u"format").toObject().value(u"tags").toObject();
    for (auto it = format_tags.begin(); it != format_tags.end(); ++it) {
        tags.insert(it.key(), it.value().toString());
    }
    return tags;
}

// Each frame mutagen reads, by its key ("TCON", "COMM::XXX", "USLT::rus"),
// with its texts: a genre's by name, as mutagen gives them to programs.
// mutagen reads a v2.3 tag in v2.4 terms (TYER as TDRC, TORY as TDOR).
inline QMap<QString, QStringList> mutagen_frames(const QString& path) {
    static const QString script = QStringLiteral(R"(
import json, sys
from mutagen.id3 import ID3
frames = {}
for key, frame in ID3(sys.argv[1]).items():
    if frame.FrameID == 'TCON':
        frames[key] = list(frame.genres)
    elif hasattr(frame, 'text'):
        text = frame.text
        frames[key] = [str(t) for t in text] if isinstance(text, list) else [str(text)]
print(json.dumps(frames))
)");
    const QJsonObject output =
        json_output(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, path});
    QMap<QString, QStringList> frames;
    for (auto it = output.begin(); it != output.end(); ++it) {
        QStringList texts;
        for (const QJsonValue& text : it.value().toArray()) {
            texts.append(text.toString());
        }
        frames.insert(it.key(), texts);
    }
    return frames;
}

// What eyeD3 shows of the file: "genre" by name, "track", "comment" and
// "lyrics" (the first of each, as "language|description|text"), "date"
// (its best date), each present only when eyeD3 found it.
inline QMap<QString, QString> eyed3_view(const QString& path) {
    static const QString script = QStringLiteral(R"(
import eyed3, json, logging, sys
eyed3.log.setLevel(logging.ERROR)
tag = eyed3.load(sys.argv[1]).tag
view = {}
if tag.genre:
    view['genre'] = tag.genre.name
if tag.track_num[0] is not None:
    view['track'] = str(tag.track_num[0])
for name, frames in (('comment', tag.comments), ('lyrics', tag.lyrics)):
    for frame in frames:
        language = frame.lang.decode('latin-1') if isinstance(frame.lang, bytes) else frame.lang
        view[name] = '|'.join((language, frame.description, frame.text))
        break
if tag.getBestDate():
    view['date'] = str(tag.getBestDate())
print(json.dumps(view))
)");
    const QJsonObject output =
        json_output(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, path});
    QMap<QString, QString> view;
    for (auto it = output.begin(); it != output.end(); ++it) {
        view.insert(it.key(), it.value().toString());
    }
    return view;
}

}  // namespace peer_readers

#endif
