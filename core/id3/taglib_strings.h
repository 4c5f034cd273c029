#pragma once

// The one place where strings and bytes cross between Qt and TagLib.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <taglib/tbytevector.h>
#include <taglib/tiostream.h>
#include <taglib/tstring.h>

#include <string>

QString to_qstring(const TagLib::String& text);
TagLib::String to_taglib(const QString& text);

QByteArray to_qbytearray(const TagLib::ByteVector& bytes);
TagLib::ByteVector to_byte_vector(QByteArrayView bytes);

// A path as TagLib's file classes take it. Holds the encoded name, so it must
// outlive the TagLib file opened with it.
class TagLibFileName {
  public:
    explicit TagLibFileName(const QString& path);
    operator TagLib::FileName() const;

  private:
#ifdef _WIN32
    std::wstring name_;
#else
    QByteArray name_;
#endif
};
