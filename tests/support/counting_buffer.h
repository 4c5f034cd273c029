#pragma once

#include <QBuffer>
#include <QString>

#include <limits>

#include "support/system_errors.h"

// A buffer that counts the bytes a reader takes from it, and fails like a
// bad disk past `readable`.
class CountingBuffer : public QBuffer {
  public:
    qint64 bytes_read = 0;
    qint64 readable = std::numeric_limits<qint64>::max();

  protected:
    qint64 readData(char* data, qint64 max_size) override {
        if (pos() >= readable) {
            setErrorString(QStringLiteral("Input/output error"));
            system_errors::set_last(system_errors::kDiskError);
            return -1;
        }
        const qint64 n = QBuffer::readData(data, qMin(max_size, readable - pos()));
        bytes_read += qMax<qint64>(n, 0);
        return n;
    }
};
