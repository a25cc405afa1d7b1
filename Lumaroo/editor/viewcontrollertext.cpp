// The overlay text, its position and the keyboard.
#include "Lumaroo/editor/viewcontroller.h"

#include <QAction>
#include <QScreen>
#include <QScrollBar>
#include <QWidgetAction>

#include "Lumaroo/editor/editorsettings.h"
#include "Lumaroo/editor/pageindex.h"
#include "Lumaroo/screens/assets.h"
#include "platform/keyboard/keyboardobserver.h"
#include "shared/photostore.h"

namespace {
// Labels of the three previews that show the text, by position (none: as random).
struct PreviewLabels {
    // The two lists are ordered differently, so an index for one must not be used for the other:
    // upper right is 2 here but 1 in largeLabels.
    int small; // index into smallLabels: upper left, lower left, upper right, lower right
    int large; // index into largeLabels: upper left, upper right, lower left, lower right
};

// Gives the label that shows the caption in the small and large previews. For example, lower_left
// gives {1, 2}: the second small label and the third large one. Random has no corner of its own,
// so it, like no position at all, shows lower left in the small preview and upper left in the
// large one.
PreviewLabels labelsFor(std::optional<ePosition> position)
{
    switch (position.value_or(ePosition::random_pos)) {
    case ePosition::lower_left: return {1, 2};
    case ePosition::lower_right: return {3, 3};
    case ePosition::upper_left: return {0, 0};
    case ePosition::upper_right: return {2, 1};
    case ePosition::random_pos: break;
    }
    return {1, 0};
}

// The segments have their own order, which is not that of the stored button setting: segment 1 is
// lower_right, while setting 1 in selectPositionFromSetting() is upper_left. A number outside 0 to
// 4 counts as lower_right.
ePosition positionForSegment(int segment)
{
    switch (segment) {
    case 0: return ePosition::lower_left;
    case 1: return ePosition::lower_right;
    case 2: return ePosition::upper_left;
    case 3: return ePosition::upper_right;
    case 4: return ePosition::random_pos;
    default: return ePosition::lower_right;
    }
}
} // namespace

void ViewController::TextChanged()
{
    if (!editsCurrentSlot())
        return;
    // Undo goes first: after this edit, running it would overwrite the new caption with the
    // deleted one.
    forgetUndo();
    saveText();
    reloadWidget();
}

void ViewController::TextboxEditing()
{
    if (!editsCurrentSlot())
        return;
    saveText();
    scrollToTop();
}

void ViewController::DeleteTextButton()
{
    // The slot and its contents are read before clearTextAndPosition() removes them. The slot
    // number is kept by value because the page may show another one by the time Undo runs.
    const qint64 slot = currentPageIndex();
    // What Undo puts back: the caption and its corner.
    const std::optional<QString> caption = readSlotText(slot);
    const std::optional<QString> corner = readSlotPosition(slot);
    clearTextAndPosition();
    scrollToTop();
    // The widget beside the editor shows the caption until it is told: a deleted caption
    // still on the desktop reads as not deleted.
    reloadWidget();
    // A missing caption and a stored empty one both count as no caption, but a corner stored on
    // its own is still worth an Undo.
    if (caption.value_or(QString()).isEmpty() && !corner)
        return; // nothing was deleted
    QPointer<ViewController> self(this);
    offerUndo(tr("Caption deleted."), tr("Undo Delete Text"), [self, slot, caption, corner] {
        // The page may have been destroyed, or may show another slot, since the notice appeared.
        // In either case nothing is written.
        if (!self || !self->editsCurrentSlot() || self->m_slot != slot)
            return;
        if (caption)
            writeSlotText(slot, *caption);
        // The corner was read as its stored code, while writing takes an ePosition. A code that
        // does not parse is not put back.
        if (corner)
            if (const auto position = parsePositionCode(*corner))
                writeSlotPosition(slot, *position);
        // Position before text: loadText() chooses the labels to fill from currentPosition.
        self->loadPosition();
        self->loadText();
        reloadWidget();
    });
}

// Stores what the text box holds, then shows the page from the store again. If the write fails,
// that last step also returns the box to the caption still stored, so the page does not show text
// that was not kept. The corner is written only after the caption was stored, and only if the
// caption is not empty and the slot has no corner yet.
void ViewController::saveText()
{
    if (!writeSlotText(currentPageIndex(), TextOverlayTextbox->text()))
        reportStoreFailure(QStringLiteral(
            "Your caption could not be saved: the photo store is busy, damaged or not "
            "writable."));
    // Without a stored corner the widget would draw its own default (lower right), not
    // the corner marked here: store the marked one with the caption.
    else if (currentPosition && !TextOverlayTextbox->text().isEmpty() &&
             !readSlotPosition(currentPageIndex()))
        writeSlotPosition(currentPageIndex(), *currentPosition);
    loadText();
}

