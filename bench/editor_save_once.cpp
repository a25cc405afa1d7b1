// One run of the editor's save path, for the side-by-side comparison in editor_save.sh:
// a photo file -> the picker's square crop (centre), resampled once to the stored 500x500
// -> scaleImageToHeight(500) (nothing left to do) -> PNG -> the store's slot 0. Prints the stored size in bytes. Uses LUMAROO_HOME as the store root.
//   editor_save_once <photo> [libdeflate level 0..12]
#include <QCoreApplication>
#include <QImage>

#include <cstdio>
#include <cstdlib>

#include "imaging/imageencoding.h"
#include "Lumaroo/editor/viewcontroller.h"
#include "imaging/imagedecoder.h"
#include "platform/picker/imagepickercontroller.h"
#include "shared/photostore.h"


int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <photo> [libdeflate level]\n", argv[0]);
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    const auto info = platform::ImageDecoder::probe(path);
    if (!info.ok()) {
        std::fprintf(stderr, "%s\n", qPrintable(info.error));
        return 1;
    }
    const int side = std::min(info.uprightSize.width(), info.uprightSize.height());
    const QRect crop((info.uprightSize.width() - side) / 2, (info.uprightSize.height() - side) / 2,
                     side, side);
    // What the picker hands over: the crop at the stored height.
    const int out = platform::ImagePickerController::kDefaultEditedImageHeight;
    const QImage edited = platform::ImageDecoder::decodeRegion(path, crop, QSize(out, out));
    const QImage scaled = ViewController::scaleImageToHeight(edited, 500);
    const QByteArray png = argc > 2 ? encodePngAtLevel(scaled, std::atoi(argv[2]))
                                    : encodePng(scaled);
    if (png.isEmpty())
        return 1;
    writeSlotImage(0, png);
    std::printf("%lld\n", static_cast<long long>(png.size()));
    return slotHasImage(0) ? 0 : 1;
}
