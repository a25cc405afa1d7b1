/*
 * Hands a prepared message to the desktop's mail program as a mailto: URL and reports the outcome
 * to a delegate at most once. On its first appearance the screen builds the URL from its fields,
 * passes it to the shared MailClient and queues finish() for a later event-loop turn; disappearing
 * queues finish() too, and whichever call runs first decides the result. Recipients, subject and
 * body must therefore be set before the screen appears. Apart from that path, the desktop client
 * answers canSendMail() by scanning association files, without launching anything.
 */
#include "platform/mail/mailcomposeviewcontroller.h"

#include <QLabel>
#include <QFile>
#include <QStandardPaths>
#include <QVBoxLayout>

#include "platform/urlopener/urlopener.h"

#include <algorithm>

namespace platform {

namespace {

// Returns a reference so that setMailClientForTesting can swap the shared pointer itself. A null
// pointer is replaced by a new DesktopMailClient on the next call, which is how passing null
// restores the default.
std::shared_ptr<MailClient> &mailClient()
{
    static std::shared_ptr<MailClient> client;
    if (!client)
        client = std::make_shared<DesktopMailClient>();
    return client;
}

QByteArray encoded(const QString &text, const QByteArray &keep = {})
{
    return QUrl::toPercentEncoding(text, keep);
}

} // namespace

bool DesktopMailClient::canSendMail()
{
    // The desktop's association files, read directly: `xdg-mime query` is a shell script
    // that took seconds, and the window waited for it.
    QStringList files;
    for (const QString &dir : QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation))
        files << dir + QStringLiteral("/mimeapps.list");
    for (const QString &dir : QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation))
        files << dir + QStringLiteral("/mimeapps.list") << dir + QStringLiteral("/defaults.list")
              << dir + QStringLiteral("/mimeinfo.cache");
    return std::any_of(files.cbegin(), files.cend(), [](const QString &path) {
        return associatesMailto(path);
    });
}

bool DesktopMailClient::associatesMailto(const QString &path)
{
    QFile file(path);
    // A missing file reports size 0 and then fails to open, so both cases end here along with
    // files over 1 MiB.
    if (file.size() > (1 << 20) || !file.open(QIODevice::ReadOnly))
        return false;
    // True while inside [Removed Associations], whose entries name programs that do not handle the
    // type. The next section heading clears it again.
    bool removed = false;
    while (!file.atEnd()) {
        // A line over 4096 bytes arrives in pieces; the key and the start of its value are in the
        // first one, which is all the test below needs.
        const QByteArray line = file.readLine(4096).trimmed();
        if (line.startsWith('['))
            removed = line == "[Removed Associations]";
        else if (!removed && line.startsWith("x-scheme-handler/mailto=") &&
                 !line.mid(int(qstrlen("x-scheme-handler/mailto="))).trimmed().isEmpty())
            return true;
    }
    return false;
}

bool DesktopMailClient::compose(const QUrl &mailto)
{
    return openURL(mailto);
}

MailComposeViewController::MailComposeViewController(QWidget *parent) : ViewController(parent)
{
    setWindowTitle(QStringLiteral("New Message"));
}

MailComposeViewController::~MailComposeViewController() = default;

bool MailComposeViewController::canSendMail()
{
    return mailClient()->canSendMail();
}

void MailComposeViewController::setMailClientForTesting(std::shared_ptr<MailClient> client)
{
    mailClient() = std::move(client);
}

QUrl MailComposeViewController::mailtoURL(const QStringList &to, const QString &subject,
                                          const QString &body)
{
    QByteArrayList recipients;
    for (const QString &address : to)
        recipients << encoded(address, "@");
    // A bare comma separates recipients, so one inside an address is encoded while @ is kept:
    // "a@x" and "b,c@x" give mailto:a@x,b%2Cc@x.
    QByteArray url = "mailto:" + recipients.join(',');
    QByteArrayList fields;
    if (!subject.isEmpty())
        fields << "subject=" + encoded(subject);
    if (!body.isEmpty())
        fields << "body=" + encoded(body);
    // The ? appears only when a field follows. The subject "Hi & bye" with an empty body gives
    // ?subject=Hi%20%26%20bye, so its & cannot start another field.
    if (!fields.isEmpty())
        url += '?' + fields.join('&');
    return QUrl::fromEncoded(url, QUrl::StrictMode);
}

QUrl MailComposeViewController::mailtoURL() const
{
    return mailtoURL(m_to, m_subject, m_body);
}

void MailComposeViewController::viewDidLoad()
{
    auto *layout = new QVBoxLayout(this);
    m_label = new QLabel(this);
    m_label->setObjectName(QStringLiteral("mailStatusLabel"));
    m_label->setWordWrap(true);
    m_label->setText(QStringLiteral("Opening your mail app\u2026"));
    layout->addWidget(m_label);
}

void MailComposeViewController::viewDidAppear(bool animated)
{
    ViewController::viewDidAppear(animated);
    // A screen can appear more than once; the message is handed over only the first time. The flag
    // is set before compose(), so a second appearance during that call does not send it again.
    if (m_handedOver)
        return;
    m_handedOver = true;
    const bool ok = mailClient()->compose(mailtoURL());
    // The label is created in viewDidLoad, which must have run by now.
    m_label->setText(ok ? QStringLiteral("Your message is ready in your mail app.")
                        : QStringLiteral("Your mail app could not be opened."));
    const QPointer<MailComposeViewController> self(this);
    // Queued because the delegate dismisses this controller, which should not happen inside its
    // own appearance callback. The controller may be gone by then, hence the QPointer.
    QMetaObject::invokeMethod(
        this,
        [self, ok] {
            if (self)
                self->finish(ok ? MailComposeResult::Sent : MailComposeResult::Failed,
                             ok ? QString() : QStringLiteral("The mail app could not be opened."));
        },
        Qt::QueuedConnection);
}

void MailComposeViewController::viewDidDisappear(bool animated)
{
    ViewController::viewDidDisappear(animated);
    // Closed by the user before the delegate heard anything; told once the dismissal is over.
    const QPointer<MailComposeViewController> self(this);
    // Queued calls to one object run in order, so a result already queued by viewDidAppear comes
    // first and this one then stops at m_finished.
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (self)
                self->finish(MailComposeResult::Cancelled, {});
        },
        Qt::QueuedConnection);
}

void MailComposeViewController::finish(MailComposeResult result, const QString &error)
{
    if (m_finished)
        return;
    // Set before the delegate is told, because its dismissal leads to viewDidDisappear and another
    // finish(). Without a delegate the result is dropped, but the compose still counts as
    // finished.
    m_finished = true;
    if (m_delegate)
        m_delegate->mailComposeControllerDidFinish(this, result, error);
}

} // namespace platform
