/*
 * Keeps the bytes held now and their highest value in two atomics that the allocator hooks update
 * on whichever thread runs them; start() zeroes both, so peak() needs install() and start() before
 * it.
 */
#include "fuzz/heap_peak.h"

#include <sanitizer/allocator_interface.h>

#include <atomic>

namespace heap_peak {
namespace {

// Signed: what was allocated before start() may be freed after it.
std::atomic<long long> held{0};
std::atomic<long long> most{0};

void on_malloc(const volatile void*, std::size_t size) {
    const long long now =
        held.fetch_add(static_cast<long long>(size)) + static_cast<long long>(size);
    long long seen = most.load(std::memory_order_relaxed);
    // A failed exchange reloads `seen`, so the loop ends once another thread has stored a peak as
    // high.
    while (now > seen && !most.compare_exchange_weak(seen, now)) {
    }
}

void on_free(const volatile void* pointer) {
    held.fetch_sub(
        static_cast<long long>(__sanitizer_get_allocated_size(const_cast<const void*>(pointer))));
}

}  // namespace

void install() {
    __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free);
}

void start() {
    held = 0;
    most = 0;
}

std::size_t peak() {
    return static_cast<std::size_t>(most.load());
}

}  // namespace heap_peak
