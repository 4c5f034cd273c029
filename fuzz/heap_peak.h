#pragma once

// The most heap one input's run holds at once, counted by the sanitizer's
// malloc and free hooks: an input that costs many times its own size fails
// the run whatever the machine's memory, long before the process as a whole
// would reach a resident-size limit (where a slow growth across millions of
// inputs could not be told from it).

#include <cstddef>

namespace heap_peak {

// Hooks the sanitizer's allocator; once, before the first input.
void install();

// Counts from now on: the heap held now is the zero.
void start();

// The most bytes held above the zero since start().
std::size_t peak();

}  // namespace heap_peak
