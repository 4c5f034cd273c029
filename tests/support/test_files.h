#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QSize>
#include <QString>
#include <QTemporaryDir>

// Files and pictures that tests make and read back.
namespace test_files {

// Whether `bytes` could be written to `path`, for a test that checks it.
inline bool try_write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush();
}

// Writes `bytes` to `path`; a test cannot go on without its file.
inline void write(const QString& path, const QByteArray& bytes) {
    if (!try_write(path, bytes)) {
        qFatal("cannot write the test file %s", qPrintable(path));
    }
}

// Writes `bytes` as `name` in `dir` and gives the file's path.
inline QString write_in(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    write(path, bytes);
    return path;
}

// The file's bytes; empty when it cannot be read.
inline QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// `image` encoded as `format` ("PNG", "JPEG", "webp"): at Qt's default
// quality unless told, progressive if asked, and stored turned by `turn`,
// which Qt's JPEG writer records as an EXIF orientation in an APP1 segment.
inline QByteArray encode(
    const QImage& image, const QByteArray& format, int quality = -1, bool progressive = false,
    QImageIOHandler::Transformations turn = QImageIOHandler::TransformationNone) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    writer.setProgressiveScanWrite(progressive);
    writer.setTransformation(turn);
    if (!writer.write(image)) {
        qFatal("cannot encode a test picture as %s", format.constData());
    }
    return bytes;
}

// A plain picture encoded as `format`.
inline QByteArray image_bytes(QSize size, const char* format, QColor color = Qt::red) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    return encode(image, format);
}

inline QByteArray image_bytes(int width, int height, const char* format, QColor color = Qt::red) {
    return image_bytes(QSize(width, height), format, color);
}

}  // namespace test_files
