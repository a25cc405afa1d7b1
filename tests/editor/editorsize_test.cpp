// The size previews: small, medium, large.
#include <QScreen>
#include <QScrollBar>
#include <QTest>

#include "Lumaroo/screens/accent.h"
#include "Lumaroo/screens/captionlabel.h"
#include "Lumaroo/screens/noticebar.h"
#include "tests/editor/editorfixture.h"

namespace {

const QColor kPink(255, 124, 161, 255);
const QColor kClear(0, 0, 0, 0);
const QColor kWhite(255, 255, 255, 255);
const QColor kGrey(161, 167, 183, 255);

class EditorSizes : public EditorFixture {
protected:
    // What the page shows, for comparing with the table of sizes.
    struct Shown {
        QList<QColor> gradients;
        QList<QColor> titles;
        QList<bool> imageViews;
        QList<bool> labelLists; // every label of the list shown
        bool positions;
        bool centerNote;
        QWidget *current;
    };

    static Shown shown(ViewController *p)
    {
        auto listShown = [](const QList<QLabel *> &list) {
            return std::all_of(list.begin(), list.end(), [](QLabel *l) { return !l->isHidden(); });
        };
        auto listHidden = [](const QList<QLabel *> &list) {
            return std::all_of(list.begin(), list.end(), [](QLabel *l) { return l->isHidden(); });
        };
        Shown s;
        s.gradients = {p->gradientSmall->backgroundColor(), p->gradientMedium->backgroundColor(),
                       p->gradientLarge->backgroundColor()};
        s.titles = {p->btnSmall->palette().color(QPalette::ButtonText),
                    p->btnMedium->palette().color(QPalette::ButtonText),
                    p->btnLarge->palette().color(QPalette::ButtonText)};
        s.imageViews = {!p->ImageView->isHidden(), !p->ImageViewMedium->isHidden(),
                        !p->ImageVIewLarge->isHidden()};
        for (const QList<QLabel *> *list : {&p->smallLabels, &p->mediumLabels, &p->largeLabels}) {
            EXPECT_TRUE(listShown(*list) || listHidden(*list));
            s.labelLists << listShown(*list);
        }
        s.positions = !p->viewPositions->isHidden();
        s.centerNote = !p->CenterPositionLabel->isHidden();
        s.current = p->currentImgView;
        return s;
    }

    static void expectSize(ViewController *p, int size)
    {
        const Shown s = shown(p);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(s.gradients[i], i == size ? kPink : kClear) << "gradient " << i;
            EXPECT_EQ(s.titles[i], i == size ? kWhite : kGrey) << "title " << i;
            EXPECT_EQ(s.imageViews[i], i == size) << "image view " << i;
            EXPECT_EQ(s.labelLists[i], i == size) << "labels " << i;
        }
        EXPECT_EQ(s.positions, size != 1);
        EXPECT_EQ(s.centerNote, size == 1);
        QWidget *views[] = {p->ImageView, p->ImageViewMedium, p->ImageVIewLarge};
        EXPECT_EQ(s.current, views[size]);
    }
};

// One accent: the chosen size's pink is also the main button's fill and the focus ring's
// family, not the desktop's blue beside it; the notice is no third (yellow) colour.
TEST_F(EditorSizes, TheChosenSizeTheMainButtonAndTheNoticeShareOneAccent)
{
    const QPalette saved = QApplication::palette();
    applyAccent(*qApp);
    ViewController *page = launch();
    EXPECT_EQ(page->gradientSmall->backgroundColor(), accentColor());

    QPushButton *main = page->SelectImageButton;
    ASSERT_TRUE(main);
    const QImage button = main->grab().toImage();
    const QColor fill = button.pixelColor(button.width() / 2, button.height() - 4);
    // The fill, away from the text: the accent, within the rounding of the style's blending.
    EXPECT_NEAR(fill.red(), accentColor().red(), 8) << fill.name().toStdString();
    EXPECT_NEAR(fill.green(), accentColor().green(), 8) << fill.name().toStdString();
    EXPECT_NEAR(fill.blue(), accentColor().blue(), 8) << fill.name().toStdString();
    // Dark text on it: white on this pink is too faint (contrast below 3:1).
    EXPECT_LT(onAccentColor().lightness(), 80);

    NoticeBar *notice = page->notice();
    ASSERT_TRUE(notice);
    const QColor back = notice->palette().color(QPalette::Window);
    EXPECT_LT(back.lightness(), 80) << "the notice is a dark toast, not " << back.name().toStdString();
    EXPECT_LT(std::abs(back.red() - back.blue()), 12) << "a neutral grey, not " << back.name().toStdString();
    QApplication::setPalette(saved);
}

