#pragma once

#include <QPixmap>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

#include "platform/viewcontroller.h"

class QLabel;
class QPushButton;
class QVBoxLayout;
class QHBoxLayout;

namespace platform {

// One button of an alert. The handler (may be empty) runs after the alert was dismissed.
struct AlertAction {
    enum class Style { Default = 0, Cancel = 1, Destructive = 2 };
    QString title;
    Style style = Style::Default;
    std::function<void()> handler;
};

// A small dialog-like screen: an optional title (present-but-empty differs from absent),
// a message and buttons in the order added. Show it with presentViewController (it becomes
// a window-modal dialog over its presenter). Pressing a button dismisses the alert, then
// runs that button's handler; the alert is then deleted later (presented or not). Main
// thread only.
class AlertController : public ViewController {
    Q_OBJECT
public:
    enum class Style { Alert = 0, ActionSheet = 1 };

    AlertController(std::optional<QString> title, std::optional<QString> message,
                    Style preferredStyle, QWidget *parent = nullptr);
    ~AlertController() override;

    void addAction(AlertAction action);

    const std::optional<QString> &title() const { return m_title; }
    const std::optional<QString> &message() const { return m_message; }
    Style preferredStyle() const { return m_style; }
    const std::vector<AlertAction> &actions() const { return m_actions; }
    // The button of the action at `index` (object name "alertButton<index>"); null if none.
    QPushButton *button(int index) const;
    // As if the button at `index` were pressed; out of range does nothing.
    void triggerAction(int index);
    // The action Return runs (the last one that is neither Cancel nor Destructive, else the
    // first) and the one Escape runs (the Cancel one, else the only one, else the first
    // that is not the Return one); -1 when there is none.
    int returnActionIndex() const;
    int escapeActionIndex() const;

    // An alert with one "OK" button shown over `over`'s window without a presenting
    // controller (the desktop widget has none); deleted when closed.
    static AlertController *showMessage(QWidget *over, const QString &title,
                                        const QString &message);
    // Shows this alert over `over`'s window, in the middle of it and on its screen, without
    // a presenting controller; it is deleted when closed.
    void showOver(QWidget *over);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    std::optional<QString> m_title;
    std::optional<QString> m_message;
    Style m_style;
    std::vector<AlertAction> m_actions;
    std::vector<QPushButton *> m_buttons;
    QHBoxLayout *m_buttonRow = nullptr;
    bool m_triggered = false;
};

// At most `shown` lines of `lines`, then one line "…and 9,990 more" for the rest, so a
// message about many files stays readable and fits on a screen.
QString summarisedLines(const QStringList &lines, int shown = 12);

// The picture beside a question the app asks (tracking, reminders): the app's icon, as the
// desktop's own permission questions show theirs, else the theme's information sign.
QPixmap appQuestionIcon(const QWidget *box);

} // namespace platform
