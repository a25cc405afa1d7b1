// The widget size preview: small, medium or large.
#include "Lumaroo/editor/viewcontroller.h"

#include "Lumaroo/editor/editorsettings.h"
#include "Lumaroo/screens/accent.h"

namespace {
// Evaluated once, during static initialization: a different value from accentColor() later in the
// run does not reach these buttons.
const QColor kPink = accentColor();
const QColor kClear(0, 0, 0, 0);
const QColor kWhite(255, 255, 255, 255);
const QColor kGrey(161, 167, 183, 255);

// Sets the colour for both the active and inactive palette groups, so the title keeps it when the
// window loses focus. The disabled group is left as it was.
void setTitleColor(QPushButton *button, const QColor &color)
{
    QPalette palette = button->palette();
    palette.setColor(QPalette::Active, QPalette::ButtonText, color);
    palette.setColor(QPalette::Inactive, QPalette::ButtonText, color);
    button->setPalette(palette);
}
} // namespace

void ViewController::btnSmallClick() { selectSize(0); }
void ViewController::btnMediumClick() { selectSize(1); }
void ViewController::btnLargeClick() { selectSize(2); }

void ViewController::SliderChanged()
{
    applyWidgetSize();
    loadImage();
}

// The order matters: applyWidgetSize() reads the setting back and points currentImgView at the
// matching preview, and loadImage() then draws into that view. Loading first would fill the
// preview that is about to be hidden.
void ViewController::selectSize(qint64 value)
{
    setWidgetSizeSetting(value);
    applyWidgetSize();
    loadImage();
}

void ViewController::applyWidgetSize()
{
    // The size is an index into the arrays below, so a stored value outside 0 to 2 leaves the
    // previews, buttons and currentImgView as they are.
    const qint64 size = widgetSizeSetting();
    if (size < 0 || size > 2)
        return;
    GradientView *gradients[] = {gradientSmall, gradientMedium, gradientLarge};
    QPushButton *buttons[] = {btnSmall, btnMedium, btnLarge};
    PhotoView *views[] = {ImageView, ImageViewMedium, ImageVIewLarge};
    const QList<QLabel *> *lists[] = {&smallLabels, &mediumLabels, &largeLabels};
    for (int i = 0; i < 3; ++i)
        gradients[i]->setBackgroundColor(i == size ? kPink : kClear);
    for (int i = 0; i < 3; ++i) {
        setTitleColor(buttons[i], i == size ? kWhite : kGrey);
        buttons[i]->setChecked(i == size);
        buttons[i]->setAccessibleDescription(i == size ? tr("Selected") : QString());
    }
    currentImgView = views[size];
    for (int i = 0; i < 3; ++i)
        views[i]->setHidden(i != size);
    for (int i = 0; i < 3; ++i)
        for (QLabel *label : *lists[i])
            label->setHidden(i != size);
    // The medium preview has no corners to choose from: loadText() gives its labels the caption
    // whatever the position, so the corner controls make way for a label.
    if (size == 1) {
        CenterPositionLabel->show();
        viewPositions->hide();
    } else {
        viewPositions->show();
        CenterPositionLabel->hide();
    }
    fitPreviewToRoom();
}
