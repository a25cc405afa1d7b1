/*
 * Drives WidgetHost, the desktop window that gets a timeline from a provider, shows each entry at
 * its date and asks again after the last, together with what surrounds it: remembered placement,
 * the menu, removal, login entries, dropped photos and photo page links. Tests of timing use a
 * small provider whose colours tell which entry is drawn, a clock moved by hand and direct calls
 * of tick(). Others run the LumarooGroup body over the store in the sandbox. Much of the work
 * arrives through events, so a test has to wait or process events before it checks the outcome.
 */
#include <QCoreApplication>
#include <QDir>
#include <QActionGroup>
#include <QApplication>
#include <QPalette>
#include <QScopeGuard>
#include <QStyle>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QGuiApplication>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QDropEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "LumarooGroupExtension/desktopplacement.h"
#include "LumarooGroupExtension/lumaroogroup.h"
#include "LumarooGroupExtension/photodrop.h"
#include "LumarooGroupExtension/widgetapplication.h"
#include "platform/alert/alertcontroller.h"
#include "shared/photostore.h"
#include "platform/widgetcenter.h"
#include "platform/widgetkit/autostart.h"
#include "platform/widgetkit/hoststate.h"
#include "platform/widgetkit/widgethost.h"
#include "tests/support/sandbox.h"
#include "tests/widget/widgettestsupport.h"

using platform::WidgetCenter;
using platform::WidgetFamily;
using platform::WidgetHost;

