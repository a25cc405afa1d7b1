#include "Lumaroo/screens/noticebar.h"

#include "Lumaroo/screens/accent.h"

#include <QAccessible>
#include <QApplication>
#include <QBoxLayout>
#include <QGraphicsDropShadowEffect>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>

#include <algorithm>

namespace {
// Room kept between the floating notice and its page's edges, and its widest.
constexpr int kNoticeMargin = 8;
constexpr int kNoticeMaxWidth = 520;
} // namespace

NoticeBar::NoticeBar(QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("noticeBar"));
    setAccessibleName(tr("Notice"));
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    // A dark toast, light and dark alike, as GNOME's and KDE's own apps show theirs (the
    // tooltip pair was yellow in some styles: a third colour beside the accent).
    QPalette notePalette = palette();
    notePalette.setColor(QPalette::Window, QColor(48, 48, 52));
    notePalette.setColor(QPalette::WindowText, QColor(246, 246, 246));
    notePalette.setColor(QPalette::ButtonText, QColor(246, 246, 246));
    setPalette(notePalette);
    // A shadow sets it off from the page it floats over.
    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(18);
    shadow->setOffset(0, 2);
    shadow->setColor(QColor(0, 0, 0, 110));
    setGraphicsEffect(shadow);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 8, 8);
    row->setSpacing(8);
    m_label = new QLabel(this);
    m_label->setObjectName(QStringLiteral("noticeText"));
    m_label->setWordWrap(true);
    m_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(m_label, 1);
    m_action = new QPushButton(this);
    m_action->setObjectName(QStringLiteral("noticeAction"));
    // A toast's action is a text button in the accent, as the main controls are.
    m_action->setStyleSheet(QStringLiteral("QPushButton { border: 1px solid %1; border-radius: 6px;"
                                           " padding: 3px 12px; background: transparent; color: %1;"
                                           " font-weight: 600; }"
                                           "QPushButton:focus { border-width: 2px; }")
                                .arg(accentColor().name()));
    row->addWidget(m_action);
    m_close = new QPushButton(this);
    m_close->setObjectName(QStringLiteral("noticeClose"));
    // A plain cross in the text colour: the style's title-bar picture is of another look.
    m_close->setText(QStringLiteral("\u2715"));
    m_close->setFlat(true);
    m_close->setAccessibleName(tr("Close notice"));
    m_close->setToolTip(tr("Close (Escape)"));
    row->addWidget(m_close);

    connect(m_action, &QPushButton::clicked, this, [this] {
        std::function<void()> run = std::move(m_run);
        dismiss();
        if (run)
            run();
    });
    connect(m_close, &QPushButton::clicked, this, &NoticeBar::dismiss);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // Not while the person reaches for Undo with the pointer or the keyboard.
        if (underMouse() || isAncestorOf(QApplication::focusWidget()))
            m_timer.start(m_msecs);
        else
            dismiss();
    });
    // It floats over the bottom of its page rather than taking rows from it: the page keeps
    // its layout (nothing moves under the pointer), and a page that just fits its window
    // does not start to scroll.
    if (parent)
        parent->installEventFilter(this);
    m_shortcut = new QShortcut(parent ? parent : this);
    m_shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    m_shortcut->setEnabled(false);
    connect(m_shortcut, &QShortcut::activated, m_action, &QPushButton::click);
    hide();
}

bool NoticeBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible())
        place();
    return QFrame::eventFilter(watched, event);
}

void NoticeBar::place()
{
    const QWidget *page = parentWidget();
    if (!page)
        return;
    const int width = std::min(page->width() - 2 * kNoticeMargin, kNoticeMaxWidth);
    const int height = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width)
                                                     : sizeHint().height();
    setGeometry((page->width() - width) / 2, page->height() - height - kNoticeMargin, width,
                height);
}

void NoticeBar::showNotice(const QString &text, const QString &actionTitle,
                           std::function<void()> action, int msecs, const QKeySequence &actionKey)
{
    m_label->setText(text);
    m_run = std::move(action);
    m_action->setText(actionTitle);
    m_action->setAccessibleName(actionTitle);
    m_action->setVisible(!actionTitle.isEmpty());
    m_action->setToolTip(actionKey.isEmpty()
                             ? QString()
                             : QStringLiteral("%1 (%2)").arg(actionTitle,
                                                             actionKey.toString(QKeySequence::NativeText)));
    m_shortcut->setKey(actionKey);
    m_shortcut->setEnabled(!actionKey.isEmpty() && !actionTitle.isEmpty());
    m_msecs = msecs;
    place();
    show();
    raise();
    m_timer.start(m_msecs);
    QAccessibleEvent announce(m_label, QAccessible::Alert);
    QAccessible::updateAccessibility(&announce);
}

QString NoticeBar::text() const { return isVisible() ? m_label->text() : QString(); }

void NoticeBar::dismiss()
{
    m_timer.stop();
    m_run = nullptr;
    m_shortcut->setEnabled(false);
    hide();
}

void NoticeBar::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        dismiss();
        return;
    }
    QFrame::keyPressEvent(event);
}
