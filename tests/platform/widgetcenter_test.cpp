/*
 * Checks how WidgetCenter stores reload requests: one file per kind in the sandbox's widgetkit
 * directory, written by reloadTimelines and read back by readRequest. An empty result stands for a
 * refused kind or for nothing to read. Each test creates its Sandbox before the first call,
 * because the expected paths lie inside it.
 */
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include "platform/widgetcenter.h"
#include "tests/support/sandbox.h"

#include <sys/stat.h>

using platform::WidgetCenter;

TEST(WidgetCenterTest, EachReloadReplacesTheKindsFileWithANewValue)
{
    testing_support::Sandbox sandbox;
    EXPECT_TRUE(WidgetCenter::readRequest(QStringLiteral("LumarooGroup")).isEmpty());
    ASSERT_FALSE(WidgetCenter::shared().reloadTimelines(QStringLiteral("LumarooGroup")).isEmpty());
    // Kept so that the value after the second reload can be shown to differ, not merely to exist.
    const QByteArray first = WidgetCenter::readRequest(QStringLiteral("LumarooGroup"));
    ASSERT_FALSE(WidgetCenter::shared().reloadTimelines(QStringLiteral("LumarooGroup")).isEmpty());
    ASSERT_FALSE(WidgetCenter::shared().reloadTimelines(QStringLiteral("OtherKind")).isEmpty());

    const QString file = sandbox.path(QStringLiteral("widgetkit/LumarooGroup.reload"));
    EXPECT_EQ(WidgetCenter::requestFile(QStringLiteral("LumarooGroup")), file);
    EXPECT_FALSE(first.isEmpty());
    EXPECT_NE(WidgetCenter::readRequest(QStringLiteral("LumarooGroup")), first);
    EXPECT_FALSE(WidgetCenter::readRequest(QStringLiteral("OtherKind")).isEmpty());
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
    // The mask drops the file type bits: a regular file's 0100600 becomes 0600, readable and
    // writable by its owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Only the two request files: no temporary file left behind.
    EXPECT_EQ(QDir(sandbox.path(QStringLiteral("widgetkit")))
                  .entryList(QDir::Files | QDir::Hidden)
                  .size(),
              2);
}

TEST(WidgetCenterTest, KindNamesThatAreNotPlainFileNamesWriteNothing)
{
    testing_support::Sandbox sandbox;
    // QLatin1String turns the two bytes after "k" into two separate non-ASCII characters.
    for (const char *kind : {"", "../escape", "a/b", ".hidden", "kind\n", "k\xc3\xa9", "a b"}) {
        EXPECT_TRUE(WidgetCenter::requestFile(QLatin1String(kind)).isEmpty()) << kind;
        EXPECT_TRUE(WidgetCenter::shared().reloadTimelines(QLatin1String(kind)).isEmpty());
    }
    // Joined to the widgetkit directory, "../escape" would have landed here, one level up.
    EXPECT_FALSE(QFile::exists(sandbox.path(QStringLiteral("escape.reload"))));
    // A leading dash, an inner dot, capitals, an underscore and digits are accepted. Only the path
    // is asked for, so the directory listing below still finds no file.
    EXPECT_EQ(WidgetCenter::requestFile(QStringLiteral("-a.B_9")),
              sandbox.path(QStringLiteral("widgetkit/-a.B_9.reload")));
    EXPECT_TRUE(QDir(sandbox.path(QStringLiteral("widgetkit"))).entryList(QDir::Files).isEmpty());
}

TEST(WidgetCenterTest, AFifoAtTheRequestPathNeitherBlocksReadingNorWriting)
{
    testing_support::Sandbox sandbox;
    // No reload has run yet, and mkfifo does not create missing parent directories.
    ASSERT_TRUE(QDir().mkpath(sandbox.path(QStringLiteral("widgetkit"))));
    const QString fifo = WidgetCenter::requestFile(QStringLiteral("LumarooGroup"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Both used to open the FIFO and wait for a writer that never comes.
    EXPECT_TRUE(WidgetCenter::readRequest(QStringLiteral("LumarooGroup")).isEmpty());
    EXPECT_FALSE(WidgetCenter::shared().reloadTimelines(QStringLiteral("LumarooGroup")).isEmpty());
    EXPECT_TRUE(QFileInfo(fifo).isFile()) << "the request replaced the FIFO";
    EXPECT_FALSE(WidgetCenter::readRequest(QStringLiteral("LumarooGroup")).isEmpty());
}