// Shows the stored caption in the previews, the text box and the keyboard bar. It relies on
// currentPosition being up to date, so a caller that changes the position must set it first. A
// slot without a caption reads as an empty string, which clears them all.
void ViewController::loadText()
{
    const QString text = readSlotText(currentPageIndex()).value_or(QString());
    // All labels are emptied first, otherwise the caption would stay in its former corner as well
    // after a move.
    for (const QList<QLabel *> *list : {&smallLabels, &mediumLabels, &largeLabels})
        for (QLabel *label : *list)
            label->setText(QString());
    const PreviewLabels shown = labelsFor(currentPosition);
    // The size checks keep a list with fewer labels than corners from being indexed past its end.
    if (shown.small < smallLabels.size())
        smallLabels[shown.small]->setText(text);
    for (QLabel *label : mediumLabels)
        label->setText(text);
    if (shown.large < largeLabels.size())
        largeLabels[shown.large]->setText(text);
    // Writing the same text back must not count as a change of it (that would store again).
    if (TextOverlayTextbox->text() != text) {
        // setText() moves the cursor to the end, so its place is put back, limited to the new
        // length: a cursor at 9 in a text now 5 long lands at 5. Signals stay blocked until the
        // end of this scope.
        const QSignalBlocker block(TextOverlayTextbox);
        const int cursor = TextOverlayTextbox->cursorPosition();
        TextOverlayTextbox->setText(text);
        TextOverlayTextbox->setCursorPosition(std::min<int>(cursor, text.size()));
    }
    // The bar's field is null until setupKeyboardToolbar() has run.
    if (textFieldView && textFieldView->text() != text) {
        const QSignalBlocker block(textFieldView);
        textFieldView->setText(text);
    }
}

void ViewController::clearTextAndPosition()
{
    removeSlotText(currentPageIndex());
    removeSlotPosition(currentPageIndex());
    loadText();
    loadPosition();
}

// Reads the slot's corner into currentPosition and marks its button. A slot without a stored
// corner is treated as "LL", lower left, but nothing is written here; saveText() stores it along
// with a caption.
void ViewController::loadPosition()
{
    const QString code = readSlotPosition(currentPageIndex()).value_or(QStringLiteral("LL"));
    const std::optional<ePosition> position = parsePositionCode(code);
    // With an unreadable code no position is held: the button marks stay as they were, loadText()
    // places the caption as for random, and savePosition() writes nothing until a corner is
    // chosen.
    if (!position) {
        currentPosition.reset();
        return;
    }
    currentPosition = position;
    switch (*position) {
    case ePosition::lower_left: markPositionButton(PositionButton::BottomLeft); break;
    case ePosition::upper_left: markPositionButton(PositionButton::TopLeft); break;
    case ePosition::upper_right: markPositionButton(PositionButton::TopRight); break;
    case ePosition::lower_right: markPositionButton(PositionButton::BottomRight); break;
    case ePosition::random_pos: markPositionButton(PositionButton::Random); break;
    }
}

void ViewController::markPositionButton(PositionButton selected)
{
    struct Row {
        QPushButton *button;
        PositionButton which;
        const char *normal;
        const char *selected;
    };
    // The bottom right button is named through Ui::EditorPage because this class has a method
    // btnBottomRight() that hides the member of the same name.
    const Row rows[] = {
        {btnBottomLeft, PositionButton::BottomLeft, "icnBottomLeft", "icnBottomLeftSelected"},
        {btnTopLeft, PositionButton::TopLeft, "icnTopLeft", "icnTopLeftSelected"},
        {btnTopRight, PositionButton::TopRight, "icnTopRIght", "icnTopRightSelected"},
        {Ui::EditorPage::btnBottomRight, PositionButton::BottomRight, "icnBottomRight",
         "icnBottomRightSelected"},
        {btnRandom, PositionButton::Random, "icnRandom", "icnRandomSelected"},
    };
    for (const Row &row : rows) {
        // Each row is updated, not just the chosen one, so the previously marked button loses its
        // selected icon and description.
        const bool on = row.which == selected;
        const QString name = QLatin1String(on ? row.selected : row.normal);
        row.button->setIcon(iconNamed(name));
        // The asset name tells tests and assistive tools which image the button shows.
        row.button->setProperty("imageName", name);
        row.button->setAccessibleDescription(on ? tr("Selected") : QString());
    }
}

void ViewController::savePosition()
{
    if (!currentPosition)
        return;
    // Moving the caption is a newer change than the last deletion, whose Undo could write the old
    // corner over it.
    forgetUndo();
    if (!writeSlotPosition(currentPageIndex(), *currentPosition))
        reportStoreFailure(QStringLiteral(
            "The caption's corner could not be saved: the photo store is busy, damaged or not "
            "writable."));
    loadText();
    reloadWidget();
}

