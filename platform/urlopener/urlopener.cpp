#include "platform/urlopener/urlopener.h"

#include <QDesktopServices>

namespace platform {

namespace {
UrlOpener &installedOpener()
{
    static UrlOpener opener;
    return opener;
}
} // namespace

bool openURL(const QUrl &url)
{
    if (!url.isValid() || url.isRelative())
        return false;
    if (const UrlOpener &opener = installedOpener())
        return opener(url);
    return QDesktopServices::openUrl(url);
}

void setUrlOpenerForTesting(UrlOpener opener)
{
    installedOpener() = std::move(opener);
}

} // namespace platform
