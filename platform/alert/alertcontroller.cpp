/*
 * Builds a small dialog of title, message and buttons, and lets a single press run a single
 * handler. The constructor lays out the texts; adding an action then puts a button at the same
 * index in a parallel list, so one index names both. Clicks, Return and Escape end in
 * triggerAction, which takes the alert away before it calls the handler. How it goes depends on
 * whether a presenting controller exists. Actions belong before showing, because the starting
 * focus is chosen then. Two free helpers shorten long lists and pick an icon for question boxes.
 */
#include "platform/alert/alertcontroller.h"
#include "platform/dialogwindow.h"

#include <QApplication>
#include <QBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>

#include "platform/colorscheme.h"
#include "platform/widgetkit/desktopwindow.h"

namespace platform {

AlertController::AlertController(std::optional<QString> title, std::optional<QString> message,
                                 Style preferredStyle, QWidget *parent)
    : ViewController(parent), m_title(std::move(title)), m_message(std::move(message)),
      m_style(preferredStyle)
{
    setObjectName(QStringLiteral("AlertController"));
    // The window's own title is the app's name: the alert's title is the first line inside,
    // never cut by a narrow title bar.
    setWindowTitle(QGuiApplication::applicationDisplayName());
    setMinimumWidth(300);
    setMaximumWidth(480);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(12);
    // An absent and an empty title both get no label; m_title still tells them apart.
    if (m_title && !m_title->isEmpty()) {
        auto *titleLabel = new QLabel(*m_title, this);
        titleLabel->setObjectName(QStringLiteral("alertTitle"));
        titleLabel->setAlignment(Qt::AlignCenter);
        titleLabel->setWordWrap(true);
        QFont bold = titleLabel->font();
        bold.setBold(true);
        bold.setPointSizeF(bold.pointSizeF() * 1.15);
        titleLabel->setFont(bold);
        titleLabel->setAccessibleName(*m_title);
        layout->addWidget(titleLabel);
    }
    if (m_message && !m_message->isEmpty()) {
        auto *messageLabel = new QLabel(*m_message, this);
        messageLabel->setObjectName(QStringLiteral("alertMessage"));
        messageLabel->setAlignment(Qt::AlignCenter);
        messageLabel->setWordWrap(true);
        messageLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
        messageLabel->setAccessibleName(*m_message);
        // A long message scrolls inside the alert, whose buttons stay on the screen.
        const QScreen *screen = QGuiApplication::primaryScreen();
        // Half the usable screen height: 1040 pixels leave the message 520. Without a screen 400
        // is used.
        const int room = screen ? screen->availableGeometry().height() / 2 : 400;
        // 432 is the widest text column: the maximum width of 480 less the two side margins of 24.
        if (messageLabel->heightForWidth(432) > room) {
            messageLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            auto *scroll = new QScrollArea(this);
            scroll->setObjectName(QStringLiteral("alertMessageScroll"));
            scroll->setWidgetResizable(true);
            scroll->setFrameShape(QFrame::NoFrame);
            // The scroll area takes ownership of the label here.
            scroll->setWidget(messageLabel);
            // min() keeps the lower bound from passing the upper one: room 200 gives 200 and 200,
            // room 520 gives 240 and 520.
            scroll->setMinimumHeight(std::min(room, 240));
            scroll->setMaximumHeight(room);
            layout->addWidget(scroll);
        } else {
            layout->addWidget(messageLabel);
        }
    }
    // The row goes in last, below the texts. For an action sheet it stays empty and the buttons
    // follow beneath it.
    m_buttonRow = new QHBoxLayout;
    m_buttonRow->setSpacing(8);
    m_buttonRow->addStretch(1);
    layout->addLayout(m_buttonRow);
}

AlertController::~AlertController() = default;

void AlertController::addAction(AlertAction action)
{
    const int index = static_cast<int>(m_actions.size());
    auto *button = new QPushButton(action.title, this);
    button->setObjectName(QStringLiteral("alertButton%1").arg(index));
    button->setAutoDefault(false);
    if (action.style == AlertAction::Style::Destructive)
        button->setStyleSheet(
            QStringLiteral("color: %1;").arg(destructiveTextColor(button->palette()).name()));
    button->setAccessibleName(action.title);
    // The lambda holds the index, not a reference to the action, because m_actions may reallocate
    // as it grows.
    connect(button, &QPushButton::clicked, this, [this, index] { triggerAction(index); });
    // An action sheet stacks its buttons; an alert with two buttons puts them side by side.
    if (m_style == Style::ActionSheet) {
        if (auto *outer = qobject_cast<QVBoxLayout *>(layout()))
            outer->addWidget(button);
    } else {
        m_buttonRow->addWidget(button);
    }
    m_buttons.push_back(button);
    // Moved only now, since title and style are read above.
    m_actions.push_back(std::move(action));
    // The main button can change with an addition: Cancel alone is main at 0, then a Default added
    // after it takes over at 1. So the mark is set anew on every button.
    const int main = returnActionIndex();
    for (size_t i = 0; i < m_buttons.size(); ++i)
        m_buttons[i]->setDefault(int(i) == main);
    if (m_style != Style::ActionSheet)
        m_buttonRow->addStretch(0);
}

// Searches from the back, so Default, Default, Cancel gives 1. Without a Default action the first
// is taken whatever its style: a lone Destructive one gives 0.
int AlertController::returnActionIndex() const
{
    for (int i = int(m_actions.size()) - 1; i >= 0; --i)
        if (m_actions[size_t(i)].style == AlertAction::Style::Default)
            return i;
    return m_actions.empty() ? -1 : 0;
}

// Escape avoids a Destructive action unless it is the only one: Default plus Destructive gives -1.
// Two Default actions give 0, because Return has 1.
int AlertController::escapeActionIndex() const
{
    for (size_t i = 0; i < m_actions.size(); ++i)
        if (m_actions[i].style == AlertAction::Style::Cancel)
            return int(i);
    if (m_actions.size() == 1)
        return 0;
    const int main = returnActionIndex();
    for (size_t i = 0; i < m_actions.size(); ++i)
        if (int(i) != main && m_actions[i].style != AlertAction::Style::Destructive)
            return int(i);
    return -1;
}

void AlertController::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        if (const int index = escapeActionIndex(); index >= 0) {
            triggerAction(index);
            return;
        }
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        // The button with the keyboard, else the main one.
        for (size_t i = 0; i < m_buttons.size(); ++i)
            if (focusWidget() == m_buttons[i]) {
                triggerAction(int(i));
                return;
            }
        if (const int index = returnActionIndex(); index >= 0) {
            triggerAction(index);
            return;
        }
        break;
    }
    default:
        break;
    }
    // Other keys come here, and so do Escape and Return when no action fits them.
    ViewController::keyPressEvent(event);
}

