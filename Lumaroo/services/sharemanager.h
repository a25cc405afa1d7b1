#pragma once

#include <QVariantList>

class QWidget;

// Recommending the app through the share sheet.
class ShareManager {
public:
    // Presents the share sheet with `items` (texts, addresses, images) on top of the app,
    // pointing at `anchor` (may be null: then centred over the window). Whatever the user
    // does in the sheet, nothing comes back. Main thread only.
    static void shareItems(const QVariantList &items, QWidget *anchor);
};
