#pragma once

#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>

namespace platform {
class WidgetHost;
}

// Photos dropped on the desktop widget: each is added after the last photo with the
// import's centred crop, on a worker thread so the widget keeps drawing, and the widget
// reloads once at the end of a drop. A drop that arrives while an earlier one is still
// being added waits for it and is added next. One message per drop names what could not be
// added (not a photo, not a local file) and the photos that were already stored ("already
// stored as photo 3"); a long list is summarised.
class PhotoDrop : public QObject {
    Q_OBJECT
public:
    explicit PhotoDrop(QObject *parent = nullptr);
    ~PhotoDrop() override;

    // Makes `host` take drops and hand them here; the message shows over the host.
    void attach(platform::WidgetHost *host);
    // Adds the photos of one drop, after the drops before it; true (it is never refused).
    bool add(const QList<QUrl> &urls);
    bool isBusy() const { return m_busy; }
    // Drops waiting for the one being added.
    int queuedDrops() const { return int(m_waiting.size()); }

signals:
    // After every photo of a drop was handled: how many were added, and what was not (one
    // line each; the message shown, when a host is attached).
    void finished(int added, const QStringList &problems);

private:
    void startNext();

    bool m_busy = false;
    QList<QList<QUrl>> m_waiting;
    platform::WidgetHost *m_host = nullptr;
};
