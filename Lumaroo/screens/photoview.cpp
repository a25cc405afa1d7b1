/*
 * Paints one image into the widget. The setters only store the image or the mode and ask for a
 * repaint; paintEvent then works out the target rectangle and the clip from the current size, so a
 * resize needs no handling of its own.
 */
#include "Lumaroo/screens/photoview.h"

#include <QPainter>
#include <QPainterPath>

#include "Lumaroo/screens/layer.h"

PhotoView::PhotoView(QWidget *parent) : QWidget(parent) {}

void PhotoView::setImage(const QImage &image)
{
    m_image = image;
    update();
}

void PhotoView::setContentMode(ContentMode mode)
{
    m_contentMode = mode;
    update();
}

void PhotoView::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event);
    if (m_image.isNull())
        return;
    const QRectF bounds = QRectF(rect());
    const QSizeF imageSize = QSizeF(m_image.size());
    QRectF target = bounds;
    if (m_contentMode != ScaleToFill && !imageSize.isEmpty()) {
        // A 400x200 image in a 100x100 view becomes 200x100 when filling, with 50 cut off on the
        // left and right, and 100x50 when fitting.
        const QSizeF scaled = imageSize.scaled(bounds.size(), m_contentMode == ScaleAspectFill
                                                                  ? Qt::KeepAspectRatioByExpanding
                                                                  : Qt::KeepAspectRatio);
        target = QRectF(QPointF(0, 0), scaled);
        target.moveCenter(bounds.center());
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::Antialiasing);
    const Layer *layer = Layer::existing(this);
    // The rounded path lies within the bounds, so it also crops an aspect-fill image; the plain
    // rectangle below serves the case without rounding.
    if (layer && layer->masksToBounds() && layer->cornerRadius() > 0) {
        QPainterPath clip;
        clip.addRoundedRect(bounds, layer->cornerRadius(), layer->cornerRadius());
        painter.setClipPath(clip);
    } else if (m_contentMode == ScaleAspectFill) {
        painter.setClipRect(bounds);
    }
    painter.drawImage(target, m_image);
}