namespace {

// A clock the test moves by hand; the host reads the entries' dates against it.
struct ManualClock {
    // Shared by all copies of the clock, so a provider and a host that hold copies see the same
    // advance. It also lets advance() be const.
    std::shared_ptr<QDateTime> now =
        std::make_shared<QDateTime>(QDateTime(QDate(2026, 12, 13), QTime(12, 0), Qt::UTC));
    void advance(qint64 ms) const { *now = now->addMSecs(ms); }
};

// A small widget of the test's own: three entries `stepMs` apart from the clock's now
// (or from `offsetMs` before it).
struct TickEntry {
    QDateTime date;
    // The provider counts its entries from 1; 0 is left to the placeholder and the snapshot, which
    // draw black.
    int number = 0;
};
QJsonObject describeTimelineEntry(const TickEntry &entry)
{
    return {{QStringLiteral("number"), entry.number}, {QStringLiteral("date"), entry.date.toString(Qt::ISODateWithMs)}};
}
// Lets a host have tick entries drawn elsewhere (the entry's number travels).
QByteArray encodeTimelineEntry(const TickEntry &entry)
{
    return QByteArray::number(entry.number);
}
struct TickView {
    TickEntry entry;
    WidgetFamily family = WidgetFamily::systemSmall;
    void draw(QPainter &painter, QSizeF size) const
    {
        // Red is 40 times the number, so a pixel of 40, 80 or 120 tells which of the three entries
        // was drawn.
        painter.fillRect(QRectF(QPointF(0, 0), size), QColor(entry.number * 40, 0, 0));
    }
};
struct TickProvider {
    ManualClock clock;
    // Counts the calls of getTimeline. It is shared, so the test can read from its own provider
    // the calls made on a copy.
    std::shared_ptr<int> timelines = std::make_shared<int>(0);
    // This and offsetMs are plain values that a copy does not follow, so a test sets them before
    // it hands the provider on.
    qint64 stepMs = 10 * 60 * 1000;
    qint64 offsetMs = 0;
    TickEntry placeholder(const platform::TimelineProviderContext &) const { return {}; }
    void getSnapshot(const platform::TimelineProviderContext &,
                     std::function<void(TickEntry)> completion) const
    {
        completion({});
    }
    void getTimeline(const platform::TimelineProviderContext &,
                     std::function<void(platform::Timeline<TickEntry>)> completion) const
    {
        ++*timelines;
        // A positive offset puts the whole timeline into the past: with a day's offset all three
        // dates have gone by when the host receives them.
        const QDateTime start = clock.now->addMSecs(-offsetMs);
        platform::Timeline<TickEntry> t;
        for (int i = 0; i < 3; ++i)
            t.entries.push_back({start.addMSecs(stepMs * i), i + 1});
        // Completes before getTimeline returns, so a test can look at the first entry straight
        // after start().
        completion(t);
    }
};

platform::WidgetHostOptions onClock(const ManualClock &clock)
{
    platform::WidgetHostOptions options;
    // Captures the pointer, not the date, so the host reads the moved time after each advance.
    options.now = [now = clock.now] { return *now; };
    return options;
}

class WidgetHostTest : public ::testing::Test {
protected:
    testing_support::Sandbox sandbox;
};

TEST_F(WidgetHostTest, ShowsEachEntryAtItsDateAndHoldsTheLastForTheSpacing)
{
    TickProvider provider;
    const qint64 step = provider.stepMs;
    WidgetHost host(platform::StaticConfiguration(QStringLiteral("Tick"), provider,
                                                  [](const TickEntry &e) { return TickView{e}; }),
                    onClock(provider.clock));
    QStringList reasons;
    std::vector<int> shown;
    QObject::connect(&host, &WidgetHost::timelineReceived, [&](const QString &r) { reasons << r; });
    QObject::connect(&host, &WidgetHost::entryShown, [&](int i) { shown.push_back(i); });
    host.start();
    // The index shown starts at 0 while the entries' numbers start at 1, so index 0 is drawn with
    // red 40.
    ASSERT_EQ(shown, std::vector<int>{0});
    EXPECT_EQ(host.renderShown(1).pixelColor(5, 5), QColor(40, 0, 0));
    const QDateTime firstDate = *provider.clock.now;

    // One millisecond short of the second date. The next advance lands exactly on it, which pins
    // the rule that an entry is due at its date and not after it.
    provider.clock.advance(step - 1);
    host.tick();
    EXPECT_EQ(shown, std::vector<int>{0}) << "not yet the second entry's date";
    provider.clock.advance(1);
    host.tick();
    EXPECT_EQ(shown, (std::vector<int>{0, 1}));
    provider.clock.advance(step);
    host.tick();
    EXPECT_EQ(shown, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(host.renderShown(1).pixelColor(5, 5), QColor(120, 0, 0));

    // The last entry stays as long as the others did, not a moment: no new timeline yet.
    EXPECT_EQ(host.nextRequestDate(), firstDate.addMSecs(3 * step));
    // Stops one second before the request is due; the second added afterwards reaches it exactly.
    provider.clock.advance(step - 1000);
    host.tick();
    EXPECT_EQ(*provider.timelines, 1);
    EXPECT_EQ(shown.back(), 2);
    provider.clock.advance(1000);
    host.tick();
    EXPECT_EQ(*provider.timelines, 2);
    EXPECT_EQ(reasons, (QStringList{QStringLiteral("start"), QStringLiteral("atEnd")}));
    // The new timeline is shown from its first entry again, hence the closing 0.
    EXPECT_EQ(shown, (std::vector<int>{0, 1, 2, 0}));
    // The entries' own dates are as the provider made them.
    const auto &entries = host.timeline().entries;
    ASSERT_EQ(entries.size(), 3u);
    // The provider starts each timeline at the clock's present time, now three steps on, so the
    // second timeline joins the first without a gap or an overlap.
    EXPECT_EQ(entries[0].date, firstDate.addMSecs(3 * step));
    EXPECT_EQ(entries[2].date, firstDate.addMSecs(5 * step));
}

TEST_F(WidgetHostTest, ATimelineWhoseDatesHavePassedIsNotAskedForAgainAtOnce)
{
    TickProvider provider;
    provider.offsetMs = 24 * 3600 * 1000; // all three dates a day old
    WidgetHost host(platform::StaticConfiguration(QStringLiteral("Tick"), provider,
                                                  [](const TickEntry &e) { return TickView{e}; }),
                    onClock(provider.clock));
    host.start();
    EXPECT_EQ(*provider.timelines, 1);
    // All the dates have passed, so the latest of them, the third entry, is the one on show.
    EXPECT_EQ(host.shownIndex(), 2);
    // The clock has not moved. Another request here would bring the same old dates, and each tick
    // would ask once more.
    host.tick();
    EXPECT_EQ(*provider.timelines, 1) << "the host would spin on a stale provider";
    // One second is enough for the next request, so a provider that is behind is still asked
    // again.
    provider.clock.advance(1000);
    host.tick();
    EXPECT_EQ(*provider.timelines, 2);
}

TEST_F(WidgetHostTest, ReloadRequestForItsOwnKindAloneAsksForANewTimeline)
{
    // The request folder does not exist when the host starts; the store root neither.
    const QString root = sandbox.path(QStringLiteral("not/yet/there"));
    // Set before the host is built, so the host really starts without a folder to watch.
    qputenv("LUMAROO_HOME", QFile::encodeName(root));
    ASSERT_FALSE(QDir(root).exists());
    WidgetHost host(LumarooGroup().body(), {});
    host.start();
    ASSERT_EQ(host.timelinesReceived(), 1);

    // The request has to reach the host although its folder did not exist when the host was built.
    WidgetCenter::shared().reloadTimelines(QStringLiteral("LumarooGroup"));
    ASSERT_TRUE(testing_support::waitUntil([&] { return host.timelinesReceived() == 2; }));

    // Requests for other kinds: once the folder's change has reached this process (a
    // watcher of the test's own saw it), a request of its own kind follows; the host must
    // then have made exactly one more timeline, for that one.
    QFileSystemWatcher seen({WidgetCenter::requestFolder()});
    // A QFileSystemWatcher needs an existing path; the request above has been delivered by now, so
    // the folder is there.
    QSignalSpy changed(&seen, &QFileSystemWatcher::directoryChanged);
    // The second of these names begins with the host's own kind, so matching by prefix alone would
    // wrongly reload it.
    WidgetCenter::shared().reloadTimelines(QStringLiteral("SomeOtherWidget"));
    WidgetCenter::shared().reloadTimelines(QStringLiteral("LumarooGroupX"));
    ASSERT_TRUE(testing_support::waitUntil([&] { return changed.count() > 0; }));
    // Gives the host's own watcher its turn to handle the same change before the next request is
    // made.
    QCoreApplication::processEvents();
    WidgetCenter::shared().reloadTimelines(QStringLiteral("LumarooGroup"));
    // Waits for at least 3, so that a surplus reload ends the wait too and is reported by the
    // exact check below instead of passing unseen.
    ASSERT_TRUE(testing_support::waitUntil([&] { return host.timelinesReceived() >= 3; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(host.timelinesReceived(), 3) << "a request for another kind reloaded this one";

    // Further requests, one at a time: the watch must go on working after earlier requests and not
    // serve just the first.
    for (int i = 4; i <= 5; ++i) {
        WidgetCenter::shared().reloadTimelines(QStringLiteral("LumarooGroup"));
        ASSERT_TRUE(testing_support::waitUntil([&] { return host.timelinesReceived() == i; }))
            << "request " << i;
    }
}

TEST_F(WidgetHostTest, NewTimelineAfterAReloadShowsTheNewlyStoredPhoto)
{
    widget_test::storeSlot(0, 30, QStringLiteral("old"));
    WidgetHost host(LumarooGroup().body(), {});
    host.start();
    ASSERT_EQ(host.timeline().entries.size(), 6u);
    EXPECT_EQ(host.timeline().entries[0].describe()[QStringLiteral("text")].toString(),
              QStringLiteral("old"));
    // The text is stored before the reload is requested, so the timeline that the request brings
    // finds the new one.
    writeSlotText(0, QStringLiteral("new"));
    reloadWidget();
    ASSERT_TRUE(testing_support::waitUntil([&] { return host.timelinesReceived() == 2; }));
    EXPECT_EQ(host.timeline().entries[0].describe()[QStringLiteral("text")].toString(),
              QStringLiteral("new"));
    EXPECT_EQ(host.shownIndex(), 0);
    EXPECT_FALSE(host.renderShown(2).isNull());
}

TEST_F(WidgetHostTest, FamilyAndPositionAreRememberedPerInstance)
{
    {
        // The scope ends this host, so the next one can know its family and place only from what
        // was saved.
        platform::WidgetHostOptions medium;
        medium.family = WidgetFamily::systemMedium;
        WidgetHost host(LumarooGroup().body(), medium);
        EXPECT_EQ(host.size(), QSize(364, 170));
        host.start();
        host.move(123, 45);
        host.setFamily(WidgetFamily::systemLarge);
        EXPECT_EQ(host.size(), QSize(364, 382));
    }
    {
        WidgetHost again(LumarooGroup().body(), {});
        // Default options stand for a small widget, yet this host comes up large: what was
        // remembered for the instance goes before the default.
        EXPECT_EQ(again.family(), WidgetFamily::systemLarge);
        EXPECT_EQ(again.pos(), QPoint(123, 45));
    }
    platform::WidgetHostOptions second;
    // Another instance name has a record of its own, and as nothing is saved under it the host
    // starts small, at 170 x 170.
    second.instance = QStringLiteral("second");
    WidgetHost other(LumarooGroup().body(), second);
    EXPECT_EQ(other.family(), WidgetFamily::systemSmall);
    EXPECT_EQ(other.size(), QSize(170, 170));
}

TEST_F(WidgetHostTest, DraggingMovesTheWidgetAndRemembersWhereItWasLeft)
{
    {
        WidgetHost host(LumarooGroup().body(), {});
        host.start();
        host.move(100, 100);
        host.show();
        const QPointF inside(10, 10);
        // Sends a mouse event whose local position stays at (10, 10), as it does for a window that
        // follows the pointer. Only the global position tells how far the drag has gone.
        auto send = [&](QEvent::Type type, QPointF global, Qt::MouseButton button,
                        Qt::MouseButtons buttons) {
            QMouseEvent event(type, inside, global, button, buttons, Qt::NoModifier);
            QCoreApplication::sendEvent(&host, &event);
        };
        const QPointF start = QPointF(host.pos()) + inside;
        send(QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
        send(QEvent::MouseMove, start + QPointF(30, 20), Qt::NoButton, Qt::LeftButton);
        send(QEvent::MouseMove, start + QPointF(50, -40), Qt::NoButton, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, start + QPointF(50, -40), Qt::LeftButton, Qt::NoButton);
        // The second move counts from the press, not from the first move: 100 + 50 and 100 - 40.
        // Adding both moves up would end at (180, 80).
        EXPECT_EQ(host.pos(), QPoint(150, 60));
    }
    // A new host of the same instance has to start where the drag ended, not at (100, 100) where
    // the move before it put the window.
    WidgetHost again(LumarooGroup().body(), {});
    EXPECT_EQ(again.pos(), QPoint(150, 60));
}

TEST_F(WidgetHostTest, TheWidgetLiesWhollyInsideTheScreenAtStartAndAfterEachSizeChange)
{
    // The available area leaves out what the desktop reserves, such as a task bar, so the widget
    // has to keep clear of that as well.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // Remembered places that are off the screen now (another screen, another scale).
    for (const QPoint saved : {QPoint(5000, 5000), QPoint(-900, 40), QPoint(area.right() - 20, -300)}) {
        // Saved as "main", the instance a host with default options belongs to, so the host built
        // next takes this place up.
        platform::saveHostPlacement(QStringLiteral("LumarooGroup"), QStringLiteral("main"),
                                    WidgetFamily::systemMedium, saved);
        WidgetHost host(LumarooGroup().body(), {});
        host.show();
        EXPECT_TRUE(area.contains(host.frameGeometry()))
            << saved.x() << "," << saved.y() << " -> " << host.x() << "," << host.y();
    }
    // Close to the bottom-right corner, each family grows the widget towards the edges.
    WidgetHost host(LumarooGroup().body(), {});
    // This host comes up with the medium size saved by the loop above, so it is made small before
    // it goes to the corner.
    host.setFamily(WidgetFamily::systemSmall);
    host.show();
    // 180 pixels from the corner leave room for the small widget of 170 x 170, but not for a
    // medium one, 364 wide, or a large one, 382 high. Growing has to push the window back.
    host.move(area.right() - 180, area.bottom() - 180);
    for (WidgetFamily family : {WidgetFamily::systemMedium, WidgetFamily::systemLarge,
                                WidgetFamily::systemSmall, WidgetFamily::systemLarge}) {
        host.setFamily(family);
        EXPECT_TRUE(area.contains(host.frameGeometry())) << platform::widgetFamilyName(family).toStdString();
    }
    // And where it was kept is what is remembered.
    const platform::HostPlacement placement =
        platform::loadHostPlacement(QStringLiteral("LumarooGroup"), QStringLiteral("main"));
    // The place saved must be the corrected one, not the one that would have put the window over
    // the edge.
    EXPECT_EQ(placement.position, host.pos());
}

TEST_F(WidgetHostTest, MenuOffersTheSizesAsOneChoiceOpenLumarooAndClose)
{
    WidgetHost host(LumarooGroup().body(), {});
    int opened = 0;
    host.openApp = [&] { ++opened; };
    host.show();
    // The menu is made without a parent, so the test owns it and the unique_ptr deletes it.
    std::unique_ptr<QMenu> menu(host.createMenu(nullptr));
    QStringList titles;
    for (QAction *action : menu->actions())
        if (!action->isSeparator())
            titles << action->text();
    EXPECT_EQ(titles, (QStringList{"Small", "Medium", "Large", "Open Lumaroo", "Close"}));
    // Found by object name, which does not depend on the wording of the titles checked above.
    auto *large = menu->findChild<QAction *>(QStringLiteral("size-large"));
    auto *small = menu->findChild<QAction *>(QStringLiteral("size-small"));
    ASSERT_TRUE(large && small);
    ASSERT_TRUE(large->actionGroup() && large->actionGroup()->isExclusive());
    EXPECT_TRUE(small->isChecked());
    // trigger() does what a click on the item does, without the menu being on the screen. The
    // exclusive group then takes the mark off the small size.
    large->trigger();
    EXPECT_EQ(host.family(), WidgetFamily::systemLarge);
    EXPECT_TRUE(large->isChecked());
    EXPECT_FALSE(small->isChecked());

    menu->findChild<QAction *>(QStringLiteral("open"))->trigger();
    EXPECT_EQ(opened, 1);

    // Without a way to open the app the item is left out.
    host.openApp = nullptr;
    // Whether the item is there is settled when a menu is built, so a second menu is made after
    // openApp was cleared.
    std::unique_ptr<QMenu> plain(host.createMenu(nullptr));
    EXPECT_EQ(plain->findChild<QAction *>(QStringLiteral("open")), nullptr);
}

// The question Close asks, once it is on the screen (null when none comes).
static platform::AlertController *removeQuestion()
{
    platform::AlertController *found = nullptr;
    // The question may come up only after events have run, so it is polled for. If the time runs
    // out the pointer stays null, and the caller's assertion reports it.
    testing_support::waitUntil([&] {
        // A question already answered can stay among the top-level windows until it is deleted, so
        // one that is no longer visible does not count.
        for (QWidget *window : QApplication::topLevelWidgets())
            if (window->objectName() == QLatin1String("removeQuestion") && window->isVisible())
                found = qobject_cast<platform::AlertController *>(window);
        return found != nullptr;
    });
    return found;
}

TEST_F(WidgetHostTest, CloseAsksToRemoveTheWidgetAndOnlyRemoveEndsIt)
{
    WidgetHost host(LumarooGroup().body(), {});
    host.show();
    QSignalSpy closed(&host, &WidgetHost::closed);
    // Two signals are watched because a window can close without being removed; only Remove may
    // emit this one.
    QSignalSpy removed(&host, &WidgetHost::removedFromDesktop);
    std::unique_ptr<QMenu> menu(host.createMenu(nullptr));

    menu->findChild<QAction *>(QStringLiteral("close"))->trigger();
    platform::AlertController *question = removeQuestion();
    ASSERT_NE(question, nullptr) << "Close asked nothing";
    EXPECT_EQ(question->title(), QStringLiteral("Remove the widget from your desktop?"));
    // triggerAction below goes by index, so the order matters: 0 is Cancel and 1 is Remove.
    ASSERT_EQ(question->actions().size(), 2u);
    EXPECT_EQ(question->actions()[0].title, QStringLiteral("Cancel"));
    EXPECT_EQ(question->actions()[1].title, QStringLiteral("Remove"));
    // Escape is Cancel: the widget stays.
    EXPECT_EQ(question->escapeActionIndex(), 0);
    question->triggerAction(0);
    // Lets a close that the answer may have queued come through before the counts are read;
    // otherwise a late one would be missed.
    QCoreApplication::processEvents();
    EXPECT_EQ(closed.count(), 0);
    EXPECT_EQ(removed.count(), 0);
    EXPECT_TRUE(host.isVisible());

    // Close twice asks once.
    menu->findChild<QAction *>(QStringLiteral("close"))->trigger();
    menu->findChild<QAction *>(QStringLiteral("close"))->trigger();
    question = removeQuestion();
    ASSERT_NE(question, nullptr);
    int asked = 0;
    // The comparison gives 0 or 1, so the sum is the number of questions now on the screen.
    for (QWidget *window : QApplication::topLevelWidgets())
        asked += window->objectName() == QLatin1String("removeQuestion") && window->isVisible();
    EXPECT_EQ(asked, 1);
    question->triggerAction(1);
    // The window may close some time after the answer, so this is waited for; by then the removal
    // must have been announced as well.
    EXPECT_TRUE(testing_support::waitUntil([&] { return closed.count() == 1; }));
    EXPECT_EQ(removed.count(), 1);
    EXPECT_FALSE(host.isVisible());
}

// Starting the widget places it: its login entry names the program started; Remove takes
// away that instance's entry alone; a close that is not a removal (the session ending,
// `lumaroo-widget close`) leaves it.
TEST_F(WidgetHostTest, PlacingTheWidgetWritesItsLoginEntryAndRemovingItTakesThatEntryAway)
{
    const QString program = sandbox.path(QStringLiteral("bin/lumaroo-widget"));
    platform::WidgetHostOptions secondOptions;
    secondOptions.instance = QStringLiteral("second");
    WidgetHost first(LumarooGroup().body(), {});
    WidgetHost second(LumarooGroup().body(), secondOptions);
    // The last argument says whether a login entry is written. Removal takes an entry away in
    // either case, as the third host below shows.
    placeOnDesktop(first, program, QStringLiteral("main"), true);
    placeOnDesktop(second, program, QStringLiteral("second"), true);
    const QString firstEntry = platform::autostartEntryPath(QStringLiteral("main"));
    const QString secondEntry = platform::autostartEntryPath(QStringLiteral("second"));
    // Ends the test if the entries lie outside the sandbox, where the checks that follow would
    // touch the login entries of whoever runs them.
    ASSERT_TRUE(firstEntry.startsWith(sandbox.root()));
    ASSERT_TRUE(QFileInfo::exists(firstEntry));
    ASSERT_TRUE(QFileInfo::exists(secondEntry));
    QFile text(secondEntry);
    ASSERT_TRUE(text.open(QIODevice::ReadOnly));
    const QByteArray written = text.readAll();
    // The newlines at both ends make this match a whole line, so an extra or missing argument
    // after the program fails it.
    EXPECT_TRUE(written.contains("\nExec=" + program.toUtf8() + " --instance second\n")) << written.constData();
    EXPECT_TRUE(written.contains("\nTryExec=" + program.toUtf8() + "\n")) << written.constData();

    first.show();
    second.show();
    // Closed directly, without the question, as happens when the session ends; the entry has to
    // stay for the next login.
    first.close();
    EXPECT_TRUE(QFileInfo::exists(firstEntry)) << "a close without removal took the entry";

    // Puts up the same question as the menu's Close, so it is found and answered in the same way.
    second.askToRemove();
    platform::AlertController *question = removeQuestion();
    ASSERT_NE(question, nullptr);
    question->triggerAction(1);
    EXPECT_TRUE(testing_support::waitUntil([&] { return !QFileInfo::exists(secondEntry); }));
    EXPECT_TRUE(QFileInfo::exists(firstEntry)) << "removing one instance took another's entry";

    // Started with --no-autostart it writes none, and Remove still takes away an entry
    // written before.
    ASSERT_TRUE(QFile::remove(firstEntry));
    // Belongs to the instance "main", like the first host, so both are concerned with the same
    // entry file.
    WidgetHost quiet(LumarooGroup().body(), {});
    placeOnDesktop(quiet, program, QStringLiteral("main"), false);
    EXPECT_FALSE(QFileInfo::exists(firstEntry));
    ASSERT_TRUE(platform::writeAutostartEntry(program, QStringLiteral("main")));
    quiet.show();
    quiet.askToRemove();
    question = removeQuestion();
    ASSERT_NE(question, nullptr);
    question->triggerAction(1);
    EXPECT_TRUE(testing_support::waitUntil([&] { return !QFileInfo::exists(firstEntry); }));
}

TEST_F(WidgetHostTest, WindowStaysBelowOthersOutOfTheTaskBarWithoutFrame)
{
    WidgetHost host(LumarooGroup().body(), {});
    const Qt::WindowFlags flags = host.windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnBottomHint));
    // The mask cuts off the hint bits and leaves the window type to compare. testFlag(Qt::Tool)
    // would not do, since other types such as Qt::SplashScreen contain the same bits.
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Tool);
}

} // namespace

namespace {

// Delivers a drag and its drop to the host without a real pointer. The assertion ends only this
// helper, so after a refused drag no drop is sent and the calling test runs on.
void dropOn(WidgetHost &host, const QList<QUrl> &urls)
{
    // Lives no longer than this call, while the photos are added afterwards. The receiver has to
    // take the addresses out of it while it handles the drop.
    QMimeData mime;
    mime.setUrls(urls);
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&host, &enter);
    ASSERT_TRUE(enter.isAccepted()) << "the widget refuses file drops";
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&host, &drop);
}

// Saves a one-colour picture in the format that the ending of the path names. The default 300 x
// 200 is not square, so a photo stored as a square shows that it was cropped.
QString solidPhoto(const QString &path, QColor colour, QSize size = QSize(300, 200))
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    EXPECT_TRUE(image.save(path));
    return path;
}

