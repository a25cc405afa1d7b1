#pragma once

#include <QVariantList>

#include "platform/viewcontroller.h"

class QPushButton;

namespace platform {

// The share sheet: the desktop's ways of passing items on — copy to the clipboard, and send
// by e-mail where the desktop has a mail client. Items may be texts, addresses (QUrl) or
// images (QImage/QPixmap); texts and addresses are joined by line feeds. It shows as a
// popover: set its anchor with setPopoverSourceView before presenting. Every action, and
// "Cancel", dismisses it. Main thread only.
class ActivityViewController : public ViewController {
    Q_OBJECT
public:
    explicit ActivityViewController(QVariantList activityItems, QWidget *parent = nullptr);
    ~ActivityViewController() override;

    const QVariantList &activityItems() const { return m_items; }
    // The items' text as it is copied or mailed.
    QString sharedText() const;

    // Buttons, for keyboard users and tests: "copyButton", "mailButton" (absent without a
    // mail client), "cancelButton".
    void copyToClipboard();
    void sendByMail();

    void viewDidLoad() override;

protected:
    // Escape cancels; Return runs the button with the keyboard, else Copy; Tab moves
    // between the buttons and Space presses one, as in any dialog.
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QVariantList m_items;
};

} // namespace platform