TEST_F(EditorSizes, FirstLaunchShowsTheSmallPreview)
{
    ViewController *page = launch();
    expectSize(page, 0);
    EXPECT_EQ(storedInteger("PositionTypeKey"), 0);
}

TEST_F(EditorSizes, EachButtonStoresItsSizeAndShowsIt)
{
    ViewController *page = launch();
    const std::pair<QPushButton *, int> rows[] = {
        {page->btnMedium, 1}, {page->btnLarge, 2}, {page->btnSmall, 0}, {page->btnMedium, 1}};
    for (const auto &[button, size] : rows) {
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(storedInteger("PositionTypeKey"), size);
        expectSize(page, size);
    }
}

TEST_F(EditorSizes, MediumShowsTheStoredPhotoAndTheCentredText)
{
    const QImage photo = solidImage(80, 80, QColor(10, 200, 30));
    writeSlotImage(0, png(photo));
    writeSlotText(0, QStringLiteral("Hi"));
    writeSlotPosition(0, ePosition::upper_right);
    ViewController *page = launch();
    page->btnMediumClick();
    EXPECT_EQ(storedInteger("PositionTypeKey"), 1);
    EXPECT_TRUE(sameImage(page->ImageViewMedium->image(), photo));
    EXPECT_EQ(page->TextOverlayCenter->text(), QStringLiteral("Hi"));
    EXPECT_FALSE(page->TextOverlayCenter->isHidden());
    // Of the preview parts only the medium image and its one label are shown.
    QStringList visible;
    for (QWidget *w : page->contentView->findChildren<QWidget *>())
        if ((qobject_cast<PhotoView *>(w) || qobject_cast<CaptionLabel *>(w)) && !w->isHidden() &&
            w->isVisibleTo(page))
            visible << w->objectName();
    visible.sort();
    EXPECT_EQ(visible, QStringList({"ImageViewMedium", "TextOverlayCenter"}));
}

TEST_F(EditorSizes, SegmentedSizeControlKeepsTheStoredSize)
{
    ViewController *page = launch();
    page->btnLargeClick();
    for (int segment : {0, 1, -1}) {
        page->SizeSlider->setSelectedSegmentIndex(segment);
        page->SliderChanged();
        expectSize(page, 2);
    }
}

TEST_F(EditorSizes, ThePageBelowKeepsItsSizeUntilItsOwnButtonsAreUsed)
{
    ViewController *first = launch();
    writeSlotImage(0, png(solidImage(50, 50)));
    first->ActualAddNewImageClicked();
    ViewController *second = top();
    ASSERT_NE(second, first);
    second->btnLargeClick();
    second->LastImageClicked();
    ASSERT_EQ(top(), first);
    expectSize(first, 0);
    // A new page, and the next launch, use the stored size.
    first->ActualAddNewImageClicked();
    expectSize(top(), 2);
    quit();
    expectSize(launch(), 2);
}


// The editor window at 1366x768 (the title bar and a panel off its height) at 1x, and at 2x
// (683x384 points), and a tall one: in every size the page fits without scrolling, the
// preview keeping the widget's proportions and taking the room the rest leaves, its caption
// with it; every control stays in its place.
TEST_F(EditorSizes, ThePageFitsTheWindowWithoutScrollingAndThePreviewTakesTheRoomLeft)
{
    ViewController *page = launch();
    page->TextOverlayTextbox->setText(QStringLiteral("Golden hour"));
    page->TextChanged();
    const QSize designed[] = {QSize(170, 170), QSize(364, 170), QSize(364, 382)};
    struct Row {
        QSize window;
        bool grows; // the previews are larger than the widget (Large fits at more than 1x)
    };
    for (const Row &row : {Row{QSize(440, 720), false}, Row{QSize(440, 356), false},
                           Row{QSize(480, 1000), true}}) {
        window->resize(row.window);
        for (int size = 0; size < 3; ++size) {
            SCOPED_TRACE(::testing::Message() << row.window.width() << "x" << row.window.height()
                                              << ", size " << size);
            page->selectSize(size);
            for (int i = 0; i < 3; ++i) // the fit waits for the layout of the new size
                QCoreApplication::processEvents();
            EXPECT_EQ(page->scrollViewContent->verticalScrollBar()->maximum(), 0) << "the page scrolls";
            const QSize preview = page->currentImgView->size();
            EXPECT_NEAR(double(preview.width()) / preview.height(),
                        double(designed[size].width()) / designed[size].height(), 0.02);
            EXPECT_GE(preview.height(), designed[size].height() * ViewController::kPreviewScaleMin - 1);
            EXPECT_EQ(page->previewScale() > 1.0, row.grows) << page->previewScale();
            // Every control of the page is inside the window, in the order of the page.
            int below = -1;
            const std::vector<QWidget *> controls = {
                page->btnPreview,
                page->btnSmall,
                page->currentImgView,
                page->SelectImageButton,
                page->TextOverlayTextbox,
                size == 1 ? static_cast<QWidget *>(page->CenterPositionLabel) : page->viewPositions,
                page->HowToLabel,
                page->AddNewImageButton};

            for (QWidget *control : controls) {
                const QRect inWindow(control->mapTo(window.get(), QPoint(0, 0)), control->size());
                EXPECT_TRUE(QRect(QPoint(0, 0), window->size()).contains(inWindow))
                    << control->objectName().toStdString();
                EXPECT_GT(inWindow.top(), below) << control->objectName().toStdString();
                below = inWindow.top();
            }
            // The caption is drawn at the preview's scale, inside it.
            QLabel *caption = size == 1 ? page->TextOverlayCenter : page->lblLowerLeftSmall;
            if (size == 2)
                caption = page->largeLabels[2];
            auto *scaled = qobject_cast<CaptionLabel *>(caption);
            ASSERT_NE(scaled, nullptr);
            EXPECT_DOUBLE_EQ(scaled->scale(), page->previewScale());
            EXPECT_TRUE(QRect(QPoint(0, 0), preview).contains(QRect(caption->pos(), caption->size())));
        }
    }
}

