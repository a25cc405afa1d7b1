/*
 * Holds an entry's photo in stored or decoded form and turns entries into bytes, JSON and text.
 * EntryPhoto decodes stored bytes on request and falls back to the default image.
 * encodeTimelineEntry and decodeTimelineEntry are a pair: both must agree on field order, field
 * types and stream version. The date and widgetURL do not travel, so a decoded entry has them
 * empty.
 */
#include "LumarooGroupExtension/simpleentry.h"

#include <QDataStream>
#include <QIODevice>

#include "LumarooGroupExtension/imagedecoding.h"
#include "imaging/imageencoding.h"

EntryPhoto EntryPhoto::fromStored(QByteArray bytes)
{
    EntryPhoto photo;
    photo.m_stored = std::move(bytes);
    return photo;
}

QImage EntryPhoto::image() const
{
    if (!m_stored)
        return m_image;
    // Decoded again on each call, so a caller that needs the picture more than once should keep
    // the result.
    QImage decoded = decodeEntryImage(*m_stored);
    return decoded.isNull() ? defaultImage() : decoded;
}

QSize EntryPhoto::describedSize() const
{
    if (!m_stored)
        return m_image.size();
    // A header that yields no usable size falls through to the default image's size. Damaged data
    // behind a good header still reports the header's size, although image() would show the
    // default.
    if (const QSize size = storedImageSize(*m_stored); !size.isEmpty())
        return size;
    return storedImageSize(defaultImagePngBytes());
}

QString alignmentName(Alignment alignment)
{
    switch (alignment) {
    case Alignment::bottomLeading:
        return QStringLiteral("bottomLeading");
    case Alignment::bottomTrailing:
        return QStringLiteral("bottomTrailing");
    case Alignment::topLeading:
        return QStringLiteral("topLeading");
    case Alignment::topTrailing:
        return QStringLiteral("topTrailing");
    case Alignment::center:
        return QStringLiteral("center");
    }
    return {};
}

namespace {

constexpr quint32 kEntryMagic = 0x4c4d454e; // "LMEN"
// The decoder accepts this value alone, so raise it whenever the fields written below change.
constexpr quint32 kEntryVersion = 1;
// How the photo travels: none (a null picture), stored bytes, or the default image.
enum class PhotoForm : quint8 { none, bytes, defaultImage };

} // namespace

QByteArray encodeTimelineEntry(const SimpleEntry &entry)
{
    PhotoForm form = PhotoForm::defaultImage;
    QByteArray photo;
    // Tested first so that a null picture arrives as null and is not replaced by the default
    // image.
    if (entry.image.isNull()) {
        form = PhotoForm::none;
    } else if (entry.image.isStored()) {
        form = PhotoForm::bytes;
        photo = *entry.image.storedBytes();
    } else {
        // A picture given decoded travels as PNG, so it comes back as stored bytes; if encoding
        // yields nothing, the default image is sent instead.
        photo = encodePng(entry.image.image());
        form = photo.isEmpty() ? PhotoForm::defaultImage : PhotoForm::bytes;
    }
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // Pinned on both sides so that the layout does not follow the Qt version in use.
    out.setVersion(QDataStream::Qt_6_0);
    out << kEntryMagic << kEntryVersion << quint8(form) << photo << entry.text
        << qint32(entry.alignment);
    return bytes;
}

QString withinCaptionLimit(QString text)
{
    if (text.size() > kEntryCaptionChars) {
        // Cutting at 8192 keeps indexes 0 to 8191; if index 8191 holds a high surrogate, its
        // partner would be lost, so the cut moves to 8191 characters.
        text.truncate(text.at(kEntryCaptionChars - 1).isHighSurrogate() ? kEntryCaptionChars - 1
                                                                         : kEntryCaptionChars);
        // truncate() can keep the old capacity; this releases the memory of the long text.
        text.squeeze();
    }
    return text;
}

std::optional<SimpleEntry> decodeTimelineEntry(const QByteArray &bytes)
{
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_6_0);
    quint32 magic = 0;
    quint32 version = 0;
    quint8 form = 0;
    QByteArray photo;
    SimpleEntry entry;
    qint32 alignment = -1;
    in >> magic >> version >> form >> photo >> entry.text >> alignment;
    // Trailing bytes are refused as well as short input. The range checks come before the enum
    // casts below and rely on bottomLeading being the lowest alignment value and center the
    // highest.
    if (in.status() != QDataStream::Ok || !in.atEnd() || magic != kEntryMagic ||
        version != kEntryVersion || form > quint8(PhotoForm::defaultImage) ||
        alignment < int(Alignment::bottomLeading) || alignment > int(Alignment::center))
        return std::nullopt;
    entry.alignment = Alignment(alignment);
    entry.text = withinCaptionLimit(std::move(entry.text));
    switch (PhotoForm(form)) {
    case PhotoForm::none:
        break;
    case PhotoForm::bytes:
        entry.image = EntryPhoto::fromStored(std::move(photo));
        break;
    case PhotoForm::defaultImage:
        entry.image = EntryPhoto::fromStored(defaultImagePngBytes());
        break;
    }
    return entry;
}

QString isoDateWithOffset(const QDateTime &date)
{
    const int offset = date.offsetFromUtc();
    // The sign is written separately, so the division works on the absolute value: an offset of
    // -12600 seconds gives 210 minutes and ends as "-03:30".
    const int minutes = qAbs(offset) / 60;
    return date.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) +
           (offset < 0 ? QLatin1Char('-') : QLatin1Char('+')) +
           QStringLiteral("%1:%2")
               .arg(minutes / 60, 2, 10, QLatin1Char('0'))
               .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QJsonObject describeTimelineEntry(const SimpleEntry &entry)
{
    const QSize size = entry.image.describedSize();
    return {
        {QStringLiteral("date"), isoDateWithOffset(entry.date)},
        {QStringLiteral("text"), entry.text},
        {QStringLiteral("alignment"), alignmentName(entry.alignment)},
        {QStringLiteral("image"),
         QJsonObject{{QStringLiteral("width"), size.width()},
                     {QStringLiteral("height"), size.height()}}},
    };
}
