#pragma once

#include <QByteArrayView>
#include <QtGlobal>

#include <memory>

// The checksum a save's backup and its new head are known by: XXH3's 64
// bits, which keep up with the fastest disk (about 10 GB a second here), so
// that taking it while the backup is copied costs next to nothing. Not for
// secrets: a file someone planted is refused by its owner, not its sum.
class Checksum {
  public:
    Checksum();
    ~Checksum();
    Checksum(const Checksum&) = delete;
    Checksum& operator=(const Checksum&) = delete;

    void add(QByteArrayView bytes);
    quint64 value() const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// The checksum of `bytes` taken in one go.
quint64 checksum_of(QByteArrayView bytes);
