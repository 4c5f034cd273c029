#pragma once

// A mutator that knows ID3v2: random bytes seldom make a tag whose sizes add
// up, so the writer's paths for big, nested and flagged frames are reached
// only through the seeds. This one parses the input as a tag when it can,
// changes frames (ids, sizes, flags, encodings, counts, order), the header's
// flags and size, unsynchronisation and the extended header, and writes it
// back with consistent sizes most of the time and inconsistent ones some of
// the time. Anything else goes to libFuzzer's own byte mutations.

#include <cstddef>
#include <cstdint>

std::size_t mutate_id3(std::uint8_t* data, std::size_t size, std::size_t max_size,
                       unsigned int seed);