// The middle of a stored photo, which cropping to the centre keeps. A slot that is missing or
// cannot be read gives an invalid colour with components of 0, so the checks for a bright red or
// blue fail and do not crash.
QColor centreOf(qint64 slot)
{
    const QImage image = QImage::fromData(readSlotImage(slot).value_or(QByteArray()));
    return image.isNull() ? QColor() : image.pixelColor(image.width() / 2, image.height() / 2);
}

TEST_F(WidgetHostTest, PhotosDroppedOnTheWidgetAreAddedInOrderWithOneReload)
{
    widget_test::storeSlot(0, 30, QStringLiteral("first"));
    WidgetHost host(LumarooGroup().body(), {});
    PhotoDrop drops;
    drops.attach(&host);
    host.start();
    ASSERT_EQ(host.timelinesReceived(), 1);
    QSignalSpy finished(&drops, &PhotoDrop::finished);

    // The names sort the other way round from the order dropped: adding by name would put
    // a-blue.jpg into slot 1.
    const QString red = solidPhoto(sandbox.path(QStringLiteral("b-red.png")), QColor(210, 10, 10));
    const QString blue = solidPhoto(sandbox.path(QStringLiteral("a-blue.jpg")), QColor(10, 10, 210));
    const QString text = sandbox.path(QStringLiteral("notes.txt"));
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a photo");
    file.close();
    // In the order dropped, not by name; a copy of a stored photo is not stored again.
    dropOn(host, {QUrl::fromLocalFile(red), QUrl::fromLocalFile(text), QUrl::fromLocalFile(blue),
                  QUrl::fromLocalFile(red), QUrl(QStringLiteral("https://example.com/p.jpg"))});
    ASSERT_TRUE(testing_support::waitUntil([&] { return finished.count() == 1; }, 30000));
    // The first argument of finished is the number of photos added, here the red and the blue one;
    // the second is the list of problems.
    EXPECT_EQ(finished.at(0).at(0).toInt(), 2);
    const QStringList problems = finished.at(0).at(1).toStringList();
    // Five addresses minus two photos leave three problems. The web address is dropped last but
    // listed first, ahead of those of the local files. The copy is said to be photo 2, which is
    // slot 1 counted from one.
    ASSERT_EQ(problems.size(), 3) << problems.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(problems[0].contains(QLatin1String("example.com")));
    EXPECT_TRUE(problems[1].contains(QLatin1String("notes.txt")));
    // The copy is named with the photo that holds it, not skipped without a word.
    EXPECT_TRUE(problems[2].contains(QLatin1String("b-red.png: already stored as photo 2")))
        << problems[2].toStdString();
    EXPECT_NE(host.findChild<platform::AlertController *>(QStringLiteral("dropMessage")), nullptr);

    ASSERT_EQ(countSlots(), 3);
    EXPECT_EQ(readSlotText(0), QStringLiteral("first"));
    // The blue photo has been through JPEG, which does not keep colours exactly, so 190 leaves
    // some room below 210.
    EXPECT_GT(centreOf(1).red(), 190);
    EXPECT_GT(centreOf(2).blue(), 190);
    // The 300 x 200 picture is cut to its middle square and brought to 500 x 500, so smaller
    // photos are enlarged.
    EXPECT_EQ(QImage::fromData(*readSlotImage(1)).size(), QSize(500, 500)) << "the centred square";

    ASSERT_TRUE(testing_support::waitUntil([&] { return host.timelinesReceived() == 2; }));
    // A surplus reload would arrive late, so events are handled for up to 20 rounds of at most 10
    // ms before the count is taken as final.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(host.timelinesReceived(), 2) << "one reload for the whole drop";
}

