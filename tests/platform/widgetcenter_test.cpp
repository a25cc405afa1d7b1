#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include "platform/widgetcenter.h"
#include "tests/support/sandbox.h"

using platform::WidgetCenter;

TEST(WidgetCenterTest, EachReloadReplacesTheKindsFileWithAGrowingCounter)
{
    testing_support::Sandbox sandbox;
    EXPECT_EQ(WidgetCenter::readRequestCounter(QStringLiteral("LumarooGroup")), 0u);
    WidgetCenter::shared().reloadTimelines(QStringLiteral("LumarooGroup"));
    WidgetCenter::shared().reloadTimelines(QStringLiteral("LumarooGroup"));
    WidgetCenter::shared().reloadTimelines(QStringLiteral("OtherKind"));

    const QString file = sandbox.path(QStringLiteral("widgetkit/LumarooGroup.reload"));
    EXPECT_EQ(WidgetCenter::requestFile(QStringLiteral("LumarooGroup")), file);
    EXPECT_EQ(WidgetCenter::readRequestCounter(QStringLiteral("LumarooGroup")), 2u);
    EXPECT_EQ(WidgetCenter::readRequestCounter(QStringLiteral("OtherKind")), 1u);
    // Only the two request files: no temporary file left behind.
    EXPECT_EQ(QDir(sandbox.path(QStringLiteral("widgetkit"))).entryList(QDir::Files).size(), 2);
}

TEST(WidgetCenterTest, KindNamesThatAreNotPlainFileNamesWriteNothing)
{
    testing_support::Sandbox sandbox;
    for (const char *kind : {"", "../escape", "a/b", ".hidden"}) {
        EXPECT_TRUE(WidgetCenter::requestFile(QLatin1String(kind)).isEmpty()) << kind;
        WidgetCenter::shared().reloadTimelines(QLatin1String(kind));
    }
    EXPECT_FALSE(QFile::exists(sandbox.path(QStringLiteral("escape.reload"))));
    EXPECT_TRUE(QDir(sandbox.path(QStringLiteral("widgetkit"))).entryList(QDir::Files).isEmpty());
}
