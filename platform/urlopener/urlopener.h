#pragma once

#include <QUrl>

#include <functional>

namespace platform {

// Hands an address to the desktop (default browser, mail client, ...) through
// QDesktopServices. Returns false for an empty or relative address, or when the desktop
// refused it. Main thread only; fire and forget.
bool openURL(const QUrl &url);

// Replaces the desktop with `opener` for every later openURL (tests: the browser is the edge
// of the machine). An empty function restores the desktop.
using UrlOpener = std::function<bool(const QUrl &)>;
void setUrlOpenerForTesting(UrlOpener opener);

} // namespace platform
