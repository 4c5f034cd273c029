#pragma once

// What the three fuzz targets share: the input as Qt sees it, quiet Qt
// warnings, and a broken promise turned into a crash libFuzzer keeps.

#include <QByteArrayView>
#include <QtGlobal>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz/fuzz_checks.h"
#include "fuzz/heap_peak.h"

inline QByteArrayView fuzz_input(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)};
}

inline void require(const fuzz_checks::Verdict& verdict) {
    if (verdict) {
        std::fprintf(stderr, "broken promise: %s\n", qUtf8Printable(*verdict));
        std::abort();
    }
}

// Whether the heap one input held at once (heap_peak) stays within
// `per_byte` bytes for each of its bytes and `besides` more; a broken
// promise otherwise.
inline fuzz_checks::Verdict within_heap(std::size_t size, std::size_t per_byte,
                                        std::size_t besides) {
    const std::size_t peak = heap_peak::peak();
    if (peak <= per_byte * size + besides) {
        return std::nullopt;
    }
    return QStringLiteral("%1 bytes of input held %2 bytes of heap at once, more than %3 a byte")
        .arg(size)
        .arg(peak)
        .arg(per_byte);
}

// Image decoders warn about every damaged input; millions of lines would
// hide libFuzzer's own.
inline void silence_qt() {
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type == QtFatalMsg) {
            std::fprintf(stderr, "%s\n", qUtf8Printable(text));
            std::abort();
        }
    });
}