// The choice travels through the setting: it is stored as the button's number, and
// selectPositionFromSetting() reads it back, turns it into an ePosition and saves that for the
// slot. The PositionButton values must therefore agree with the cases there.
void ViewController::choosePosition(PositionButton button)
{
    setPositionButtonSetting(static_cast<qint64>(button));
    markPositionButton(button);
    selectPositionFromSetting();
}

void ViewController::btnBottomLeftClick() { choosePosition(PositionButton::BottomLeft); }
void ViewController::btnTopLeftClick() { choosePosition(PositionButton::TopLeft); }
void ViewController::btnTopRightClick() { choosePosition(PositionButton::TopRight); }
void ViewController::btnBottomRight() { choosePosition(PositionButton::BottomRight); }
void ViewController::btnRandomClick() { choosePosition(PositionButton::Random); }

void ViewController::selectPositionFromSetting()
{
    switch (positionButtonSetting()) {
    case 1: currentPosition = ePosition::upper_left; break;
    case 2: currentPosition = ePosition::upper_right; break;
    case 3: currentPosition = ePosition::lower_right; break;
    case 4: currentPosition = ePosition::random_pos; break;
    // 0 is lower left, and so is a number outside 1 to 4.
    default: currentPosition = ePosition::lower_left; break;
    }
    savePosition();
    scrollToTop();
}

void ViewController::PositionSliderChanged() { selectPositionFromSegment(); }

void ViewController::selectPositionFromSegment()
{
    currentPosition = positionForSegment(PositionSlider->selectedSegmentIndex());
    savePosition();
}

void ViewController::doneButtonAction() { dismissKeyboard(); }

void ViewController::dismissKeyboard()
{
    TextOverlayTextbox->clearFocus();
    if (textFieldView)
        textFieldView->clearFocus();
}

void ViewController::textFieldViewAction() { copyToolbarText(); }

// Carries typing in the keyboard bar over to the caption. The box's signals are blocked during the
// copy, and TextChanged() is then called directly, so one keystroke is stored once.
void ViewController::copyToolbarText()
{
    if (!textFieldView)
        return;
    {
        const QSignalBlocker block(TextOverlayTextbox);
        TextOverlayTextbox->setText(textFieldView->text());
    }
    // Typed into the bar is typed into the caption: stored like it.
    TextChanged();
}

void ViewController::setupKeyboardToolbar()
{
    const QScreen *screen = this->screen();
    // Without a screen a width of 800 is assumed. The field leaves 100 of the width for the Done
    // button: 700 of 800.
    const int width = screen ? screen->geometry().width() : 800;
    auto *toolbar = new QToolBar;
    toolbar->setObjectName(QStringLiteral("keyboardToolbar"));
    toolbar->setGeometry(0, 0, width, 50);
    textFieldView = new QLineEdit(toolbar);
    textFieldView->setObjectName(QStringLiteral("textFieldView"));
    textFieldView->setGeometry(0, 0, width - 100, 50);
    textFieldView->setAccessibleName(tr("Overlay message"));
    // textEdited is sent for typing but not for setText(), so loadText() refreshing this field
    // does not come back here as an edit.
    connect(textFieldView, &QLineEdit::textEdited, this, &ViewController::textFieldViewAction);
    toolbar->addWidget(textFieldView);
    // An empty widget that takes up the spare width and so pushes Done to the far end of the bar.
    auto *space = new QWidget(toolbar);
    space->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolbar->addWidget(space);
    QAction *done = toolbar->addAction(tr("Done"));
    done->setObjectName(QStringLiteral("doneButton"));
    QFont bold = done->font();
    bold.setBold(true); // the done style
    done->setFont(bold);
    connect(done, &QAction::triggered, this, &ViewController::doneButtonAction);
    toolbar->adjustSize();
    keyboardToolbar = toolbar;
    platform::setInputAccessoryView(TextOverlayTextbox, toolbar);
}

void ViewController::keyboardWillShowWithNotification(const platform::Notification &notification)
{
    const QVariant value =
        notification.userInfo.value(QLatin1String(platform::UIKeyboardFrameEndUserInfoKey));
    // Another type would convert to an empty rectangle, so it is turned away here.
    if (value.metaType() != QMetaType::fromType<QRectF>() &&
        value.metaType() != QMetaType::fromType<QRect>())
        return;
    const QRectF frame = value.toRectF();
    // Moves the page up by the keyboard's height, 300 high giving y = -300, but only from its
    // resting place at 0. A repeated notification therefore does not push it up again.
    if (y() == 0)
        move(x(), -int(std::lround(frame.height())));
}

void ViewController::keyboardWillHideWithNotification(const platform::Notification &notification)
{
    Q_UNUSED(notification);
    if (y() != 0)
        move(x(), 0);
}
