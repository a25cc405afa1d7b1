// A second process for the store tests: writes or reads one slot.
//   slottool write N TEXT    (image bytes "photo-N", the text, position "UR")
//   slottool read N          (prints image|text|position|count)
//   slottool reload N        (writes N reload requests, printing each value written)
//   slottool add TAG N       (adds N photos "TAG-i" with addSlot, printing each slot taken)
#include <QCoreApplication>
#include <QTextStream>

#include "platform/widgetcenter.h"
#include "shared/photostore.h"

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() >= 4 && args[1] == QLatin1String("write")) {
        const qint64 n = args[2].toLongLong();
        writeSlotImage(n, "photo-" + args[2].toUtf8());
        writeSlotText(n, args[3]);
        writeSlotPosition(n, ePosition::upper_right);
        reloadWidget();
        return 0;
    }
    if (args.size() >= 3 && args[1] == QLatin1String("read")) {
        const qint64 n = args[2].toLongLong();
        QTextStream out(stdout);
        out << QString::fromUtf8(readSlotImage(n).value_or("<none>")) << '|'
            << readSlotText(n).value_or(QStringLiteral("<none>")) << '|'
            << readSlotPosition(n).value_or(QStringLiteral("<none>")) << '|' << countSlots();
        return 0;
    }
    if (args.size() >= 3 && args[1] == QLatin1String("reload")) {
        QTextStream out(stdout);
        for (int i = 0, n = args[2].toInt(); i < n; ++i)
            out << platform::WidgetCenter::shared().reloadTimelines(QLatin1String(kWidgetKind))
                << '\n';
        return 0;
    }
    if (args.size() >= 4 && args[1] == QLatin1String("add")) {
        QTextStream out(stdout);
        for (int i = 0, n = args[3].toInt(); i < n; ++i) {
            const std::optional<qint64> slot =
                addSlot(args[2].toUtf8() + '-' + QByteArray::number(i), std::nullopt, std::nullopt);
            out << (slot ? *slot : -1) << '\n';
        }
        return 0;
    }
    return 2;
}
