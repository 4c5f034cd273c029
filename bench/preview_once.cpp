// One process that does what the editor does with a chosen cover image: read
// the file, then make the round preview. Timed whole by bench/compare beside
// other thumbnailers.
//
// Usage: preview_once IMAGE [--out PREVIEW.png]
// Exit status: 0 made, 1 not an image or unreadable, 2 usage.

#include <QCoreApplication>
#include <QImage>
#include <QString>

#include <cstdio>
#include <cstring>

#include "checking/failures.h"
#include "core/cover/cover_file.h"
#include "core/cover/cover_preview.h"

int main(int argc, char** argv) {
    const char* image_path = nullptr;
    const char* out_path = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--out") == 0 && i + 1 < argc) {
            out_path = argv[++i];
        } else if (image_path == nullptr && argv[i][0] != '-') {
            image_path = argv[i];
        } else {
            image_path = nullptr;
            break;
        }
    }
    if (image_path == nullptr) {
        std::fputs("usage: preview_once IMAGE [--out PREVIEW.png]\n", stderr);
        return 2;
    }
    // The JPEG decoder is a plugin, found through the application's library paths.
    QCoreApplication app(argc, argv);

    const Result<QByteArray> file = read_cover_file(QString::fromLocal8Bit(image_path));
    if (!file) {
        std::fprintf(stderr, "preview_once: %s\n",
                     failures::describe(file).toLocal8Bit().constData());
        return 1;
    }
    const std::optional<QImage> preview = make_cover_preview(*file);
    if (!preview) {
        std::fprintf(stderr, "preview_once: %s is not an image Qt can decode\n", image_path);
        return 1;
    }
    if (out_path != nullptr && !preview->save(QString::fromLocal8Bit(out_path), "PNG")) {
        std::fprintf(stderr, "preview_once: cannot write %s\n", out_path);
        return 1;
    }
    return 0;
}
