// widget_seed N: stores N slots of 500 x 500 photos with a text and "RP" in $LUMAROO_HOME.
// widget_seed --reload: asks the widget for a new timeline, as the editor does after a change.
// widget_seed --draw-request small|medium|large SCALE: writes to stdout what the running
// widget hands `lumaroo-widget draw` for the first entry of a new timeline.
#include <QCoreApplication>

#include <cstdio>

#include "LumarooGroupExtension/provider.h"
#include "bench/widget_photos.h"
#include "platform/widgetkit/drawingprocess.h"
#include "shared/photostore.h"

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc > 1 && QByteArray(argv[1]) == "--reload") {
        reloadWidget();
        return 0;
    }
    if (argc == 4 && QByteArray(argv[1]) == "--draw-request") {
        const auto family = platform::widgetFamilyFromShortName(QString::fromLatin1(argv[2]));
        if (!family)
            return 2;
        platform::DrawRequest request;
        request.family = *family;
        request.size = platform::widgetFamilySize(*family);
        request.scale = QByteArray(argv[3]).toDouble();
        Provider().getTimeline({}, [&request](platform::Timeline<SimpleEntry> timeline) {
            request.entry = encodeTimelineEntry(timeline.entries.front());
        });
        const QByteArray bytes = platform::encodeDrawRequest(request);
        return std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout) == size_t(bytes.size()) ? 0 : 1;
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
