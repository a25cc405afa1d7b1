#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <vector>

// The ten reminder bodies, in their fixed order.
const QStringList &reminderMessages();
// Whole days after leaving for the background at which the reminders come: 1, 3, 6, 10,
// 11, 13, 16, 20, 24, 29.
const std::vector<int> &reminderDayOffsets();

// Which message each position of a plan carries, for launch counter `launchCounter`:
// table order when it is below 2 or above the number of messages, else the table rotated
// to start at message launchCounter - 1. Always every message once.
std::vector<int> reminderPlanOrder(qint64 launchCounter);
