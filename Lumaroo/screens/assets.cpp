/*
 * Finds assets by name in the compiled-in resources, which each lookup first registers through a
 * once-flag. Images are searched before icons, so a name present in both folders gives the one
 * from images.
 */
#include "Lumaroo/screens/assets.h"

#include <QFile>

#include <mutex>

// Q_INIT_RESOURCE must be used outside any namespace.
static void initResourcesOnce()
{
    Q_INIT_RESOURCE(lumaroo);
}

void initLumarooAssets()
{
    static std::once_flag once;
    std::call_once(once, initResourcesOnce);
}

namespace {
// The name is appended unchanged, so it must match the resource's full name, extension included if
// it has one. An empty result means not found.
QString assetPath(const QString &name)
{
    for (const char *prefix : {":/images/", ":/icons/"}) {
        const QString path = QLatin1String(prefix) + name;
        if (QFile::exists(path))
            return path;
    }
    return {};
}
} // namespace

QImage imageNamed(const QString &name)
{
    initLumarooAssets();
    const QString path = assetPath(name);
    return path.isEmpty() ? QImage() : QImage(path);
}

QIcon iconNamed(const QString &name)
{
    initLumarooAssets();
    const QString path = assetPath(name);
    return path.isEmpty() ? QIcon() : QIcon(path);
}
