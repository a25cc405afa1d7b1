#pragma once

#include <QFrame>
#include <QKeySequence>
#include <QTimer>

#include <functional>

class QLabel;
class QPushButton;
class QShortcut;

// An in-window notice floating over the bottom of a page (its parent), the desktop's usual
// way of saying what just happened and offering to take it back ("Photo 2 deleted — Undo").
// It stays for a few seconds (longer while the pointer or the keyboard is on it), never
// takes the keyboard on its own and is read out to screen readers as an alert. One notice
// at a time: a new one replaces the one shown. Main thread only.
class NoticeBar : public QFrame {
    Q_OBJECT
public:
    explicit NoticeBar(QWidget *parent = nullptr);

    // Shows `text`; with an action title, a button that runs `action` and closes the
    // notice; `actionKey` (Ctrl+Z for Undo) presses it from anywhere on the page while the
    // notice shows. `msecs` is how long it stays without the pointer on it.
    void showNotice(const QString &text, const QString &actionTitle = {},
                    std::function<void()> action = {}, int msecs = 8000,
                    const QKeySequence &actionKey = {});
    QString text() const;
    // The action's button (object name "noticeAction"); hidden when there is no action.
    QPushButton *actionButton() const { return m_action; }
    // Hides the notice; its action can no longer run.
    void dismiss();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    // Across the bottom of the page, inside its edges.
    void place();

    QLabel *m_label = nullptr;
    QPushButton *m_action = nullptr;
    QPushButton *m_close = nullptr;
    QShortcut *m_shortcut = nullptr;
    std::function<void()> m_run;
    QTimer m_timer;
    int m_msecs = 8000;
};
