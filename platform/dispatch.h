#pragma once

#include <QCoreApplication>
#include <QMetaObject>

#include <functional>

namespace platform {

// Runs `work` on the main thread after the caller returns (the main queue). Needs a
// QCoreApplication; from any thread.
inline void dispatchMainAsync(std::function<void()> work)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work),
                              Qt::QueuedConnection);
}

} // namespace platform
