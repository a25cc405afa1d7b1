#include "Lumaroo/services/sharemanager.h"

#include "Lumaroo/services/networkmanager.h"
#include "platform/share/activityviewcontroller.h"

void ShareManager::shareItems(const QVariantList &items, QWidget *anchor)
{
    auto *sheet = new platform::ActivityViewController(items);
    // The sheet always shows as a popover here.
    sheet->setPopoverSourceView(anchor);
    presentOnTop(sheet);
}