// The test build's decode program crashes on purpose for this file: the widget names it
// and adds the next photo.
TEST_F(WidgetHostTest, ADroppedFileThatCrashesItsReaderIsNamedAndTheDropGoesOn)
{
    WidgetHost host(LumarooGroup().body(), {});
    PhotoDrop drops;
    drops.attach(&host);
    host.start();
    QSignalSpy finished(&drops, &PhotoDrop::finished);
    const QString crash = sandbox.path(QStringLiteral("crash.jpg"));
    QFile file(crash);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("LUMAROO-TEST-FAULT crash");
    file.close();
    // Dropped after the crashing file, so it can be added only if the drop carries on past the
    // failure.
    const QString blue = solidPhoto(sandbox.path(QStringLiteral("blue.png")), QColor(10, 10, 210));
    dropOn(host, {QUrl::fromLocalFile(crash), QUrl::fromLocalFile(blue)});
    ASSERT_TRUE(testing_support::waitUntil([&] { return finished.count() == 1; }, 30000));
    EXPECT_EQ(finished.at(0).at(0).toInt(), 1);
    EXPECT_EQ(finished.at(0).at(1).toStringList(),
              QStringList{crash + QStringLiteral(" could not be read: it made the reader fail")});
    // The file that failed takes up no slot, so the blue photo goes into slot 0 and not slot 1.
    ASSERT_EQ(countSlots(), 1);
    EXPECT_GT(centreOf(0).blue(), 190);
}

