// One process that opens an MP3 as the editor does (open_tag_file): finishes
// a save that was cut short, then reads its tag and first picture. With
// --picture-out it also writes the picture's bytes to a file, the same work as
// a tool that extracts the cover. Timed whole by bench/compare.
//
// Usage: open_once FILE.mp3 [--picture-out FILE]
// Exit status: 0 read, 1 the tag could not be read or the picture written, 2 usage.

#include <QFile>
#include <QString>

#include <cstdio>
#include <cstring>

#include "checking/failures.h"
#include "core/files/path_bytes.h"
#include "core/id3/tag_opening.h"

int main(int argc, char** argv) {
    const char* mp3_path = nullptr;
    const char* picture_path = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--picture-out") == 0 && i + 1 < argc) {
            picture_path = argv[++i];
        } else if (mp3_path == nullptr && argv[i][0] != '-') {
            mp3_path = argv[i];
        } else {
            mp3_path = nullptr;
            break;
        }
    }
    if (mp3_path == nullptr) {
        std::fputs("usage: open_once FILE.mp3 [--picture-out FILE]\n", stderr);
        return 2;
    }
    const QString path = path_from_argument(mp3_path);
    const TagOpening opening = open_tag_file(path);
    if (opening.cut_short_failure) {
        std::fprintf(stderr, "open_once: %s\n",
                     failures::describe(*opening.cut_short_failure).toLocal8Bit().constData());
        return 1;
    }
    const Result<TagData>& result = opening.tag;
    if (!result) {
        std::fprintf(stderr, "open_once: %s\n",
                     failures::describe(result).toLocal8Bit().constData());
        return 1;
    }
    if (picture_path != nullptr) {
        if (!result->picture) {
            std::fprintf(stderr, "open_once: %s has no picture\n", mp3_path);
            return 1;
        }
        QFile out(QString::fromLocal8Bit(picture_path));
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            out.write(*result->picture) != result->picture->size() || !out.flush()) {
            std::fprintf(stderr, "open_once: cannot write %s\n", picture_path);
            return 1;
        }
    }
    return 0;
}
