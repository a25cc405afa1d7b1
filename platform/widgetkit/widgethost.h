#pragma once

#include <QDateTime>
#include <QImage>
#include <QPoint>
#include <QPointer>
#include <QTextStream>
#include <QTimer>
#include <QUrl>
#include <QWidget>

class QMenu;

#include <functional>
#include <optional>

#include "platform/widgetkit/reloadwatcher.h"
#include "platform/widgetkit/drawingprocess.h"
#include "platform/widgetkit/timeline.h"
#include "platform/widgetkit/widgetconfiguration.h"

namespace platform {

struct WidgetHostOptions {
    // Names the instance whose family and position are remembered; several instances with
    // different names may run side by side.
    QString instance = QStringLiteral("main");
    // The family to use instead of the remembered one (or small, for a new instance).
    std::optional<WidgetFamily> family;
    // Write one JSON line per timeline received to stdout:
    // {"reason": "start"|"reload"|"atEnd", "entries": [...]}.
    bool printTimelines = false;
    // The clock the entries' dates are read against. The host sleeps on a real timer until
    // the next thing is due by this clock; whoever moves a clock of their own calls
    // WidgetHost::tick() after moving it.
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
    // Set: an entry that can be encoded (HostedEntry::encode) is drawn by this instead of by
    // its `draw`, so that the long-running host holds none of what drawing needs (another
    // process can draw, whose crash costs one picture). It gets the request and calls `done`
    // once, later, on the main thread, with the picture, or a null image when none could be
    // drawn (the window stays black then). One request is out at a time; until its picture
    // is back the window keeps showing the one before. The host keeps no copy of a picture
    // it has painted: a paint that needs it again asks again.
    std::function<void(const DrawRequest &request, std::function<void(QImage)> done)>
        drawElsewhere;
};

// The desktop window that runs one widget: frameless, below normal windows, out of the
// task bar, moved by dragging, with a context menu to change its family, open the app or
// close it. It asks for a timeline at start, shows each entry from its date on, holds the
// last entry as long as the entries before it were apart and then asks again (policy
// atEnd), and asks at once when a reload request for its kind arrives. It stays wholly
// inside the available area of its screen: at start, on each family change and when the
// screens change. Main thread only.
class WidgetHost : public QWidget {
    Q_OBJECT
public:
    WidgetHost(WidgetConfiguration configuration, WidgetHostOptions options,
               QWidget *parent = nullptr);
    ~WidgetHost() override;

    // Asks for the first timeline. Call once, after construction.
    void start();

    WidgetFamily family() const { return m_family; }
    void setFamily(WidgetFamily family);

    // The entries of the current timeline and the index of the one shown (-1: none yet).
    const HostedTimeline &timeline() const { return m_timeline; }
    int shownIndex() const { return m_shown; }
    int timelinesReceived() const { return m_received; }

    // The shown entry drawn at `scale` pixels per point (a null image before any).
    QImage renderShown(qreal scale) const;

    // Shows the entry due now and asks for a new timeline when one is due (see `now`).
    void tick();
    // When the host next asks for a timeline by itself (null: not planned).
    QDateTime nextRequestDate() const { return m_askAt; }

    // The context menu: the three sizes as a one-of-three choice, "Open Lumaroo" when
    // `openApp` is set, and "Close", which asks "Remove the widget from your desktop?" (see
    // askToRemove). The caller owns the menu.
    QMenu *createMenu(QWidget *parent);
    // Asks whether to remove the widget from the desktop (an alert named "removeQuestion",
    // Cancel and Remove; asked again, the open one comes to the front). Remove emits
    // removedFromDesktop, then closes the widget.
    void askToRemove();
    // Runs when "Open Lumaroo" is chosen (unset: the item is left out), and on a
    // double-click when the shown entry has no URL or `openURL` is unset.
    std::function<void()> openApp;
    // Runs on a double-click with the shown entry's URL.
    std::function<void(const QUrl &url)> openURL;
    // Set: the widget takes dropped files and folders and hands their URLs here.
    void setDropHandler(std::function<void(const QList<QUrl> &urls)> handler);
    bool takesDrops() const { return bool(m_dropHandler); }
    // One drop's URLs, whichever way they came (a Qt drop on its window, or a Wayland drop
    // on the surface that shows it): handed to the drop handler, if one is set.
    void drop(const QList<QUrl> &urls);

    // Moves the widget so that all of it lies inside the available area of the screen it is
    // mostly on (or the nearest one).
    void keepOnScreen();

    // For a host shown by another surface than its own window (a Wayland layer surface,
    // which paints it with render()): the pixels per point pictures are drawn at. 0: its
    // window's.
    void setPaintScale(qreal scale);

signals:
    void timelineReceived(const QString &reason);
    void entryShown(int index);
    // The picture of the shown entry came back from `drawElsewhere` (null: none was drawn).
    void entryDrawn(int index, bool drawn);
    // The person closed the widget: its process should end.
    void closed();
    // The person removed the widget from the desktop (Close in its menu, confirmed): it
    // should no longer come back at login. `closed` follows.
    void removedFromDesktop();
    // What it shows changed (also while its own window is hidden): paint it again.
    void contentChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void requestTimeline(const QString &reason);
    void receive(HostedTimeline timeline, const QString &reason);
    void wakeAt(const QDateTime &date, const QDateTime &now);
    void remember();
    void watchScreens();
    // What `drawElsewhere` is to draw now: the shown entry of this timeline, at this
    // family and scale.
    struct PictureKey {
        int timeline = -1;
        int index = -1;
        WidgetFamily family = WidgetFamily::systemSmall;
        qreal scale = 0;
        bool operator==(const PictureKey &) const = default;
    };
    std::optional<PictureKey> pictureKey() const;
    void requestPicture();

    WidgetConfiguration m_config;
    WidgetHostOptions m_options;
    WidgetFamily m_family = WidgetFamily::systemSmall;
    ReloadWatcher m_watcher;
    QTimer m_timer;
    HostedTimeline m_timeline;
    int m_shown = -1;
    int m_received = 0;
    QDateTime m_requestedAt; // by the host's clock
    QDateTime m_askAt;
    std::optional<QPoint> m_dragOffset;
    std::function<void(const QList<QUrl> &)> m_dropHandler;
    QPointer<QWidget> m_removeQuestion;
    // The last picture back from `drawElsewhere` and what it shows; the picture is let go
    // once painted.
    PictureKey m_pictureKey;
    QImage m_picture;
    bool m_pictureInFlight = false;
    bool m_pictureFailed = false; // the last answer had no picture
    // The size in pixels of the last picture painted whole (empty: none yet).
    QSize m_paintedPixels;
    qreal m_paintScale = 0;
    // Guards completions that arrive after the host is gone.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace platform
