#pragma once

#include <QImage>
#include <QWidget>

// A view that shows one image (the stand-in for the phone's image view). It may hold child
// views (caption labels) laid over the image. Clips the image to its rounded bounds when its
// layer masks to bounds. Main thread only.
class PhotoView : public QWidget {
    Q_OBJECT
public:
    // Values as the phone's content modes have them.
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