// Delete Photo's notice took height from the page: in a window as short as 1366x768 leaves at
// 2x (440x356 points), where the preview is already at its smallest, the page scrolled while
// the notice showed. With the notice up the page still fits, and Undo is in view, on top of
// what it lies over, reached with Tab and pressed with Space or Ctrl+Z.
TEST_F(EditorSizes, WhileDeletePhotosNoticeShowsThePageFitsAndUndoIsInViewAndOnTheKeyboard)
{
    for (const QSize size : {QSize(440, 720), QSize(440, 356)}) {
        SCOPED_TRACE(::testing::Message() << size.width() << "x" << size.height());
        // Two photos: deleting the first leaves a gap, the longest notice there is.
        ASSERT_TRUE(writeSlotImage(0, png(solidImage(60, 60, Qt::red))));
        ASSERT_TRUE(writeSlotImage(1, png(solidImage(60, 60, Qt::blue))));
        ViewController *page = launch();
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(testing_support::waitUntil([&] { return window->isActiveWindow(); }));
        window->resize(size);
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        const int pageBefore = page->contentView->height();

        QTest::mouseClick(page->DeleteImageButton, Qt::LeftButton);
        ASSERT_FALSE(slotHasImage(0));
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        NoticeBar *notice = page->notice();
        ASSERT_TRUE(notice->isVisible());
        EXPECT_EQ(page->scrollViewContent->verticalScrollBar()->maximum(), 0) << "the page scrolls";
        EXPECT_EQ(page->contentView->height(), pageBefore) << "the page moved under the pointer";
        const QRect inside(QPoint(0, 0), window->size());
        const QRect noticeRect(notice->mapTo(window.get(), QPoint(0, 0)), notice->size());
        EXPECT_TRUE(inside.contains(noticeRect)) << "notice at " << noticeRect.y() << "+"
                                                 << noticeRect.height();
        QPushButton *undo = notice->actionButton();
        ASSERT_TRUE(undo->isVisible());
        const QPoint undoMiddle = undo->mapTo(window.get(), undo->rect().center());
        EXPECT_TRUE(inside.contains(undoMiddle));
        EXPECT_EQ(window->childAt(undoMiddle), undo) << "Undo lies under another control";

        page->DeleteImageButton->setFocus(Qt::TabFocusReason);
        for (int i = 0; i < 40 && !undo->hasFocus(); ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_TRUE(undo->hasFocus()) << "Tab never reaches Undo";
        QTest::keyClick(undo, Qt::Key_Space);
        EXPECT_TRUE(slotHasImage(0)) << "Undo with Space";
        EXPECT_FALSE(notice->isVisible());
        // Ctrl+Z, the desktop's Undo, from wherever the keyboard is on the page.
        QTest::mouseClick(page->DeleteImageButton, Qt::LeftButton);
        ASSERT_FALSE(slotHasImage(0));
        QTest::keyClick(page->DeleteImageButton, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_TRUE(slotHasImage(0)) << "Undo with Ctrl+Z";
        quit();
        ASSERT_TRUE(removeSlotImage(0) && removeSlotImage(1));
    }
}

// At 1366x768 the editor opened at its designed 820 points cut to the screen, taller than its
// page: 60 points of empty band above the title and below the navigation row. Opened as the
// app opens it the first time, in each size, the window is no taller than its page (a small
// margin aside) where the screen has room, lies inside the screen, and the page does not
// scroll.
TEST_F(EditorSizes, TheWindowOpensAtThePagesHeightWithoutABandWhereTheScreenHasRoom)
{
    constexpr int kSmallMargin = 16;
    for (int size = 0; size < 3; ++size) {
        SCOPED_TRACE(::testing::Message() << "size " << size);
        setWidgetSizeSetting(size);
        ViewController *page = launch(true);
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        const QRect area = window->screen()->availableGeometry();
        EXPECT_TRUE(area.contains(window->frameGeometry()))
            << window->frameGeometry().height() << " points tall in " << area.height();
        EXPECT_EQ(page->scrollViewContent->verticalScrollBar()->maximum(), 0) << "the page scrolls";
        const int margin = page->contentLayout->contentsMargins().top();
        int above = window->height();
        for (QWidget *header : {static_cast<QWidget *>(page->btnPreview),
                                static_cast<QWidget *>(page->lblTitle),
                                static_cast<QWidget *>(page->icnSetting)})
            above = std::min(above, header->mapTo(window.get(), QPoint(0, 0)).y() - margin);
        const int below = window->height() - margin -
                          page->AddNewImageButton->mapTo(window.get(), QPoint(0, page->AddNewImageButton->height())).y();
        EXPECT_LE(above, kSmallMargin) << "band above the title, window " << window->height();
        EXPECT_LE(below, kSmallMargin) << "band below the navigation row, window " << window->height();
        quit();
    }
}

// Each preview used to be scaled on its own to fit the page: Large came out smaller than
// Small, with tiny caption text, and choosing Medium moved the page down. In a window
// placed as the app places it, and in short and tall ones: the three previews at one scale
// (Large the largest, its caption no smaller than Small's), and nothing else on the page
// moves when switching sizes.
TEST_F(EditorSizes, ThePreviewsShareOneScaleLargeIsLargestAndThePageKeepsStill)
{
    const QSize designed[] = {QSize(170, 170), QSize(364, 170), QSize(364, 382)};
    for (const QSize windowSize : {QSize(), QSize(440, 720), QSize(440, 356), QSize(480, 1000)}) {
        SCOPED_TRACE(::testing::Message() << windowSize.width() << "x" << windowSize.height());
        ViewController *page = launch(windowSize.isEmpty());
        if (!windowSize.isEmpty())
            window->resize(windowSize);
        page->TextOverlayTextbox->setText(QStringLiteral("Golden hour"));
        page->TextChanged();
        QPushButton *buttons[] = {page->btnSmall, page->btnMedium, page->btnLarge};
        // Where the rows above and below the preview are, per size shown.
        QList<QPoint> header, photoRow, captionRow;
        QList<QSize> previews;
        QList<qreal> fonts;
        for (int size : {0, 1, 2, 1, 0}) {
            QTest::mouseClick(buttons[size], Qt::LeftButton);
            for (int i = 0; i < 4; ++i)
                QCoreApplication::processEvents();
            const auto at = [&](QWidget *w) { return w->mapTo(window.get(), QPoint(0, 0)); };
            header << at(page->btnSmall);
            photoRow << at(page->SelectImageButton);
            captionRow << at(page->TextOverlayTextbox);
            previews << page->currentImgView->size();
            QLabel *caption = size == 1 ? page->TextOverlayCenter
                                        : (size == 0 ? page->lblLowerLeftSmall : page->largeLabels[2]);
            fonts << caption->font().pointSizeF() * qobject_cast<CaptionLabel *>(caption)->scale();
            EXPECT_EQ(page->scrollViewContent->verticalScrollBar()->maximum(), 0)
                << "the page scrolls at size " << size;
        }
        for (int i = 1; i < photoRow.size(); ++i) {
            EXPECT_EQ(header[i], header[0]) << "the size buttons moved, switch " << i;
            EXPECT_EQ(photoRow[i], photoRow[0]) << "Select Photo moved, switch " << i;
            EXPECT_EQ(captionRow[i], captionRow[0]) << "the caption field moved, switch " << i;
        }
        // One scale: each preview is its widget size times the same factor.
        for (int size = 0; size < 3; ++size) {
            EXPECT_NEAR(double(previews[size].width()) / designed[size].width(), page->previewScale(), 0.01)
                << "size " << size;
            EXPECT_NEAR(double(previews[size].height()) / designed[size].height(), page->previewScale(), 0.01)
                << "size " << size;
        }
        EXPECT_GT(previews[2].height(), previews[0].height());
        EXPECT_GE(previews[2].width(), previews[1].width());
        EXPECT_GT(previews[2].width() * previews[2].height(), previews[1].width() * previews[1].height());
        EXPECT_GT(previews[1].width() * previews[1].height(), previews[0].width() * previews[0].height());
        EXPECT_DOUBLE_EQ(fonts[2], fonts[0]) << "Large's caption is drawn smaller than Small's";
        quit();
    }
}

} // namespace
