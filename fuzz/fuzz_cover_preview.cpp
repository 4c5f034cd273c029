// The round cover preview from arbitrary picture bytes, through every image
// format Qt can decode.
#include "fuzz/fuzz_target.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    silence_qt();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    require(fuzz_checks::check_preview(fuzz_input(data, size)));
    return 0;
}
