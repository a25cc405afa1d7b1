#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QLabel>
#include <QScreen>
#include <QMessageBox>
#include <QTest>

#include "Lumaroo/screens/moreviewcontroller.h"
#include "Lumaroo/services/networkmanager.h"
#include "Lumaroo/services/ratingprompt.h"
#include "lumaroo_config.h"
#include "platform/notifications/usernotificationcenter.h"
#include "platform/storyboard.h"
#include "platform/urlopener/urlopener.h"
#include "platform/viewcontroller.h"
#include "tests/screens/shellfixture.h"

using testing_support::waitUntil;

namespace {

class MoreScreenTest : public ShellTest {
protected:
    MoreScreenTest()
    {
        window.resize(420, 700);
        window.setRootViewController(root);
        window.makeKeyAndVisible();
    }

    MoreViewController *present()
    {
        auto *more = qobject_cast<MoreViewController *>(
            platform::Storyboard::storyboardWithName(QStringLiteral("Main"))
                .instantiateViewControllerWithIdentifier(QStringLiteral("MoreViewController")));
        EXPECT_NE(more, nullptr);
        root->presentViewController(more, true);
        return more;
    }

    void tapRow(MoreViewController *more, int row)
    {
        platform::TableViewCell *cell = more->tableView->cellAt(row);
        ASSERT_NE(cell, nullptr);
        QTest::mouseClick(cell, Qt::LeftButton, {}, cell->rect().center());
    }

