// A bare Qt window: what the toolkit itself costs. Beside the open editor (idle_wakeups.sh,
// the editor's size by default) and beside the running widget (widget_memory.sh, which
// passes the widget's size as WIDTHxHEIGHT).
#include <QApplication>
#include <QWidget>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget window;
    QSize size(420, 760);
    if (argc > 1) {
        const QStringList parts = QString::fromLocal8Bit(argv[1]).split(QLatin1Char('x'));
        if (parts.size() == 2)
            size = QSize(parts[0].toInt(), parts[1].toInt());
    }
    window.setFixedSize(size);
    window.show();
    return app.exec();
}
