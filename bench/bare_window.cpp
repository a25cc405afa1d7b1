// A bare Qt window of the editor's size: what the toolkit itself costs while idle, beside
// which the editor's idle wake-ups are measured (idle_wakeups.sh).
#include <QApplication>
#include <QWidget>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(420, 760);
    window.show();
    return app.exec();
}
