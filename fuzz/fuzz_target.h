#pragma once

// What the three fuzz targets share: the input as Qt sees it, quiet Qt
// warnings, and a broken promise turned into a crash libFuzzer keeps.

#include <QByteArrayView>
#include <QtGlobal>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz/fuzz_checks.h"

inline QByteArrayView fuzz_input(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)};
}

inline void require(const fuzz_checks::Verdict& verdict) {
    if (verdict) {
        std::fprintf(stderr, "broken promise: %s\n", qUtf8Printable(*verdict));
        std::abort();
    }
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
