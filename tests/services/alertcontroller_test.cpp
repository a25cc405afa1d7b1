#include <QLabel>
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
    bool presentedDuringHandler = true;
    auto *alert = new platform::AlertController(QStringLiteral("Title"), QStringLiteral("Body"),
                                                platform::AlertController::Style::Alert);
    for (const char *name : {"One", "Two", "Three"}) {
        const QString title = QString::fromLatin1(name);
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
    EXPECT_EQ(alert->button(3), nullptr);
    EXPECT_EQ(alert->findChild<QLabel *>(QStringLiteral("alertTitle"))->text(), QStringLiteral("Title"));
    EXPECT_EQ(alert->findChild<QLabel *>(QStringLiteral("alertMessage"))->text(), QStringLiteral("Body"));

    alert->button(1)->click();
    alert->triggerAction(2); // a second press during the dismissal is ignored
    flushDeletes();
    EXPECT_EQ(calls, std::vector<QString>{QStringLiteral("Two")});
    EXPECT_FALSE(presentedDuringHandler);
}

TEST_F(AlertControllerTest, EmptyTitleDiffersFromNoTitleAndShowsNoTitleLabel)
{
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

} // namespace
