#pragma once

#include <QObject>
#include <QString>

#include "platform/mail/mailcomposeviewcontroller.h"

// Writing to the app's maker: the feedback mail, or the feedback web page where the desktop
// has no mail client. One shared instance, created when the first composer is set up and
// kept for the process; it is the delegate of every feedback composer. Main thread only.
class ContactManager : public QObject, public platform::MailComposeDelegate {
    Q_OBJECT
public:
    static ContactManager &shared();

    // With a mail client: a composer to the feedback address with the subject
    // "Regarding " + appDisplayName() and no body, presented on top. Without one: the
    // feedback web page in the browser; an address that does not parse as absolute does
    // nothing.
    static void sendFeedback();

    // Whatever the result: dismisses the composer, animated. Nothing is reported.
    void mailComposeControllerDidFinish(platform::MailComposeViewController *controller,
                                        platform::MailComposeResult result,
                                        const QString &error) override;

    // "Regarding " followed directly by appDisplayName().
    static QString feedbackSubject();

private:
    ContactManager() = default;
};
