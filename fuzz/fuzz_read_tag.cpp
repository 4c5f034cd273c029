// Reading a tag from arbitrary bytes: the container and audio checks, then
// the frames TagLib decodes.
#include "fuzz/fuzz_target.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    silence_qt();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    require(fuzz_checks::check_read(fuzz_input(data, size)));
    return 0;
}