// Without actions the index is -1, button() returns null and the focus is left alone.
void AlertController::showEvent(QShowEvent *event)
{
    ViewController::showEvent(event);
    // The keyboard starts on the main button: Tab moves on, Space presses, Return runs it.
    if (QPushButton *main = button(returnActionIndex()))
        main->setFocus(Qt::ActiveWindowFocusReason);
}

// The alert deletes itself after a press or a close, so a caller must not delete it or rely on the
// pointer for long.
AlertController *AlertController::showMessage(QWidget *over, const QString &title,
                                              const QString &message)
{
    auto *alert = new AlertController(title, message, Style::Alert);
    alert->addAction({QStringLiteral("OK"), AlertAction::Style::Default, {}});
    alert->showOver(over);
    return alert;
}

void AlertController::showOver(QWidget *over)
{
    QWidget *host = over ? over->window() : nullptr;
    // Reparenting hides a widget and resets its window flags, so it comes before show(). Modality
    // must also be set while the window is hidden to take effect.
    setParent(host, dialogWindowFlags());
    if (host)
        setWindowModality(Qt::WindowModal);
    // Covers a close from the title bar; a button press goes through hide() and deleteLater() in
    // triggerAction.
    setAttribute(Qt::WA_DeleteOnClose);
    // The centring below needs the final size.
    adjustSize();
    if (host) {
        QRect frame(QPoint(), size());
        frame.moveCenter(host->geometry().center());
        if (const QScreen *screen = host->screen()) {
            const QRect area = screen->availableGeometry();
            // On a screen spanning 0 to 1919, an alert 400 wide starts at 1519 at most. The max()
            // matters for an alert larger than the screen: std::clamp requires its upper bound not
            // to be below the lower, and the alert then starts at the left edge.
            frame.moveLeft(std::clamp(frame.left(), area.left(), std::max(area.left(), area.right() - frame.width())));
            frame.moveTop(std::clamp(frame.top(), area.top(), std::max(area.top(), area.bottom() - frame.height())));
        }
        move(frame.topLeft());
    }
    show();
    activateWindow();
}