// A drop that arrived while an earlier one was being added was accepted and then lost.
TEST_F(WidgetHostTest, ASecondDropWhileTheFirstIsAddedIsAddedAfterIt)
{
    WidgetHost host(LumarooGroup().body(), {});
    PhotoDrop drops;
    drops.attach(&host);
    host.start();
    QSignalSpy finished(&drops, &PhotoDrop::finished);
    QList<QUrl> first;
    // Each picture has a colour of its own, with green at 0, 40, 80 and 120. Equal pictures would
    // be refused as copies, and fewer than four slots would be filled.
    for (int i = 0; i < 4; ++i)
        first << QUrl::fromLocalFile(solidPhoto(sandbox.path(QStringLiteral("first-%1.png").arg(i)),
                                                QColor(200, 40 * i, 10)));
    const QString second = solidPhoto(sandbox.path(QStringLiteral("second.png")), QColor(10, 10, 210));
    dropOn(host, first);
    // The test says something only if the first drop is still being worked on when the second
    // arrives.
    ASSERT_TRUE(drops.isBusy());
    dropOn(host, {QUrl::fromLocalFile(second)});
    ASSERT_TRUE(testing_support::waitUntil([&] { return finished.count() == 2; }, 60000));
    // finished comes once for each drop, so the second signal speaks of the second drop alone and
    // counts one photo.
    EXPECT_EQ(finished.at(1).at(0).toInt(), 1);
    // Four photos of the first drop fill slots 0 to 3, which leaves slot 4 to the second.
    ASSERT_EQ(countSlots(), 5);
    EXPECT_GT(centreOf(4).blue(), 190) << "the second drop goes after the first";
}

