#pragma once

#include <QUrl>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/alert/alertcontroller.h"
#include "platform/analytics/analytics.h"
#include "platform/reachability/reachability.h"
#include "platform/viewcontroller.h"
#include "tests/support/sandbox.h"

// A fresh store, a recording browser, a network that reads `connection`, and clean service
// state: each test starts like a new process on a new machine.
class EngagementTest : public ::testing::Test {
protected:
    EngagementTest();
    ~EngagementTest() override;

    // The services' process-wide state forgotten, the store kept: the next launch.
    void startNewProcess();
    // A shown, active key window with a plain root controller.
    platform::Window *showKeyWindow();
    // The alert on top of the key window's chain, or null.
    static platform::AlertController *topAlert();
    // Runs deferred deletions so dismissed controllers are really gone.
    static void flushDeletes();
    std::vector<platform::Analytics::Event> eventsNamed(const QString &name) const;

    testing_support::Sandbox sandbox;
    std::vector<QUrl> openedURLs;
    platform::Reachability::Connection connection = platform::Reachability::Connection::WiFi;
    std::unique_ptr<platform::Window> window;
};
