#include <QFile>

#include <gtest/gtest.h>

#include "Lumaroo/editor/editorsettings.h"
#include "platform/defaults.h"
#include "platform/processsetting.h"
#include "tests/support/sandbox.h"

namespace {

struct SettingRow {
    const char *key;
    qint64 (*read)();
    void (*write)(qint64);
};

class EditorSettingsTest : public ::testing::TestWithParam<SettingRow> {
protected:
    testing_support::Sandbox sandbox;
};

TEST_P(EditorSettingsTest, ReadOncePerProcessAndEveryChangeIsStored)
{
    const SettingRow row = GetParam();
    const QString key = QLatin1String(row.key);
    EXPECT_EQ(row.read(), 0); // absent

    // Once read, the process keeps its copy even if the store changes underneath.
    platform::Defaults::openStandard()->setInteger(key, 7);
    EXPECT_EQ(row.read(), 0);

    row.write(2);
    EXPECT_EQ(row.read(), 2);
    EXPECT_EQ(platform::Defaults::openStandard()->integer(key), 2);

    // A new process reads the stored value.
    platform::ProcessIntegerSetting::forgetAllForTesting();
    platform::Defaults::openStandard()->setInteger(key, 5);
    EXPECT_EQ(row.read(), 5);
}

INSTANTIATE_TEST_SUITE_P(Settings, EditorSettingsTest,
                         ::testing::Values(SettingRow{"PositionTypeKey", widgetSizeSetting,
                                                      setWidgetSizeSetting},
                                           SettingRow{"PositionValueKey", positionButtonSetting,
                                                      setPositionButtonSetting}));

TEST(EditorSettingsStoreTest, PageCountIsReadOnceAndNeverWrittenSmallerThanStored)
{
    testing_support::Sandbox sandbox;
    platform::ProcessIntegerSetting::forgetAllForTesting();
    auto stored = [] { return platform::Defaults::openStandard()->integer(QStringLiteral("PageCountKey")); };
    platform::Defaults::openStandard()->setInteger(QStringLiteral("PageCountKey"), 2);
    EXPECT_EQ(pageCount(), 2);
    // Another process (an import, a second editor) raises it meanwhile; the copy stays.
    platform::Defaults::openStandard()->setInteger(QStringLiteral("PageCountKey"), 6);
    EXPECT_EQ(pageCount(), 2);
    // The next change grows from what is stored, not from the copy: 3 would lose 3 pages.
    setPageCount(pageCount() + 1);
    EXPECT_EQ(stored(), 6);
    EXPECT_EQ(pageCount(), 6);
    setPageCount(7);
    EXPECT_EQ(stored(), 7);
    EXPECT_EQ(raisePageCount(4), 7);
    EXPECT_EQ(stored(), 7);
}

TEST(EditorSettingsStoreTest, NeverTouchTheSharedSuite)
{
    testing_support::Sandbox sandbox;
    setPageCount(3);
    setWidgetSizeSetting(1);
    setPositionButtonSetting(4);
    EXPECT_FALSE(QFile::exists(sandbox.sharedSuitePath()));
}

} // namespace
