#pragma once

#include <QDateTime>
#include <QTimeZone>
#include <QStringList>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "platform/notifications/desktopnotifications.h"
#include "platform/notifications/usertimers.h"
#include "platform/viewcontroller.h"
#include "tests/support/sandbox.h"

// The user's systemd manager, recorded: the edge of the machine.
class RecordingSystemctl : public platform::SystemctlRunner {
public:
    bool available() override { return isAvailable; }
    bool run(const QStringList &arguments) override
    {
        calls.push_back(arguments);
        return true;
    }
    bool isAvailable = true;
    std::vector<QStringList> calls;
};

// The desktop's notification service and launcher, recorded.
class RecordingDesktop : public platform::DesktopNotifications {
public:
    struct Shown {
        QString summary;
        QString body;
        bool sound;
        quint32 id;
    };
    std::optional<quint32> notify(const QString &summary, const QString &body,
                                  bool defaultSound) override
    {
        if (!accepts)
            return std::nullopt;
        shown.push_back({summary, body, defaultSound, ++lastId});
        return lastId;
    }
    void close(quint32 id) override { closed.push_back(id); }
    void setBadge(qint64 count) override { badges.push_back(count); }

    bool accepts = true;
    quint32 lastId = 100;
    std::vector<Shown> shown;
    std::vector<quint32> closed;
    std::vector<qint64> badges;
};

// Reminders are read in a time zone: on a machine without time-zone data (no tzdata) none
// can be planned, so the tests that plan them skip there, saying why.
inline bool haveZoneData()
{
    return QTimeZone("Europe/Berlin").isValid() && QTimeZone::systemTimeZone().isValid();
}
#define LUMAROO_SKIP_WITHOUT_ZONE_DATA()                                                    \
    if (!haveZoneData())                                                                    \
    GTEST_SKIP() << "no time-zone data (tzdata is not installed): reminders cannot be planned"

// A fresh store, a recorded systemd and desktop, a clock that reads `now`, units written
// into the sandbox, clean service state: each test starts like a new process.
class OutreachTest : public ::testing::Test {
protected:
    OutreachTest();
    ~OutreachTest() override;

    // The services' process-wide state forgotten, the store and notification centre kept.
    void startNewProcess();
    // The launch counter as the standard store holds it at the start of a process.
    void setLaunchCounter(qint64 launches);
    // Asks for permission and answers the prompt (or relies on an earlier answer).
    void answerPermissionPrompt(bool allow);
    // A shown, active key window with a plain root controller.
    platform::Window *showKeyWindow();
    static void flushDeletes();

    QString unitFolder() const { return sandbox.path(QStringLiteral("systemd-user")); }
    static constexpr const char *program = "/opt/lumaroo/bin/lumaroo-notify";

    testing_support::Sandbox sandbox;
    std::shared_ptr<RecordingSystemctl> systemctl = std::make_shared<RecordingSystemctl>();
    std::shared_ptr<RecordingDesktop> desktop = std::make_shared<RecordingDesktop>();
    QDateTime now;
    std::vector<QUrl> openedURLs;
    std::unique_ptr<platform::Window> window;
};
