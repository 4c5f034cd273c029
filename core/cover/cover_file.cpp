#include "core/cover/cover_file.h"

#include <QFile>
#include <QFileInfo>

CoverFileResult read_cover_file(const QString& path) {
    const QFileInfo info(path);
    if (info.exists() && !info.isFile()) {
        return {std::nullopt, QStringLiteral("%1 is not a regular file").arg(path)};
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {std::nullopt, QStringLiteral("cannot open %1: %2").arg(path, file.errorString())};
    }
    if (file.size() > kMaxCoverFileSize) {
        return {std::nullopt, QStringLiteral("%1 is too large for a cover").arg(path)};
    }
    QByteArray bytes = file.readAll();
    // readAll() cannot tell a read error from the end of the file.
    if (file.error() != QFileDevice::NoError || bytes.size() != file.size()) {
        return {std::nullopt, QStringLiteral("cannot read %1: %2").arg(path, file.errorString())};
    }
    return {std::move(bytes), QString()};
}
