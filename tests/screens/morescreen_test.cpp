#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QScopeGuard>
#include <QSet>
#include <QLineEdit>
#include <QPushButton>
#include <QLabel>
#include <QScreen>
#include <QMessageBox>
#include <QTest>
#include <QPointer>
#include <QWindow>

#include "Lumaroo/screens/moreviewcontroller.h"
#include "Lumaroo/services/networkmanager.h"
#include "Lumaroo/services/ratingprompt.h"
#include "lumaroo_config.h"
#include "platform/notifications/notificationstore.h"
#include "platform/notifications/usernotificationcenter.h"
#include "platform/mail/mailcomposeviewcontroller.h"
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

// Without an icon theme each row still gets an icon, drawn in the screen's own text colour
// (light on a dark palette), not the style's built-in pictures of another colour.
TEST_F(MoreScreenTest, RowIconsFollowTheScreensTextColourWithoutAnIconTheme)
{
    const QStringList searchPaths = QIcon::themeSearchPaths();
    const QString theme = QIcon::themeName();
    QIcon::setThemeSearchPaths({});
    QIcon::setThemeName(QStringLiteral("none"));
    const auto restore = qScopeGuard([&] {
        QIcon::setThemeSearchPaths(searchPaths);
        QIcon::setThemeName(theme);
    });
    MoreViewController *more = present();
    for (const QColor text : {QColor(20, 20, 20), QColor(240, 240, 240)}) {
        QPalette palette = more->palette();
        palette.setColor(QPalette::WindowText, text);
        palette.setColor(QPalette::Window, text.lightness() < 128 ? QColor(250, 250, 250) : QColor(30, 30, 30));
        more->setPalette(palette);
        more->callViewWillAppear(false);
        QSet<QByteArray> pictures;
        for (int row = 0; row < 4; ++row) {
            platform::TableViewCell *cell = more->tableView->cellAt(row);
            ASSERT_NE(cell, nullptr);
            QImage icon;
            for (QLabel *label : cell->findChildren<QLabel *>())
                if (!label->pixmap().isNull())
                    icon = label->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
            ASSERT_FALSE(icon.isNull()) << "row " << row << " has no icon";
            int inked = 0, offColour = 0;
            for (int y = 0; y < icon.height(); ++y)
                for (int x = 0; x < icon.width(); ++x) {
                    const QColor pixel = icon.pixelColor(x, y);
                    if (pixel.alpha() < 128)
                        continue;
                    ++inked;
                    if (std::abs(pixel.lightness() - text.lightness()) > 40)
                        ++offColour;
                }
            EXPECT_GT(inked, 8) << "row " << row;
            EXPECT_EQ(offColour, 0) << "row " << row << " text lightness " << text.lightness();
            pictures.insert(QByteArray(reinterpret_cast<const char *>(icon.constBits()), icon.sizeInBytes()));
        }
        EXPECT_EQ(pictures.size(), 4) << "each row its own icon";
    }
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


// The reminders question over More answers the keyboard as the desktop delivers it (to the
// window that has the focus): Escape declines, Return takes the default answer, Tab moves
// between the buttons and Space presses the one with the focus. It shows the app's icon, not
// the old question bubble.
TEST_F(MoreScreenTest, TheRemindersQuestionAnswersEscapeReturnTabAndSpace)
{
    struct Row {
        std::vector<Qt::Key> keys;
        platform::AuthorizationStatus answer;
    };
    using A = platform::AuthorizationStatus;
    const Row rows[] = {
        {{Qt::Key_Escape}, A::Denied},
        {{Qt::Key_Return}, A::Authorized},
        {{Qt::Key_Enter}, A::Authorized},
        {{Qt::Key_Space}, A::Authorized},
        {{Qt::Key_Tab, Qt::Key_Space}, A::Denied},
        {{Qt::Key_Tab, Qt::Key_Return}, A::Denied},
        {{Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Space}, A::Authorized},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(::testing::Message() << "first key " << row.keys.front() << ", "
                                          << row.keys.size() << " keys");
        platform::UserNotificationCenter::resetForTesting();
        if (auto store = platform::NotificationStore::open())
            store->setInteger(QStringLiteral("authorization"), 0);
        MoreViewController::resetForTesting();
        MoreViewController *more = present();
        QMessageBox *prompt = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            prompt = platform::UserNotificationCenter::current().authorizationPrompt();
            return prompt && prompt->isVisible();
        }));
        // Let every activation the windows asked for arrive, as a window manager would.
        QTest::qWait(50);
        // Modal to More, which asked: modal to the editor beneath (the active window a
        // moment before More's activation arrived), it left the keyboard with More, which
        // it blocks, and no key reached it on a real desktop.
        ASSERT_NE(prompt->parentWidget(), nullptr);
        EXPECT_EQ(prompt->parentWidget()->window(), more);
        EXPECT_NE(prompt->icon(), QMessageBox::Question);
        EXPECT_FALSE(prompt->iconPixmap().isNull());
        QPointer<QMessageBox> alive(prompt);
        for (Qt::Key key : row.keys) {
            ASSERT_TRUE(alive) << "answered before its last key";
            QWindow *focus = QGuiApplication::focusWindow();
            ASSERT_NE(focus, nullptr);
            QTest::keyClick(focus, key);
            QCoreApplication::processEvents();
        }
        EXPECT_TRUE(waitUntil([&] {
            return platform::UserNotificationCenter::current().authorizationStatus() == row.answer;
        })) << "the answer stored is " << int(platform::UserNotificationCenter::current().authorizationStatus());
        EXPECT_TRUE(waitUntil([&] { return !alive || !alive->isVisible(); })) << "the question stays";
        EXPECT_EQ(root->presentedViewController(), more) << "More stays open under the answer";
        root->dismissViewController(false);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}


