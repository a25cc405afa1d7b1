// The page's photo: picking, scaling, storing, showing and deleting it.
#include "Lumaroo/editor/viewcontroller.h"

#include <QPainter>

#include <cmath>

#include "Lumaroo/editor/editorsettings.h"
#include "imaging/imageencoding.h"
#include "Lumaroo/editor/pageindex.h"
#include "Lumaroo/screens/assets.h"
#include "platform/alert/alertcontroller.h"
#include <QPointer>
#include "imaging/imagedecoder.h"
#include "shared/photostore.h"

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
    const bool dropped = !m_dropQueue.isEmpty();
    if (dropped)
        m_dropCropped = true;
    // The picker goes first: a message about storing the photo then shows over the page,
    // not over a picker that closes with it.
    if (picker && picker->presentingViewController() == this)
        dismissViewController(true);
    if (dropped && m_slotHasImage) {
        // A dropped photo never replaces this page's: it goes after the last one.
        addDroppedPhoto(edited);
        return;
    }
    uploadedImage = scaleImageToHeight(edited, kStoredPhotoSide);
    saveImage();
    scrollToTop();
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
    if (uploadedImage.isNull())
        return;
    forgetUndo();
    const QByteArray png = encodePng(uploadedImage);
    const SlotWrite result = png.isEmpty()
                                 ? SlotWrite::Failed
                                 : storeSlotImage(currentPageIndex(), png, !m_slotHasImage);
    switch (result) {
    case SlotWrite::Stored:
        m_slotHasImage = true;
        updatePageButtons();
        updatePageDots();
        if (currentImgView) {
            currentImgView->setImage(uploadedImage);
            currentImgView->setContentMode(PhotoView::ScaleAspectFill);
        }
        reloadWidget();
        return;
    case SlotWrite::Taken: {
        // Another program (an import) stored a photo in this slot while the picker was
        // open: keep both, the person's photo after the last one.
        const std::optional<qint64> added = addSlot(png, std::nullopt, std::nullopt);
        refreshFromStore();
        if (added) {
            raisePageCount(*added + 1);
            PageControlView->setNumberOfPages(pageCount());
            reloadWidget();
            reportStore(
                QStringLiteral("Photo added"),
                QStringLiteral("Another program added a photo to this page while you were "
                               "choosing yours. Both are kept: yours is photo %1.")
                    .arg(*added + 1));
        } else {
            uploadedImage = QImage();
            reportStoreFailure(QStringLiteral(
                "Your photo could not be saved: the photo store is busy, damaged or not "
                "writable. Nothing was changed."));
        }
        return;
    }
    case SlotWrite::Failed:
        uploadedImage = QImage();
        loadImage(); // the page shows what is stored, not a photo that is not
        reportStoreFailure(QStringLiteral(
            "Your photo could not be saved: the photo store is busy, damaged or not writable. "
            "Nothing was changed."));
        return;
    }
}

namespace {
// The largest side a stored photo is shown at on the page (it is stored at
// kStoredPhotoSide).
constexpr int kShownSide = 2048;
} // namespace

void ViewController::loadImage()
{
    const auto bytes = readSlotImage(currentPageIndex());
    m_slotHasImage = bytes.has_value();
    updatePageButtons();
    if (!currentImgView)
        return;
    // Stored bytes may come from another program: read them like a picked file, within the
    // decoder's memory and pixel budget and never bigger than a page can show; what does
    // not decode shows an empty preview (the photo can still be deleted).
    if (bytes)
        currentImgView->setImage(platform::ImageDecoder::decodeData(*bytes, [](QSize size) {
            return size.width() > kShownSide || size.height() > kShownSide
                       ? size.scaled(kShownSide, kShownSide, Qt::KeepAspectRatio)
                       : size;
        }));
    else
        currentImgView->setImage(imageNamed(QStringLiteral("DefaultImage")));
    currentImgView->setContentMode(PhotoView::ScaleAspectFill);
}

void ViewController::DeleteImageClicked() { deleteImage(); }

void ViewController::deleteImage()
{
    const qint64 slot = currentPageIndex();
    // What Undo puts back: the slot as it was, photo, caption and corner.
    const std::optional<QByteArray> photo = readSlotImage(slot);
    const std::optional<QString> caption = readSlotText(slot);
    const std::optional<QString> corner = readSlotPosition(slot);
    const bool removed = removeSlotImage(slot);
    if (!removed)
        reportStoreFailure(QStringLiteral(
            "The photo could not be deleted: the photo store is busy, damaged or not writable."));
    loadImage();
    clearTextAndPosition();
    // The widget beside the editor shows the photo until it is told.
    reloadWidget();
    if (!removed || !photo)
        return;
    updatePageDots();
    // Photos after a gap stay stored, but the widget counts only up to the first empty
    // slot: say how many it stops showing.
    qint64 after = 0;
    for (qint64 n = slot + 1; slotHasImage(n); ++n)
        ++after;
    QString text = tr("Photo %1 deleted.").arg(slot + 1);
    if (after == 1)
        text += QLatin1Char(' ') + tr("The widget stops showing the photo after it until this "
                                      "page has a photo again.");
    else if (after > 1)
        text += QLatin1Char(' ') + tr("The widget stops showing the %1 photos after it until "
                                      "this page has a photo again.")
                                       .arg(after);
    QPointer<ViewController> self(this);
    offerUndo(text, tr("Undo Delete Photo"), [self, slot, photo, caption, corner] {
        if (!self || !self->editsCurrentSlot() || self->m_slot != slot)
            return;
        // Never over a photo that another program stored meanwhile.
        if (storeSlotImage(slot, *photo, true) != SlotWrite::Stored) {
            self->reportStoreFailure(QStringLiteral(
                "The photo could not be put back: the page has a photo again, or the photo "
                "store is busy, damaged or not writable."));
            self->loadImage();
            return;
        }
        if (caption)
            writeSlotText(slot, *caption);
        if (corner)
            if (const auto position = parsePositionCode(*corner))
                writeSlotPosition(slot, *position);
        self->loadImage();
        self->loadPosition();
        self->loadText();
        self->updatePageDots();
        reloadWidget();
    });
}

void ViewController::reportStoreFailure(const QString &message)
{
    reportStore(QStringLiteral("Not saved"), message);
}

void ViewController::reportStore(const QString &title, const QString &message)
{
    if (m_storeAlert && m_storeAlert->presentingViewController())
        return; // one message at a time: typing on must not stack them
    auto *alert = new platform::AlertController(title, message,
                                                platform::AlertController::Style::Alert);
    alert->addAction({QStringLiteral("OK"), platform::AlertAction::Style::Default, {}});
    // Over whatever this page presents (the picker), else over the page.
    platform::ViewController *top = this;
    while (top->presentedViewController())
        top = top->presentedViewController();
    top->presentViewController(alert, true);
    if (!alert->presentingViewController()) {
        alert->deleteLater();
        return;
    }
    m_storeAlert = alert;
}
