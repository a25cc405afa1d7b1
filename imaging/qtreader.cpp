// GIF, and whatever no row of the format table claims, through Qt's own image readers.
#include "imaging/reader.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>

#include <algorithm>
#include <cstdint>

namespace platform {

namespace {
// Called twice per photo by readWithQt: with r null it stops after the header and the size check,
// with a request it goes on to fill the resampler. In the header pass a refused size still returns
// true; the refusal is in h.info.
bool qtDecode(Input &in, Transformations *transform, Header &h, const Request *r,
              std::unique_ptr<LanczosResampler> &resampler)
{
    const QByteArray head = in.head(10); // before Qt reads from the file
    // The buffer and file are declared before the reader, which only points to its device, so they
    // outlive it.
    QBuffer buffer;
    QFile file;
    QImageReader reader;
    if (in.file) {
        // Opened from the existing handle, which QFile leaves open on destruction: Input still
        // owns it and the second pass needs it.
        if (!file.open(in.file, QIODevice::ReadOnly))
            return false;
        file.seek(0);
        reader.setDevice(&file);
    } else {
        buffer.setData(in.bytes);
        buffer.open(QIODevice::ReadOnly);
        reader.setDevice(&buffer);
    }
    // Pixels stay as stored, since the request's region is in stored coordinates; the orientation
    // is only reported.
    reader.setAutoTransform(false);
    if (!reader.canRead())
        return false;
    h.info.storedSize = reader.size();
    *transform = reader.transformation();
    if (h.info.storedSize.isEmpty())
        return false;
    // Qt draws every GIF frame on a picture of the file's logical screen, which may be far
    // larger than the frame it reports.
    qint64 frameBytes = qint64(h.info.storedSize.width()) * h.info.storedSize.height() * 4;
    // The screen's sides are little-endian at bytes 6 and 8: a 10 x 10 frame on a 640 x 480 screen
    // counts as 1,228,800 bytes, not 400.
    if (head.size() == 10 && head.startsWith("GIF")) {
        const auto u16 = [&head](int at) { return int(std::uint8_t(head[at])) | int(std::uint8_t(head[at + 1])) << 8; };
        frameBytes = std::max(frameBytes, qint64(u16(6)) * u16(8) * 4);
    }
    if (refuseTooLarge(h, frameBytes) || !r)
        return true;
    QImageReader::setAllocationLimit(ImageDecoder::kDecodeBudgetMb);
    QImage image = reader.read();
    if (image.isNull())
        return false;
    image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_RGBA8888
                                                          : QImage::Format_RGB888);
    resampler = std::make_unique<LanczosResampler>(r->region, r->out, image.hasAlphaChannel() ? 4 : 3);
    // Fetched row by row because QImage pads rows to four bytes: five RGB pixels take 16 bytes,
    // not 15.
    for (int y = 0; y < image.height(); ++y)
        resampler->addRow(y, image.constScanLine(y), 0);
    return true;
}
} // namespace

ReadOutcome readWithQt(Reading &reading)
{
    Input &in = reading.in;
    Header &h = reading.header;
    if (!qtDecode(in, &h.transform, h, nullptr, reading.resampler))
        return failed(h, notAnImageMessage());
    const std::optional<Request> r = reading.ready();
    if (!r)
        return ReadOutcome::HeaderOnly;
    return qtDecode(in, &h.transform, h, &*r, reading.resampler) ? ReadOutcome::Decoded
                                                                 : failed(h, damagedMessage());
}

} // namespace platform
