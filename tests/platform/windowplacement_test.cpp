// Windows that fit their screen: the editor's window and the widget's placement helpers.
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>

#include "platform/windowplacement.h"
#include "tests/support/sandbox.h"

using testing_support::waitUntil;

namespace {

TEST(WindowPlacement, FitInsideMovesAndShrinksOnlyWhatSticksOut)
{
    const QRect area(0, 0, 1366, 740);
    struct Row {
        QRect frame;
        QRect expected;
    };
    for (const Row &row : {
             Row{{100, 100, 440, 500}, {100, 100, 440, 500}},   // inside: unchanged
             Row{{1200, 100, 440, 500}, {926, 100, 440, 500}},  // off the right edge
             Row{{-50, -20, 440, 500}, {0, 0, 440, 500}},       // off the top-left
             Row{{100, 300, 440, 820}, {100, 0, 440, 740}},     // taller than the screen
             Row{{3000, 3000, 2000, 2000}, {0, 0, 1366, 740}},  // bigger and elsewhere
         }) {
        EXPECT_EQ(platform::fitInside(row.frame, area), row.expected)
            << row.frame.x() << "," << row.frame.y() << " " << row.frame.width() << "x"
            << row.frame.height();
    }
}

TEST(WindowPlacement, TheWindowOpensWithinTheScreenAndComesBackWhereItWasLeft)
{
    testing_support::Sandbox sandbox;
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const QString key = QStringLiteral("TestWindowGeometry");
    {
        // Designed taller than this screen: it opens as high as the screen allows.
        QWidget window;
        platform::manageWindowPlacement(&window, QSize(440, area.height() + 220), key);
        window.show();
        ASSERT_TRUE(waitUntil([&] { return window.isVisible(); }));
        QCoreApplication::processEvents();
        EXPECT_EQ(window.width(), 440);
        EXPECT_LT(window.height(), area.height() + 1);
        EXPECT_TRUE(area.contains(window.frameGeometry()));
        window.resize(400, 300);
        window.move(area.left() + 20, area.top() + 30);
        QCoreApplication::processEvents();
        window.hide();
    }
    {
        QWidget again;
        platform::manageWindowPlacement(&again, QSize(440, 820), key);
        again.show();
        QCoreApplication::processEvents();
        EXPECT_EQ(again.size(), QSize(400, 300));
        EXPECT_EQ(again.pos(), QPoint(area.left() + 20, area.top() + 30));
        // Left half off the screen (as after the screens changed): brought back when shown.
        again.move(area.right() - 100, area.bottom() - 50);
        QCoreApplication::processEvents();
        again.hide();
    }
    QWidget third;
    platform::manageWindowPlacement(&third, QSize(440, 820), key);
    third.show();
    ASSERT_TRUE(waitUntil([&] { return area.contains(third.frameGeometry()); }))
        << third.x() << "," << third.y();
    EXPECT_EQ(third.size(), QSize(400, 300));
}

} // namespace
