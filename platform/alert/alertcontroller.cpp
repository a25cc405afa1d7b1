#include "platform/alert/alertcontroller.h"

#include <QApplication>
#include <QBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

namespace platform {

AlertController::AlertController(std::optional<QString> title, std::optional<QString> message,
                                 Style preferredStyle, QWidget *parent)
    : ViewController(parent), m_title(std::move(title)), m_message(std::move(message)),
      m_style(preferredStyle)
{
    setObjectName(QStringLiteral("AlertController"));
    setWindowTitle(m_title.value_or(QString()));
    setMinimumWidth(270);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 18, 20, 14);
    layout->setSpacing(10);
    if (m_title && !m_title->isEmpty()) {
        auto *titleLabel = new QLabel(*m_title, this);
        titleLabel->setObjectName(QStringLiteral("alertTitle"));
        titleLabel->setAlignment(Qt::AlignCenter);
        titleLabel->setWordWrap(true);
        QFont bold = titleLabel->font();
        bold.setBold(true);
        titleLabel->setFont(bold);
        layout->addWidget(titleLabel);
    }
    if (m_message && !m_message->isEmpty()) {
        auto *messageLabel = new QLabel(*m_message, this);
        messageLabel->setObjectName(QStringLiteral("alertMessage"));
        messageLabel->setAlignment(Qt::AlignCenter);
        messageLabel->setWordWrap(true);
        layout->addWidget(messageLabel);
    }
    m_buttonRow = new QHBoxLayout;
    m_buttonRow->setSpacing(8);
    layout->addLayout(m_buttonRow);
}

AlertController::~AlertController() = default;

void AlertController::addAction(AlertAction action)
{
    const int index = static_cast<int>(m_actions.size());
    auto *button = new QPushButton(action.title, this);
    button->setObjectName(QStringLiteral("alertButton%1").arg(index));
    if (action.style == AlertAction::Style::Destructive)
        button->setStyleSheet(QStringLiteral("color: #d0312d;"));
    connect(button, &QPushButton::clicked, this, [this, index] { triggerAction(index); });
    // An action sheet stacks its buttons; an alert with two buttons puts them side by side.
    if (m_style == Style::ActionSheet) {
        if (auto *outer = qobject_cast<QVBoxLayout *>(layout()))
            outer->addWidget(button);
    } else {
        m_buttonRow->addWidget(button);
    }
    m_buttons.push_back(button);
    m_actions.push_back(std::move(action));
}

QPushButton *AlertController::button(int index) const
{
    if (index < 0 || index >= static_cast<int>(m_buttons.size()))
        return nullptr;
    return m_buttons[static_cast<size_t>(index)];
}

void AlertController::triggerAction(int index)
{
    if (index < 0 || index >= static_cast<int>(m_actions.size()) || m_triggered)
        return;
    // One press only: a second click while the dismissal is under way must not run twice.
    m_triggered = true;
    std::function<void()> handler = m_actions[static_cast<size_t>(index)].handler;
    if (ViewController *presenter = presentingViewController()) {
        const bool heldActivation = isActiveWindow();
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
        deleteLater();
    }
    if (handler)
        handler();
}

} // namespace platform
