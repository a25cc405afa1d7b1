#pragma once

#include <QDateTime>
#include <QImage>
#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

#include "LumarooGroupExtension/alignment.h"
#include "shared/captionlayout.h"

// An entry's photo: either a picture given decoded, or stored bytes decoded when first
// drawn or measured ("DefaultImage" when they do not decode). The bytes are held from the
// start (fromStored), or read when first needed (fromSource: a timeline's photos, so a
// timeline holds no photo's bytes until it is shown). Of all stored photos only the one
// decoded last keeps its pixels, so a timeline holds at most one picture. Copies share the
// bytes and the picture. Any thread.
class EntryPhoto {
public:
    EntryPhoto() = default;
    EntryPhoto(QImage image) : m_image(std::move(image)) {}
    static EntryPhoto fromStored(QByteArray bytes);
    // Reads the bytes when the photo is first needed; they are held while it is the photo
    // decoded last, and for good after keepBytesOnceRead() (a photo several entries show).
    // Once let go, a photo drawn again is read again. The
    // source returns nothing when the photo can no longer be read as it was chosen:
    // "DefaultImage" is shown then. Called with a lock held: one source at a time.
    using Source = std::function<std::optional<QByteArray>()>;
    static EntryPhoto fromSource(Source source);
    void keepBytesOnceRead() const;
    // Lets go of the pixels of the photo decoded last when its bytes are held to decode it
    // again: once it is drawn, the window keeps what was drawn. Never causes a second read.
    static void releasePixels();

    QImage image() const;
    operator QImage() const { return image(); }
    // The stored bytes, undecoded: those held, else read through the source (and not kept).
    // Nothing for a picture given decoded, or when the source can no longer read the photo
    // as it was chosen.
    std::optional<QByteArray> storedBytes() const;
    // Null only for a null picture given decoded; stored bytes always show something.
    bool isNull() const { return !m_stored && m_image.isNull(); }
    int width() const { return image().width(); }
    int height() const { return image().height(); }
    QSizeF deviceIndependentSize() const { return image().deviceIndependentSize(); }
    // The size image() has, from the photo's header when its pixels are not held (a photo
    // that is damaged past its header may decode to "DefaultImage" after all).
    QSize describedSize() const;
    // Whether the photo is stored bytes (rather than a picture given decoded).
    bool isStored() const { return bool(m_stored); }
    // Whether the pixels are held now (always, for a picture given decoded).
    bool isDecoded() const;

    friend bool operator==(const EntryPhoto &photo, const QImage &image)
    {
        return photo.image() == image;
    }

private:
    struct Stored;
    // The stored photo whose pixels are held; the one before it lets go when another decodes.
    static std::weak_ptr<Stored> &lastDecoded();
    std::shared_ptr<Stored> m_stored;
    QImage m_image;
};

// One timeline entry: shown from `date` on. The empty text means no caption.
struct SimpleEntry {
    QDateTime date;
    EntryPhoto image;
    QString text;
    Alignment alignment = Alignment::bottomTrailing;
    // The editor's page of the photo shown (lumaroo://photo/N, N from 1); empty for the
    // default image.
    QUrl widgetURL = {};
    // The caption laid out for the boxes it was drawn in; copies of the entry share it.
    std::shared_ptr<CaptionLayoutCache> captionCache = std::make_shared<CaptionLayoutCache>();
};

// {"date": ISO-8601 with offset, "text", "alignment", "image": {"width", "height"}}, the
// image size in pixels as the photo's header gives it (no photo is decoded to describe it).
QJsonObject describeTimelineEntry(const SimpleEntry &entry);

// What a drawing process needs of an entry (its photo's stored bytes, text and alignment),
// as bytes; the photo's bytes are read now. Lets a running widget have its entries drawn
// in another process (see platform::WidgetHostOptions::drawElsewhere).
QByteArray encodeTimelineEntry(const SimpleEntry &entry);
// Nothing when the bytes are not such an entry. A photo that could no longer be read when
// the entry was encoded comes back as "DefaultImage".
std::optional<SimpleEntry> decodeTimelineEntry(const QByteArray &bytes);

// 2026-12-13T12:00:00.000+01:00 (always a numeric offset, also for UTC).
QString isoDateWithOffset(const QDateTime &date);
