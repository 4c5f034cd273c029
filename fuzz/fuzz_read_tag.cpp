// Reading a tag from arbitrary bytes: the container and audio checks, then
// the frames TagLib decodes.
#include "fuzz/fuzz_target.h"
#include "fuzz/id3_mutator.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    silence_qt();
    heap_peak::install();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    heap_peak::start();
    require(fuzz_checks::check_read(fuzz_input(data, size)));
    // The input's copy and three readings of it, each the tag and what the
    // form shows of it in UTF-16 (twice for a rescued text: as shown and as
    // stored) take up to about ten bytes a byte; a value or a frame for every
    // few bytes of the tag takes more, an empty frame's QByteArray fifteen.
    require(within_heap(size, 12, std::size_t(512) << 10));
    return 0;
}

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size,
                                               std::size_t max_size, unsigned int seed) {
    return mutate_id3(data, size, max_size, seed);
}
