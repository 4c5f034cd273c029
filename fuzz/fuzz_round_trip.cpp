// Arbitrary bytes as an MP3 on disk: read, save with a new title and cover,
// read again, save again.
#include <QDir>
#include <QTemporaryDir>

#include <memory>

#include "fuzz/fuzz_target.h"
#include "fuzz/id3_mutator.h"

namespace {

// In memory where there is a tmpfs: every save syncs the file and its backup.
std::unique_ptr<QTemporaryDir> folder;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    silence_qt();
    const QString base =
        QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
    folder = std::make_unique<QTemporaryDir>(base + QStringLiteral("/mp3-fuzz-XXXXXX"));
    if (!folder->isValid()) {
        std::fprintf(stderr, "cannot make a folder to save in under %s\n", qPrintable(base));
        std::abort();
    }
    std::atexit([] { folder.reset(); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    require(fuzz_checks::check_round_trip(fuzz_input(data, size), folder->path()));
    return 0;
}

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size,
                                               std::size_t max_size, unsigned int seed) {
    return mutate_id3(data, size, max_size, seed);
}
