#include "core/id3/taglib_strings.h"

#include <QFile>

QString to_qstring(const TagLib::String& text) {
    // TagLib 1.13 keeps UTF-16 code units in its wchar_t string (an emoji is
    // two surrogates). Copying unit by unit keeps text TagLib's own UTF-8
    // conversion would reject, such as a lone surrogate; a full code point
    // is encoded as one, in case a TagLib build stores those.
    QString result;
    result.reserve(static_cast<qsizetype>(text.size()));
    for (const wchar_t unit : text) {
        const auto code = static_cast<char32_t>(unit);
        if (code <= 0xFFFF) {
            result.append(QChar(static_cast<char16_t>(code)));
        } else {
            const char32_t pair[] = {code};
            result.append(QString::fromUcs4(pair, 1));
        }
    }
    return result;
}

TagLib::String to_taglib(const QString& text) {
    return TagLib::String(to_byte_vector(text.toUtf8()), TagLib::String::UTF8);
}

QByteArray to_qbytearray(const TagLib::ByteVector& bytes) {
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

TagLib::ByteVector to_byte_vector(QByteArrayView bytes) {
    return TagLib::ByteVector(bytes.data(), static_cast<unsigned int>(bytes.size()));
}

#ifdef _WIN32
// FileName(const char*) would go through the ANSI code page.
TagLibFileName::TagLibFileName(const QString& path) : name_(path.toStdWString()) {}

TagLibFileName::operator TagLib::FileName() const {
    return TagLib::FileName(name_.c_str());
}
#else
TagLibFileName::TagLibFileName(const QString& path) : name_(QFile::encodeName(path)) {}

TagLibFileName::operator TagLib::FileName() const {
    return name_.constData();
}
#endif
