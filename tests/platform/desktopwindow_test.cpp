// The widget's window as a desktop citizen, as far as it shows without a window manager:
// its outline, the app's icon and what it asks for. Under the real window managers:
// tests/desktop/compositors_test.sh.
#include <QCoreApplication>
#include <QWidget>

#include <cmath>

#include <gtest/gtest.h>

#include "platform/widgetkit/desktopwindow.h"

namespace {

TEST(DesktopWindow, TheRoundedOutlineCutsOnlyTheCorners)
{
    struct Row {
        QSize size;
        int radius;
    };
    for (const Row &row : {Row{{170, 170}, 20}, Row{{364, 170}, 20}, Row{{364, 382}, 20},
                           Row{{340, 340}, 40} /* 2x */, Row{{30, 30}, 20} /* radius capped */}) {
        SCOPED_TRACE(testing::Message() << row.size.width() << "x" << row.size.height() << " r" << row.radius);
        const QRegion region = platform::roundedRegion(row.size, row.radius);
        const int w = row.size.width(), h = row.size.height();
        const int r = std::min({row.radius, w / 2, h / 2});
        // The four corner pixels are out, the middle of each edge and the centre in.
        for (QPoint out : {QPoint(0, 0), QPoint(w - 1, 0), QPoint(0, h - 1), QPoint(w - 1, h - 1)})
            EXPECT_FALSE(region.contains(out)) << out.x() << "," << out.y();
        for (QPoint in : {QPoint(w / 2, 0), QPoint(w / 2, h - 1), QPoint(0, h / 2), QPoint(w - 1, h / 2),
                          QPoint(w / 2, h / 2), QPoint(r, r)})
            EXPECT_TRUE(region.contains(in)) << in.x() << "," << in.y();
        // Nothing outside the window, mirror-symmetric, and about the area of a rounded
        // rectangle: w*h less (4 - pi) r^2.
        EXPECT_TRUE(region.subtracted(QRegion(0, 0, w, h)).isEmpty());
        qint64 area = 0;
        for (const QRect &rect : region) {
            area += qint64(rect.width()) * rect.height();
            const QRect mirrored(w - rect.right() - 1, h - rect.bottom() - 1, rect.width(), rect.height());
            EXPECT_TRUE(region.contains(mirrored));
        }
        const double expected = double(w) * h - (4 - M_PI) * r * r;
        EXPECT_NEAR(double(area), expected, 2.0 * r + 4);
    }
    EXPECT_TRUE(platform::roundedRegion({0, 10}, 20).isEmpty());
}

TEST(DesktopWindow, TheIconComesAtTheSizesWindowManagersDraw)
{
    const QIcon icon = platform::applicationIcon();
    ASSERT_FALSE(icon.isNull());
    const QList<QSize> sizes = icon.availableSizes();
    for (int side : {16, 32, 48, 256})
        EXPECT_TRUE(sizes.contains(QSize(side, side))) << side;
}

TEST(DesktopWindow, WithoutACompositorTheWindowIsShapedAndFollowsItsSize)
{
    QWidget window(nullptr, Qt::FramelessWindowHint | Qt::Tool);
    window.setFixedSize(170, 170);
    platform::makeDesktopWidgetWindow(&window);
    EXPECT_FALSE(window.testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_EQ(window.mask(), platform::roundedRegion({170, 170}, platform::kWidgetCornerRadius));
    EXPECT_FALSE(window.windowIcon().isNull());
    // A shown window that grows (another family) keeps its outline.
    window.show();
    window.setFixedSize(364, 382);
    QCoreApplication::processEvents();
    EXPECT_EQ(window.mask(), platform::roundedRegion({364, 382}, platform::kWidgetCornerRadius));
}

} // namespace
