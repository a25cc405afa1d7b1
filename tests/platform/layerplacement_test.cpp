// Where the widget's layer surface goes: margins from its remembered place, kept on its
// output, and the output's size and buffer scale as the compositor describes them.
#include <gtest/gtest.h>

#include "platform/widgetkit/layerplacement.h"

namespace {

// A margin is the place minus the output's corner, held between 0 and the output's side minus the
// widget's. For a 364 x 382 widget on 1366 x 768 the upper limits are 1002 and 386, so x = 1003
// becomes 1002. On an output 300 wide the limit would be -64, and 0 wins.
TEST(LayerPlacement, MarginsPutTheSurfaceAtItsPlaceInsideItsOutput)
{
    const QSize large(364, 382);
    struct Row {
        const char *what;
        QPoint place;
        QSize size;
        QRect output;
        QPoint margins;
    } rows[] = {
        {"top-left corner", {0, 0}, large, {0, 0, 1366, 768}, {0, 0}},
        {"the default place, top right", {962, 40}, large, {0, 0, 1366, 768}, {962, 40}},
        {"flush with the bottom-right corner", {1002, 386}, large, {0, 0, 1366, 768}, {1002, 386}},
        {"one point past the right edge", {1003, 40}, large, {0, 0, 1366, 768}, {1002, 40}},
        {"past the bottom", {100, 700}, large, {0, 0, 1366, 768}, {100, 386}},
        {"left of and above the output", {-50, -10}, large, {0, 0, 1366, 768}, {0, 0}},
        // Margins count from the output's own corner, not the layout's.
        {"on a second output to the right", {1466, 100}, large, {1366, 0, 1920, 1080}, {100, 100}},
        {"on an output above-left of the origin", {-1800, -900}, large, {-1920, -1080, 1920, 1080}, {120, 180}},
        {"a 2x output of 683x384 points: kept to its points", {500, 200}, large, {0, 0, 683, 384}, {319, 2}},
        {"an output smaller than the widget: its top-left shows", {50, 50}, large, {0, 0, 300, 300}, {0, 0}},
    };
    for (const Row &row : rows)
        EXPECT_EQ(platform::layerMargins(row.place, row.size, row.output), row.margins) << row.what;
}

// The mode is divided by the scale, rounding down (2561 / 3 gives 853), and the odd transforms,
// which are quarter turns, swap the sides. So 3840 x 2160 at scale 2 with transform 3 becomes 1920
// x 1080, then 1080 x 1920.
TEST(LayerPlacement, OutputSizeInPointsFollowsScaleAndTransform)
{
    struct Row {
        const char *what;
        QSize mode;
        int scale;
        int transform;
        QSize points;
    } rows[] = {
        {"1x, normal", {1366, 768}, 1, 0, {1366, 768}},
        {"2x", {2732, 1536}, 2, 0, {1366, 768}},
        {"3x of an odd width rounds down", {2561, 1440}, 3, 0, {853, 480}},
        {"turned 90 degrees", {1920, 1080}, 1, 1, {1080, 1920}},
        {"upside down keeps its width", {1920, 1080}, 1, 2, {1920, 1080}},
        {"turned 270 at 2x", {3840, 2160}, 2, 3, {1080, 1920}},
        {"flipped", {1920, 1080}, 1, 4, {1920, 1080}},
        {"flipped and turned 90", {1920, 1080}, 1, 5, {1080, 1920}},
        {"flipped and turned 270", {1920, 1080}, 1, 7, {1080, 1920}},
        {"a scale of 0 from a broken compositor counts as 1", {800, 600}, 0, 0, {800, 600}},
    };
    for (const Row &row : rows)
        EXPECT_EQ(platform::logicalOutputSize(row.mode, row.scale, row.transform), row.points) << row.what;
}

// The first argument lists the scales of the outputs the surface is on. The second is a fallback
// that counts only while that list is empty: {1} with a fallback of 2 gives 1, not 2. The lower
// bound of 1 holds for the fallback too.
TEST(LayerPlacement, BufferScaleIsTheLargestOfTheOutputsItIsOn)
{
    EXPECT_EQ(platform::layerBufferScale({}, 2), 2) << "not on an output yet: the first output's";
    EXPECT_EQ(platform::layerBufferScale({1}, 2), 1) << "entered a 1x output";
    EXPECT_EQ(platform::layerBufferScale({1, 2}, 1), 2) << "across a 1x and a 2x output";
    EXPECT_EQ(platform::layerBufferScale({}, 0), 1) << "never below 1";
}

} // namespace
