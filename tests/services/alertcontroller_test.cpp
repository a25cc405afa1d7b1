/*
 * Puts alerts on a key window, answers them by click, by call or by key, and checks what ran and
 * what is left. The presented alerts carry actions that mostly record their own title, and
 * flushDeletes comes between the answer and the checks because an alert goes away in a deferred
 * step. Where the alert may be deleted by its own answer, a QPointer watches it so that the test
 * can ask whether it is gone. Other tests build alerts without presenting them, or show a message
 * that has no presenter.
 */
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QWindow>
#include <QScreen>
#include <QTest>
#include <QPushButton>

#include <gtest/gtest.h>

#include "Lumaroo/services/networkmanager.h"
#include "platform/alert/alertcontroller.h"
#include "tests/services/engagementfixture.h"

namespace {

class AlertControllerTest : public EngagementTest {};

TEST_F(AlertControllerTest, ButtonsKeepTheirOrderAndEachRunsOnceAfterTheAlertIsGone)
{
    showKeyWindow();
    std::vector<QString> calls;
    // Starts as true so that the final check also fails when no handler ran at all.
    bool presentedDuringHandler = true;
    auto *alert = new platform::AlertController(QStringLiteral("Title"), QStringLiteral("Body"),
                                                platform::AlertController::Style::Alert);
    for (const char *name : {"One", "Two", "Three"}) {
        const QString title = QString::fromLatin1(name);
        // The title is captured by value because it ends with each pass of the loop, while the
        // handler runs much later. The captured references belong to the test body and outlive the
        // alert.
        alert->addAction({title, platform::AlertAction::Style::Default, [&, title] {
                              calls.push_back(title);
                              presentedDuringHandler =
                                  window->rootViewController()->presentedViewController() != nullptr;
                          }});
    }
    presentOnTop(alert);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(alert->button(i)->objectName(), QStringLiteral("alertButton%1").arg(i));
    EXPECT_EQ(alert->button(0)->text(), QStringLiteral("One"));
    EXPECT_EQ(alert->button(2)->text(), QStringLiteral("Three"));
    // An index one past the last button gives null.
    EXPECT_EQ(alert->button(3), nullptr);
    EXPECT_EQ(alert->findChild<QLabel *>(QStringLiteral("alertTitle"))->text(), QStringLiteral("Title"));
    EXPECT_EQ(alert->findChild<QLabel *>(QStringLiteral("alertMessage"))->text(), QStringLiteral("Body"));

    alert->button(1)->click();
    // The click has already chosen "Two", but the deletes are not flushed yet, so the alert can
    // still receive a call. Only the first answer may count.
    alert->triggerAction(2); // a second press during the dismissal is ignored
    flushDeletes();
    EXPECT_EQ(calls, std::vector<QString>{QStringLiteral("Two")});
    EXPECT_FALSE(presentedDuringHandler);
}

TEST_F(AlertControllerTest, EmptyTitleDiffersFromNoTitleAndShowsNoTitleLabel)
{
    // QString() is null, yet it still fills the optional, so the title is present and empty.
    // std::nullopt leaves the optional without a value. The label is left out for the empty title.
    platform::AlertController empty(QString(), QStringLiteral("m"),
                                    platform::AlertController::Style::Alert);
    platform::AlertController none(std::nullopt, QStringLiteral("m"),
                                   platform::AlertController::Style::ActionSheet);
    ASSERT_TRUE(empty.title().has_value());
    EXPECT_TRUE(empty.title()->isEmpty());
    EXPECT_FALSE(none.title().has_value());
    EXPECT_EQ(empty.findChild<QLabel *>(QStringLiteral("alertTitle")), nullptr);
    EXPECT_EQ(none.preferredStyle(), platform::AlertController::Style::ActionSheet);
}

// The keyboard answers every alert: Escape the cancelling button, Return the main one, Tab
// moves between the buttons and Space presses the one with the focus.
TEST_F(AlertControllerTest, ReturnEscapeTabAndSpaceAnswerTheAlert)
{
    struct Row {
        std::vector<platform::AlertAction::Style> styles;
        std::vector<int> keys; // pressed in turn
        QString ran;          // the title of the action that ran
    };
    using S = platform::AlertAction::Style;
    // Titles are "A" plus the index. Escape runs the cancelling action, or the first one when none
    // is marked as cancelling; Return and Enter alone run the second of two. After Backtab the
    // focus is on A0, so Return now answers A0 where it gave A1 without it.
    const Row rows[] = {
        {{S::Cancel, S::Default}, {Qt::Key_Escape}, QStringLiteral("A0")},
        {{S::Cancel, S::Default}, {Qt::Key_Return}, QStringLiteral("A1")},
        {{S::Default, S::Default}, {Qt::Key_Escape}, QStringLiteral("A0")},
        {{S::Default, S::Default}, {Qt::Key_Enter}, QStringLiteral("A1")},
        {{S::Default}, {Qt::Key_Escape}, QStringLiteral("A0")},
        {{S::Cancel, S::Default}, {Qt::Key_Backtab, Qt::Key_Space}, QStringLiteral("A0")},
        {{S::Cancel, S::Default}, {Qt::Key_Backtab, Qt::Key_Return}, QStringLiteral("A0")},
    };
    for (const Row &row : rows) {
        showKeyWindow();
        QString ran;
        auto *alert = new platform::AlertController(QStringLiteral("Question"), QStringLiteral("Body"),
                                                    platform::AlertController::Style::Alert);
        for (size_t i = 0; i < row.styles.size(); ++i) {
            const QString title = QStringLiteral("A%1").arg(i);
            alert->addAction({title, row.styles[i], [&ran, title] { ran = title; }});
        }
        presentOnTop(alert);
        // Becomes null when the alert is deleted, which the key loop and the last check both rely
        // on.
        QPointer<platform::AlertController> alive(alert);
        for (int key : row.keys) {
            // Looked up again for each key, since Backtab moves the focus and an answer may delete
            // the alert. Without a focused widget the key goes to the alert itself, and a deleted
            // alert gets none.
            QWidget *target = alive ? (alive->focusWidget() ? alive->focusWidget() : alive.data()) : nullptr;
            if (target)
                QTest::keyClick(target, Qt::Key(key));
        }
        flushDeletes();
        // A row with a single key prints that key twice.
        EXPECT_EQ(ran, row.ran) << "keys " << row.keys.front() << " then " << row.keys.back();
        EXPECT_TRUE(alive.isNull()) << "the alert stays after its answer";
    }
}

// A message about 10,000 files was 32,767 pixels tall, its button off every screen.
TEST_F(AlertControllerTest, AMessageAboutThousandsOfFilesIsSummarisedAndFitsOnTheScreen)
{
    QStringList lines;
    for (int i = 0; i < 10000; ++i)
        lines << QStringLiteral("file-%1.txt: not a photo").arg(i);
    const QString text = platform::summarisedLines(lines);
    // Twelve newlines make thirteen lines: twelve file names and the summary, which stands for the
    // other 10000 - 12 = 9988. The number is formatted by the default locale, so the expected text
    // is built the same way.
    EXPECT_EQ(text.count(QLatin1Char('\n')), 12);
    EXPECT_TRUE(text.endsWith(QStringLiteral("\u2026and %1 more").arg(QLocale().toString(9988))))
        << text.toStdString();
    // Thirteen lines is the limit, because twelve names and a summary would take just as much
    // room.
    EXPECT_EQ(platform::summarisedLines(lines.mid(0, 13)), lines.mid(0, 13).join(QLatin1Char('\n')))
        << "one more line is shown, not summarised";

    // Even unsummarised, the alert stays on the screen and its button can be reached.
    showKeyWindow();
    auto *alert = new platform::AlertController(QStringLiteral("Not added"), lines.join(QLatin1Char('\n')),
                                                platform::AlertController::Style::Alert);
    alert->addAction({QStringLiteral("OK"), platform::AlertAction::Style::Default, {}});
    presentOnTop(alert);
    const QRect screen = alert->screen()->availableGeometry();
    EXPECT_LE(alert->frameGeometry().height(), screen.height());
    // A height that fits is not enough if the window hangs over an edge, so the button's centre is
    // checked in global coordinates too.
    EXPECT_TRUE(screen.contains(alert->button(0)->mapToGlobal(alert->button(0)->rect().center())));
    QTest::keyClick(alert, Qt::Key_Escape);
    flushDeletes();
    EXPECT_EQ(window->rootViewController()->presentedViewController(), nullptr);
}


// The widget's messages ("Not added", a photo already stored) have no screen beneath that
// presents them: they take the keyboard all the same, as the desktop delivers it, and
// Escape, Return and Space each answer their one OK.
TEST_F(AlertControllerTest, AMessageWithoutAPresenterAnswersTheKeyboard)
{
    for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
        SCOPED_TRACE(int(key));
        platform::Window *host = showKeyWindow();
        QPointer<platform::AlertController> alert = platform::AlertController::showMessage(
            host, QStringLiteral("Not added"), QStringLiteral("b-red.png: already stored as photo 2"));
        // The window system gives the focus asynchronously. Keys sent before the message's window
        // has it would not show that the message takes the keyboard by itself.
        ASSERT_TRUE(testing_support::waitUntil([&] {
            return alert && alert->windowHandle() &&
                   QGuiApplication::focusWindow() == alert->windowHandle();
        })) << "the message does not have the keyboard";
        // The key goes to the focused window, not to a chosen widget, so the message has to pass
        // it to its button.
        QTest::keyClick(QGuiApplication::focusWindow(), key);
        flushDeletes();
        // A closed message may be deleted or only hidden; both count as answered. One that still
        // exists is deleted below so that the next key starts without it.
        EXPECT_TRUE(alert.isNull() || !alert->isVisible()) << "the message stays";
        if (alert)
            delete alert.data();
    }
}

} // namespace