QString summarisedLines(const QStringList &lines, int shown)
{
    // One line over the limit is printed in full, as a line saying "1 more" would take the same
    // room. With shown at 12, 13 lines stay whole and 20 become 12 plus "8 more".
    if (lines.size() <= shown + 1)
        return lines.join(QLatin1Char('\n'));
    return lines.mid(0, shown).join(QLatin1Char('\n')) + QLatin1Char('\n') +
           QObject::tr("\u2026and %1 more").arg(QLocale().toString(qlonglong(lines.size() - shown)));
}

QPixmap appQuestionIcon(const QWidget *box)
{
    const int side = box->style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, box);
    QIcon icon = applicationIcon();
    if (icon.isNull())
        icon = QIcon::fromTheme(QStringLiteral("dialog-information"));
    if (icon.isNull())
        icon = box->style()->standardIcon(QStyle::SP_MessageBoxInformation, nullptr, box);
    // A side of 48 at pixel ratio 2 asks for 96 device pixels, which keeps the icon sharp.
    return icon.pixmap(QSize(side, side), box->devicePixelRatioF());
}

// Accepts -1, so returnActionIndex() can be passed in unchecked.
QPushButton *AlertController::button(int index) const
{
    if (index < 0 || index >= static_cast<int>(m_buttons.size()))
        return nullptr;
    return m_buttons[static_cast<size_t>(index)];
}

// m_triggered is not set back, so an alert object serves one press in its life and cannot be
// reused.
void AlertController::triggerAction(int index)
{
    if (index < 0 || index >= static_cast<int>(m_actions.size()) || m_triggered)
        return;
    // One press only: a second click while the dismissal is under way must not run twice.
    m_triggered = true;
    // Copied to a local, because the alert may be on its way out when the handler runs. No member
    // is read after the dismissal.
    std::function<void()> handler = m_actions[static_cast<size_t>(index)].handler;
    if (ViewController *presenter = presentingViewController()) {
        // Must be read before the dismissal, which takes the activation away.
        const bool heldActivation = isActiveWindow();
        // QPointer turns null if the window is destroyed during the dismissal.
        QPointer<QWidget> beneath = presenter->window();
        dismissViewController(true);
        // Give activation back to the window beneath at once: the handler may ask which
        // window is active (to present from it), and a window manager would only answer
        // later, after the handler has run.
        if (heldActivation && beneath && beneath->isVisible()) {
            beneath->activateWindow();
            QT_WARNING_PUSH
            QT_WARNING_DISABLE_DEPRECATED
            QApplication::setActiveWindow(beneath);
            QT_WARNING_POP
        }
    } else {
        hide();
        // Deletion waits for the event loop, since this call usually comes from the clicked signal
        // of a child button.
        deleteLater();
    }
    // Calling an empty std::function would throw.
    if (handler)
        handler();
}

} // namespace platform
