/*
 * Shows a small dialog that passes a list of QVariant items on, either to the clipboard or as the
 * text of a mailto URL. viewDidLoad builds the buttons and gives them object names, and the copy,
 * key and show handlers find them again by those names, so a renamed button must be renamed in
 * each place. Both actions take their text from sharedText, and copying also takes an image.
 * Either action, like Cancel, ends in dismissViewController.
 */
#include "platform/share/activityviewcontroller.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QMimeData>
#include <QPixmap>
#include <QKeyEvent>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include "platform/mail/mailcomposeviewcontroller.h"
#include "platform/urlopener/urlopener.h"

namespace platform {

namespace {
// How long "Copied" shows before the sheet closes.
constexpr int kCopiedNoticeMs = 900;
} // namespace

ActivityViewController::ActivityViewController(QVariantList activityItems, QWidget *parent)
    : ViewController(parent), m_items(std::move(activityItems))
{
    // The title bar carries the app's name, which a narrow sheet's bar cut ("Share… maroo");
    // "Share" is the sheet's first line.
    setWindowTitle(QGuiApplication::applicationDisplayName());
}

ActivityViewController::~ActivityViewController() = default;

QString ActivityViewController::sharedText() const
{
    // Items of other types add no part, so no blank line stands in for them: "a", an image and "b"
    // give "a\nb".
    QStringList parts;
    for (const QVariant &item : m_items) {
        if (item.typeId() == QMetaType::QUrl)
            parts << item.toUrl().toString();
        else if (item.typeId() == QMetaType::QString)
            parts << item.toString();
    }
    return parts.join(QLatin1Char('\n'));
}

void ActivityViewController::copyToClipboard()
{
    auto *mime = new QMimeData;
    const QString text = sharedText();
    // With images alone no text format is set, so a paste target is not offered an empty text.
    if (!text.isEmpty())
        mime->setText(text);
    // QMimeData holds a single image, so the first image or pixmap in the list wins and later ones
    // are not copied.
    for (const QVariant &item : m_items) {
        if (item.typeId() == QMetaType::QImage) {
            mime->setImageData(item.value<QImage>());
            break;
        }
        if (item.typeId() == QMetaType::QPixmap) {
            mime->setImageData(item.value<QPixmap>().toImage());
            break;
        }
    }
    // The clipboard takes ownership of the mime data, so it is not deleted here.
    QGuiApplication::clipboard()->setMimeData(mime);
    // The clipboard shows nothing by itself: the button says it for a moment, then the
    // sheet goes.
    if (auto *copy = findChild<QPushButton *>(QStringLiteral("copyButton"))) {
        copy->setText(QStringLiteral("Copied"));
        // With the other buttons disabled, neither mail nor Cancel can act during the notice;
        // keyPressEvent checks isEnabled, so Escape does nothing then either.
        for (QPushButton *button : findChildren<QPushButton *>())
            button->setEnabled(button == copy);
        // With the sheet as context object, the timer's call is dropped if the sheet is destroyed
        // first.
        QTimer::singleShot(kCopiedNoticeMs, this, [this] { dismissViewController(true); });
        return;
    }
    // Reached only when there is no copy button to carry the notice, as before viewDidLoad has
    // run.
    dismissViewController(true);
}

void ActivityViewController::sendByMail()
{
    // Only the text goes along; images in the list are left out of the mail.
    openURL(MailComposeViewController::mailtoURL({}, {}, sharedText()));
    dismissViewController(true);
}

void ActivityViewController::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        // Going through click() keeps one path for mouse and keyboard. The key is consumed even
        // when the button is disabled, so the base class never sees Escape.
        if (auto *cancel = findChild<QPushButton *>(QStringLiteral("cancelButton")); cancel && cancel->isEnabled())
            cancel->click();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        // Null when the focus is on no child or on one that is not a button; Return then falls
        // back to Copy.
        auto *pressed = qobject_cast<QPushButton *>(focusWidget());
        if (!pressed)
            pressed = findChild<QPushButton *>(QStringLiteral("copyButton"));
        if (pressed && pressed->isEnabled())
            pressed->click();
        return;
    }
    default:
        ViewController::keyPressEvent(event);
    }
}

void ActivityViewController::showEvent(QShowEvent *event)
{
    ViewController::showEvent(event);
    // Starts the keyboard on Copy each time the sheet is shown, so Return and Space act on it at
    // once.
    if (auto *copy = findChild<QPushButton *>(QStringLiteral("copyButton")))
        copy->setFocus(Qt::ActiveWindowFocusReason);
}

void ActivityViewController::viewDidLoad()
{
    auto *layout = new QVBoxLayout(this);
    auto *title = new QLabel(QStringLiteral("Share"), this);
    title->setObjectName(QStringLiteral("shareTitle"));
    title->setAlignment(Qt::AlignCenter);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    layout->addWidget(title);
    auto *copy = new QPushButton(QStringLiteral("Copy"), this);
    copy->setObjectName(QStringLiteral("copyButton"));
    copy->setDefault(true); // drawn as the button Return presses
    connect(copy, &QPushButton::clicked, this, &ActivityViewController::copyToClipboard);
    layout->addWidget(copy);
    // A sheet holding only images has no text to mail, so it gets just Copy and Cancel.
    if (!sharedText().isEmpty() && MailComposeViewController::canSendMail()) {
        auto *mail = new QPushButton(QStringLiteral("Send by E-mail"), this);
        mail->setObjectName(QStringLiteral("mailButton"));
        connect(mail, &QPushButton::clicked, this, &ActivityViewController::sendByMail);
        layout->addWidget(mail);
    }
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    connect(cancel, &QPushButton::clicked, this, [this] { dismissViewController(true); });
    layout->addWidget(cancel);
}

} // namespace platform
