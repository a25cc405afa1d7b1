#pragma once

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace platform {

// The crop step: a photo behind a square frame. Drag (or arrow keys) to move, wheel (or
// +/-, or the zoom setter) to zoom. The frame never leaves the photo. Shows a low-resolution
// copy of the whole photo and, when zoomed in past it, a sharper copy of the visible part
// that the owner decodes on request. Main thread only.
class CropView : public QWidget {
    Q_OBJECT
public:
    explicit CropView(QWidget *parent = nullptr);

    // The photo: its full upright size and a copy of it at any lower resolution.
    void setPhoto(const QSize &fullSize, const QImage &preview);
    bool hasPhoto() const { return !m_full.isEmpty(); }

    // 1 = the frame holds the whole short side; up to maximumZoom().
    double zoom() const { return m_zoom; }
    void setZoom(double zoom);
    double maximumZoom() const;
    // Moves the photo under the frame by a distance in view pixels.
    void panBy(const QPointF &delta);

    // The square of the photo inside the frame, in full-resolution upright pixels.
    QRectF cropRect() const;

    // Asked when the visible part needs more detail than the preview has: decode `region`
    // (full-resolution upright pixels) at `pixels` and hand it to setDetail with `ticket`.
    std::function<void(QRect region, QSize pixels, int ticket)> detailRequested;
    void setDetail(const QImage &image, const QRect &region, int ticket);
    bool hasDetail() const { return !m_detail.isNull(); }
    const QImage &previewImage() const { return m_preview; }
    const QImage &detailImage() const { return m_detail; }

signals:
    void zoomChanged(double zoom);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    double frameSide() const;
    QRectF frameRect() const;
    double scale() const; // view pixels per full-resolution pixel
    void clampCentre();
    void scheduleDetail();
    void requestDetail();

    QSize m_full;
    QImage m_preview;
    double m_zoom = 1;
    QPointF m_centre;
    QPointF m_dragFrom;
    bool m_dragging = false;
    QImage m_detail;
    QRect m_detailRegion;
    int m_ticket = 0;
    QTimer m_detailTimer;
};

} // namespace platform
