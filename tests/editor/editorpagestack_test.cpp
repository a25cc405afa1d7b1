// How many pages the editor keeps, and what it says when a page cannot do what was asked.
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "tests/editor/editorfixture.h"

namespace {

class EditorPageStack : public EditorFixture {
protected:
    // `count` photos, each with the caption "photo N" (N from 1).
    void storePhotos(int count)
    {
        const QByteArray bytes = png(solidImage(8, 8));
        auto suite = platform::Defaults::openSuite(appGroupIdentifier());
        ASSERT_TRUE(suite);
        for (int n = 0; n < count; ++n) {
            ASSERT_TRUE(suite->setData(slotKey(QLatin1String(kImageKeyPrefix), n), bytes));
            ASSERT_TRUE(suite->setString(slotKey(QLatin1String(kTextKeyPrefix), n),
                                         QStringLiteral("photo %1").arg(n + 1)));
        }
    }

    void settle()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The notice shown along the bottom of the top page ("" when none).
    QString notice() const
    {
        auto *label = top() ? top()->findChild<QLabel *>(QStringLiteral("noticeText")) : nullptr;
        return label && label->isVisible() ? label->text() : QString();
    }

    QPushButton *noticeAction() const
    {
        return top() ? top()->findChild<QPushButton *>(QStringLiteral("noticeAction")) : nullptr;
    }
};

// Opening page N used to build and keep every page before it: time and memory grew with N.
TEST_F(EditorPageStack, PageNIsOpenedWithoutBuildingThePagesBeforeItAndBackStillWalksEveryPage)
{
    storePhotos(60);
    launch();
    ViewController::showPageForSlot(50);
    ASSERT_TRUE(testing_support::waitUntil([&] { return currentPageIndex() == 50; }));
    settle();
    EXPECT_LE(navigation->viewControllers().size(), 4u) << "pages built on the way to page 51";
    EXPECT_EQ(top()->TextOverlayTextbox->text(), QStringLiteral("photo 51"));
    EXPECT_EQ(top()->PageControlView->currentPage(), 50);

    // Back, page after page, each page showing its own slot; the stack stays small.
    size_t most = 0;
    for (qint64 expected = 49; expected >= 0; --expected) {
        top()->LastImageClicked();
        settle();
        ASSERT_EQ(currentPageIndex(), expected);
        ASSERT_EQ(top()->TextOverlayTextbox->text(), QStringLiteral("photo %1").arg(expected + 1));
        most = std::max(most, navigation->viewControllers().size());
    }
    EXPECT_LE(most, 4u);
    EXPECT_FALSE(top()->LastImageButton->isEnabled());
}

TEST_F(EditorPageStack, NextPressedManyTimesKeepsFewPagesAndBackShowsTheTextTypedThere)
{
    storePhotos(12);
    launch();
    for (int step = 1; step <= 10; ++step) {
        top()->ActualAddNewImageClicked();
        settle();
        ASSERT_EQ(currentPageIndex(), step);
    }
    EXPECT_LE(navigation->viewControllers().size(), 4u);
    // Text typed on a page that is later let go is what that page shows when Back
    // reaches it again.
    top()->TextOverlayTextbox->end(false);
    QTest::keyClicks(top()->TextOverlayTextbox, QStringLiteral("!"));
    top()->ActualAddNewImageClicked();
    for (int step = 0; step < 5; ++step)
        top()->LastImageClicked();
    settle();
    ASSERT_EQ(currentPageIndex(), 6);
    for (int step = 0; step < 4; ++step)
        top()->ActualAddNewImageClicked();
    settle();
    ASSERT_EQ(currentPageIndex(), 10);
    EXPECT_EQ(top()->TextOverlayTextbox->text(), QStringLiteral("photo 11!"));
}

// What a request for a page that cannot be opened shows, and that it says why.
TEST_F(EditorPageStack, APageBeyondTheLastPhotoOpensTheLastPhotoAndSaysSo)
{
    struct Row {
        std::vector<int> photos;
        qint64 ask;
        qint64 shown;
        const char *said; // part of the notice
    };
    const Row rows[] = {
        {{0, 1, 2}, 98, 2, "There is no photo 99"},
        {{}, 5, 0, "There is no photo 6"},
        {{0, 1, 5}, 5, 2, "behind page 3"},
        {{0, 1, 2}, 1, 1, ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.ask);
        const testing_support::Sandbox rowHome; // each row its own store
        for (int n : row.photos)
            ASSERT_TRUE(writeSlotImage(n, png(solidImage(8, 8))));
        launch();
        ViewController::showPageForSlot(row.ask);
        testing_support::waitUntil([&] { return currentPageIndex() == row.shown; }, 1000);
        settle();
        EXPECT_EQ(currentPageIndex(), row.shown);
        if (*row.said)
            EXPECT_TRUE(notice().contains(QLatin1String(row.said))) << notice().toStdString();
        else
            EXPECT_EQ(notice(), QString());
        quit();
    }
}

TEST_F(EditorPageStack, NextOnAPageWithoutAPhotoSaysWhyItStays)
{
    ViewController *page = launch();
    QTest::mouseClick(page->AddNewImageButton, Qt::LeftButton);
    EXPECT_EQ(top(), page);
    EXPECT_TRUE(notice().contains(QLatin1String("Choose a photo for this page first")));
}

// Delete Photo had no way back, and a deletion before other photos silently hid them from
// the widget.
TEST_F(EditorPageStack, DeletePhotoCanBeUndoneAndSaysWhatTheWidgetStopsShowing)
{
    storePhotos(4);
    ASSERT_TRUE(writeSlotPosition(1, ePosition::upper_right));
    launch();
    top()->ActualAddNewImageClicked();
    settle();
    ASSERT_EQ(currentPageIndex(), 1);
    const QByteArray before = readSlotImage(1).value_or(QByteArray());

    QTest::mouseClick(top()->DeleteImageButton, Qt::LeftButton);
    EXPECT_FALSE(slotHasImage(1));
    EXPECT_TRUE(notice().contains(QLatin1String("Photo 2 deleted"))) << notice().toStdString();
    EXPECT_TRUE(notice().contains(QLatin1String("2 photos"))) << notice().toStdString();
    ASSERT_NE(noticeAction(), nullptr);
    ASSERT_TRUE(noticeAction()->isVisible());
    EXPECT_EQ(noticeAction()->text(), QStringLiteral("Undo"));

    QTest::mouseClick(noticeAction(), Qt::LeftButton);
    EXPECT_EQ(readSlotImage(1).value_or(QByteArray()), before);
    EXPECT_EQ(readSlotText(1), std::optional<QString>(QStringLiteral("photo 2")));
    EXPECT_EQ(readSlotPosition(1), std::optional<QString>(QStringLiteral("UR")));
    EXPECT_EQ(top()->TextOverlayTextbox->text(), QStringLiteral("photo 2"));
    EXPECT_EQ(notice(), QString());

    // The last photo leaves no gap: nothing about the widget to say.
    for (int i = 0; i < 2; ++i)
        top()->ActualAddNewImageClicked();
    settle();
    ASSERT_EQ(currentPageIndex(), 3);
    QTest::mouseClick(top()->DeleteImageButton, Qt::LeftButton);
    EXPECT_EQ(notice(), QStringLiteral("Photo 4 deleted."));
}

TEST_F(EditorPageStack, UndoNeverWritesOverAPhotoAnotherProgramStoredMeanwhile)
{
    storePhotos(1);
    launch();
    QTest::mouseClick(top()->DeleteImageButton, Qt::LeftButton);
    const QByteArray other = png(solidImage(9, 9, Qt::red));
    ASSERT_TRUE(writeSlotImage(0, other));
    ASSERT_NE(noticeAction(), nullptr);
    QTest::mouseClick(noticeAction(), Qt::LeftButton);
    settle();
    EXPECT_EQ(readSlotImage(0).value_or(QByteArray()), other);
    window.reset(); // closes the message that says so
}

// An import that fills the slot of a page where a caption was typed: the page shows the
// import's photo with the caption and says what happened. The import itself is played by
// a writer that stores only the image, as the store contract allows.
TEST_F(EditorPageStack, APageFilledByAnImportShowsThePhotoWithItsCaptionAndSaysSo)
{
    ViewController *page = launch();
    QTest::keyClicks(page->TextOverlayTextbox, QStringLiteral("Our beach"));
    ASSERT_EQ(readSlotText(0), std::optional<QString>(QStringLiteral("Our beach")));
    const QImage imported = solidImage(500, 500, QColor(10, 200, 30));
    ASSERT_TRUE(writeSlotImage(0, png(imported)));

    QEvent activate(QEvent::WindowActivate);
    QCoreApplication::sendEvent(page, &activate);
    EXPECT_TRUE(sameImage(shownImage(page), imported));
    EXPECT_EQ(page->TextOverlayTextbox->text(), QStringLiteral("Our beach"));
    EXPECT_TRUE(notice().contains(QLatin1String("An import filled this page")))
        << notice().toStdString();
    // Next Photo now goes on.
    page->ActualAddNewImageClicked();
    EXPECT_EQ(currentPageIndex(), 1);
}

// With no corner chosen, the editor marked lower-left and the widget drew lower-right.
TEST_F(EditorPageStack, ACaptionTypedWithoutAChosenCornerIsDrawnWhereTheEditorShowsIt)
{
    ViewController *page = launch();
    ASSERT_EQ(readSlotPosition(0), std::nullopt);
    QTest::keyClicks(page->TextOverlayTextbox, QStringLiteral("Hi"));
    EXPECT_EQ(readSlotPosition(0), std::optional<QString>(QStringLiteral("LL")));
    EXPECT_EQ(page->btnBottomLeft->property("imageName").toString(),
              QStringLiteral("icnBottomLeftSelected"));
}

// At many pages the dots pushed the buttons beside them down to a tiny font.
TEST_F(EditorPageStack, TheNavigationRowKeepsItsButtonsAtManyPages)
{
    ViewController *page = launch();
    const double normal = page->LastImageButton->font().pointSizeF();
    quit();
    storePhotos(40);
    page = launch();
    settle();
    EXPECT_EQ(page->PageControlView->numberOfPages(), 40);
    EXPECT_DOUBLE_EQ(page->LastImageButton->font().pointSizeF(), normal);
    EXPECT_DOUBLE_EQ(page->AddNewImageButton->font().pointSizeF(), normal);
    EXPECT_LE(page->PageControlView->width(), page->width() / 2);
}

} // namespace
