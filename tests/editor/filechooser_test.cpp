// The desktop file chooser's start folder, remembered folder and offered formats.
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "platform/picker/filechooser.h"
#include "tests/support/sandbox.h"

namespace {

// HOME and XDG_CONFIG_HOME pointed at a folder of the test's own, restored afterwards.
class ChooserFolders : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        for (const char *name : {"HOME", "XDG_CONFIG_HOME"}) {
            saved.push_back({name, qgetenv(name), qEnvironmentVariableIsSet(name)});
        }
        qputenv("HOME", QFile::encodeName(home.path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral(".config"))));
        QDir(home.path()).mkpath(QStringLiteral(".config"));
    }
    void TearDown() override
    {
        for (const Saved &s : saved) {
            if (s.wasSet)
                qputenv(s.name, s.value);
            else
                qunsetenv(s.name);
        }
    }

    // The desktop's user-dirs file naming `folder` (relative to home) as the pictures folder.
    void picturesAt(const QString &folder)
    {
        QFile file(home.filePath(QStringLiteral(".config/user-dirs.dirs")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("XDG_PICTURES_DIR=\"$HOME/" + folder.toUtf8() + "\"\n");
    }

    struct Saved {
        const char *name;
        QByteArray value;
        bool wasSet;
    };
    std::vector<Saved> saved;
    testing_support::Sandbox sandbox;
    QTemporaryDir home;
};

TEST_F(ChooserFolders, StartsInThePicturesFolderOrHomeThenInTheLastFolderUsed)
{
    const QString root = QDir(home.path()).canonicalPath();
    // A pictures folder that does not exist is not offered: home instead.
    picturesAt(QStringLiteral("Bilder"));
    EXPECT_EQ(QDir(platform::pickerStartFolder()).canonicalPath(), root);

    QDir(home.path()).mkpath(QStringLiteral("Bilder"));
    EXPECT_EQ(QDir(platform::pickerStartFolder()).canonicalPath(), root + QStringLiteral("/Bilder"));

    QDir(home.path()).mkpath(QStringLiteral("trips/2026"));
    platform::rememberPickerFolder(home.filePath(QStringLiteral("trips/2026/beach.jpg")));
    EXPECT_EQ(QDir(platform::pickerStartFolder()).canonicalPath(),
              root + QStringLiteral("/trips/2026"));

    // The last folder is gone: back to the pictures folder.
    QDir(home.filePath(QStringLiteral("trips"))).removeRecursively();
    EXPECT_EQ(QDir(platform::pickerStartFolder()).canonicalPath(), root + QStringLiteral("/Bilder"));
}

// The chooser offered only JPEG, PNG and GIF, though the picker reads four formats more.
TEST(ChooserFormats, OffersEveryFormatThePickerReadsWithPhotosFirst)
{
    const QStringList filters = platform::pickerImageFilters();
    ASSERT_GE(filters.size(), 3);
    EXPECT_TRUE(filters.front().startsWith(QStringLiteral("Photos (")));
    EXPECT_EQ(filters.back(), QStringLiteral("All files (*)"));
    for (const char *pattern : {"*.jpg", "*.JPG", "*.jpeg", "*.png", "*.gif", "*.webp", "*.heic",
                                "*.HEIC", "*.heif", "*.avif", "*.tif", "*.tiff"})
        EXPECT_TRUE(filters.front().contains(QLatin1String(pattern) + QLatin1Char(' ')) ||
                    filters.front().contains(QLatin1String(pattern) + QLatin1Char(')')))
            << pattern;
    for (const char *group : {"JPEG (", "PNG (", "HEIC (", "AVIF (", "WebP (", "TIFF (", "GIF ("})
        EXPECT_EQ(filters.filter(QLatin1String(group)).size(), 1) << group;
    // Readable by Qt, but refused by the picker: not offered as photos.
    for (const char *other : {"*.bmp", "*.ico", "*.pbm", "*.ppm", "*.xpm", "*.svg"})
        EXPECT_FALSE(filters.front().contains(QLatin1String(other))) << other;
    EXPECT_EQ(platform::pickerImageFilter(), filters.join(QStringLiteral(";;")));
}

} // namespace