// The program's messages read as the widget's, in the desktop's light or dark: they were
// titled "lumaroo-widget" and light on a dark desktop beside the editor's dark screens.
TEST_F(WidgetHostTest, ItsMessagesAreTitledAsTheWidgetsInTheDesktopsColourScheme)
{
    const QString name = QCoreApplication::applicationName();
    const QString display = QGuiApplication::applicationDisplayName();
    const QPalette palette = QApplication::palette();
    const QString style = QApplication::style()->name();
    // These settings belong to the whole process and would carry over into later tests. The guard
    // also puts them back when a failed assertion leaves the test early.
    const auto restore = qScopeGuard([&] {
        qunsetenv("LUMAROO_COLOR_SCHEME");
        // The style goes before the palette, because a change of style can bring a palette of its
        // own.
        QApplication::setStyle(style);
        QApplication::setPalette(palette);
        QCoreApplication::setApplicationName(name);
        QGuiApplication::setApplicationDisplayName(display);
    });
    // Has to be set before setUpWidgetApplication, which applies the colour scheme to the running
    // application.
    qputenv("LUMAROO_COLOR_SCHEME", "dark");
    setUpWidgetApplication(*qApp);

    widget_test::storeSlot(0, 30, QStringLiteral("first"));
    WidgetHost host(LumarooGroup().body(), {});
    PhotoDrop drops;
    drops.attach(&host);
    host.start();
    QSignalSpy finished(&drops, &PhotoDrop::finished);
    const QString text = sandbox.path(QStringLiteral("notes.txt"));
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a photo");
    file.close();
    // A text file cannot be added as a photo, so the drop is certain to end in a message.
    dropOn(host, {QUrl::fromLocalFile(text)});
    ASSERT_TRUE(testing_support::waitUntil([&] { return finished.count() == 1; }, 30000));
    auto *message = host.findChild<platform::AlertController *>(QStringLiteral("dropMessage"));
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->windowTitle(), QStringLiteral("Lumaroo Widget"));
    // Lightness runs from 0 to 255. A window below the middle with text above it is a dark scheme
    // that can still be read.
    EXPECT_LT(message->palette().color(QPalette::Window).lightness(), 128);
    EXPECT_GT(message->palette().color(QPalette::WindowText).lightness(), 128);
}

