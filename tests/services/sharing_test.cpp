/*
 * Drives the share sheet, the feedback mail and the lookup of a mail program, with a recorded mail
 * client in place of the desktop's. The app's name is taken from a replaceable info table and ends
 * up in the share text and the mail subject. Sharing presents a sheet over the root controller;
 * feedback presents a composer if the client can send mail and opens a web page if not. Tests
 * therefore choose the client before they open anything, and afterwards check that the root is
 * topmost again and what reached the client or openedURLs.
 */
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QClipboard>
#include <QPushButton>
#include <QUrlQuery>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <optional>
#include <vector>


#include "Lumaroo/services/appinfo.h"
#include "Lumaroo/services/contactmanager.h"
#include "Lumaroo/services/networkmanager.h"
#include "Lumaroo/services/sharemanager.h"
#include "lumaroo_config.h"
#include "platform/mail/mailcomposeviewcontroller.h"
#include "platform/share/activityviewcontroller.h"
#include "tests/services/outreachfixture.h"

namespace {

// The desktop's mail client, recorded.
class RecordingMailClient : public platform::MailClient {
public:
    explicit RecordingMailClient(bool configured) : m_configured(configured) {}
    bool canSendMail() override { return m_configured; }
    // The address is recorded even when handsOver is false, so a test can tell a refused hand-over
    // from one that was never tried.
    bool compose(const QUrl &mailto) override
    {
        composed.push_back(mailto);
        return handsOver;
    }
    // Set to false to play a desktop that has a mail client but fails to start it.
    bool handsOver = true;
    std::vector<QUrl> composed;

private:
    bool m_configured;
};

class SharingTest : public OutreachTest {
protected:
    // The test and the composer class share the one object, so a test that keeps the pointer can
    // change handsOver later and read what was composed.
    std::shared_ptr<RecordingMailClient> useMailClient(bool configured)
    {
        auto client = std::make_shared<RecordingMailClient>(configured);
        platform::MailComposeViewController::setMailClientForTesting(client);
        return client;
    }
    platform::ViewController *root() const { return window->rootViewController(); }
};

// Taken from the build's configuration, so the expected texts hold for whatever link is set there.
const QString link = QString::fromUtf8(lumaroo::config::shareLink);

// An info table with the two texts that have to come out of it.
struct NameCase {
    const char *what;
    QVariantMap info;
    QString shareText;
    QString subject;
};

// The display name is used if it is a text, then the bundle name if that is one, and otherwise the
// name is empty. The stored type decides, not whether it could be converted: 42 and the byte array
// "x" would both turn into strings, yet neither is used. An empty name leaves the two blanks
// around it, hence the double space in "Download  App".
TEST_F(SharingTest, DisplayNameShareTextAndSubjectFollowTheInfoValues)
{
    const QString display = QStringLiteral("CFBundleDisplayName");
    const QString bundle = QStringLiteral("CFBundleName");
    const NameCase cases[] = {
        {"display name wins", {{display, QStringLiteral("Photo Frame")}, {bundle, QStringLiteral("Lumaroo")}},
         QStringLiteral("I found one of the best application... You must try too... Download "
                        "Photo Frame App Now ...\n") + link,
         QStringLiteral("Regarding Photo Frame")},
        {"bundle name without a display name", {{bundle, QStringLiteral("Lumaroo")}},
         QStringLiteral("I found one of the best application... You must try too... Download "
                        "Lumaroo App Now ...\n") + link,
         QStringLiteral("Regarding Lumaroo")},
        {"a display name that is not a text", {{display, 42}, {bundle, QStringLiteral("Lumaroo")}},
         QStringLiteral("I found one of the best application... You must try too... Download "
                        "Lumaroo App Now ...\n") + link,
         QStringLiteral("Regarding Lumaroo")},
        {"neither", {},
         QStringLiteral("I found one of the best application... You must try too... Download  "
                        "App Now ...\n") + link,
         QStringLiteral("Regarding ")},
        {"neither is a text", {{display, QByteArray("x")}, {bundle, QStringList{}}},
         QStringLiteral("I found one of the best application... You must try too... Download  "
                        "App Now ...\n") + link,
         QStringLiteral("Regarding ")},
    };
    for (const NameCase &c : cases) {
        SCOPED_TRACE(c.what);
        resetAppInfoForTesting(c.info);
        EXPECT_EQ(shareText(), c.shareText);
        EXPECT_EQ(ContactManager::feedbackSubject(), c.subject);
        // Ends with the link right after the line feed, nothing after it.
        EXPECT_TRUE(shareText().endsWith(QStringLiteral("...\n") + link));
    }
}

TEST_F(SharingTest, BuildTimeTableHoldsOnlyTheNamesThatAreSet)
{
    // An empty setting is an absent key.
    const QVariantMap info = infoDictionary();
    const QString display = QString::fromUtf8(lumaroo::config::bundleDisplayName);
    const QString bundle = QString::fromUtf8(lumaroo::config::bundleName);
    // A missing key yields an invalid QVariant, which is not equal to one holding an empty text.
    // An empty setting stored under its key would therefore fail here.
    EXPECT_EQ(info.value(QStringLiteral("CFBundleDisplayName")),
              display.isEmpty() ? QVariant() : QVariant(display));
    EXPECT_EQ(info.value(QStringLiteral("CFBundleName")),
              bundle.isEmpty() ? QVariant() : QVariant(bundle));
    EXPECT_EQ(appDisplayName(), !display.isEmpty() ? display : bundle);
}

TEST_F(SharingTest, ShareSheetPointsAtTheTappedViewAndCopiesTheText)
{
    useMailClient(false);
    showKeyWindow();
    // The root controller is the button's parent and deletes it, so the test does not.
    auto *row = new QPushButton(QStringLiteral("Share"), root());
    row->setGeometry(20, 120, 200, 40);
    row->show();
    resetAppInfoForTesting(QVariantMap{{QStringLiteral("CFBundleName"), QStringLiteral("Lumaroo")}});

    ShareManager::shareItems({shareText()}, row);
    // The cast gives null if anything other than the share sheet is topmost, and the ASSERT then
    // ends the test before the pointer is used.
    auto *sheet = qobject_cast<platform::ActivityViewController *>(topmostViewController());
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->presentingViewController(), root());
    EXPECT_EQ(sheet->popoverSourceView(), row);
    EXPECT_TRUE(sheet->isVisible());
    // Below the row it points at.
    EXPECT_GE(sheet->geometry().top(), row->mapToGlobal(QPoint(0, row->height())).y());
    // No mail client: no e-mail action.
    EXPECT_EQ(sheet->findChild<QPushButton *>(QStringLiteral("mailButton")), nullptr);

