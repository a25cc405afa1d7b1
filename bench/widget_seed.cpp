// widget_seed N: stores N slots of 500 x 500 photos with a text and "RP" in $LUMAROO_HOME.
// widget_seed --reload: asks the widget for a new timeline, as the editor does after a change.
#include <QCoreApplication>

#include "bench/widget_photos.h"
#include "shared/photostore.h"

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc > 1 && QByteArray(argv[1]) == "--reload") {
        reloadWidget();
        return 0;
    }
    const qint64 count = argc > 1 ? QByteArray(argv[1]).toLongLong() : 0;
    if (count <= 0)
        return 2;
    for (qint64 n = 0; n < count; ++n) {
        writeSlotImage(n, photoPng(quint32(n % 16)));
        writeSlotText(n, QStringLiteral("Slot %1").arg(n));
        writeSlotPosition(n, ePosition::random_pos);
    }
    return 0;
}
