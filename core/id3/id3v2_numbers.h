#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>

// How ID3v2 stores its numbers: plain big-endian, or syncsafe (seven bits a
// byte, so that no byte of a size looks like the start of an MPEG frame).

// The largest tag body a syncsafe size can state: 28 bits.
inline constexpr qint64 kMaxTagBody = (qint64(1) << 28) - 1;

inline quint32 read_big_endian(QByteArrayView data, qsizetype pos, int count) {
    quint32 value = 0;
    for (int i = 0; i < count; ++i) {
        value = (value << 8) | static_cast<quint8>(data[pos + i]);
    }
    return value;
}

inline quint32 read_syncsafe(QByteArrayView data, qsizetype pos) {
    quint32 value = 0;
    for (int i = 0; i < 4; ++i) {
        value = (value << 7) | (static_cast<quint8>(data[pos + i]) & 0x7F);
    }
    return value;
}

inline QByteArray big_endian_bytes(quint32 value, int count) {
    QByteArray out;
    for (int shift = 8 * (count - 1); shift >= 0; shift -= 8) {
        out.append(static_cast<char>((value >> shift) & 0xFF));
    }
    return out;
}

inline QByteArray syncsafe_bytes(quint32 value) {
    QByteArray out;
    for (int shift = 21; shift >= 0; shift -= 7) {
        out.append(static_cast<char>((value >> shift) & 0x7F));
    }
    return out;
}

// The header of a frame whose body has `size` bytes, in version `major`'s
// layout: v2.2 a three-byte size and no flags, v2.3 a plain size, v2.4 a
// syncsafe one.
inline QByteArray frame_header(int major, QByteArrayView id, quint32 size, quint16 flags = 0) {
    QByteArray header = id.toByteArray();
    if (major == 2) {
        return header + big_endian_bytes(size, 3);
    }
    header += major == 3 ? big_endian_bytes(size, 4) : syncsafe_bytes(size);
    return header + big_endian_bytes(flags, 2);
}
