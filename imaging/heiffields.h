/*
 * A bounds-checked cursor over a byte view, so callers can make several reads and test `ok` once.
 */
#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <cstdint>

namespace platform::heif {

// Big-endian fields of a box's content; `ok` turns false once a read passes the end.
struct Fields {
    QByteArrayView data;
    qsizetype at;
    // Exclusive, and must not exceed the size of `data`: reads are checked against this alone.
    qsizetype end;
    bool ok = true;

    quint64 read(int bytes)
    {
        if (bytes < 0 || bytes > 8 || at + bytes > end) {
            ok = false;
            // Later reads of one byte or more then fail too.
            at = end;
            return 0;
        }
        quint64 v = 0;
        // The unsigned cast keeps bytes from 0x80 up from sign-extending: 0x01 0x80 gives 384.
        for (int i = 0; i < bytes; ++i)
            v = v << 8 | std::uint8_t(data[at + i]);
        at += bytes;
        return v;
    }
    quint32 u8() { return quint32(read(1)); }
    quint32 u16() { return quint32(read(2)); }
    quint32 u32() { return quint32(read(4)); }
    QByteArray fourcc()
    {
        if (at + 4 > end) {
            ok = false;
            return {};
        }
        at += 4;
        return data.sliced(at - 4, 4).toByteArray();
    }
};

} // namespace platform::heif