TEST_F(WidgetHostTest, ADoubleClickOpensThePageOfThePhotoShown)
{
    for (int n = 0; n < 3; ++n)
        widget_test::storeSlot(n, 40 * (n + 1), QStringLiteral("photo %1").arg(n + 1));
    WidgetHost host(LumarooGroup().body(), {});
    QList<QUrl> opened;
    int appOpened = 0;
    host.openURL = [&](const QUrl &url) { opened << url; };
    host.openApp = [&] { ++appOpened; };
    host.start();
    ASSERT_GE(host.shownIndex(), 0);
    // The body draws its slots at random, so the test cannot know which photo is up; it reads the
    // caption and compares it with the address opened later.
    const QString caption =
        host.timeline().entries[size_t(host.shownIndex())].describe()[QStringLiteral("text")].toString();

    // A real double click begins with a press, so one is sent first. The press must open nothing
    // by itself, since exactly one address is expected at the end.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(20, 20), host.mapToGlobal(QPointF(20, 20)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent twice(QEvent::MouseButtonDblClick, QPointF(20, 20), host.mapToGlobal(QPointF(20, 20)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&host, &press);
    QCoreApplication::sendEvent(&host, &twice);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(appOpened, 0);
    const std::optional<qint64> slot = slotOfPhotoPageURL(opened.first());
    ASSERT_TRUE(slot) << opened.first().toString().toStdString();
    // Slots count from 0 and captions from 1: the page for slot 2 has to go with the caption
    // "photo 3".
    EXPECT_EQ(caption, QStringLiteral("photo %1").arg(*slot + 1));

    // With no photo stored, the default image opens the editor itself.
    ASSERT_TRUE(removeSlotImage(0));
    // Slots 1 and 2 still hold photos, but the run of slots starts at 0, so with that photo gone
    // nothing is counted and the default image is shown.
    reloadWidget();
    ASSERT_TRUE(testing_support::waitUntil([&] { return host.timelinesReceived() == 2; }));
    QCoreApplication::sendEvent(&host, &twice);
    // Still the one address from before: the default image belongs to no photo page.
    EXPECT_EQ(opened.size(), 1);
    EXPECT_EQ(appOpened, 1);
}

// The window as the screen shows it (the platform's own copy, not a paint done for the test).
QColor windowColour(const WidgetHost &host)
{
    // If the platform hands out no copy of the window the colour is invalid, so comparisons with
    // an expected colour fail.
    const QImage shown = host.screen()->grabWindow(host.winId()).toImage();
    return shown.isNull() ? QColor() : shown.pixelColor(shown.width() / 2, shown.height() / 2);
}

