// Reading a tag from arbitrary bytes: the container and audio checks, then
// the frames TagLib decodes.
#include "fuzz/fuzz_target.h"
#include "fuzz/id3_mutator.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    silence_qt();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    require(fuzz_checks::check_read(fuzz_input(data, size)));
    return 0;
}

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size,
                                               std::size_t max_size, unsigned int seed) {
    return mutate_id3(data, size, max_size, seed);
}
