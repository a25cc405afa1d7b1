// The page's last deletion and how it is taken back.
#include "Lumaroo/editor/viewcontroller.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>

#include <memory>
#include <utility>

#include "Lumaroo/screens/noticebar.h"

// Keeps at most one deletion that can be taken back, as a function in m_undo. A deletion hands its
// function over here, replacing the one before, and a notice with an Undo button appears. That
// button, the shortcut and the context menu entry all end in undoLastDeletion(), which runs the
// function once. A later edit calls forgetUndo() instead, which drops it. The action is created on
// the first offer and then reused, with its title and enabled state following m_undo.
void ViewController::offerUndo(const QString &text, const QString &actionTitle,
                               std::function<void()> undo)
{
    if (!m_undoAction) {
        m_undoAction = new QAction(this);
        m_undoAction->setObjectName(QStringLiteral("undoAction"));
        m_undoAction->setShortcut(QKeySequence::Undo);
        m_undoAction->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        // The shortcut works only once the action belongs to the widget. Its context then covers
        // focus in the page or in a child of it.
        addAction(m_undoAction);
        connect(m_undoAction, &QAction::triggered, this, &ViewController::undoLastDeletion);
    }
    m_undo = std::move(undo);
    m_undoAction->setText(actionTitle);
    m_undoAction->setEnabled(true);
    QPointer<ViewController> self(this);
    // The page's action owns Ctrl+Z: the notice's button runs the same undo and only names
    // the key.
    showNotice(text, tr("Undo"), [self] {
        if (self)
            self->undoLastDeletion();
    });
    m_notice->actionButton()->setToolTip(
        tr("%1 (%2)").arg(actionTitle, QKeySequence(QKeySequence::Undo).toString(QKeySequence::NativeText)));
}

void ViewController::forgetUndo()
{
    // Returning here also means m_notice is not touched before a first offer.
    if (!m_undo)
        return;
    m_undo = nullptr;
    if (m_undoAction)
        m_undoAction->setEnabled(false);
    // Its Undo would take back something older than what the person just did.
    if (m_notice->actionButton()->isVisible())
        m_notice->dismiss();
}

void ViewController::undoLastDeletion()
{
    // m_undo is emptied before the function runs, so a second trigger finds nothing to run, and a
    // new offer made while it runs would not be wiped out afterwards.
    std::function<void()> undo = std::exchange(m_undo, nullptr);
    if (m_undoAction)
        m_undoAction->setEnabled(false);
    m_notice->dismiss();
    if (undo)
        undo();
}

QMenu *ViewController::createMenu(QWidget *parent)
{
    auto *menu = new QMenu(parent);
    // The menu shows the page's own action, so title, shortcut and enabled state match without
    // copying. Before the first deletion there is none, and a disabled entry takes its place.
    if (m_undoAction) {
        menu->addAction(m_undoAction);
    } else {
        QAction *none = menu->addAction(tr("Undo"));
        none->setEnabled(false);
    }
    return menu;
}

void ViewController::contextMenuEvent(QContextMenuEvent *event)
{
    // exec() returns when the menu closes, and the menu is then deleted here instead of staying
    // with the page as its child.
    std::unique_ptr<QMenu> menu(createMenu(this));
    menu->exec(event->globalPos());
}
