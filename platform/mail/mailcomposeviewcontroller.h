#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>

#include "platform/viewcontroller.h"

class QLabel;

namespace platform {

class MailComposeViewController;

// How a compose ended. Stored nowhere.
enum class MailComposeResult { Cancelled = 0, Saved = 1, Sent = 2, Failed = 3 };

class MailComposeDelegate {
public:
    virtual ~MailComposeDelegate() = default;
    // The composer is done; the delegate dismisses it. `error` is empty unless it failed.
    virtual void mailComposeControllerDidFinish(MailComposeViewController *controller,
                                                MailComposeResult result,
                                                const QString &error) = 0;
};

// The desktop's mail client: the edge of the machine.
class MailClient {
public:
    virtual ~MailClient() = default;
    // Whether the desktop has a handler for mailto: addresses.
    virtual bool canSendMail() = 0;
    // Opens a new message in the mail client; false when the desktop refused.
    virtual bool compose(const QUrl &mailto) = 0;
};

// The real one: `xdg-mime query default x-scheme-handler/mailto` (an argument list, no
// shell) and platform::openURL.
class DesktopMailClient : public MailClient {
public:
    // Whether the desktop's association files (mimeapps.list, defaults.list,
    // mimeinfo.cache in the XDG config and applications folders) name a program for
    // mailto: addresses. Reads files only; returns at once.
    bool canSendMail() override;
    bool compose(const QUrl &mailto) override;
    // Whether the association file at `path` names a mailto: handler (not only in its
    // [Removed Associations]).
    static bool associatesMailto(const QString &path);
};

// The mail composer: a small screen that hands the message to the desktop's mail client
// when it appears, says so, and tells its delegate on the next main-queue turn that it
// finished (Sent once handed over, Failed otherwise). Closing it before that is a
// cancellation. Main thread only.
class MailComposeViewController : public ViewController {
    Q_OBJECT
public:
    explicit MailComposeViewController(QWidget *parent = nullptr);
    ~MailComposeViewController() override;

    static bool canSendMail();
    // The mail client every composer uses; null restores the desktop's.
    static void setMailClientForTesting(std::shared_ptr<MailClient> client);

    // Not owned; may be null.
    void setMailComposeDelegate(MailComposeDelegate *delegate) { m_delegate = delegate; }
    MailComposeDelegate *mailComposeDelegate() const { return m_delegate; }
    void setToRecipients(const QStringList &recipients) { m_to = recipients; }
    void setSubject(const QString &subject) { m_subject = subject; }
    void setMessageBody(const QString &body) { m_body = body; }
    const QStringList &toRecipients() const { return m_to; }
    const QString &subject() const { return m_subject; }

    // mailto:<recipients>?subject=..&body=.. with every part percent-encoded, so no text
    // can add a header or a recipient.
    QUrl mailtoURL() const;
    static QUrl mailtoURL(const QStringList &to, const QString &subject, const QString &body);

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;

private:
    void finish(MailComposeResult result, const QString &error);

    MailComposeDelegate *m_delegate = nullptr;
    QStringList m_to;
    QString m_subject;
    QString m_body;
    QLabel *m_label = nullptr;
    bool m_handedOver = false;
    bool m_finished = false;
};

} // namespace platform
