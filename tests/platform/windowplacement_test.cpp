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

// The editor's window opened at its designed height, taller than its page, with bands above
// and below: it takes the height its content asks for, once, about its middle; a size the
// person left it at (remembered) is theirs, and a taller height is never taken.
TEST(WindowPlacement, AWindowAtItsDesignedSizeTakesItsContentsHeightOnceAndARememberedOneKeepsIts)
{
    testing_support::Sandbox sandbox;
    {
        QWidget window;
        platform::manageWindowPlacement(&window, QSize(440, 500), QStringLiteral("TallerGeometry"));
        window.show();
        ASSERT_TRUE(waitUntil([&] { return window.isVisible(); }));
        platform::fitOpeningHeight(&window, 600); // taller than it is: not taken
        EXPECT_EQ(window.height(), 500);
        platform::fitOpeningHeight(&window, 400);
        QCoreApplication::processEvents();
        EXPECT_EQ(window.size(), QSize(440, 500)) << "the first call counts, even one that changed nothing";
        window.hide();
    }
    {
        const QString key = QStringLiteral("FittedGeometry");
        QWidget window;
        platform::manageWindowPlacement(&window, QSize(440, 500), key);
        window.show();
        ASSERT_TRUE(waitUntil([&] { return window.isVisible(); }));
        const int middle = window.geometry().center().y();
        platform::fitOpeningHeight(&window, 400);
        QCoreApplication::processEvents();
        EXPECT_EQ(window.size(), QSize(440, 400));
        EXPECT_NEAR(window.geometry().center().y(), middle, 1) << "not about its middle";
        platform::fitOpeningHeight(&window, 300);
        EXPECT_EQ(window.height(), 400) << "a second call changed it";
        window.hide();
        // Remembered at 400: the next start keeps it whatever the content asks.
        QWidget again;
        platform::manageWindowPlacement(&again, QSize(440, 500), key);
        again.show();
        ASSERT_TRUE(waitUntil([&] { return again.isVisible(); }));
        platform::fitOpeningHeight(&again, 300);
        QCoreApplication::processEvents();
        EXPECT_EQ(again.size(), QSize(440, 400));
    }
}

} // namespace
