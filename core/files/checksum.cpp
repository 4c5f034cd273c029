#include "core/files/checksum.h"

// Header-only, so the Windows build needs no library of its own for it.
#define XXH_INLINE_ALL
#include <xxhash.h>

struct Checksum::State {
    XXH3_state_t* xxh3 = XXH3_createState();
    ~State() { XXH3_freeState(xxh3); }
};

Checksum::Checksum() : state_(std::make_unique<State>()) {
    XXH3_64bits_reset(state_->xxh3);
}

Checksum::~Checksum() = default;

void Checksum::add(QByteArrayView bytes) {
    XXH3_64bits_update(state_->xxh3, bytes.data(), static_cast<size_t>(bytes.size()));
}

quint64 Checksum::value() const {
    return XXH3_64bits_digest(state_->xxh3);
}

quint64 checksum_of(QByteArrayView bytes) {
    return XXH3_64bits(bytes.data(), static_cast<size_t>(bytes.size()));
}
