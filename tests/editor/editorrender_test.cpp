// The editor as a person sees it, rendered offscreen: each size with a photo and a caption.
// With LUMAROO_DOCS_IMAGES set to a folder, the pictures are also saved there as
// editor-small.png, editor-medium.png and editor-large.png (the README shows them).
#include <QDir>
#include <QLinearGradient>
#include <QPainter>

#include "tests/editor/editorfixture.h"

namespace {

class EditorRender : public EditorFixture {
protected:
    // A sunset-coloured sample photo, so the picture shows what a real one looks like.
    static QImage samplePhoto()
    {
        QImage image(500, 500, QImage::Format_RGB32);
        QPainter p(&image);
        QLinearGradient sky(0, 0, 0, 500);
        sky.setColorAt(0, QColor(255, 150, 90));
        sky.setColorAt(0.6, QColor(250, 90, 120));
        sky.setColorAt(1, QColor(60, 40, 110));
        p.fillRect(image.rect(), sky);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 230, 150));
        p.drawEllipse(QPointF(250, 300), 70, 70);
        p.setBrush(QColor(30, 30, 60));
        p.drawRect(0, 360, 500, 140);
        return image;
    }
};

TEST_F(EditorRender, EachSizeShowsThePhotoAndTheCaption)
{
    writeSlotImage(0, png(samplePhoto()));
    writeSlotText(0, QStringLiteral("Lake Tahoe, July"));
    writeSlotPosition(0, ePosition::upper_left);
    ViewController *page = launch();
    window->resize(560, 1000);
    const char *names[] = {"small", "medium", "large"};
    const QString folder = qEnvironmentVariable("LUMAROO_DOCS_IMAGES");
    for (int size = 0; size < 3; ++size) {
        page->selectSize(size);
        QCoreApplication::processEvents();
        const QImage shot = window->grab().toImage();
        PhotoView *view = page->currentImgView;
        ASSERT_NE(view, nullptr);
        // The photo fills its preview, and the caption box sits in it.
        const QRect area(view->mapTo(window.get(), QPoint(0, 0)), view->size());
        ASSERT_TRUE(QRect(QPoint(0, 0), shot.size()).contains(area)) << names[size];
        // Near the bottom right corner, inside the rounded edge and away from the caption: the
        // photo's colours (its sky or its dark ground), not the light grey page.
        const QColor photo = shot.pixelColor(area.right() - 30, area.bottom() - 30);
        EXPECT_TRUE(photo.hslSaturation() > 80 || photo.lightness() < 100)
            << names[size] << " " << photo.name().toStdString();
        // The rounded corner lets the page show through.
        EXPECT_GT(shot.pixelColor(area.right(), area.bottom()).lightness(), 200) << names[size];
        QLabel *caption = size == 1 ? page->TextOverlayCenter
                          : size == 0 ? page->lblUpperLeftSmall
                                      : page->TextOverlayLabelLarge;
        EXPECT_EQ(caption->text(), QStringLiteral("Lake Tahoe, July"));
        EXPECT_TRUE(area.contains(QRect(caption->mapTo(window.get(), QPoint(0, 0)), caption->size())))
            << names[size];
        if (!folder.isEmpty()) {
            QDir().mkpath(folder);
            EXPECT_TRUE(shot.save(QDir(folder).filePath(QStringLiteral("editor-%1.png")
                                                              .arg(QLatin1String(names[size])))));
        }
    }
}

} // namespace
