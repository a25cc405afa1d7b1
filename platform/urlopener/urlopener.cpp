/*
 * Opens an address with the installed replacement if there is one, else with xdg-open, else with
 * Qt's own opener, and puts up a dialog with the address when that fails. xdg-open runs as a
 * separate process, so openURL() returns before its result is known; the process's signals bring
 * up the dialog later and clean up. Those signals share the busy pointer with a timer.
 */
#include "platform/urlopener/urlopener.h"
#include "platform/dialogwindow.h"
#include "platform/viewcontroller.h"

#include <memory>

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QGuiApplication>
#include <QProcess>
#include <QTimer>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace platform {

namespace {
UrlOpener &installedOpener()
{
    // Built on first use. It holds an empty function until a replacement is set, and openURL()
    // tests that as false.
    static UrlOpener opener;
    return opener;
}

// xdg-open says whether some program took the address (its exit code); Qt's own opener
// only says whether xdg-open started. Its output goes nowhere: the dialog says it all.
bool openWithDesktop(const QUrl &url)
{
    const QString xdgOpen = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (xdgOpen.isEmpty()) {
        if (QDesktopServices::openUrl(url))
            return true;
        showUnopenedAddress(url);
        return false;
    }
    auto *process = new QProcess(qApp);
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    // A busy pointer while the desktop looks for a program, for at most a second: the window
    // itself never waits.
    QGuiApplication::setOverrideCursor(Qt::BusyCursor);
    // The timer and the process signals each hold a copy of idle, and the copies share this one
    // flag. Override cursors form a stack, so a second restore could take away a cursor set by
    // other code. If xdg-open ends after 300 ms, finished restores the pointer and the timer at
    // 1000 ms finds the flag false.
    auto busy = std::make_shared<bool>(true);
    const auto idle = [busy] {
        if (*busy) {
            *busy = false;
            QGuiApplication::restoreOverrideCursor();
        }
    };
    QTimer::singleShot(1000, qApp, idle);
    QObject::connect(process, &QProcess::finished, process,
                     [process, url, idle](int code, QProcess::ExitStatus status) {
                         idle();
                         if (status != QProcess::NormalExit || code != 0)
                             showUnopenedAddress(url);
                         process->deleteLater();
                     });
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [process, url, idle](QProcess::ProcessError error) {
                         // A process that crashes also emits finished, which reports it; one that
                         // fails to start does not. Handling only that case here avoids showing
                         // two dialogs.
                         if (error != QProcess::FailedToStart)
                             return;
                         idle();
                         showUnopenedAddress(url);
                         process->deleteLater();
                     });
    // Sent percent-encoded, so an é in the path travels as %C3%A9, unlike the readable form in the
    // dialog.
    process->start(xdgOpen, {url.toString(QUrl::FullyEncoded)});
    // True means the launch was begun, not that a program took the address.
    return true;
}
} // namespace

bool openURL(const QUrl &url)
{
    // A relative address has no scheme from which the desktop could pick a program.
    if (!url.isValid() || url.isRelative())
        return false;
    if (const UrlOpener &opener = installedOpener()) {
        const bool opened = opener(url);
        if (!opened)
            showUnopenedAddress(url);
        return opened;
    }
    return openWithDesktop(url);
}

QString addressShown(const QUrl &url)
{
    // The path of a mailto: address is the mailbox alone, without any ?subject= part after it.
    if (url.scheme() == QLatin1String("mailto"))
        return url.path();
    return url.toString();
}

QDialog *showUnopenedAddress(const QUrl &url, QWidget *parent)
{
    // Over the screen that asked (More is window-modal): a dialog of the window beneath it
    // would be blocked by it, and hidden under it.
    if (!parent)
        parent = QApplication::activeModalWidget();
    if (!parent)
        parent = QApplication::activeWindow();
    auto *dialog = new QDialog(parent);
    // Comes before show(), because changing a widget's parent hides it.
    attachDialog(dialog, parent);
    dialog->setObjectName(QStringLiteral("unopenedAddress"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    const bool mail = url.scheme() == QLatin1String("mailto");
    dialog->setWindowTitle(mail ? QObject::tr("No mail program") : QObject::tr("Cannot open the page"));
    auto *layout = new QVBoxLayout(dialog);
    auto *message = new QLabel(
        mail ? QObject::tr("No mail program is set up on this computer. Write to this address "
                           "from the mail you use:")
             : QObject::tr("No program on this computer opens web pages. Open this address "
                           "in your browser:"),
        dialog);
    message->setWordWrap(true);
    layout->addWidget(message);
    auto *address = new QLineEdit(addressShown(url), dialog);
    address->setObjectName(QStringLiteral("address"));
    address->setReadOnly(true);
    // Makes a long address show its start rather than its end.
    address->setCursorPosition(0);
    layout->addWidget(address);
    auto *buttons = new QDialogButtonBox(dialog);
    QPushButton *copy = buttons->addButton(QObject::tr("Copy Address"), QDialogButtonBox::ActionRole);
    copy->setObjectName(QStringLiteral("copyButton"));
    QPushButton *close = buttons->addButton(QDialogButtonBox::Close);
    close->setObjectName(QStringLiteral("closeButton"));
    close->setIcon(QIcon()); // as plain as Copy Address beside it
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::close);
    QObject::connect(copy, &QPushButton::clicked, dialog, [copy, address] {
        QGuiApplication::clipboard()->setText(address->text());
        copy->setText(QObject::tr("Copied"));
        address->selectAll();
    });
    layout->addWidget(buttons);
    // Return copies (the reason the dialog is there), Escape closes.
    copy->setDefault(true);
    copy->setFocus(Qt::OtherFocusReason);
    // Comes after setWindowTitle(), since the width is measured from the title.
    dialog->setMinimumWidth(titleBarWidth(dialog));
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
    return dialog;
}

void setUrlOpenerForTesting(UrlOpener opener)
{
    installedOpener() = std::move(opener);
}

} // namespace platform
