// What a drop hands over (text/uri-list, as the editor's window and the widget's surface
// read it) given any bytes: the local files among its URLs, and a line for each other one.
#include <QMimeData>
#include <QStringList>
#include <QUrl>

#include "shared/photoimport.h"
#include "tests/fuzz/fuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzz::ensureApplication<QCoreApplication>();
    QMimeData mime;
    mime.setData(QStringLiteral("text/uri-list"), fuzz::bytesOf(data, size));
    const QList<QUrl> urls = mime.urls();
    QStringList problems;
    const std::vector<QByteArray> names = localFileNames(urls, &problems);
    if (names.size() + size_t(problems.size()) != size_t(urls.size()))
        fuzz::broken("localFileNames: a URL neither taken nor named");
    for (const QByteArray &name : names) {
        if (name.isEmpty() || name.contains('\0'))
            fuzz::broken("localFileNames: an empty name, or one with a NUL");
    }
    return 0;
}
