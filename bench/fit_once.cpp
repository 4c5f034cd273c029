// One process that does what the editor does when the user takes the fitted
// cover for a chosen image: read the file, then fit it. Timed whole by
// bench/compare beside vipsthumbnail. With --offer it asks instead what the
// editor asks of every chosen cover, cover_offer, which fits (or squares)
// only a cover that needs it; --out then writes the fitted cover, or the
// squared one when that is all it offers.
//
// Usage: fit_once [--offer] IMAGE [--out FITTED]
// Exit status: 0 made (or, with --offer, asked), 1 not an image or unreadable, 2 usage.

#include <QCoreApplication>
#include <QFile>
#include <QString>

#include <cstdio>
#include <cstring>

#include "checking/failures.h"
#include "core/cover/cover_file.h"
#include "core/cover/cover_fitting.h"

int main(int argc, char** argv) {
    const char* image_path = nullptr;
    const char* out_path = nullptr;
    bool offer = false;
    bool usage = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--out") == 0 && i + 1 < argc) {
            out_path = argv[++i];
        } else if (std::strcmp(argv[i], "--offer") == 0) {
            offer = true;
        } else if (image_path == nullptr && argv[i][0] != '-') {
            image_path = argv[i];
        } else {
            usage = true;
        }
    }
    if (image_path == nullptr || usage) {
        std::fputs("usage: fit_once [--offer] IMAGE [--out FITTED]\n", stderr);
        return 2;
    }
    // The JPEG decoder is a plugin, found through the application's library paths.
    QCoreApplication app(argc, argv);

    const Result<QByteArray> file = read_cover_file(QString::fromLocal8Bit(image_path));
    if (!file) {
        std::fprintf(stderr, "fit_once: %s\n", failures::describe(file).toLocal8Bit().constData());
        return 1;
    }
    QByteArray fitted;
    if (offer) {
        const std::optional<CoverOffer> made = cover_offer(*file);
        if (made) {
            fitted = made->fitted ? made->fitted->bytes : made->squared->bytes;
        }
        std::printf("offer: %s\n", made ? "yes" : "no");
    } else {
        const std::optional<FittedCover> made = fit_cover(*file);
        if (!made) {
            std::fprintf(stderr, "fit_once: %s is not an image Qt can decode\n", image_path);
            return 1;
        }
        fitted = made->bytes;
    }
    if (out_path != nullptr && !fitted.isEmpty()) {
        QFile out(QString::fromLocal8Bit(out_path));
        if (!out.open(QIODevice::WriteOnly) || out.write(fitted) != fitted.size() || !out.flush()) {
            std::fprintf(stderr, "fit_once: cannot write %s\n", out_path);
            return 1;
        }
    }
    return 0;
}
