// Pages, the page indicator and the actions that lead elsewhere.
#include <QApplication>
#include <QSignalSpy>
#include <QTest>

#include "Lumaroo/screens/assets.h"
#include "tests/editor/editorfixture.h"

namespace {

// Walks the editor from page to page by buttons, drags, shortcuts and requests for a slot, then
// compares the page on top, the current index, the dots and the stored page count. Tests start
// with launch() and ask top() again after a move, because a step forward brings another
// controller. Photos are written straight into the store, since a page can be left forwards once
// its slot holds one. Calling quit() and then launch() plays a restart on the same store. Checks
// that depend on focus or shortcuts first wait until the window is active.
class EditorPages : public EditorFixture {};

TEST_F(EditorPages, FirstLaunchEditsSlotZeroWithOneDot)
{
    ViewController *page = launch();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(currentPageIndex(), 0);
    // An empty slot shows the default image, so this also tells that no photo was found.
    EXPECT_TRUE(sameImage(shownImage(page), imageNamed(QStringLiteral("DefaultImage"))));
    EXPECT_EQ(page->PageControlView->numberOfPages(), 1);
    EXPECT_EQ(page->PageControlView->currentPage(), 0);
    EXPECT_FALSE(page->LastImageButton->isEnabled());
    EXPECT_EQ(storedInteger("PageCountKey"), 1);
    EXPECT_EQ(page->TextOverlayTextbox->text(), QString());
    // The marked corner is read from the imageName property. With no position stored, lower left
    // is the one marked.
    EXPECT_EQ(page->btnBottomLeft->property("imageName").toString(),
              QStringLiteral("icnBottomLeftSelected"));
}

TEST_F(EditorPages, AddOnAnEmptySlotOpensNoPageButCountsTheTap)
{
    ViewController *page = launch();
    QTest::mouseClick(page->AddNewImageButton, Qt::LeftButton);
    EXPECT_EQ(top(), page);
    EXPECT_EQ(navigation->viewControllers().size(), 1u);
    EXPECT_EQ(currentPageIndex(), 0);
    // The tap is counted before or despite the refusal, so the counter must not be tied to a page
    // being opened.
    EXPECT_EQ(addPhotoCounter(), 1);
    EXPECT_EQ(storedInteger("PageCountKey"), 1);
}

TEST_F(EditorPages, ThreePagesThenTwoStepsBack)
{
    ViewController *first = launch();
    // The photo is stored after the page appeared, so the click has to go by what the store holds
    // now, not by what the page loaded at launch.
    writeSlotImage(0, png(solidImage(50, 50)));
    QTest::mouseClick(first->AddNewImageButton, Qt::LeftButton);
    ViewController *second = top();
    ASSERT_NE(second, first);
    EXPECT_EQ(currentPageIndex(), 1);
    EXPECT_TRUE(second->LastImageButton->isEnabled());
    writeSlotImage(1, png(solidImage(50, 50)));
    second->ActualAddNewImageClicked();
    ViewController *third = top();
    ASSERT_NE(third, second);
    EXPECT_EQ(currentPageIndex(), 2);
    EXPECT_EQ(third->PageControlView->numberOfPages(), 3);
    EXPECT_EQ(third->PageControlView->currentPage(), 2);
    // The count is the highest index reached plus one: index 2 gives 3.
    EXPECT_EQ(storedInteger("PageCountKey"), 3);
    // The third slot holds nothing: its page cannot be left forwards.
    third->SwipeLeft();
    EXPECT_EQ(top(), third);

    // Read just before the click, so that a rise can be put down to leaving the third page and not
    // to the steps before.
    const quint64 before = reloads();
    QTest::mouseClick(third->LastImageButton, Qt::LeftButton);
    EXPECT_EQ(top(), second);
    EXPECT_GT(reloads(), before) << "the page that disappears asks the widget to reload";
    second->SwipedRight();
    EXPECT_EQ(top(), first);
    EXPECT_EQ(currentPageIndex(), 0);
    // Going back keeps the dots: three pages were opened, so three remain while the current dot
    // moves to 0.
    EXPECT_EQ(first->PageControlView->numberOfPages(), 3);
    EXPECT_EQ(first->PageControlView->currentPage(), 0);
    // Already on the first page: nothing more to pop.
    first->SwipedRight();
    EXPECT_EQ(currentPageIndex(), 0);
    EXPECT_EQ(top(), first);
}

TEST_F(EditorPages, SecondLaunchShowsEveryDotEverOpened)
{
    launch();
    writeSlotImage(0, png(solidImage(50, 50)));
    writeSlotImage(1, png(solidImage(50, 50)));
    // top() is evaluated anew for each call, because the first step puts another page on top. A
    // pointer kept from before would press the button of the covered page.
    top()->ActualAddNewImageClicked();
    top()->ActualAddNewImageClicked();
    ASSERT_EQ(currentPageIndex(), 2);
    quit();

    ViewController *page = launch();
    // The session ended on index 2, yet a launch starts at slot 0. The position is not carried
    // over, but the page count is.
    EXPECT_EQ(currentPageIndex(), 0);
    // Two slots hold photos while three pages were opened, so the dots follow pages and not
    // photos.
    EXPECT_EQ(page->PageControlView->numberOfPages(), 3);
    EXPECT_EQ(page->PageControlView->currentPage(), 0);
    EXPECT_EQ(storedInteger("PageCountKey"), 3);
}

TEST_F(EditorPages, DeletingAPhotoNeverLowersThePageCount)
{
    launch();
    writeSlotImage(0, png(solidImage(50, 50)));
    writeSlotImage(1, png(solidImage(50, 50)));
    writeSlotImage(2, png(solidImage(50, 50)));
    top()->ActualAddNewImageClicked();
    top()->ActualAddNewImageClicked();
    // One step back from index 2 makes the middle page current, so the deletion leaves a gap with
    // slot 2 still filled behind it.
    top()->LastImageClicked();
    ViewController *second = top();
    ASSERT_EQ(currentPageIndex(), 1);
    QTest::mouseClick(second->DeleteImageButton, Qt::LeftButton);
    EXPECT_FALSE(slotHasImage(1));
    // The count is checked in three places: the value the editor reports, the stored key and the
    // dots on screen. A deletion that touched one of them would let them drift apart.
    EXPECT_EQ(pageCount(), 3);
    EXPECT_EQ(storedInteger("PageCountKey"), 3);
    EXPECT_EQ(second->PageControlView->numberOfPages(), 3);
}

// Swipes as the person makes them: a mouse drag across the page and the keyboard shortcuts.
struct SwipeCase {
    // Becomes the last part of the generated test name, so it may hold letters, digits and
    // underscores but no spaces or dashes.
    const char *name;
    // The page is passed in because the rows are built outside the fixture and cannot call top()
    // themselves.
    std::function<void(ViewController *)> forward;
    std::function<void(ViewController *)> back;
};

// EditorFixture already brings the test base class, so the parameter interface is added beside it
// and each row runs the whole test on its own.
class EditorSwipes : public EditorFixture, public ::testing::WithParamInterface<SwipeCase> {};

TEST_P(EditorSwipes, MoveBetweenPagesLikeTheButtons)
{
    ViewController *first = launch();
    // Qt delivers shortcuts to the active window, and activation may arrive later through the
    // event loop. Without the wait the Alt+arrow row could fail for a reason that has nothing to
    // do with paging.
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(testing_support::waitUntil([&] { return window->isActiveWindow(); }));
    GetParam().forward(first);
    EXPECT_EQ(top(), first) << "no photo yet: no next page";
    writeSlotImage(0, png(solidImage(50, 50)));
    GetParam().forward(first);
    ViewController *second = top();
    ASSERT_NE(second, first);
    EXPECT_EQ(currentPageIndex(), 1);
    GetParam().back(second);
    EXPECT_EQ(top(), first);
    EXPECT_EQ(currentPageIndex(), 0);
    // A back gesture on the first page must leave the index at 0 and not take it to -1.
    GetParam().back(first);
    EXPECT_EQ(currentPageIndex(), 0);
}

// The sign of the drag gives the direction: -200 pulls the content to the left and goes forward,
// 200 goes back. The last lambda turns each row's name into the test name.
INSTANTIATE_TEST_SUITE_P(
    Gestures, EditorSwipes,
    ::testing::Values(
        SwipeCase{"MouseDrag", [](ViewController *p) { dragAcross(p->contentView, -200); },
                  [](ViewController *p) { dragAcross(p->contentView, 200); }},
        SwipeCase{"AltArrows",
                  [](ViewController *p) { QTest::keyClick(p, Qt::Key_Right, Qt::AltModifier); },
                  [](ViewController *p) { QTest::keyClick(p, Qt::Key_Left, Qt::AltModifier); }}),
    [](const auto &row) { return std::string(row.param.name); });

TEST_F(EditorPages, KeyboardFocusIsVisibleOnTheGearTheSizesAndTheCornerButtons)
{
    ViewController *page = launch();
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(testing_support::waitUntil([&] { return window->isActiveWindow(); }));
    for (QPushButton *button :
         {page->icnSetting, page->btnSmall, page->btnMedium, page->btnLarge, page->btnBottomLeft,
          page->btnTopLeft, page->btnTopRight, page->Ui::EditorPage::btnBottomRight, page->btnRandom}) {
        SCOPED_TRACE(button->objectName().toStdString());
        EXPECT_NE(button->focusPolicy() & Qt::TabFocus, 0) << "reachable with Tab";
        // The text box takes the focus first, so the first picture shows the button without it. On
        // later rounds this also takes the focus off the button before.
        page->TextOverlayTextbox->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(testing_support::waitUntil([&] { return !button->hasFocus(); }));
        const QImage without = button->grab().toImage();
        // The tab reason matters, as a style may draw its focus mark only for focus that came from
        // the keyboard.
        button->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(testing_support::waitUntil([&] { return button->hasFocus(); }));
        const QImage with = button->grab().toImage();
        // The pictures are compared pixel by pixel. Both are of the same button in the same state
        // apart from focus, so a difference comes from the focus mark.
        EXPECT_NE(with, without) << "focus changes nothing on screen";
    }
}

// Clicked with the mouse, the gear drew its keyboard ring around its empty width (seen in the
// screenshots of More); the flat buttons take the keyboard from Tab only, as toolbar
// buttons do, so a click leaves the keyboard where it was.
TEST_F(EditorPages, AClickOnAFlatButtonLeavesTheKeyboardWhereItWas)
{
    ViewController *page = launch();
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(testing_support::waitUntil([&] { return window->isActiveWindow(); }));
    for (QPushButton *button :
         {page->btnSmall, page->btnMedium, page->btnLarge, page->btnBottomLeft, page->btnTopLeft,
          page->btnTopRight, page->Ui::EditorPage::btnBottomRight, page->btnRandom, page->icnSetting}) {
        SCOPED_TRACE(button->objectName().toStdString());
        // Each round begins with the keyboard in the text box, otherwise a button could pass
        // merely because the focus was elsewhere.
        page->TextOverlayTextbox->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(testing_support::waitUntil([&] { return page->TextOverlayTextbox->hasFocus(); }));
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_FALSE(button->hasFocus()) << "a click gave it the keyboard ring";
        EXPECT_NE(button->focusPolicy() & Qt::TabFocus, 0) << "no longer reachable with Tab";
        // A presented scene would cover the page for whatever follows, so the loop dismisses until
        // nothing is left, without animation.
        while (page->presentedViewController()) // More, opened by the gear
            page->dismissViewController(false);
        // A dismissed scene may have taken the activation with it, and a widget has focus only in
        // the active window, which the wait in the next round needs.
        QApplication::setActiveWindow(window.get());
    }
}

TEST_F(EditorPages, AShortOrSlantedDragIsNoSwipe)
{
    ViewController *first = launch();
    // With a photo in the slot the way forward is open, so staying put can only be due to the drag
    // itself.
    writeSlotImage(0, png(solidImage(50, 50)));
    dragAcross(first->contentView, -60);
    EXPECT_EQ(top(), first);
    const QPoint start(200, 40);
    QTest::mousePress(first->contentView, Qt::LeftButton, {}, start);
    // The pointer ends 150 to the left and 150 down, as far sideways as downwards, so the drag has
    // no clear horizontal direction.
    QTest::mouseRelease(first->contentView, Qt::LeftButton, {}, start + QPoint(-150, 150));
    EXPECT_EQ(top(), first);
}

TEST_F(EditorPages, PreviewButtonShowsTheInstructionsAndCloseReturns)
{
    ViewController *page = launch();
    QTest::mouseClick(page->btnPreview, Qt::LeftButton);
    // The cast gives null both when nothing is presented and when it is some other scene, so one
    // assertion covers the two.
    auto *preview = qobject_cast<PreviewVC *>(page->presentedViewController());
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->lblInstructions->text(), instructionsText());
    EXPECT_EQ(preview->modalPresentationStyle(), 6);
    EXPECT_EQ(preview->modalTransitionStyle(), 2);
    preview->btnCLoseClick();
    EXPECT_EQ(page->presentedViewController(), nullptr);
}

