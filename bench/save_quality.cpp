// Judges one stored photo against a reference of the same crop: prints
// "<detail> <PSNR dB>", detail being the standard deviation of the Laplacian (sharpness,
// blind to sub-pixel shifts) and PSNR the closeness to the reference (a floor: it drops
// with any shift of the crop).
//   save_quality <reference.png> <photo.png>
#include <QGuiApplication>
#include <QImage>

#include <cstdio>

#include "tests/support/photofixtures.h"

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <reference.png> <photo.png>\n", argv[0]);
        return 2;
    }
    const QImage reference(QString::fromLocal8Bit(argv[1]));
    const QImage photo(QString::fromLocal8Bit(argv[2]));
    if (reference.isNull() || photo.isNull() || reference.size() != photo.size()) {
        std::fprintf(stderr, "save_quality: missing image or sizes differ\n");
        return 1;
    }
    std::printf("%.2f %.1f\n", photo_fixtures::detail(photo), photo_fixtures::psnr(reference, photo));
    return 0;
}
