/*
 * Opens a mail composer for feedback when mail can be sent, and a web page otherwise. The shared
 * instance takes part only as the composer's delegate, whose finish call dismisses the composer.
 */
#include "Lumaroo/services/contactmanager.h"

#include <QUrl>

#include "Lumaroo/services/appinfo.h"
#include "Lumaroo/services/networkmanager.h"
#include "lumaroo_config.h"
#include "platform/urlopener/urlopener.h"

ContactManager &ContactManager::shared()
{
    // Never deleted, so no composer can outlive its delegate.
    static ContactManager *instance = new ContactManager;
    return *instance;
}

QString ContactManager::feedbackSubject()
{
    return QStringLiteral("Regarding ") + appDisplayName();
}

void ContactManager::sendFeedback()
{
    if (platform::MailComposeViewController::canSendMail()) {
        auto *composer = new platform::MailComposeViewController;
        composer->setMailComposeDelegate(&shared());
        composer->setToRecipients({QString::fromUtf8(lumaroo::config::feedbackEmailAddress)});
        composer->setSubject(feedbackSubject());
        presentOnTop(composer);
        return;
    }
    const QUrl page(QString::fromUtf8(lumaroo::config::feedbackWebPageURL), QUrl::StrictMode);
    // Both tests are needed: a text without a scheme, such as "feedback/page", is a valid URL but
    // a relative one, which a browser could not open.
    if (!page.isValid() || page.isRelative())
        return;
    platform::openURL(page);
}

void ContactManager::mailComposeControllerDidFinish(platform::MailComposeViewController *controller,
                                                    platform::MailComposeResult result,
                                                    const QString &error)
{
    Q_UNUSED(result);
    Q_UNUSED(error);
    if (controller)
        controller->dismissViewController(true);
}