TEST_F(EditorPages, SettingsIconPresentsTheMoreSceneOnlyWhenRegistered)
{
    ViewController *page = launch();
    // Not registered (the shell registers it): nothing happens.
    platform::Storyboard::registerScene(QStringLiteral("Main"), QStringLiteral("MoreViewController"),
                                        [] { return nullptr; });
    QTest::mouseClick(page->icnSetting, Qt::LeftButton);
    EXPECT_EQ(page->presentedViewController(), nullptr);

    // Registering the same storyboard and name again replaces the factory, so the same click now
    // finds a scene.
    platform::Storyboard::registerScene(QStringLiteral("Main"), QStringLiteral("MoreViewController"),
                                        [] { return new platform::ViewController; });
    QTest::mouseClick(page->icnSetting, Qt::LeftButton);
    ASSERT_NE(page->presentedViewController(), nullptr);
    // The factory sets no object name, so the name found here was given after it returned the
    // controller.
    EXPECT_EQ(page->presentedViewController()->objectName(), QStringLiteral("MoreViewController"));
    page->dismissViewController(false);
    // The registration is static and outlives the test, so the empty factory is put back to keep
    // later tests from opening this plain scene.
    platform::Storyboard::registerScene(QStringLiteral("Main"), QStringLiteral("MoreViewController"),
                                        [] { return nullptr; });
}

} // namespace

