// The editor as a person sees it, rendered offscreen: each size with a photo and a caption.
// With LUMAROO_DOCS_IMAGES set to a folder, the pictures are also saved there as
// editor-small.png, editor-medium.png and editor-large.png (the README shows them).
#include <QDir>
#include <QLinearGradient>
#include <QPainter>

#include "Lumaroo/screens/assets.h"
#include "tests/editor/editorfixture.h"

#include <cstdlib>

namespace {

class EditorRender : public EditorFixture {
protected:
    // A sunset over a teal lake, so the picture shows what a real one looks like. The built-in
    // sunset has no teal anywhere, so a page showing it instead of the photo cannot pass.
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
        p.setBrush(kLake);
        p.drawRect(0, 300, 500, 200);
        return image;
    }

    static constexpr QColor kLake = QColor(20, 150, 160);

    static bool isLake(const QColor &c)
    {
        return std::abs(c.red() - kLake.red()) < 12 && std::abs(c.green() - kLake.green()) < 12 &&
               std::abs(c.blue() - kLake.blue()) < 12;
    }
};

TEST_F(EditorRender, EachSizeShowsThePhotoAndTheCaption)
{
    const QImage builtIn = imageNamed(QStringLiteral("DefaultImage"));
    ASSERT_FALSE(builtIn.isNull());
    for (int y = 0; y < builtIn.height(); y += 5)
        for (int x = 0; x < builtIn.width(); x += 5)
            ASSERT_FALSE(isLake(builtIn.pixelColor(x, y))) << "the built-in image has the lake's colour";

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
        // photo's lake.
        const QColor photo = shot.pixelColor(area.right() - 30, area.bottom() - 30);
        EXPECT_TRUE(isLake(photo)) << names[size] << " " << photo.name().toStdString();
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
