// The page's photo: picking, scaling, storing, showing and deleting it.
#include "Lumaroo/editor/viewcontroller.h"

#include <QPainter>

#include <cmath>

#include "Lumaroo/editor/imageencoding.h"
#include "Lumaroo/editor/pageindex.h"
#include "Lumaroo/screens/assets.h"
#include "shared/photostore.h"

namespace {
constexpr double kStoredHeight = 500;
} // namespace

void ViewController::SelectImageClicked()
{
    auto *picker = new platform::ImagePickerController;
    picker->setAllowsEditing(true);
    picker->setDelegate(this);
    presentViewController(picker, true);
    if (picker->presentingViewController() != this)
        picker->deleteLater(); // this page already presents something
}

void ViewController::imagePickerControllerDidFinishPickingMediaWithInfo(
    platform::ImagePickerController *picker, const QVariantMap &info)
{
    const QVariant value = info.value(QLatin1String(platform::UIImagePickerControllerEditedImage));
    if (value.metaType() != QMetaType::fromType<QImage>())
        return;
    const QImage edited = value.value<QImage>();
    if (edited.isNull())
        return;
    uploadedImage = scaleImageToHeight(edited, kStoredHeight);
    saveImage();
    scrollToTop();
    if (picker && picker->presentingViewController() == this)
        dismissViewController(true);
}

QImage ViewController::scaleImageToHeight(const QImage &image, double height)
{
    if (image.isNull() || height <= 0)
        return {};
    // Sizes in points: a high-density image counts its pixels divided by its ratio.
    const double ratio = image.devicePixelRatio();
    const double w = image.width() / ratio;
    const double h = image.height() / ratio;
    if (h <= 0 || w <= 0)
        return {};
    const QSize target(std::max(1, int(std::lround(w * height / h))),
                       std::max(1, int(std::lround(height))));
    if (!image.hasAlphaChannel()) {
        // Drawing an opaque image into a transparent context gives opaque pixels: scale
        // directly, without the context's alpha channel.
        QImage scaled = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        scaled.setDevicePixelRatio(1);
        return scaled;
    }
    QImage canvas(target, QImage::Format_ARGB32_Premultiplied);
    canvas.setDevicePixelRatio(1);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(QPointF(0, 0), QSizeF(target)), image);
    painter.end();
    return canvas;
}

void ViewController::saveImage()
{
    if (!uploadedImage.isNull()) {
        const QByteArray png = encodePng(uploadedImage);
        if (!png.isEmpty())
            writeSlotImage(currentPageIndex(), png);
    }
    if (currentImgView) {
        currentImgView->setImage(uploadedImage);
        currentImgView->setContentMode(PhotoView::ScaleAspectFill);
    }
    reloadWidget();
}

void ViewController::loadImage()
{
    if (!currentImgView)
        return;
    if (const auto bytes = readSlotImage(currentPageIndex()))
        currentImgView->setImage(QImage::fromData(*bytes));
    else
        currentImgView->setImage(imageNamed(QStringLiteral("DefaultImage")));
    currentImgView->setContentMode(PhotoView::ScaleAspectFill);
}

void ViewController::DeleteImageClicked() { deleteImage(); }

void ViewController::deleteImage()
{
    removeSlotImage(currentPageIndex());
    loadImage();
    clearTextAndPosition();
}
