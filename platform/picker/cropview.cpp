/*
 * Pans and zooms a photo behind a fixed square frame. All geometry derives from the zoom and the
 * photo point under the frame's middle, so painting and cropRect() agree. Input handlers go
 * through setZoom() or panBy(), which clamp that point, may start a short timer and repaint. When
 * the timer fires, the owner is asked for sharper pixels under a new ticket, and setDetail()
 * accepts only the latest ticket's answer. setPhoto() has to come first, since without a photo
 * there is nothing to pan or zoom.
 */
#include "platform/picker/cropview.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace platform {

namespace {
constexpr double kMargin = 24;
// The frame keeps at least this many photo pixels across when zoomed in all the way.
constexpr double kMinCropPixels = 64;
constexpr double kMaxZoom = 10;
} // namespace

CropView::CropView(QWidget *parent) : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(240, 240);
    setCursor(Qt::OpenHandCursor);
    setAccessibleName(tr("Crop frame"));
    m_detailTimer.setSingleShot(true);
    m_detailTimer.setInterval(120);
    connect(&m_detailTimer, &QTimer::timeout, this, &CropView::requestDetail);
}

void CropView::setPhoto(const QSize &fullSize, const QImage &preview)
{
    m_full = fullSize;
    m_preview = preview;
    m_detail = QImage();
    m_zoom = 1;
    m_centre = QPointF(fullSize.width() / 2.0, fullSize.height() / 2.0);
    // Outdates requests still being answered, so that pixels of the previous photo cannot land on
    // this one.
    ++m_ticket;
    emit zoomChanged(m_zoom);
    update();
}

double CropView::maximumZoom() const
{
    if (m_full.isEmpty())
        return 1;
    // A short side of 320 allows 320 / 64 = 5; one of 3000 would give 46.9 and is capped at 10;
    // one below 64 allows no zoom.
    const double shortSide = std::min(m_full.width(), m_full.height());
    return std::clamp(shortSide / kMinCropPixels, 1.0, kMaxZoom);
}

void CropView::setZoom(double zoom)
{
    const double clamped = std::clamp(zoom, 1.0, maximumZoom());
    if (qFuzzyCompare(clamped, m_zoom))
        return;
    m_zoom = clamped;
    // Zooming out widens the crop, so a centre that was valid near an edge may need pulling in
    // before listeners read cropRect().
    clampCentre();
    emit zoomChanged(m_zoom);
    scheduleDetail();
    update();
}

void CropView::panBy(const QPointF &delta)
{
    if (m_full.isEmpty())
        return;
    // Subtracted because the photo follows the hand: at scale 0.1, a drag of 30 pixels right moves
    // the centre 300 photo pixels left.
    m_centre -= delta / scale();
    clampCentre();
    scheduleDetail();
    update();
}

double CropView::frameSide() const
{
    return std::max(1.0, std::min(width(), height()) - 2 * kMargin);
}

QRectF CropView::frameRect() const
{
    const double side = frameSide();
    return QRectF((width() - side) / 2, (height() - side) / 2, side, side);
}

double CropView::scale() const
{
    // At least 1, so that a resize before any photo is set does not divide by zero.
    const double shortSide = std::max(1, std::min(m_full.width(), m_full.height()));
    return frameSide() / shortSide * m_zoom;
}

void CropView::clampCentre()
{
    // Half the crop's side in photo pixels. For 4000 x 3000 at zoom 1 it is 1500: x may range over
    // 1500 to 2500, while y is pinned to 1500. The inner max keeps clamp's upper bound from
    // falling below its lower one through rounding.
    const double half = frameSide() / scale() / 2;
    m_centre.setX(std::clamp(m_centre.x(), half, std::max(half, m_full.width() - half)));
    m_centre.setY(std::clamp(m_centre.y(), half, std::max(half, m_full.height() - half)));
}

QRectF CropView::cropRect() const
{
    if (m_full.isEmpty())
        return {};
    const double side = std::min<double>(frameSide() / scale(),
                                         std::min(m_full.width(), m_full.height()));
    QRectF crop(0, 0, side, side);
    crop.moveCenter(m_centre);
    return crop.intersected(QRectF(QPointF(0, 0), QSizeF(m_full)));
}

