// Layer properties of every view, the designable classes and the gradient view.
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include "Lumaroo/screens/designableview.h"
#include "Lumaroo/screens/gradientview.h"
#include "Lumaroo/screens/layer.h"
#include "Lumaroo/screens/previewvc.h"
#include "tests/support/sandbox.h"

namespace {

TEST(LayerProperties, ReadAndWriteByNameOnAnyView)
{
    QLabel plain; // not a designable class: the properties are there all the same
    struct Row {
        const char *name;
        QVariant value;
    };
    // The type held by each QVariant picks the comparison in the loop: colours and sizes as such,
    // the rest as numbers. 0.25 is exact in binary, so the float opacity can be compared as a
    // double without a tolerance.
    const Row rows[] = {
        {"cornerRadius", 12.5},
        {"borderWidth", 2.0},
        {"borderColor", QColor(10, 20, 30)},
        {"shadowRadius", 6.0},
        {"shadowOpacity", 0.25f},
        {"shadowOffset", QSizeF(1, 4)},
        {"shadowColor", QColor(200, 0, 0, 128)},
    };
    for (const Row &row : rows) {
        EXPECT_TRUE(setLayerValue(&plain, row.name, row.value)) << row.name;
        const QVariant back = layerValue(&plain, row.name);
        if (row.value.metaType() == QMetaType::fromType<QColor>())
            EXPECT_EQ(back.value<QColor>(), row.value.value<QColor>()) << row.name;
        else if (row.value.metaType() == QMetaType::fromType<QSizeF>())
            EXPECT_EQ(back.toSizeF(), row.value.toSizeF());
        else
            EXPECT_DOUBLE_EQ(back.toDouble(), row.value.toDouble()) << row.name;
    }
    // A value that does not convert to a number and a name that is not a layer property are both
    // refused with false. Reading an unknown name gives an invalid QVariant.
    EXPECT_FALSE(setLayerValue(&plain, "cornerRadius", QStringLiteral("round")));
    EXPECT_FALSE(setLayerValue(&plain, "opacity", 1.0));
    EXPECT_FALSE(layerValue(&plain, "opacity").isValid());
    // A visible shadow is drawn through a drop shadow effect with the opacity applied.
    auto *effect = qobject_cast<QGraphicsDropShadowEffect *>(plain.graphicsEffect());
    // No effect was set by hand: it comes from the shadow values the loop wrote, and those are
    // what the next lines compare with.
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->offset(), QPointF(1, 4));
    // The colour's own alpha is multiplied by the shadow opacity: 128 / 255 is about 0.502, times
    // 0.25 gives about 0.125. The tolerance leaves room for rounding in the stored colour.
    EXPECT_NEAR(effect->color().alphaF(), 128 / 255.0 * 0.25, 0.01);
}

TEST(LayerProperties, ColoursCanBeAbsent)
{
    DesignableView view;
    // A fresh layer has black border and shadow colours.
    EXPECT_EQ(layerValue(&view, "shadowColor").value<QColor>(), QColor(Qt::black));
    for (const char *name : {"borderColor", "shadowColor"}) {
        // An invalid QVariant clears the colour and counts as a successful write, unlike an
        // unsuitable value. Writing green afterwards shows that a cleared colour can be set again.
        EXPECT_TRUE(setLayerValue(&view, name, QVariant())) << name;
        EXPECT_FALSE(layerValue(&view, name).isValid()) << name << " reads back empty";
        EXPECT_TRUE(setLayerValue(&view, name, QColor(Qt::green)));
        EXPECT_EQ(layerValue(&view, name).value<QColor>(), QColor(Qt::green));
    }
}

TEST(LayerProperties, CornerRadiusLeavesMaskingAsItWas)
{
    // Both starting values are tried because a setter that forced masking on or off would still
    // pass with one of them.
    for (bool masks : {false, true}) {
        DesignableButton button;
        Layer::of(&button)->setMasksToBounds(masks);
        setLayerValue(&button, "cornerRadius", 8.0);
        EXPECT_EQ(Layer::of(&button)->masksToBounds(), masks);
    }
}

