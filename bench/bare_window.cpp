// A bare Qt window: what the toolkit itself costs. Beside the open editor (idle_wakeups.sh,
// the editor's size by default) and beside the running widget (widget_memory.sh, which
// passes the widget's size as WIDTHxHEIGHT).
//   bare_window [WIDTHxHEIGHT] [--styled]
// --styled draws a label and a push button, as every window of the toolkit does: Qt keeps
// what its style draws in a pixmap cache and flushes it 30 s later, one wake-up of its own.
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget window;
    QSize size(420, 760);
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg == QLatin1String("--styled")) {
            auto *layout = new QVBoxLayout(&window);
            layout->addWidget(new QLabel(QStringLiteral("Photo 1")));
            layout->addWidget(new QPushButton(QStringLiteral("Select Photo")));
            continue;
        }
        const QStringList parts = arg.split(QLatin1Char('x'));
        if (parts.size() == 2)
            size = QSize(parts[0].toInt(), parts[1].toInt());
    }
    window.setFixedSize(size);
    window.show();
    return app.exec();
}
