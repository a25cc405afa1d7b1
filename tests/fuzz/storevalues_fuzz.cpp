// The photo store's values as the widget reads them, whatever another program wrote there:
// a slot's photo, caption and corner written into a real store in a private LUMAROO_HOME,
// then read by the widget's timeline into an entry, described (`timeline --json`), sent
// to the drawing program and decoded as it would be drawn.
#include <QDateTime>
#include <QTemporaryDir>

#include "LumarooGroupExtension/imagedecoding.h"
#include "LumarooGroupExtension/provider.h"
#include "LumarooGroupExtension/simpleentry.h"
#include "platform/defaults.h"
#include "shared/photostore.h"
#include "tests/fuzz/fuzzsupport.h"

namespace {

// The input in pieces, split at each "\n--\n": photo, caption, corner, and the kinds the
// three are written as (a value of another kind reads as absent).
QList<QByteArray> piecesOf(const QByteArray &bytes)
{
    QList<QByteArray> pieces;
    qsizetype from = 0;
    for (qsizetype at = bytes.indexOf("\n--\n"); at >= 0 && pieces.size() < 3;
         from = at + 4, at = bytes.indexOf("\n--\n", from))
        pieces << bytes.mid(from, at - from);
    pieces << bytes.mid(from);
    while (pieces.size() < 4)
        pieces << QByteArray();
    return pieces;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzz::ensureApplication<QCoreApplication>();
    static QTemporaryDir home;
    static const bool homeSet = qputenv("LUMAROO_HOME", home.path().toLocal8Bit());
    if (!homeSet || !home.isValid())
        return 0;
    const QList<QByteArray> pieces = piecesOf(fuzz::bytesOf(data, size));
    const QByteArray kinds = pieces[3];
    {
        const auto suite = platform::Defaults::openSuite(appGroupIdentifier());
        if (!suite)
            return 0;
        const char *prefixes[] = {kImageKeyPrefix, kTextKeyPrefix, kPositionKeyPrefix};
        for (int i = 0; i < 3; ++i) {
            const QString key = slotKey(QLatin1String(prefixes[i]), 0);
            const bool asData = i < kinds.size() ? (kinds[i] & 1) : i == 0;
            if (asData)
                suite->setData(key, pieces[i]);
            else
                suite->setString(key, QString::fromUtf8(pieces[i]));
        }
    }
    const Provider provider([] { return quint64(0); },
                            [] { return QDateTime(QDate(2026, 12, 14), QTime(12, 0)); });
    const SimpleEntry entry = provider.makeEntry(QDateTime(QDate(2026, 12, 14), QTime(12, 0)));
    if (entry.text.size() > kEntryCaptionChars)
        fuzz::broken("makeEntry: a caption past the entry's limit");
    describeTimelineEntry(entry);
    const std::optional<SimpleEntry> sent = decodeTimelineEntry(encodeTimelineEntry(entry));
    if (!sent || sent->text != entry.text || sent->alignment != entry.alignment)
        fuzz::broken("an entry did not travel to the drawing program whole");
    const QImage photo = entry.image.image();
    if (qint64(photo.width()) * photo.height() > kEntryImageMaxPixels)
        fuzz::broken("an entry's photo decoded past the widget's bound");
    return 0;
}
