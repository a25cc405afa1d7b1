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
                         ::testing::Values(SettingRow{"PageCountKey", pageCount, setPageCount},
                                           SettingRow{"PositionTypeKey", widgetSizeSetting,
                                                      setWidgetSizeSetting},
                                           SettingRow{"PositionValueKey", positionButtonSetting,
                                                      setPositionButtonSetting}));

TEST(EditorSettingsStoreTest, NeverTouchTheSharedSuite)
{
    testing_support::Sandbox sandbox;
    setPageCount(3);
    setWidgetSizeSetting(1);
    setPositionButtonSetting(4);
    EXPECT_FALSE(QFile::exists(sandbox.sharedSuitePath()));
}

} // namespace
