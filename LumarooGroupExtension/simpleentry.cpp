#include "LumarooGroupExtension/simpleentry.h"

#include <mutex>

#include "LumarooGroupExtension/imagedecoding.h"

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
    return {
        {QStringLiteral("date"), isoDateWithOffset(entry.date)},
        {QStringLiteral("text"), entry.text},
        {QStringLiteral("alignment"), alignmentName(entry.alignment)},
        {QStringLiteral("image"),
         QJsonObject{{QStringLiteral("width"), entry.image.width()},
                     {QStringLiteral("height"), entry.image.height()}}},
    };
}
