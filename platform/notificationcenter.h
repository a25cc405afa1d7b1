#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <vector>

namespace platform {

struct Notification {
    QString name;
    QObject *object = nullptr; // the sender, may be null
    QVariantMap userInfo;
};

// In-process observer registry. Observers are called synchronously, in the order they were
// added, on the thread that posts (our code posts on the main thread only). An observer
// whose owner is destroyed is dropped automatically.
class NotificationCenter {
public:
    using Handler = std::function<void(const Notification &)>;

    static NotificationCenter &defaultCenter();

    // `owner` ties the registration's life to a QObject; `sender` (optional) filters by object.
    void addObserver(QObject *owner, const QString &name, Handler handler,
                     QObject *sender = nullptr);
    // Removes every registration of `owner`, or only those for `name` when given.
    void removeObserver(QObject *owner, const QString &name = {});
    void post(const QString &name, QObject *object = nullptr, const QVariantMap &userInfo = {});

    // Forgets every registration (tests start clean).
    void reset();

private:
    struct Entry {
        QPointer<QObject> owner;
        QString name;
        QPointer<QObject> sender;
        bool filtersSender = false;
        Handler handler;
    };
    std::vector<Entry> m_entries;
};

} // namespace platform
