#pragma once

#include <QUrl>

#include <functional>

class QDialog;
class QWidget;

namespace platform {

// Hands an address to the desktop (default browser, mail client, ...) through xdg-open.
// Returns false for an empty or relative address, or when the desktop refused it at once.
// When no program takes the address (also later, when xdg-open reports it), the person is
// shown the address with a button to copy it. Main thread only; fire and forget.
bool openURL(const QUrl &url);

// The message shown when an address could not be opened: what failed, the address (the
// mail address for mailto:) and "Copy Address", which copies it and then reads "Copied".
// Over `parent`'s window, or the active one.
QDialog *showUnopenedAddress(const QUrl &url, QWidget *parent = nullptr);
QString addressShown(const QUrl &url);

// Replaces the desktop with `opener` for every later openURL (tests: the browser is the edge
// of the machine). An empty function restores the desktop.
using UrlOpener = std::function<bool(const QUrl &)>;
void setUrlOpenerForTesting(UrlOpener opener);

} // namespace platform