    // Emptied first, so that text left there by something else cannot pass for a copy.
    QApplication::clipboard()->clear();
    QPushButton *copy = sheet->findChild<QPushButton *>(QStringLiteral("copyButton"));
    copy->click();
    EXPECT_EQ(QApplication::clipboard()->text(), shareText());
    // It says that it copied, then the sheet goes by itself.
    EXPECT_EQ(copy->text(), QStringLiteral("Copied"));
    EXPECT_TRUE(sheet->isVisible());
    // Closing comes some time after the click, which is why the sheet is still visible one line up
    // and the test has to wait here.
    EXPECT_TRUE(testing_support::waitUntil([&] { return topmostViewController() == root(); }));
}

TEST_F(SharingTest, ShareSheetSendsTheTextByMailWhenTheDesktopHasAMailClient)
{
    useMailClient(true);
    showKeyWindow();
    // Contains the characters that mean something in a query, and a line feed. Left unescaped, the
    // first '&' would end the body after "A " and turn the rest into further fields.
    const QString text = QStringLiteral("A & B = 100% sure?\nhttps://x.org/a?b=c&d=e");
    // No source view is given, so the sheet also has to work without anything to point at.
    ShareManager::shareItems({text}, nullptr);
    auto *sheet = qobject_cast<platform::ActivityViewController *>(topmostViewController());
    ASSERT_TRUE(sheet);
    auto *mail = sheet->findChild<QPushButton *>(QStringLiteral("mailButton"));
    ASSERT_TRUE(mail);
    mail->click();
    // The sheet passes the text on as an opened mailto address and not through the client's
    // compose(). The client set above only decides whether the button is there.
    ASSERT_EQ(openedURLs.size(), 1u);
    const QUrl url = openedURLs[0];
    EXPECT_EQ(url.scheme(), QStringLiteral("mailto"));
    const QUrlQuery query(url);
    EXPECT_EQ(query.queryItems(QUrl::FullyDecoded).size(), 1);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded), text);
    // Checked without a wait: unlike copying, mailing closes the sheet within the click.
    EXPECT_EQ(topmostViewController(), root());

    // Cancel closes it with nothing passed on.
    ShareManager::shareItems({text}, nullptr);
    sheet = qobject_cast<platform::ActivityViewController *>(topmostViewController());
    ASSERT_TRUE(sheet);
    sheet->findChild<QPushButton *>(QStringLiteral("cancelButton"))->click();
    EXPECT_EQ(topmostViewController(), root());
    // Still the one address from before, so cancelling opened nothing.
    EXPECT_EQ(openedURLs.size(), 1u);
}