    platform::Window window;
    platform::ViewController *root = new platform::ViewController;
};

// Each presented screen opens at least at the size its interface file gives it, and inside
// the screen.
TEST_F(MoreScreenTest, PresentedScreensOpenAtTheirDesignedSizeInsideTheScreen)
{
    struct Row {
        const char *storyboard;
        const char *identifier;
        QSize designed;
    };
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    for (const Row &row : {Row{"Main", "MoreViewController", QSize(400, 256)},
                           Row{"Main", "PreviewVC", QSize(440, 600)}}) {
        SCOPED_TRACE(row.identifier);
        platform::ViewController *screen =
            platform::Storyboard::storyboardWithName(QLatin1String(row.storyboard))
                .instantiateViewControllerWithIdentifier(QLatin1String(row.identifier));
        ASSERT_NE(screen, nullptr);
        root->presentViewController(screen, false);
        ASSERT_TRUE(screen->isVisible());
        EXPECT_GE(screen->width(), row.designed.width());
        EXPECT_GE(screen->height(), row.designed.height());
        EXPECT_TRUE(area.contains(screen->frameGeometry()))
            << screen->x() << "," << screen->y() << " " << screen->width() << "x" << screen->height();
        // Its content fits: nothing is squeezed below what it asks for.
        EXPECT_GE(screen->height(), screen->minimumSizeHint().height());
        root->dismissViewController(false);
    }
}

TEST_F(MoreScreenTest, ShowsFourRowsWithTheirTitlesAndReloadsOnEveryShowing)
{
    MoreViewController *more = present();
    ASSERT_EQ(more->tableView->numberOfRows(), 4);
    const QStringList expected = {"Rate us / Write a Review", "Share", "More Apps", "Contact Us"};
    for (int row = 0; row < 4; ++row) {
        platform::TableViewCell *cell = more->tableView->cellAt(row);
        EXPECT_TRUE(qobject_cast<SettingCell *>(cell)) << row;
        EXPECT_EQ(cell->reuseIdentifier(), QStringLiteral("cell"));
        EXPECT_EQ(cell->textLabel()->text(), expected[row]);
        EXPECT_EQ(cell->height(), more->tableView->rowHeight());
    }
    EXPECT_EQ(more->tableView->reloadCount(), 1);
    EXPECT_NE(more->tableView->tableFooterView(), nullptr);

    more->callViewWillAppear(false);
    EXPECT_EQ(more->tableView->reloadCount(), 2);
}

TEST_F(MoreScreenTest, RowActionsRunOneMainQueueTurnAfterTheTapAndLeaveNoHighlight)
{
    MoreViewController *more = present();
    // Whatever the permission prompt shows, it is not what these taps are about.
    platform::UserNotificationCenter::resetForTesting();

    tapRow(more, 0);
    EXPECT_TRUE(opened.isEmpty()); // deferred
    EXPECT_FALSE(more->tableView->cellAt(0)->isHighlighted());
    ASSERT_TRUE(waitUntil([&] { return !opened.isEmpty(); }));
    EXPECT_EQ(opened.last(), QUrl(writeReviewURL()));
    EXPECT_TRUE(opened.last().toString().endsWith(QStringLiteral("?action=write-review")));

    tapRow(more, 2);
    ASSERT_TRUE(waitUntil([&] { return opened.size() == 2; }));
    EXPECT_EQ(opened.last(), QUrl(QString::fromUtf8(lumaroo::config::developerPageURL)));
    for (int row = 0; row < 4; ++row)
        EXPECT_FALSE(more->tableView->cellAt(row)->isHighlighted()) << row;
}

TEST_F(MoreScreenTest, ARowWhoseAddressNoProgramOpensShowsTheAddressToCopy)
{
    // This desktop has no browser and no mail program: every address is refused.
    platform::setUrlOpenerForTesting([this](const QUrl &url) {
        opened << url;
        return false;
    });
    MoreViewController *more = present();
    platform::UserNotificationCenter::resetForTesting();
    for (int row : {2, 3}) {
        SCOPED_TRACE(row);
        const qsizetype before = opened.size();
        tapRow(more, row);
        QDialog *dialog = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            dialog = nullptr;
            for (QWidget *w : QApplication::topLevelWidgets())
                if (w->objectName() == QLatin1String("unopenedAddress") && w->isVisible())
                    dialog = qobject_cast<QDialog *>(w);
            return dialog != nullptr;
        }));
        ASSERT_EQ(opened.size(), before + 1);
        auto *address = dialog->findChild<QLineEdit *>(QStringLiteral("address"));
        ASSERT_NE(address, nullptr);
        EXPECT_EQ(address->text(), platform::addressShown(opened.last()));
        EXPECT_FALSE(address->text().isEmpty());
        QApplication::clipboard()->clear();
        auto *copy = dialog->findChild<QPushButton *>(QStringLiteral("copyButton"));
        ASSERT_NE(copy, nullptr);
        copy->click();
        EXPECT_EQ(QApplication::clipboard()->text(), address->text());
        EXPECT_EQ(copy->text(), QStringLiteral("Copied"));
        dialog->findChild<QPushButton *>(QStringLiteral("closeButton"))->click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(MoreScreenTest, ShareIsAnchoredToTheTappedRowOrElseToTheScreen)
{
    MoreViewController *more = present();
    platform::ViewController *sheet = nullptr;

    // On screen: the sheet points at the row's cell.
    tapRow(more, 1);
    ASSERT_TRUE(waitUntil([&] { return (sheet = more->presentedViewController()) != nullptr; }));
    EXPECT_EQ(sheet->popoverSourceView(), more->tableView->cellAt(1));
    more->dismissViewController(false);
    QCoreApplication::processEvents();

    // The row scrolled out of sight before the action runs: the screen's own view.
    more->tableView->setFixedHeight(8);
    QCoreApplication::processEvents();
    ASSERT_EQ(more->tableView->cellForRowAtIndexPath({0, 1}), nullptr);
    more->didSelectRowAtIndexPath(more->tableView, {0, 1});
    ASSERT_TRUE(waitUntil([&] { return (sheet = more->presentedViewController()) != nullptr; }));
    EXPECT_EQ(sheet->popoverSourceView(), more);
}

TEST_F(MoreScreenTest, NotificationPermissionIsAskedOnlyOnTheFirstShowingOfARun)
{
    auto &centre = platform::UserNotificationCenter::current();
    MoreViewController *first = present();
    EXPECT_TRUE(MoreViewController::notificationPermissionAsked());
    ASSERT_TRUE(waitUntil([&] { return centre.authorizationPrompt() != nullptr; }));
    // Closing the prompt without choosing remembers nothing, so a second request would ask again.
    centre.authorizationPrompt()->reject();
    QCoreApplication::processEvents();
    first->btnBackaction();
    QCoreApplication::processEvents();
    EXPECT_EQ(root->presentedViewController(), nullptr);

    // The question is asked when the screen has appeared: wait for that, then for anything it
    // queued, and only then look for a prompt.
    MoreViewController *second = present();
    ASSERT_TRUE(waitUntil([&] { return second->isAppeared(); }));
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(centre.authorizationPrompt(), nullptr);

    // A new run asks again.
    MoreViewController::resetForTesting();
    root->dismissViewController(false);
    present();
    EXPECT_TRUE(waitUntil([&] { return centre.authorizationPrompt() != nullptr; }));
}

} // namespace