TEST_F(EditorPages, TheWidgetsDoubleClickTurnsTheEditorToThePageOfItsPhoto)
{
    for (int n = 0; n < 4; ++n)
        ASSERT_TRUE(writeSlotImage(n, png(solidImage(50, 50, QColor(60 * n, 0, 0)))));
    launch();
    struct Step {
        // The slot asked for, counted from 0. The steps run on one editor, so each starts where
        // the one before ended.
        qint64 ask;
        qint64 reached;
    };
    // Forward, back, to where it is, and past the last photo (the last one opens).
    const Step steps[] = {{2, 2}, {0, 0}, {0, 0}, {3, 3}, {1, 1}, {9, 3}};
    for (const Step &step : steps) {
        // The request may be carried out later by the event loop, hence the wait. Asking for 9
        // with slots 0 to 3 filled ends at 3.
        ViewController::showPageForSlot(step.ask);
        EXPECT_TRUE(testing_support::waitUntil([&] { return currentPageIndex() == step.reached; }))
            << "asked " << step.ask << ", at " << currentPageIndex();
        // A few more rounds of events let a late extra move happen, and the index is then compared
        // once more. The wait alone would pass at the first match.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        EXPECT_EQ(currentPageIndex(), step.reached) << "asked " << step.ask;
        EXPECT_EQ(top()->isAppeared(), true);
    }
}
