#include "LumarooGroupExtension/simpleentry.h"

#include <QDataStream>
#include <QIODevice>

#include <mutex>

#include "LumarooGroupExtension/imagedecoding.h"
#include "shared/imageencoding.h"

struct EntryPhoto::Stored {
    // Guarded by decodeLock() once the photo is shared.
    std::optional<QByteArray> bytes;
    Source source; // reads the bytes when they are not held
    bool keepBytes = false;
    QImage decoded;
};

namespace {

std::mutex &decodeLock()
{
    static std::mutex lock;
    return lock;
}

} // namespace

std::weak_ptr<EntryPhoto::Stored> &EntryPhoto::lastDecoded()
{
    static std::weak_ptr<Stored> last;
    return last;
}

EntryPhoto EntryPhoto::fromStored(QByteArray bytes)
{
    EntryPhoto photo;
    photo.m_stored = std::make_shared<Stored>();
    photo.m_stored->bytes = std::move(bytes);
    return photo;
}

EntryPhoto EntryPhoto::fromSource(Source source)
{
    EntryPhoto photo;
    photo.m_stored = std::make_shared<Stored>();
    photo.m_stored->source = std::move(source);
    return photo;
}

void EntryPhoto::keepBytesOnceRead() const
{
    if (!m_stored)
        return;
    const std::lock_guard<std::mutex> hold(decodeLock());
    m_stored->keepBytes = true;
}

QImage EntryPhoto::image() const
{
    if (!m_stored)
        return m_image;
    const std::lock_guard<std::mutex> hold(decodeLock());
    if (m_stored->decoded.isNull()) {
        if (const auto previous = lastDecoded().lock(); previous && previous != m_stored) {
            previous->decoded = QImage();
            if (previous->source && !previous->keepBytes)
                previous->bytes.reset();
        }
        if (!m_stored->bytes && m_stored->source)
            m_stored->bytes = m_stored->source();
        if (m_stored->bytes)
            m_stored->decoded = decodeEntryImage(*m_stored->bytes);
        if (m_stored->decoded.isNull())
            m_stored->decoded = defaultImage();
        lastDecoded() = m_stored;
    }
    return m_stored->decoded;
}

std::optional<QByteArray> EntryPhoto::storedBytes() const
{
    if (!m_stored)
        return std::nullopt;
    const std::lock_guard<std::mutex> hold(decodeLock());
    if (m_stored->bytes)
        return m_stored->bytes;
    return m_stored->source ? m_stored->source() : std::nullopt;
}

QSize EntryPhoto::describedSize() const
{
    if (!m_stored)
        return m_image.size();
    {
        const std::lock_guard<std::mutex> hold(decodeLock());
        if (!m_stored->decoded.isNull())
            return m_stored->decoded.size();
    }
    if (const std::optional<QByteArray> bytes = storedBytes()) {
        if (const QSize size = entryImageSize(*bytes); !size.isEmpty())
            return size;
    }
    return entryImageSize(defaultImagePngBytes());
}

void EntryPhoto::releasePixels()
{
    const std::lock_guard<std::mutex> hold(decodeLock());
    if (const auto last = lastDecoded().lock(); last && last->bytes)
        last->decoded = QImage();
}

bool EntryPhoto::isDecoded() const
{
    if (!m_stored)
        return true;
    const std::lock_guard<std::mutex> hold(decodeLock());
    return !m_stored->decoded.isNull();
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
constexpr quint32 kEntryVersion = 1;
// How the photo travels: none (a null picture), stored bytes, or the default image.
enum class PhotoForm : quint8 { none, bytes, defaultImage };

} // namespace

QByteArray encodeTimelineEntry(const SimpleEntry &entry)
{
    PhotoForm form = PhotoForm::defaultImage;
    QByteArray photo;
    if (entry.image.isNull()) {
        form = PhotoForm::none;
    } else if (const std::optional<QByteArray> stored = entry.image.storedBytes()) {
        form = PhotoForm::bytes;
        photo = *stored;
    } else if (!entry.image.isStored()) {
        photo = encodePng(entry.image.image());
        form = photo.isEmpty() ? PhotoForm::defaultImage : PhotoForm::bytes;
    }
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_0);
    out << kEntryMagic << kEntryVersion << quint8(form) << photo << entry.text
        << qint32(entry.alignment);
    return bytes;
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
    if (in.status() != QDataStream::Ok || !in.atEnd() || magic != kEntryMagic ||
        version != kEntryVersion || form > quint8(PhotoForm::defaultImage) ||
        alignment < int(Alignment::bottomLeading) || alignment > int(Alignment::center))
        return std::nullopt;
    entry.alignment = Alignment(alignment);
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
