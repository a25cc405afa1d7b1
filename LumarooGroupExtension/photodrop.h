#pragma once

#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>

namespace platform {
class WidgetHost;
}

// Photos dropped on the desktop widget: each is added after the last photo with the
// import's centred crop (a photo already stored is skipped), on a worker thread so the
// widget keeps drawing, and the widget reloads once at the end. Files that are not photos
// and addresses that are not local files are named in one message. One drop at a time.
class PhotoDrop : public QObject {
    Q_OBJECT
public:
    explicit PhotoDrop(QObject *parent = nullptr);
    ~PhotoDrop() override;

    // Makes `host` take drops and hand them here; the message shows over the host.
    void attach(platform::WidgetHost *host);
    // Starts adding; false (nothing done) while an earlier drop is still being added.
    bool add(const QList<QUrl> &urls);
    bool isBusy() const { return m_busy; }

signals:
    // After every photo of a drop was handled: how many were added, and what could not be
    // (one line each; the message shown, when a host is attached).
    void finished(int added, const QStringList &problems);

private:
    bool m_busy = false;
    platform::WidgetHost *m_host = nullptr;
};