void CropView::scheduleDetail()
{
    if (m_preview.isNull() || m_full.isEmpty())
        return;
    // Sharper pixels are needed once one preview pixel covers more than one device pixel.
    const double previewPerFull = double(m_preview.width()) / m_full.width();
    // A preview 1000 wide of a photo 4000 wide has 0.25 pixels per photo pixel, so detail is asked
    // for above 0.2625 device pixels per photo pixel.
    if (scale() * devicePixelRatioF() <= previewPerFull * 1.05)
        return;
    // Starting again restarts the wait, so a continuous drag asks once, after it pauses.
    m_detailTimer.start();
}

void CropView::requestDetail()
{
    if (!detailRequested)
        return;
    const double s = scale();
    // Covers the whole widget, not just the frame, because the dimmed surroundings show the photo
    // too.
    const QRectF visible(m_centre.x() - width() / 2.0 / s, m_centre.y() - height() / 2.0 / s,
                         width() / s, height() / s);
    const QRect region =
        visible.intersected(QRectF(QPointF(0, 0), QSizeF(m_full))).toAlignedRect();
    if (region.isEmpty())
        return;
    const double dpr = devicePixelRatioF();
    // Capped at the region's own size: beyond one device pixel per photo pixel there is no more
    // detail to decode.
    const QSize pixels =
        QSize(int(std::ceil(region.width() * s * dpr)), int(std::ceil(region.height() * s * dpr)))
            .boundedTo(region.size());
    detailRequested(region, pixels, ++m_ticket);
}

void CropView::setDetail(const QImage &image, const QRect &region, int ticket)
{
    if (ticket != m_ticket)
        return; // an answer to an older request
    m_detail = image;
    m_detailRegion = region;
    update();
}

void CropView::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event);
    QPainter painter(this);
    painter.fillRect(rect(), QColor(24, 24, 28));
    if (m_full.isEmpty())
        return;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::Antialiasing);
    const double s = scale();
    auto toView = [&](const QRectF &photoRect) {
        return QRectF((photoRect.x() - m_centre.x()) * s + width() / 2.0,
                      (photoRect.y() - m_centre.y()) * s + height() / 2.0,
                      photoRect.width() * s, photoRect.height() * s);
    };
    painter.drawImage(toView(QRectF(QPointF(0, 0), QSizeF(m_full))), m_preview);
    if (!m_detail.isNull())
        painter.drawImage(toView(QRectF(m_detailRegion)), m_detail);

    // Dim what falls outside the frame, then draw the frame.
    const QRectF frame = frameRect();
    QPainterPath outside;
    outside.addRect(QRectF(rect()));
    // The path's default odd-even fill leaves this inner rectangle as a hole, so the crop stays
    // undimmed.
    outside.addRect(frame);
    painter.fillPath(outside, QColor(0, 0, 0, 150));
    painter.setPen(QPen(Qt::white, 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(frame);
}

void CropView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    m_dragging = true;
    m_dragFrom = event->position();
    setCursor(Qt::ClosedHandCursor);
}

void CropView::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragging)
        return QWidget::mouseMoveEvent(event);
    panBy(event->position() - m_dragFrom);
    m_dragFrom = event->position();
}

void CropView::mouseReleaseEvent(QMouseEvent *event)
{
    m_dragging = false;
    setCursor(Qt::OpenHandCursor);
    QWidget::mouseReleaseEvent(event);
}

void CropView::wheelEvent(QWheelEvent *event)
{
    // One wheel notch is 120 units; finer devices send fractions, and two half steps multiply to
    // the same 1.15 as one whole.
    const double steps = event->angleDelta().y() / 120.0;
    setZoom(m_zoom * std::pow(1.15, steps));
    event->accept();
}

void CropView::keyPressEvent(QKeyEvent *event)
{
    const double step = event->modifiers() & Qt::ShiftModifier ? 40 : 10;
    switch (event->key()) {
    // The keys move the frame over the photo, so the photo itself is panned the opposite way.
    case Qt::Key_Left: panBy(QPointF(step, 0)); break;
    case Qt::Key_Right: panBy(QPointF(-step, 0)); break;
    case Qt::Key_Up: panBy(QPointF(0, step)); break;
    case Qt::Key_Down: panBy(QPointF(0, -step)); break;
    case Qt::Key_Plus:
    case Qt::Key_Equal: setZoom(m_zoom * 1.15); break;
    case Qt::Key_Minus: setZoom(m_zoom / 1.15); break;
    default: QWidget::keyPressEvent(event); return;
    }
    event->accept();
}

void CropView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    clampCentre();
    // The crop is unchanged by a resize, but a larger frame magnifies it and may outgrow the
    // preview.
    scheduleDetail();
}

} // namespace platform
