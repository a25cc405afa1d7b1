#pragma once

#include <QString>

#include <optional>

namespace platform {

// Qt ends a program whose display cannot be reached (no X server at DISPLAY, a dead
// WAYLAND_DISPLAY, an unknown QT_QPA_PLATFORM) with a screenful of text and abort(). Made
// before the QApplication, this holds back what Qt and the display libraries print while the
// platform starts; if Qt gives up, it prints one line, "PROGRAM: no working display (WHY)"
// and `hint` when given, and ends the process with exit code 1. Once the platform is up,
// what was held back is printed as it came, unless Qt fell back from the first platform of
// a list (QT_QPA_PLATFORM="wayland;xcb"): that text is about the one that failed, and
// fallback() says what happened instead. One at a time, on the main thread.
class DisplayStartup {
public:
    DisplayStartup(QString program, QString hint = {});
    ~DisplayStartup();
    DisplayStartup(const DisplayStartup &) = delete;
    DisplayStartup &operator=(const DisplayStartup &) = delete;

    struct Fallback {
        QString wanted;  // the platform asked for first, e.g. "wayland"
        QString reason;  // why it failed, e.g. "cannot connect to the Wayland display ..."
    };
    // Set once the QApplication is made, when Qt runs on another platform than the first one
    // QT_QPA_PLATFORM lists.
    std::optional<Fallback> fallback() const;
};

// Why a platform did not start, in a few words, from what Qt and the display libraries
// printed (`held`) and Qt's last message (`fatal`). For the message above; exposed for tests.
QString displayFailureReason(const QString &held, const QString &fatal);

} // namespace platform
