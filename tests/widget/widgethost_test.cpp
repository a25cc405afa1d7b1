#include <QCoreApplication>
#include <QDir>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include "LumarooGroupExtension/lumaroogroup.h"
#include "platform/widgetcenter.h"
#include "platform/widgetkit/widgethost.h"
#include "tests/support/sandbox.h"
#include "tests/widget/widgettestsupport.h"

using platform::WidgetCenter;
using platform::WidgetFamily;
using platform::WidgetHost;

namespace {

// A small widget of the test's own: entries a few hundred milliseconds apart, so the
// host's stepping through a timeline can be watched in real time.
struct TickEntry {
    QDateTime date;
    int number = 0;
};
QJsonObject describeTimelineEntry(const TickEntry &entry)
{
    return {{QStringLiteral("number"), entry.number}};
}
struct TickView {
    TickEntry entry;
    WidgetFamily family = WidgetFamily::systemSmall;
    void draw(QPainter &painter, QSizeF size) const
    {
        painter.fillRect(QRectF(QPointF(0, 0), size), QColor(entry.number * 40, 0, 0));
    }
};
struct TickProvider {
    std::shared_ptr<int> timelines = std::make_shared<int>(0);
    int stepMs = 150;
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
        const QDateTime now = QDateTime::currentDateTime();
        platform::Timeline<TickEntry> t;
        for (int i = 0; i < 3; ++i)
            t.entries.push_back({now.addMSecs(qint64(stepMs) * i), i + 1});
        completion(t);
    }
};

class WidgetHostTest : public ::testing::Test {
protected:
    testing_support::Sandbox sandbox;
};

TEST_F(WidgetHostTest, ShowsEachEntryAtItsDateThenAsksAgainAfterTheLast)
{
    TickProvider provider;
    WidgetHost host(platform::StaticConfiguration(QStringLiteral("Tick"), provider,
                                                  [](const TickEntry &e) { return TickView{e}; }),
                    {});
    QStringList reasons;
    std::vector<int> shown;
    QObject::connect(&host, &WidgetHost::timelineReceived, [&](const QString &r) { reasons << r; });
    QObject::connect(&host, &WidgetHost::entryShown, [&](int i) { shown.push_back(i); });
    host.start();
    ASSERT_EQ(shown, std::vector<int>{0});
    EXPECT_EQ(host.renderShown(1).pixelColor(5, 5), QColor(40, 0, 0));
    ASSERT_TRUE(testing_support::waitUntil([&] { return reasons.size() == 2; }, 5000));
    EXPECT_EQ(reasons, (QStringList{QStringLiteral("start"), QStringLiteral("atEnd")}));
    EXPECT_EQ(shown, (std::vector<int>{0, 1, 2, 0}));
    EXPECT_EQ(*provider.timelines, 2);
}

TEST_F(WidgetHostTest, ReloadRequestForItsOwnKindAloneAsksForANewTimeline)
{
    // The request folder does not exist when the host starts; the store root neither.
    const QString root = sandbox.path(QStringLiteral("not/yet/there"));
    qputenv("LUMAROO_HOME", QFile::encodeName(root));
    ASSERT_FALSE(QDir(root).exists());
    WidgetHost host(LumarooGroup().body(), {});
    host.start();
    ASSERT_EQ(host.timelinesReceived(), 1);

    WidgetCenter::shared().reloadTimelines(QStringLiteral("LumarooGroup"));
    ASSERT_TRUE(testing_support::waitUntil([&] { return host.timelinesReceived() == 2; }));

    WidgetCenter::shared().reloadTimelines(QStringLiteral("SomeOtherWidget"));
    WidgetCenter::shared().reloadTimelines(QStringLiteral("LumarooGroupX"));
    testing_support::waitUntil([] { return false; }, 600);
    EXPECT_EQ(host.timelinesReceived(), 2);

    for (int i = 3; i <= 5; ++i) {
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
        EXPECT_EQ(again.family(), WidgetFamily::systemLarge);
        EXPECT_EQ(again.pos(), QPoint(123, 45));
    }
    platform::WidgetHostOptions second;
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
        EXPECT_EQ(host.pos(), QPoint(150, 60));
    }
    WidgetHost again(LumarooGroup().body(), {});
    EXPECT_EQ(again.pos(), QPoint(150, 60));
}

TEST_F(WidgetHostTest, WindowStaysBelowOthersOutOfTheTaskBarWithoutFrame)
{
    WidgetHost host(LumarooGroup().body(), {});
    const Qt::WindowFlags flags = host.windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnBottomHint));
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Tool);
}

} // namespace
