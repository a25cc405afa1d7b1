/*
 * Holds the reminder texts and their day offsets, and works out the order in which a plan uses the
 * texts. The order consists of indexes into the message list and takes its length from that list,
 * so adding a message lengthens the plan; the offsets are a separate table that does not grow with
 * it.
 */
#include "Lumaroo/services/remindertables.h"

const QStringList &reminderMessages()
{
    static const QStringList messages = {
        QStringLiteral("Often widget your loved one. It adds spice to your life 😊"),
        QStringLiteral("Life is an art. Widget your dreams 😊"),
        QStringLiteral("No more painting only Widgeting 😊"),
        QStringLiteral("As your home requires refreshing painting, your phone also requires "
                       "widgets 😉"),
        QStringLiteral("Hey!! Click here to choose your image for a widget 😊"),
        QStringLiteral("Painting is by nature a luminous language same applies for widget too 😊"),
        QStringLiteral("Every plain canvas is a journey on its own applicable for your phone too 😊"),
        QStringLiteral("Dream of Widget-ing and Widget your dream 😊"),
        QStringLiteral("Try to add multiple images that can show in the widget 😊"),
        QStringLiteral("Choose your own size for a widget just click here 😊"),
    };
    return messages;
}

const std::vector<int> &reminderDayOffsets()
{
    static const std::vector<int> offsets = {1, 3, 6, 10, 11, 13, 16, 20, 24, 29};
    return offsets;
}

std::vector<int> reminderPlanOrder(qint64 launchCounter)
{
    const qint64 count = reminderMessages().size();
    // Counter 3 starts at index 2 and gives 2, 3, up to 9, then 0, 1. Counter 10 starts at 9, and
    // 11 is past the table, so it starts at 0 again.
    const qint64 start = (launchCounter < 2 || launchCounter > count) ? 0 : launchCounter - 1;
    std::vector<int> order;
    for (qint64 k = 0; k < count; ++k)
        order.push_back(int((start + k) % count));
    return order;
}
