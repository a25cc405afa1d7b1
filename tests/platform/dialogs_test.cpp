// The app's questions and messages are dialogs of the window they ask about: transient for
// it (window managers attach them and leave them out of the task bar), centred on it,
// modal to it, and without minimise or maximise buttons.
#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <cctype>
#include <functional>

#include "platform/alert/alertcontroller.h"
#include "platform/notifications/usernotificationcenter.h"
#include "platform/picker/filechooser.h"
#include "platform/tracking/trackingmanager.h"
#include "platform/urlopener/urlopener.h"
#include "platform/viewcontroller.h"
#include "tests/support/sandbox.h"

namespace {

// Runs one set of window checks over a table of six ways to open a dialog. Each row holds a label
// and a function that opens its dialog over the given window and returns it, or null if none
// appeared. The parameterised test shows a key window, calls the row's function, waits until the
// dialog is visible, then checks its parent, transient parent, flags and modality. A new kind of
// dialog needs only a new row.
struct DialogRow {
    const char *what;
    // Opens the dialog over `window` (the app's key window) and returns it.
    std::function<QWidget *(platform::Window *window)> open;
};

class Dialogs : public ::testing::TestWithParam<DialogRow> {
protected:
    // As a fixture member it is built before the test body and destroyed after it, so it outlives
    // the window and dialog made there.
    testing_support::Sandbox sandbox;
};

TEST_P(Dialogs, AreTransientModalAndWithoutMinimiseOrMaximise)
{
    std::unique_ptr<platform::Window> window = testing_support::showKeyWindow();
    window->setGeometry(300, 200, 700, 500);
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    // Event handling may delete the dialog, and QPointer then reads null where a raw pointer would
    // dangle.
    QPointer<QWidget> dialog = GetParam().open(window.get());
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(testing_support::waitUntil([&] { return dialog && dialog->isVisible(); }));
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();

    EXPECT_TRUE(dialog->isWindow());
    // Going through window() accepts a dialog parented to a widget inside the window as well as to
    // the window itself; a parentless dialog compares as null and fails.
    EXPECT_EQ(dialog->parentWidget() ? dialog->parentWidget()->window() : nullptr, window.get())
        << "not a dialog of the app's window";
    // The handle is null until the native window exists, so this stops the test before the next
    // check dereferences it.
    ASSERT_NE(dialog->windowHandle(), nullptr);
    EXPECT_EQ(dialog->windowHandle()->transientParent(), window->windowHandle())
        << "not transient for the app's window";
    const Qt::WindowFlags flags = dialog->windowFlags();
    // Qt's window types share bits: Qt::Window is 0x1, Qt::Dialog 0x3 and Qt::Tool 0xb. Only
    // comparing the whole masked value tells a dialog from a tool window.
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Dialog);
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint) << "a minimise button";
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint) << "a maximise button";
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    // Window modal and application modal both pass.
    EXPECT_NE(dialog->windowModality(), Qt::NonModal);
    // Deleted while its parent window still lives; a destroyed child leaves its parent's list, so
    // the window won't delete it again.
    if (dialog)
        delete dialog.data();
}

INSTANTIATE_TEST_SUITE_P(
    Table, Dialogs,
    ::testing::Values(
        DialogRow{"tracking",
                  [](platform::Window *) -> QWidget * {
                      platform::TrackingManager::resetForTesting();
                      platform::TrackingManager::requestTrackingAuthorization([](auto) {});
                      // The request hands back no widget, so the prompt is looked up by object
                      // name straight afterwards and must already exist by then.
                      for (QWidget *w : QApplication::topLevelWidgets())
                          if (w->objectName() == QLatin1String(platform::TrackingManager::promptObjectName))
                              return w;
                      return nullptr;
                  }},
        DialogRow{"reminders",
                  [](platform::Window *) -> QWidget * {
                      platform::UserNotificationCenter::resetForTesting();
                      platform::UserNotificationCenter::current().requestAuthorization(
                          platform::AuthorizationOptionAlert, [](bool) {});
                      return platform::UserNotificationCenter::current().authorizationPrompt();
                  }},
        DialogRow{"an address no program opens",
                  [](platform::Window *window) -> QWidget * {
                      QDialog *dialog = platform::showUnopenedAddress(
                          QUrl(QStringLiteral("mailto:someone@example.com")), window);
                      return dialog;
                  }},
        DialogRow{"a message",
                  [](platform::Window *window) -> QWidget * {
                      return platform::AlertController::showMessage(window, QStringLiteral("Not saved"),
                                                                    QStringLiteral("Why."));
                  }},
        DialogRow{"a presented screen",
                  [](platform::Window *window) -> QWidget * {
                      auto *alert = new platform::AlertController(
                          QStringLiteral("Share"), QStringLiteral("A question"),
                          platform::AlertController::Style::Alert);
                      alert->addAction({QStringLiteral("OK"), platform::AlertAction::Style::Default, {}});
                      window->rootViewController()->presentViewController(alert, true);
                      return alert;
                  }},
        DialogRow{"the file chooser",
                  [](platform::Window *window) -> QWidget * {
                      // The chooser is gone when this function returns, so the dialog has to
                      // belong to the window to be found and to stay open.
                      platform::DesktopFileChooser chooser;
                      chooser.chooseImageFile(window, [](const QString &) {});
                      return window->findChild<QFileDialog *>();
                  }}),
    [](const auto &named) {
        // GoogleTest rejects spaces in parameter names, so "a message" becomes "amessage". Labels
        // must still differ once stripped, as duplicate names are refused.
        std::string name;
        for (const char c : std::string(named.param.what))
            if (std::isalnum(static_cast<unsigned char>(c)))
                name += c;
        return name;
    });

} // namespace
