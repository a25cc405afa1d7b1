#pragma once

#include <QImage>
#include <QWidget>

// A view that shows one image, scaled by its content mode. It may hold child
// views (caption labels) laid over the image. Clips the image to its rounded bounds when its
// layer masks to bounds. Main thread only.
class PhotoView : public QWidget {
    Q_OBJECT
public:
    // How the image fits the view: stretched, whole inside it, or filling it and cropped.
    enum ContentMode { ScaleToFill = 0, ScaleAspectFit = 1, ScaleAspectFill = 2 };
    Q_ENUM(ContentMode)

    explicit PhotoView(QWidget *parent = nullptr);

    // A null image shows nothing.
    void setImage(const QImage &image);
    QImage image() const { return m_image; }
    void setContentMode(ContentMode mode);
    ContentMode contentMode() const { return m_contentMode; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage m_image;
    ContentMode m_contentMode = ScaleToFill;
};