TEST_F(SharingTest, FeedbackMailGoesToTheFeedbackAddressWithTheSubject)
{
    auto client = useMailClient(true);
    showKeyWindow();
    resetAppInfoForTesting(QVariantMap{{QStringLiteral("CFBundleDisplayName"), QStringLiteral("Lumaroo & Co")}});

    ContactManager::sendFeedback();
    auto *composer = qobject_cast<platform::MailComposeViewController *>(topmostViewController());
    ASSERT_TRUE(composer);
    // The shared ContactManager has to be the delegate, because it is what closes the composer
    // once the result is in.
    EXPECT_EQ(composer->mailComposeDelegate(), &ContactManager::shared());
    EXPECT_EQ(composer->toRecipients(),
              QStringList{QString::fromUtf8(lumaroo::config::feedbackEmailAddress)});
    EXPECT_EQ(composer->subject(), QStringLiteral("Regarding Lumaroo & Co"));

    // The mail is handed to the client while the composer is still topmost; closing follows later
    // and is waited for at the end.
    ASSERT_EQ(client->composed.size(), 1u);
    const QUrl mailto = client->composed[0];
    EXPECT_EQ(mailto.scheme(), QStringLiteral("mailto"));
    EXPECT_EQ(mailto.path(), QString::fromUtf8(lumaroo::config::feedbackEmailAddress));
    const QUrlQuery query(mailto);
    // The '&' of the name stays inside the subject: one field, no body, no other recipient.
    EXPECT_EQ(query.queryItems(QUrl::FullyDecoded),
              (QList<QPair<QString, QString>>{{QStringLiteral("subject"),
                                               QStringLiteral("Regarding Lumaroo & Co")}}));

    // Handed over: the delegate closes the composer and the screen is as before.
    ASSERT_TRUE(testing_support::waitUntil([&] { return topmostViewController() == root(); }));
    // With a working client the feedback page must not open on top of the mail.
    EXPECT_TRUE(openedURLs.empty());
}

// Calls the delegate by hand for each result, so that Saved and Cancelled are covered without a
// mail client that reports them. The composer has to go whatever the result, or the user would be
// stuck behind it.
TEST_F(SharingTest, ComposerClosesWithEveryResult)
{
    useMailClient(true);
    showKeyWindow();
    for (const auto result : {platform::MailComposeResult::Cancelled, platform::MailComposeResult::Saved,
                              platform::MailComposeResult::Sent, platform::MailComposeResult::Failed}) {
        SCOPED_TRACE(int(result));
        auto *composer = new platform::MailComposeViewController;
        root()->presentViewController(composer, false);
        ASSERT_EQ(topmostViewController(), composer);
        // Only a failure comes with an error text; the other results pass an empty one.
        ContactManager::shared().mailComposeControllerDidFinish(
            composer, result, result == platform::MailComposeResult::Failed ? QStringLiteral("x") : QString());
        EXPECT_EQ(topmostViewController(), root());
        EXPECT_EQ(root()->presentedViewController(), nullptr);
        // Runs the deferred deletions now, so that a closed composer does not linger into the next
        // pass.
        flushDeletes();
    }
    EXPECT_TRUE(window->isVisible());
}

// compose() returns false here. The composer must first appear and then close by itself, just as
// after a successful hand-over.
TEST_F(SharingTest, ComposerThatCannotReachTheMailClientStillCloses)
{
    auto client = useMailClient(true);
    client->handsOver = false;
    showKeyWindow();
    ContactManager::sendFeedback();
    ASSERT_TRUE(qobject_cast<platform::MailComposeViewController *>(topmostViewController()));
    ASSERT_TRUE(testing_support::waitUntil([&] { return topmostViewController() == root(); }));
}

TEST_F(SharingTest, WithoutAMailClientTheFeedbackPageOpensInTheBrowser)
{
    useMailClient(false);
    showKeyWindow();
    ContactManager::sendFeedback();
    // No wait is needed, as no composer is presented on this path.
    EXPECT_EQ(topmostViewController(), root());
    ASSERT_EQ(openedURLs.size(), 1u);
    EXPECT_EQ(openedURLs[0], QUrl(QString::fromUtf8(lumaroo::config::feedbackWebPageURL)));
}

