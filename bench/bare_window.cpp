// A bare Qt window: what the toolkit itself costs. Beside the open editor (idle_wakeups.sh,
// the editor's size by default) and beside the running widget (widget_memory.sh, which
// passes the widget's size as WIDTHxHEIGHT).
//   bare_window [WIDTHxHEIGHT] [--styled | --text]
// --styled draws a label and a push button, as every window of the toolkit does: Qt keeps
// what its style draws in a pixmap cache and flushes it 30 s later, one wake-up of its own.
// --text draws one line of text in the default font: what the toolkit's text stack (fonts,
// shaping, rasterising) costs any window that shows a caption.
#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

namespace {
class TextWindow : public QWidget {
protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("Photo 1"));
    }
};
} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    bool text = false;
    for (int i = 1; i < argc; ++i)
        text = text || QLatin1String(argv[i]) == QLatin1String("--text");
    QWidget plain;
    TextWindow withText;
    QWidget &window = text ? static_cast<QWidget &>(withText) : plain;
    QSize size(420, 760);
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg == QLatin1String("--text"))
            continue;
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