TEST(LayerProperties, BorderAndBackgroundAreDrawnRounded)
{
    DesignableLabel label;
    label.resize(100, 60);
    Layer::of(&label)->setBackgroundColor(QColor(Qt::white));
    setLayerValue(&label, "cornerRadius", 20.0);
    setLayerValue(&label, "borderWidth", 4.0);
    setLayerValue(&label, "borderColor", QColor(Qt::red));
    const QImage shot = label.grab().toImage();
    // With radius 20 and width 4 on a 100 by 60 label, (50, 1) lies in the top border far from the
    // corners and (50, 30) in the middle. The corner arc is centred on (20, 20), and (1, 1) is
    // about 26 away from it, so it falls outside the shape.
    EXPECT_EQ(QColor(shot.pixel(50, 1)), QColor(Qt::red)) << "border along the top edge";
    EXPECT_EQ(QColor(shot.pixel(50, 30)), QColor(Qt::white)) << "background inside";
    EXPECT_NE(QColor(shot.pixel(1, 1)), QColor(Qt::red)) << "the corner is rounded off";
}

TEST(LayerProperties, InterfaceFilesSetThemByName)
{
    // Declared before the screen, so it is set up first and torn down last.
    testing_support::Sandbox sandbox;
    PreviewVC preview; // its scene gives its card a radius, border and border colour
    auto *card = preview.findChild<QWidget *>(QStringLiteral("cardView"));
    ASSERT_NE(card, nullptr);
    EXPECT_DOUBLE_EQ(layerValue(card, "cornerRadius").toDouble(), 16);
    EXPECT_DOUBLE_EQ(layerValue(card, "borderWidth").toDouble(), 1);
    EXPECT_EQ(layerValue(card, "borderColor").value<QColor>(), QColor(161, 167, 183));
}

TEST(GradientViewTest, NothingDrawnUntilAPropertyIsSet)
{
    GradientView view;
    EXPECT_EQ(view.firstColor(), QColor(Qt::transparent));
    EXPECT_EQ(view.secondColor(), QColor(Qt::transparent));
    EXPECT_TRUE(view.isHorizontal());
    // An empty list means that no gradient has been applied yet, which differs from a gradient of
    // two transparent colours.
    EXPECT_TRUE(view.gradientColors().isEmpty());
    view.setIsHorizontal(true); // the same value still applies the gradient
    EXPECT_EQ(view.gradientColors(),
              QList<QColor>({QColor(Qt::transparent), QColor(Qt::transparent)}));
    EXPECT_EQ(view.startPoint(), QPointF(0, 0.5));
    EXPECT_EQ(view.endPoint(), QPointF(1, 0.5));
}

TEST(GradientViewTest, DirectionMovesThePointsAndKeepsTheColours)
{
    GradientView view;
    view.resize(100, 100);
    view.setFirstColor(Qt::red);
    view.setSecondColor(Qt::blue);
    const QList<QColor> colours = {QColor(Qt::red), QColor(Qt::blue)};
    EXPECT_EQ(view.gradientColors(), colours);
    // Only the direction changes here, so the colours set earlier must come through unchanged
    // while the points turn from left-right to top-bottom.
    view.setIsHorizontal(false);
    EXPECT_EQ(view.startPoint(), QPointF(0.5, 0));
    EXPECT_EQ(view.endPoint(), QPointF(0.5, 1));
    EXPECT_EQ(view.gradientColors(), colours);
    // Drawn top to bottom: red at the top, blue at the bottom, the same across a row.
    const QImage shot = view.grab().toImage();
    // The sampled rows are near the ends, not on them. Row 2 of 100 is still about 97% red,
    // roughly 248 of 255, so 200 leaves a margin.
    EXPECT_GT(qRed(shot.pixel(50, 2)), 200);
    EXPECT_GT(qBlue(shot.pixel(50, 97)), 200);
    // Equal pixels near both sides rule out a horizontal gradient.
    EXPECT_EQ(shot.pixel(5, 50), shot.pixel(95, 50));
    // Set by name, as an interface file does.
    EXPECT_TRUE(view.setProperty("isHorizontal", true));
    EXPECT_EQ(view.startPoint(), QPointF(0, 0.5));
    EXPECT_TRUE(view.setProperty("firstColor", QColor(Qt::green)));
    EXPECT_EQ(view.gradientColors().first(), QColor(Qt::green));
}

} // namespace