// A key as the desktop delivers it: to the focus widget of the window that has the focus.
void pressKey(Qt::Key key)
{
    QWindow *focus = QGuiApplication::focusWindow();
    ASSERT_NE(focus, nullptr) << "no window has the keyboard";
    QTest::keyClick(focus, key);
    QCoreApplication::processEvents();
}

class NoMailProgram : public platform::MailClient {
public:
    bool canSendMail() override { return false; }
    bool compose(const QUrl &) override { return false; }
};

// The Share sheet and the address no program opens answer the keyboard as any dialog does:
// Escape closes, Return runs the main button (Copy), Tab then Space presses the next one.
TEST_F(MoreScreenTest, ShareAndTheUnopenedAddressAnswerEscapeReturnTabAndSpace)
{
    platform::MailComposeViewController::setMailClientForTesting(std::make_shared<NoMailProgram>());
    platform::setUrlOpenerForTesting([this](const QUrl &url) {
        opened << url;
        return false;
    });
    enum class Outcome { ClosedWithoutCopy, Copied };
    struct Row {
        int row; // of More: 1 Share, 3 Contact Us (the address no program opens)
        std::vector<Qt::Key> keys;
        Outcome outcome;
    };
    const Row rows[] = {
        {1, {Qt::Key_Escape}, Outcome::ClosedWithoutCopy},
        {1, {Qt::Key_Return}, Outcome::Copied},
        {1, {Qt::Key_Space}, Outcome::Copied},
        {1, {Qt::Key_Tab, Qt::Key_Space}, Outcome::ClosedWithoutCopy},
        {3, {Qt::Key_Escape}, Outcome::ClosedWithoutCopy},
        {3, {Qt::Key_Return}, Outcome::Copied},
        {3, {Qt::Key_Tab, Qt::Key_Space}, Outcome::ClosedWithoutCopy},
    };
    MoreViewController *more = present();
    platform::UserNotificationCenter::resetForTesting(); // no reminders question in the way
    for (const Row &row : rows) {
        SCOPED_TRACE(::testing::Message() << "row " << row.row << ", first key " << row.keys.front()
                                          << ", " << row.keys.size() << " keys");
        QApplication::clipboard()->clear();
        tapRow(more, row.row);
        QPointer<QWidget> dialog;
        ASSERT_TRUE(waitUntil([&] {
            if (row.row == 1)
                dialog = more->presentedViewController();
            else
                for (QWidget *w : QApplication::topLevelWidgets())
                    if (w->objectName() == QLatin1String("unopenedAddress") && w->isVisible())
                        dialog = w;
            return dialog && dialog->isVisible();
        }));
        QTest::qWait(50); // the activations asked for arrive
        EXPECT_EQ(QApplication::activeWindow(), dialog.data()) << "the dialog does not have the keyboard";
        for (Qt::Key key : row.keys)
            pressKey(key);
        if (row.outcome == Outcome::Copied)
            EXPECT_TRUE(waitUntil([] { return !QApplication::clipboard()->text().isEmpty(); }))
                << "Return did not copy";
        else
            EXPECT_TRUE(waitUntil([&] { return !dialog || !dialog->isVisible(); }))
                << "the dialog stays";
        EXPECT_EQ(QApplication::clipboard()->text().isEmpty(), row.outcome != Outcome::Copied);
        // Closed for the next row, whatever the keys did.
        if (dialog && dialog->isVisible()) {
            if (row.row == 1)
                more->dismissViewController(false);
            else
                dialog->close();
        }
        ASSERT_TRUE(waitUntil([&] { return !dialog || !dialog->isVisible(); }));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        more->activateWindow();
        QTest::qWait(20);
    }
    platform::MailComposeViewController::setMailClientForTesting({});
}

} // namespace
