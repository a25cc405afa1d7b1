// The widget's drawing program given any request on its standard input: a request that is
// not whole and sound is refused; one that is gives a picture of exactly the asked size,
// however its entry's photo and caption were made.
#include <QImage>

#include "LumarooGroupExtension/entrydrawing.h"
#include "LumarooGroupExtension/simpleentry.h"
#include "platform/widgetkit/drawingprocess.h"
#include "tests/fuzz/fuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzz::ensureApplication<QGuiApplication>();
    const QByteArray bytes = fuzz::bytesOf(data, size);
    const std::optional<platform::DrawRequest> request = platform::decodeDrawRequest(bytes);
    if (!request)
        return 0;
    const std::optional<SimpleEntry> entry = decodeTimelineEntry(request->entry);
    if (entry && entry->text.size() > kEntryCaptionChars)
        fuzz::broken("decodeTimelineEntry: a caption past the entry's limit");
    // Drawn as the program draws it, for the pictures a widget asks (up to its largest
    // family at 3x): larger ones only cost the fuzzer time.
    const QSize pixels = request->pixelSize();
    if (qint64(pixels.width()) * pixels.height() > 1200 * 1200)
        return 0;
    const std::optional<QByteArray> picture = drawRequestedEntry(bytes);
    if (entry && !picture)
        fuzz::broken("drawRequestedEntry: a sound request with a sound entry was not drawn");
    if (picture && !platform::decodePicture(*picture, pixels, request->scale))
        fuzz::broken("drawRequestedEntry: a picture of another size than asked");
    return 0;
}
