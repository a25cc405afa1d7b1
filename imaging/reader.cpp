/*
 * Holds what the readers share: the user's messages, the Exif orientation, access to the raw input
 * and the size limits. Errors travel in the header's info, while the returned bool or ReadOutcome
 * tells the reader how to go on. The input's file position is shared state: head() leaves it at
 * the start, wholeInput() after what it read.
 */
#include "imaging/reader.h"

#include <QObject>

#include <algorithm>
#include <cstring>

namespace platform {

QString notAnImageMessage()
{
    return QObject::tr("This file is not a photo Lumaroo can open. Choose a %1 image.")
        .arg(photoFormatNames());
}

QString damagedMessage()
{
    return QObject::tr("This photo is damaged or incomplete (the file ends too early). Choose "
                       "another photo.");
}

QString notSupportedMessage()
{
    return QObject::tr("This photo is stored in a form Lumaroo does not support (such as a "
                       "mirrored picture of more than 8 bits a colour). Choose another photo.");
}

QString tooLargeMessage(QSize size)
{
    return QObject::tr("This photo is too large to open (%1 x %2 pixels).")
        .arg(size.width())
        .arg(size.height());
}

void setError(QString *error, const QString &message)
{
    if (error)
        *error = message;
}

// 1 and anything outside 2 to 8 mean the picture is used as stored. Values 5 to 8 swap width and
// height.
Transformations fromExifOrientation(int orientation)
{
    switch (orientation) {
    case 2: return QImageIOHandler::TransformationMirror;
    case 3: return QImageIOHandler::TransformationRotate180;
    case 4: return QImageIOHandler::TransformationFlip;
    case 5: return QImageIOHandler::TransformationFlipAndRotate90;
    case 6: return QImageIOHandler::TransformationRotate90;
    case 7: return QImageIOHandler::TransformationMirrorAndRotate90;
    case 8: return QImageIOHandler::TransformationRotate270;
    default: return QImageIOHandler::TransformationNone;
    }
}

// The orientation tag of an Exif block ("Exif\0\0" + TIFF), 1 when absent or unreadable.
int exifOrientation(const unsigned char *data, size_t size)
{
    // Six bytes of prefix and the eight of the TIFF header, so the byte order and the offset below
    // can be read.
    if (size < 14 || std::memcmp(data, "Exif\0\0", 6) != 0)
        return 1;
    const unsigned char *tiff = data + 6;
    const size_t n = size - 6;
    const bool big = tiff[0] == 'M' && tiff[1] == 'M';
    if (!big && !(tiff[0] == 'I' && tiff[1] == 'I'))
        return 1;
    // Reads past the end give 0, so a bad directory offset yields no entries and the result is 1.
    const auto u16 = [&](size_t at) -> unsigned {
        return at + 2 > n ? 0 : big ? (tiff[at] << 8) | tiff[at + 1] : (tiff[at + 1] << 8) | tiff[at];
    };
    const auto u32 = [&](size_t at) -> size_t {
        return at + 4 > n ? 0 : big ? (size_t(u16(at)) << 16) | u16(at + 2)
                                    : (size_t(u16(at + 2)) << 16) | u16(at);
    };
    const size_t ifd = u32(4);
    const unsigned entries = u16(ifd);
    for (unsigned i = 0; i < entries; ++i) {
        // Twelve-byte entries follow a two-byte count: with the directory at 8, entry 2 starts at
        // 34 and its value at 42.
        const size_t entry = ifd + 2 + 12 * size_t(i);
        if (entry + 12 > n)
            break;
        if (u16(entry) == 0x0112) {
            const unsigned value = u16(entry + 8);
            return value >= 1 && value <= 8 ? int(value) : 1;
        }
    }
    return 1;
}

Input::~Input()
{
    if (file)
        std::fclose(file);
}

QByteArray Input::head(int n) const
{
    if (!file)
        return bytes.left(n);
    QByteArray buffer(n, '\0');
    std::rewind(file);
    // Cut to what was read, so a short file leaves no zero padding that looks like data.
    buffer.resize(qsizetype(std::fread(buffer.data(), 1, size_t(n), file)));
    std::rewind(file);
    return buffer;
}

QByteArray wholeInput(Input &in)
{
    if (!in.file)
        return in.bytes;
    std::fseek(in.file, 0, SEEK_END);
    const long size = std::ftell(in.file);
    std::rewind(in.file);
    // Covers a failed ftell (-1) and an empty file too; callers see just an empty array.
    if (size <= 0 || size > kBudgetBytes)
        return {};
    QByteArray bytes(qsizetype(size), Qt::Uninitialized);
    if (std::fread(bytes.data(), 1, size_t(size), in.file) != size_t(size))
        return {};
    return bytes;
}

bool refuseTooLarge(Header &h, qint64 wholeFrameBytes)
{
    const QSize s = h.info.storedSize;
    // Multiplied in 64 bits: 50,000 x 50,000 would overflow an int. A size exactly at either limit
    // passes.
    if (qint64(s.width()) * s.height() > ImageDecoder::kMaxPixels || wholeFrameBytes > kBudgetBytes) {
        h.info.error = tooLargeMessage(s);
        h.info.tooLarge = true;
        return true;
    }
    return false;
}

ReadOutcome failed(Header &h, const QString &message)
{
    h.info.error = message;
    return ReadOutcome::Failed;
}

// For a reader that finds the decode too large after the header check, as readWebp does. The flag
// sets this apart from other failures, and the message gives the stored size, not the decoded one.
ReadOutcome refusedAsTooLarge(Header &h)
{
    h.info.tooLarge = true;
    return failed(h, tooLargeMessage(h.info.storedSize));
}

} // namespace platform
