/*
 * Turns the input method's visibility and geometry signals into keyboard notifications, and keeps
 * an accessory bar above the on-screen keyboard for a line edit. The two halves share no state:
 * each listens to QInputMethod for itself, and both count a keyboard as shown only when it is
 * visible with a non-empty rectangle. The notifications start with ensureStarted(). The bar's
 * placer is a named child of its field, which is how the setter and the getter find it again.
 */
#include "platform/keyboard/keyboardobserver.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QInputMethod>
#include <QLineEdit>
#include <QWidget>

#include "platform/notificationcenter.h"

namespace platform {

KeyboardObserver::KeyboardObserver() : QObject(QCoreApplication::instance())
{
    QInputMethod *method = QGuiApplication::inputMethod();
    connect(method, &QInputMethod::visibleChanged, this, &KeyboardObserver::inputMethodChanged);
    connect(method, &QInputMethod::keyboardRectangleChanged, this,
            &KeyboardObserver::inputMethodChanged);
}

void KeyboardObserver::ensureStarted()
{
    // The observer is a child of the application object and dies with it; the QPointer then reads
    // null, so a call under a new application makes another.
    static QPointer<KeyboardObserver> observer;
    if (!observer && QCoreApplication::instance())
        observer = new KeyboardObserver;
}

void KeyboardObserver::inputMethodChanged()
{
    QInputMethod *method = QGuiApplication::inputMethod();
    const QRectF frame = method->keyboardRectangle();
    const bool shown = method->isVisible() && !frame.isEmpty();
    // Both signals land here, often for one change, so repeats are dropped. A new rectangle while
    // shown is posted as another show (a keyboard growing from 300 to 350 high); while hidden,
    // rectangle changes are ignored.
    if (shown == m_shown && (!shown || frame == m_lastFrame))
        return;
    m_shown = shown;
    m_lastFrame = frame;
    QVariantMap info;
    info.insert(QLatin1String(UIKeyboardFrameEndUserInfoKey), frame);
    NotificationCenter::defaultCenter().post(
        QLatin1String(shown ? UIKeyboardWillShowNotification : UIKeyboardWillHideNotification),
        method, info);
}

namespace {
constexpr auto kAccessoryProperty = "lumarooInputAccessory";

// Shows the bar while focus is in its field or in the bar, placed at the bottom of the
// window (above the on-screen keyboard's rectangle when one is up).
class AccessoryPlacer : public QObject {
public:
    AccessoryPlacer(QLineEdit *field, QWidget *bar) : QObject(field), m_field(field), m_bar(bar)
    {
        connect(qApp, &QApplication::focusChanged, this, [this] { update(); });
        connect(QGuiApplication::inputMethod(), &QInputMethod::keyboardRectangleChanged, this,
                [this] { update(); });
        connect(QGuiApplication::inputMethod(), &QInputMethod::visibleChanged, this,
                [this] { update(); });
        // Either side may die first: a destroyed bar takes the placer with it, and a placer that
        // goes with its field deletes the bar.
        connect(bar, &QObject::destroyed, this, &QObject::deleteLater);
        update();
    }
    ~AccessoryPlacer() override
    {
        if (m_bar)
            m_bar->deleteLater();
    }

    QWidget *bar() const { return m_bar; }

    void update()
    {
        if (!m_field || !m_bar)
            return;
        QWidget *focus = QApplication::focusWidget();
        // Only over an on-screen keyboard: on a desktop with a real keyboard the bar would
        // cover the page's own controls and repeat the field.
        const QInputMethod *method = QGuiApplication::inputMethod();
        const bool keyboardShown = method->isVisible() && !method->keyboardRectangle().isEmpty();
        // Focus inside the bar counts too, or pressing one of its buttons would hide it.
        const bool active =
            keyboardShown && focus && (focus == m_field || m_bar->isAncestorOf(focus));
        QWidget *window = m_field->window();
        // The field may have moved to another window since the last update. The bar is in no
        // layout, so the window's resizes must be watched to place it again.
        if (m_bar->parentWidget() != window) {
            m_bar->setParent(window);
            window->installEventFilter(this);
        }
        if (!active) {
            m_bar->hide();
            return;
        }
        const QRectF keyboard = QGuiApplication::inputMethod()->keyboardRectangle();
        // With a window 800 high, a keyboard top at 500 and a bar 40 high, the bar starts at 460.
        const int bottom = keyboard.isEmpty() ? window->height()
                                              : std::min(window->height(), int(keyboard.top()));
        const int height = m_bar->sizeHint().height();
        m_bar->setGeometry(0, bottom - height, window->width(), height);
        m_bar->show();
        m_bar->raise();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Resize)
            update();
        return QObject::eventFilter(watched, event);
    }

private:
    QPointer<QLineEdit> m_field;
    QPointer<QWidget> m_bar;
};
} // namespace

void setInputAccessoryView(QLineEdit *field, QWidget *bar)
{
    if (!field)
        return;
    // Deleting the earlier placer also schedules its bar for deletion, so a field has one bar at
    // most; a null `bar` just removes it.
    delete field->findChild<QObject *>(QLatin1String(kAccessoryProperty),
                                       Qt::FindDirectChildrenOnly);
    if (!bar)
        return;
    bar->hide();
    auto *placer = new AccessoryPlacer(field, bar);
    placer->setObjectName(QLatin1String(kAccessoryProperty));
}

QWidget *inputAccessoryView(const QLineEdit *field)
{
    if (!field)
        return nullptr;
    // The cast rests on the object name alone, so no other direct child of the field may use it.
    auto *placer = static_cast<AccessoryPlacer *>(field->findChild<QObject *>(
        QLatin1String(kAccessoryProperty), Qt::FindDirectChildrenOnly));
    return placer ? placer->bar() : nullptr;
}

} // namespace platform
