#pragma once

#include <QList>
#include <QUrl>

#include <gtest/gtest.h>

#include "tests/support/sandbox.h"

class QMessageBox;
namespace platform {
class ViewController;
class Window;
} // namespace platform

// A fresh store, fresh process-wide state of the shell and its services, the scenes
// registered, and addresses that would open in a browser collected instead.
class ShellTest : public ::testing::Test {
public:
    // The tracking prompt while it is shown.
    static QMessageBox *trackingPrompt();
    static int visibleTrackingPrompts();

protected:
    ShellTest();
    ~ShellTest() override;

    static qint64 storedLaunchCounter();
    static QString rootName(platform::Window &window);

    testing_support::Sandbox sandbox;
    QList<QUrl> opened;
};
