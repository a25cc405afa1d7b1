#pragma once

#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>

#include <functional>

#include "imaging/imagedecoder.h"

namespace platform {

// Reads a photo file that came from outside in a short-lived process of its own, the
// decode program (lumaroo-decode), within the limits of enterDecodeLimits: a file made to
// exhaust memory, to spin, or to crash a reader ends that process, never the caller, and
// becomes one message. The caller's process loads no decoder.
//
// The file is opened here and handed over as a descriptor, so the program reads what was
// checked. The program writes the pixels into a sealed memory file this side maps as the
// image's own memory: only the picture asked for (the stored crop, a preview) crosses,
// and it is not copied again. Any thread; each call starts and waits for one process.
class DecodeProcess {
public:
    enum class Failure {
        None,
        Refused,      // the decoder refused the file: info.error says why, as ImageDecoder does
        OutOfMemory,  // the program reached its memory limit
        TooSlow,      // the program reached its CPU limit, or hung
        ReaderFailed, // the program crashed, or answered nonsense
        NotStarted,   // the decode program could not be run
    };

    struct Result {
        ImageDecoder::Info info; // info.error is set whenever the image is null
        QImage image;
        Failure failure = Failure::None;
        bool ok() const { return !image.isNull(); }
    };

    // The header only, as ImageDecoder::probe (image stays null).
    static Result probe(const QString &path);
    // The whole photo, upright, fitting within maxSide x maxSide (never enlarged).
    static Result decodeFitting(const QString &path, int maxSide);
    // The upright region resampled to exactly outSize, as ImageDecoder::decodeRegion.
    static Result decodeRegion(const QString &path, const QRect &uprightRect, const QSize &outSize);
    // The largest centred square of the upright photo at side x side: the import's crop.
    static Result decodeCentredSquare(const QString &path, int side);

    // The decode program: $LUMAROO_DECODE_PROGRAM when set, else lumaroo-decode beside this
    // program or in ../libexec/lumaroo from it (the build tree's and the installed layout).
    static QString programPath();

    // The largest output asked of the program (a panorama's stored crop is wide).
    static constexpr int kMaxOutputSide = 1 << 16;
    static constexpr qint64 kMaxOutputPixels = 1LL << 26;
};

// The decode program's side (its main): enters the limits, then reads the file on
// descriptor 3 as argv asks, writes the pixels into the memory file on descriptor 4 and
// the rest of the answer to standard output. `beforeReading` runs once the limits hold
// (a test build's way to make the program fail on purpose). The exit code.
int runDecodeProgram(int argc, char **argv, const std::function<void(int fileFd)> &beforeReading = {});

} // namespace platform
