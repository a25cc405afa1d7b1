/*
 * Posts to the shared default center from two senders and records the deliveries in one list, so
 * that their order, the filter by sender and the end of an observation can be checked together.
 */
#include <QObject>

#include <gtest/gtest.h>

#include "platform/notificationcenter.h"
#include "tests/support/sandbox.h"

using platform::Notification;
using platform::NotificationCenter;

TEST(NotificationCenterTest, DeliversByNameAndSenderInOrderAndForgetsDeadOwners)
{
    testing_support::Sandbox sandbox;
    auto &center = NotificationCenter::defaultCenter();
    QObject sender;
    QObject other;
    QStringList seen;
    QObject first;
    auto *second = new QObject;
    center.addObserver(&first, QStringLiteral("changed"),
                       [&](const Notification &n) { seen << "first:" + n.userInfo.value("v").toString(); });
    // The last argument limits this observer to posts from sender, so the post from other with v =
    // 2 reaches first alone.
    center.addObserver(second, QStringLiteral("changed"),
                       [&](const Notification &) { seen << QStringLiteral("second"); }, &sender);
    center.addObserver(&first, QStringLiteral("other"), [&](const Notification &) { seen << "other"; });

    center.post(QStringLiteral("changed"), &sender, {{QStringLiteral("v"), 1}});
    center.post(QStringLiteral("changed"), &other, {{QStringLiteral("v"), 2}});
    // Deleted without being removed from the center: the next post must skip it.
    delete second;
    center.post(QStringLiteral("changed"), &sender, {{QStringLiteral("v"), 3}});
    // Ends the observation of this one name; first still hears "other" below.
    center.removeObserver(&first, QStringLiteral("changed"));
    center.post(QStringLiteral("changed"), &sender);
    center.post(QStringLiteral("other"));

    EXPECT_EQ(seen, (QStringList{"first:1", "second", "first:2", "first:3", "other"}));
}