// Entries drawn elsewhere: what the host asks for, when, and what the window shows meanwhile.
// The drawer here answers when the test says, with a plain colour per entry number.
TEST_F(WidgetHostTest, EntriesDrawnElsewhereShowOnceTheirPictureIsBackAndNoCopyStays)
{
    TickProvider provider;
    platform::WidgetHostOptions options = onClock(provider.clock);
    options.family = WidgetFamily::systemSmall;
    // A request the test keeps open. The host hears nothing until done is called, which lets the
    // test decide how late a picture is.
    struct Asked {
        platform::DrawRequest request;
        std::function<void(QImage)> done;
    };
    std::vector<Asked> asked;
    // Holds the list by reference, so the list has to outlive the host; being declared before it,
    // it is destroyed after it.
    options.drawElsewhere = [&asked](const platform::DrawRequest &request,
                                     std::function<void(QImage)> done) {
        asked.push_back({request, std::move(done)});
    };
    WidgetHost host(platform::StaticConfiguration(QStringLiteral("Tick"), provider,
                                                  [](const TickEntry &e) { return TickView{e}; }),
                    options);
    const auto answer = [&asked](size_t i) {
        const Asked &a = asked.at(i);
        // The picture is made in device pixels, and the ratio set below tells Qt its logical size.
        // At a scale of 2 a widget of 170 x 170 would need 340 x 340 pixels.
        QImage picture(a.request.pixelSize(), QImage::Format_ARGB32_Premultiplied);
        // The entry travels as the text of its number, so this gives the same colour that TickView
        // would have drawn.
        picture.fill(QColor(a.request.entry.toInt() * 40, 0, 0));
        picture.setDevicePixelRatio(a.request.scale);
        a.done(picture);
    };
    // The window is painted through events, so the colour is polled for up to three seconds
    // instead of being read once.
    const auto shows = [&host](QColor colour) {
        return testing_support::waitUntil([&] { return windowColour(host) == colour; }, 3000);
    };
    host.show();
    host.start();
    ASSERT_EQ(asked.size(), 1u) << "the first entry is asked for as it is due";
    EXPECT_EQ(asked[0].request.entry, "1");
    EXPECT_EQ(asked[0].request.family, WidgetFamily::systemSmall);
    EXPECT_EQ(asked[0].request.size, QSizeF(170, 170));
    EXPECT_TRUE(shows(Qt::black)) << "nothing to show yet";
    answer(0);
    EXPECT_TRUE(shows(QColor(40, 0, 0)));

    // Painted, the picture is the window's alone: a paint that needs it again asks again,
    // and the window keeps showing it meanwhile.
    host.repaint();
    ASSERT_TRUE(testing_support::waitUntil([&] { return asked.size() == 2; }));
    // Request 1 is still unanswered here, so the colour can only be what the window already held.
    EXPECT_EQ(windowColour(host), QColor(40, 0, 0));
    answer(1);

    // The next entry: the one before stays on screen until the new picture is back.
    provider.clock.advance(provider.stepMs);
    host.tick();
    // The request goes out within tick() itself, as soon as the entry is due, so there is nothing
    // to wait for.
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[2].request.entry, "2");
    EXPECT_TRUE(shows(QColor(40, 0, 0)));
    // A picture that comes back after its entry's time is not shown; the entry now due is
    // asked for instead.
    provider.clock.advance(provider.stepMs);
    host.tick();
    // The third entry is due while the picture of the second is still out, so the host remembers
    // the need and sends nothing yet.
    EXPECT_EQ(asked.size(), 3u) << "one request out at a time";
    answer(2);
    // The late answer makes the host ask for the third entry before the call returns. The second
    // entry's colour, red 80, must never reach the window.
    ASSERT_EQ(asked.size(), 4u);
    EXPECT_EQ(asked[3].request.entry, "3");
    EXPECT_TRUE(shows(QColor(40, 0, 0)));
    answer(3);
    EXPECT_TRUE(shows(QColor(120, 0, 0)));

    // Another size is drawn anew, black until its picture is back.
    host.setFamily(WidgetFamily::systemMedium);
    // The new size is asked for only once events run, unlike the request a tick makes, so this one
    // is waited for.
    ASSERT_TRUE(testing_support::waitUntil([&] { return asked.size() == 5; }));
    EXPECT_EQ(asked[4].request.family, WidgetFamily::systemMedium);
    EXPECT_EQ(asked[4].request.size, QSizeF(364, 170));
    // A picture drawn for 170 x 170 is not stretched over the wider window; until the right one
    // comes the window is black.
    EXPECT_TRUE(shows(Qt::black));
    answer(4);
    EXPECT_TRUE(shows(QColor(120, 0, 0)));

    // No picture at all: black, and no asking again and again.
    host.setFamily(WidgetFamily::systemLarge);
    ASSERT_TRUE(testing_support::waitUntil([&] { return asked.size() == 6; }));
    // A null image is how a drawer reports that it has no picture. The host has to take it as an
    // answer, or each repaint would send the same request again.
    asked[5].done(QImage());
    host.repaint();
    // The condition never holds, so this simply lets events run for 200 ms, time enough for a
    // repeated request to show up.
    testing_support::waitUntil([] { return false; }, 200);
    EXPECT_EQ(asked.size(), 6u);
    EXPECT_EQ(windowColour(host), QColor(Qt::black));
}

TEST(PhotoPageUrlTest, RoundTripsAndRefusesLookAlikes)
{
    // Pages are numbered from 1, so slot 0 is photo/1 and slot 41 is photo/42.
    EXPECT_EQ(photoPageURL(0).toString(), QStringLiteral("lumaroo://photo/1"));
    EXPECT_EQ(slotOfPhotoPageURL(photoPageURL(41)), 41);
    // Page 0 would be slot -1, and 01 is a second spelling of page 1. The others have a letter for
    // a number, another host, another scheme, and a further path part.
    for (const char *text : {"lumaroo://photo/0", "lumaroo://photo/01", "lumaroo://photo/x",
                             "lumaroo://page/1", "https://photo/1", "lumaroo://photo/1/2"})
        EXPECT_FALSE(slotOfPhotoPageURL(QUrl(QString::fromLatin1(text)))) << text;
}

} // namespace
