// One process that saves as the editor does after the user changed the title:
// reads the tag into the form, sets the title (and, with --cover, a new
// picture), then save_tag_file, backup included. Timed whole by bench/compare
// beside other tag editors making the same edit.
//
// Usage: save_once FILE.mp3 TITLE [--cover IMAGE | --no-cover]
// Exit status: 0 saved, 1 failed, 2 usage.

#include <QCoreApplication>
#include <QString>

#include <cstdio>
#include <cstring>

#include "checking/failures.h"
#include "core/cover/cover_file.h"
#include "core/files/path_bytes.h"
#include "core/id3/fields.h"
#include "core/id3/tag_reader.h"
#include "core/id3/tag_writer.h"

int main(int argc, char** argv) {
    const char* positional[2] = {nullptr, nullptr};
    int count = 0;
    const char* cover_path = nullptr;
    bool no_cover = false;
    bool usage = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--cover") == 0 && i + 1 < argc) {
            cover_path = argv[++i];
        } else if (std::strcmp(argv[i], "--no-cover") == 0) {
            no_cover = true;
        } else if (count < 2 && argv[i][0] != '-') {
            positional[count++] = argv[i];
        } else {
            usage = true;
        }
    }
    if (usage || count != 2) {
        std::fputs("usage: save_once FILE.mp3 TITLE [--cover IMAGE | --no-cover]\n", stderr);
        return 2;
    }
    // The writer names a picture's type through the image format plugins.
    QCoreApplication app(argc, argv);
    const QString path = path_from_argument(positional[0]);

    const Result<TagData> read = read_tag_file(path);
    if (!read) {
        std::fprintf(stderr, "save_once: %s\n", failures::describe(read).toLocal8Bit().constData());
        return 1;
    }
    TagData form = *read;
    form.texts[Field::Title] = QString::fromLocal8Bit(positional[1]);
    if (cover_path != nullptr) {
        const Result<QByteArray> cover = read_cover_file(path_from_argument(cover_path));
        if (!cover) {
            std::fprintf(stderr, "save_once: %s\n",
                         failures::describe(cover).toLocal8Bit().constData());
            return 1;
        }
        form.picture = cover.value();
    }
    if (no_cover) {
        form.picture.reset();
    }
    // As the editor saves: the fields left as they were keep their frames.
    const Status saved = save_tag_file(path, form, shown_on_loading(*read));
    if (!saved) {
        std::fprintf(stderr, "save_once: %s\n",
                     failures::describe(saved).toLocal8Bit().constData());
        return 1;
    }
    return 0;
}
