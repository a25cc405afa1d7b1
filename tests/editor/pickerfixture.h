#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QPointer>
#include <QStringList>
#include <QImage>
#include <QTemporaryDir>
#include <QWidget>

#include <memory>

#include "platform/picker/filechooser.h"

// The desktop's file chooser stood in for: hands over a path the test sets, as a person
// choosing that file would (later, on the main loop).
class HandedPathChooser : public platform::FileChooser {
public:
    explicit HandedPathChooser(QString *path) : m_path(path) {}
    void chooseImageFile(QWidget *parent, std::function<void(const QString &)> done) override
    {
        ++asked;
        askedOver = parent ? parent->window() : nullptr;
        // What else shows while the chooser asks (a crop step behind it, say).
        shownBesides.clear();
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->isVisible() && w != askedOver)
                shownBesides << w->windowTitle();
        const QString path = *m_path;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [done, path] { done(path); }, Qt::QueuedConnection);
    }
    int asked = 0;
    QPointer<QWidget> askedOver;
    QStringList shownBesides;

private:
    QString *m_path;
};

// A JPEG of w x h pixels in `dir`, four coloured quadrants (red, green / blue, yellow).
inline QString writeQuadrantJpeg(const QTemporaryDir &dir, const QString &name, int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::red);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (x >= w / 2 && y < h / 2)
                image.setPixel(x, y, qRgb(0, 200, 0));
            else if (x < w / 2 && y >= h / 2)
                image.setPixel(x, y, qRgb(0, 0, 255));
            else if (x >= w / 2 && y >= h / 2)
                image.setPixel(x, y, qRgb(255, 255, 0));
        }
    const QString path = dir.filePath(name);
    image.save(path, "JPEG", 90);
    return path;
}
