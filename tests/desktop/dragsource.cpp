// A client that drags files, as a file manager does: a small window, named
// "lumaroo-drag-source" (its app id and title), that starts a drag of the FILEs' URLs
// (text/uri-list, copy or move) when pressed, and prints "started" and then how the drag
// ended ("copied", "moved" or "ignored"). On Wayland or X11 (XDND) alike.
// Usage: lumaroo-drag-source FILE...
#include <QDrag>
#include <QGuiApplication>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QRasterWindow>
#include <QUrl>

#include <cstdio>

namespace {

class Source : public QRasterWindow {
public:
    explicit Source(QList<QUrl> urls) : m_urls(std::move(urls)) {}

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(QRect(QPoint(), size()), QColor(0xf0, 0xc0, 0x20)); }

    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        auto *mime = new QMimeData;
        mime->setUrls(m_urls);
        auto *drag = new QDrag(this);
        drag->setMimeData(mime);
        std::puts("started");
        std::fflush(stdout);
        const Qt::DropAction done = drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
        std::puts(done == Qt::CopyAction ? "copied" : done == Qt::MoveAction ? "moved" : "ignored");
        std::fflush(stdout);
    }

private:
    QList<QUrl> m_urls;
};

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication::setDesktopFileName(QStringLiteral("lumaroo-drag-source"));
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fputs("usage: lumaroo-drag-source FILE...\n", stderr);
        return 2;
    }
    QList<QUrl> urls;
    for (int i = 1; i < argc; ++i)
        urls << QUrl::fromLocalFile(QString::fromLocal8Bit(argv[i]));
    Source window(urls);
    window.setTitle(QStringLiteral("lumaroo-drag-source"));
    window.resize(200, 200);
    window.show();
    return app.exec();
}
