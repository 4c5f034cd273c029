// One process that makes the backup a save makes first, and nothing else:
// copy_to_backup(FILE, backup_path_for(FILE)), flushed as a save flushes it.
// bench/compare runs it on a btrfs image to see what the backup writes of
// its own, which a save's in-place tag write would hide.
//
// Usage: backup_once FILE.mp3
// Prints the backup's path and how long it took; exit status 0 made, 1
// failed, 2 usage.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>

#include <cstdio>

#include "checking/failures.h"
#include "core/files/file_safety.h"

int main(int argc, char** argv) {
    if (argc != 2 || argv[1][0] == '-') {
        std::fputs("usage: backup_once FILE.mp3\n", stderr);
        return 2;
    }
    QCoreApplication app(argc, argv);
    const QString path = QString::fromLocal8Bit(argv[1]);
    const QString backup = backup_path_for(path);
    QElapsedTimer timer;
    timer.start();
    const Status made = copy_to_backup(path, backup);
    const double elapsed_ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    if (!made) {
        std::fprintf(stderr, "backup_once: %s\n",
                     failures::describe(made).toLocal8Bit().constData());
        return 1;
    }
    std::printf("backup: %s\nms: %.1f\n", backup.toLocal8Bit().constData(), elapsed_ms);
    return 0;
}
