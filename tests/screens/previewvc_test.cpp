// The instructions screen.
#include <QLabel>

#include <gtest/gtest.h>

#include "Lumaroo/screens/previewvc.h"
#include "platform/storyboard.h"
#include "tests/support/sandbox.h"

namespace {

class PreviewScreen : public ::testing::Test {
protected:
    // Runs before each test body, so the scene is registered by the time a test instantiates the
    // screen. The sandbox is a member and is there even earlier.
    void SetUp() override { registerPreviewScene(); }
    testing_support::Sandbox sandbox;
};

TEST_F(PreviewScreen, TextIsTheSeventeenPiecesExactly)
{
    const QString text = instructionsText();
    // QString::size counts UTF-16 units, so a lost tab or trailing space fails here even where the
    // text looks the same.
    EXPECT_EQ(text.size(), 502);
    EXPECT_EQ(text.count(QLatin1Char('\n')), 19);
    EXPECT_TRUE(text.endsWith(QLatin1Char('\n')));
    EXPECT_TRUE(text.startsWith(QStringLiteral("Customize your widget in four steps:\n")));
    // Empty lines after the tenth and the fourteenth pieces, and nowhere else.
    EXPECT_EQ(text.count(QStringLiteral("\n\n")), 2);
    // QString::count includes overlapping matches, so three newlines in a row would also count as
    // two. This line and the next tie the two empty lines to two separate places.
    EXPECT_TRUE(text.contains(QStringLiteral("\t-Dynamically Changing (10min).\n\nAdd widget")));
    EXPECT_TRUE(text.contains(QStringLiteral("3. Select the widget size.\n\nAdd and Remove")));
    EXPECT_TRUE(text.contains(QStringLiteral("position: \n\t-Bottom Left.\n")));
}

TEST_F(PreviewScreen, ShownTwiceGivesTheSameTextBothTimes)
{
    // The pieces are added to the text the label already has, so a label that outlived its screen
    // would show them twice. Each pass builds and deletes its own screen.
    for (int showing = 0; showing < 2; ++showing) {
        PreviewVC *preview = instantiatePreviewVC();
        ASSERT_NE(preview, nullptr);
        EXPECT_EQ(preview->modalPresentationStyle(), 6);
        EXPECT_EQ(preview->modalTransitionStyle(), 2);
        preview->loadViewIfNeeded();
        EXPECT_EQ(preview->lblInstructions->text(), instructionsText());
        EXPECT_TRUE(preview->lblInstructions->wordWrap());
        delete preview;
    }
}

TEST_F(PreviewScreen, PiecesFollowTheLabelsStartingText)
{
    QLabel absent;
    ASSERT_TRUE(absent.text().isNull());
    composeInstructions(&absent);
    EXPECT_TRUE(absent.text().isNull()) << "a label without text stays without";

    // A null and an empty QString compare equal, so setting an empty text on a fresh label can
    // pass for no change. Starting from a space makes it a real change and leaves a text that is
    // empty but not null.
    QLabel empty(QStringLiteral(" "));
    empty.setText(QStringLiteral(""));
    ASSERT_FALSE(empty.text().isNull());
    composeInstructions(&empty);
    EXPECT_EQ(empty.text(), instructionsText());

    QLabel prefixed(QStringLiteral("Welcome!\n"));
    composeInstructions(&prefixed);
    EXPECT_EQ(prefixed.text(), QStringLiteral("Welcome!\n") + instructionsText());
    // Nothing to compare here: a null label only has to be tolerated.
    composeInstructions(nullptr);
}

TEST_F(PreviewScreen, CloseDismissesThePresentedScreen)
{
    platform::ViewController host;
    host.resize(400, 600);
    host.show();
    PreviewVC *preview = instantiatePreviewVC();
    host.presentViewController(preview, true);
    ASSERT_EQ(host.presentedViewController(), preview);
    preview->btnCLoseClick();
    EXPECT_EQ(host.presentedViewController(), nullptr);
}

} // namespace