// Builds addresses from texts that hold separators and takes them apart again. If the second
// subject were not escaped, it would come back as three fields, with cc and bcc adding recipients.
// In the third case '?' would start the query too early, '#' would cut the address off, and '%'
// and '+' could be decoded into something else.
TEST_F(SharingTest, MailtoAddressesKeepEveryTextInItsOwnField)
{
    struct Case {
        QStringList to;
        QString subject;
        QString body;
    };
    const Case cases[] = {
        {{QStringLiteral("a@b.org")}, QStringLiteral("Regarding "), {}},
        {{QStringLiteral("a@b.org")}, QStringLiteral("x&cc=evil@x.org&bcc=y@z.org"), {}},
        {{QStringLiteral("a@b.org"), QStringLiteral("c?d@e.org")}, QStringLiteral("50% off #1 +"),
         QStringLiteral("line 1\r\nline 2 😊")},
    };
    for (const Case &c : cases) {
        const QUrl url = platform::MailComposeViewController::mailtoURL(c.to, c.subject, c.body);
        SCOPED_TRACE(url.toString().toStdString());
        ASSERT_TRUE(url.isValid());
        EXPECT_EQ(url.path(QUrl::FullyDecoded), c.to.join(QLatin1Char(',')));
        const QUrlQuery query(url);
        QList<QPair<QString, QString>> expected{{QStringLiteral("subject"), c.subject}};
        // An empty body adds no field at all, so the list then holds just the subject.
        if (!c.body.isEmpty())
            expected.append({QStringLiteral("body"), c.body});
        EXPECT_EQ(query.queryItems(QUrl::FullyDecoded), expected);
    }
}

// The check for a mail program ran `xdg-mime query` and the window waited up to 5 s.
TEST(DesktopMailClientTest, AMailProgramIsFoundInTheDesktopsAssociationFilesAtOnce)
{
    struct Row {
        const char *file;
        const char *text;
        bool found;
    };
    // A program counts if it is named as a default or in the MIME cache. It does not count if the
    // association is listed as removed, if the value is empty or if it belongs to another type.
    // The last row writes no file, so missing files must simply mean no mail program.
    const Row rows[] = {
        {"config/mimeapps.list", "[Default Applications]\nx-scheme-handler/mailto=mail.desktop\n", true},
        {"data/applications/mimeinfo.cache", "[MIME Cache]\nx-scheme-handler/mailto=a.desktop;\n", true},
        {"config/mimeapps.list", "[Removed Associations]\nx-scheme-handler/mailto=mail.desktop\n", false},
        {"config/mimeapps.list", "[Default Applications]\nx-scheme-handler/mailto=\n", false},
        {"config/mimeapps.list", "[Default Applications]\ntext/html=browser.desktop\n", false},
        {nullptr, nullptr, false},
    };
    // Put back as they were: the test environment sets XDG_CONFIG_HOME.
    const char *names[] = {"XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "XDG_DATA_HOME", "XDG_DATA_DIRS"};
    // An optional keeps "not set" apart from "set to nothing", which qgetenv alone reports alike.
    // The loop at the end needs the difference to choose between setting and unsetting.
    std::vector<std::optional<QByteArray>> before;
    for (const char *name : names)
        before.push_back(qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text ? row.text : "no files");
        // A new folder for each row, removed at the end of the pass, so the file of one row cannot
        // answer for the next.
        QTemporaryDir home;
        ASSERT_TRUE(QDir(home.path()).mkpath(QStringLiteral("config")));
        ASSERT_TRUE(QDir(home.path()).mkpath(QStringLiteral("data/applications")));
        if (row.file) {
            // Closed when it leaves this block, so the text is on disk before the lookup reads it.
            QFile file(home.filePath(QLatin1String(row.file)));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(row.text);
        }
        // Only this folder: the machine's own associations must not count.
        const QByteArray config = QFile::encodeName(home.filePath(QStringLiteral("config")));
        const QByteArray data = QFile::encodeName(home.filePath(QStringLiteral("data")));
        // The lists are set along with the home folders because an unset XDG_CONFIG_DIRS or
        // XDG_DATA_DIRS stands for the system's own folders.
        qputenv("XDG_CONFIG_HOME", config);
        qputenv("XDG_CONFIG_DIRS", config);
        qputenv("XDG_DATA_HOME", data);
        qputenv("XDG_DATA_DIRS", data);
        EXPECT_EQ(platform::DesktopMailClient().canSendMail(), row.found);
        // Restored in each pass. The ASSERTs above come before the first qputenv of their pass, so
        // leaving the test through one of them finds the environment already as it was.
        for (size_t i = 0; i < std::size(names); ++i) {
            if (before[i])
                qputenv(names[i], *before[i]);
            else
                qunsetenv(names[i]);
        }
    }
}

} // namespace
