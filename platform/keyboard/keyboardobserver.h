#pragma once

#include <QObject>
#include <QPointer>
#include <QRectF>

class QLineEdit;
class QWidget;

namespace platform {

// Names of the keyboard notifications on NotificationCenter, posted on the main thread with
// the input method object as sender. The user info holds the keyboard's end frame (QRectF,
// window coordinates of the focus window) under KeyboardFrameEndUserInfoKey.
inline constexpr const char *UIKeyboardWillShowNotification = "UIKeyboardWillShowNotification";
inline constexpr const char *UIKeyboardWillHideNotification = "UIKeyboardWillHideNotification";
inline constexpr const char *UIKeyboardFrameEndUserInfoKey = "UIKeyboardFrameEndUserInfoKey";

// Turns the input method's on-screen keyboard changes (QInputMethod visible and keyboard
// rectangle) into those notifications. Desktops without an on-screen keyboard never post.
class KeyboardObserver : public QObject {
    Q_OBJECT
public:
    // Starts observing (idempotent). Needs a QGuiApplication; main thread.
    static void ensureStarted();

private:
    KeyboardObserver();
    void inputMethodChanged();

    bool m_shown = false;
    QRectF m_lastFrame;
};

// The bar shown with a text field while it (or the bar) has focus and an on-screen keyboard
// is up: the stand-in for the input accessory view. It sits at the bottom of the field's
// window, above the on-screen keyboard; without one it stays hidden. The field's window takes ownership of `bar`. A null bar
// removes the field's accessory.
void setInputAccessoryView(QLineEdit *field, QWidget *bar);
QWidget *inputAccessoryView(const QLineEdit *field);

} // namespace platform
