#pragma once

// What the readers of imaging/ share: the input, the header they fill, the request they
// decode, the messages and the budget. Internal to the decoder (imagedecoder.cpp runs
// them; formats.cpp says which reads what).

#include <QByteArray>
#include <QImageIOHandler>
#include <QRectF>
#include <QSize>
#include <QString>

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>

#include "imaging/formats.h"
#include "imaging/imagedecoder.h"
#include "imaging/lanczos.h"

namespace platform {

inline constexpr qint64 kBudgetBytes = qint64(ImageDecoder::kDecodeBudgetMb) << 20;
// libjpeg's reduced decode is a block average that aliases fine detail: decoding at twice
// the output or more, and leaving the rest to the Lanczos pass, keeps a 12-megapixel crop
// sharper (detail 7.75 -> 8.23) and closer to a full-resolution Lanczos reference
// (PSNR 47.3 -> 51.9 dB) for a few hundredths of a second (bench/editor_save.sh).
inline constexpr double kJpegMargin = 2.0;
// libwebp shrinks while it decodes by averaging pixel areas. Straight to the output, that
// aliases (detail 8.50 but PSNR 45.1 dB against a Lanczos reference whose own detail is
// 8.22, for the 12-megapixel WebP of bench/editor_save.sh); shrinking to 1.05-1.75x the
// output and resampling the rest gave 7.2-7.8, 2x 7.96 / 50.7 dB, 3x 8.11 / 53.0 dB, the
// full size 8.22 / 79 dB at 1.2x the time and 1.6x the memory of 3x (0.5 s, 33 MB).
inline constexpr double kWebpMarginOverJpeg = 1.5;
// Our own readers shrink by area averages too (libwebp's scaled decode, the HEIC and AVIF
// block sums), and their resample undoes the averages' softening (LanczosResampler's
// boxAveraged): at only the JPEG margin (twice the output) the 12-megapixel WebP of
// bench/editor_save.sh keeps detail 8.46 at 50.2 dB (3x without the undoing: 8.11, 53.0 dB;
// vipsthumbnail 8.32, 38.7 dB) and the HEIC 8.43 at 51.7 dB (3x: 8.09, 54.4 dB), with less
// than half the pixels to resample.
inline constexpr double kBoxMarginOverJpeg = 1.0;

using Transformations = QImageIOHandler::Transformations;

QString notAnImageMessage();
QString damagedMessage();
QString notSupportedMessage();
QString tooLargeMessage(QSize size);
void setError(QString *error, const QString &message);

Transformations fromExifOrientation(int orientation);
// The orientation tag of an Exif block ("Exif\0\0" + TIFF), 1 when absent or unreadable.
int exifOrientation(const unsigned char *data, size_t size);

// What the photo comes from: a regular file opened once, or bytes in memory.
struct Input {
    FILE *file = nullptr;
    QByteArray bytes;
    QString path;
    Input() = default;
    Input(const Input &) = delete;
    Input &operator=(const Input &) = delete;
    ~Input();
    // The first n bytes (fewer when it is shorter); the file is read from its start again.
    QByteArray head(int n) const;
};

// The whole input: for readers that decode from memory. Empty when it cannot be read or is
// larger than the decode budget.
QByteArray wholeInput(Input &in);

// What a reader needs to know to decode: the probe's result and how.
struct Header {
    ImageDecoder::Info info;
    Transformations transform = QImageIOHandler::TransformationNone;
    QByteArray icc; // the photo's colour profile, when it has one
};

// Sets the too-large error when the stored size is over the pixel limit or a decode holding
// `wholeFrameBytes` at once would pass the budget; true when it did.
bool refuseTooLarge(Header &h, qint64 wholeFrameBytes);

// What one decode produces: the region (stored coordinates, fractions allowed) at `out`.
struct Request {
    QRectF region;
    QSize out;
    // How far above the output a JPEG is decoded before the Lanczos pass: kJpegMargin for
    // what is stored, 1 for what is only looked at (previews, the widget).
    double jpegMargin = 1.0;
};

// One read of one file by one reader. A reader fills `header`, then calls `ready()`, which
// says what to decode (none: stop after the header); it decodes that into a `resampler` of
// its own making.
struct Reading {
    Input &in;
    Header &header;
    std::function<std::optional<Request>()> ready;
    std::unique_ptr<LanczosResampler> resampler;
};

ReadOutcome failed(Header &h, const QString &message);
ReadOutcome refusedAsTooLarge(Header &h);

// The readers (formats.cpp's table names which reads what).
ReadOutcome readJpeg(Reading &reading);   // jpegreader.cpp, libjpeg
ReadOutcome readPng(Reading &reading);    // pngreader.cpp, libpng
ReadOutcome readWebp(Reading &reading);   // webpreader.cpp, libwebp; declines animations
ReadOutcome readHeif(Reading &reading);   // heifreader.cpp, libde265 and dav1d; declines
                                          // the forms it does not take
ReadOutcome readVips(Reading &reading);   // vipsreader.cpp, libvips: TIFF and what the
                                          // others decline
ReadOutcome readWithQt(Reading &reading); // qtreader.cpp: GIF, and what no row claims

} // namespace platform
