#pragma once

#include <QDateTime>
#include <QImage>
#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

#include "LumarooGroupExtension/alignment.h"
#include "shared/captionlayout.h"

// An entry's photo: a picture given decoded, or a photo's stored bytes (a compressed
// image, a few hundred kilobytes) decoded each time it is drawn ("DefaultImage" when they
// do not decode). Nothing decoded is kept: a timeline holds at most six photos' bytes and
// no pixels. Immutable; copies share the bytes. Any thread.
class EntryPhoto {
public:
    EntryPhoto() = default;
    EntryPhoto(QImage image) : m_image(std::move(image)) {}
    static EntryPhoto fromStored(QByteArray bytes);

    // The picture: the one given, or the stored bytes decoded now.
    QImage image() const;
    operator QImage() const { return image(); }
    // The stored bytes, undecoded; nothing for a picture given decoded.
    const std::optional<QByteArray> &storedBytes() const { return m_stored; }
    // Null only for a null picture given decoded; stored bytes always show something.
    bool isNull() const { return !m_stored && m_image.isNull(); }
    // Whether the photo is stored bytes (rather than a picture given decoded).
    bool isStored() const { return m_stored.has_value(); }
    // These decode stored bytes: a view that needs both the size and the pixels takes
    // image() once.
    int width() const { return image().width(); }
    int height() const { return image().height(); }
    QSizeF deviceIndependentSize() const { return image().deviceIndependentSize(); }
    // The size in pixels the photo's own header gives, without decoding it (that of
    // "DefaultImage" when the header is not one of a photo).
    QSize describedSize() const;

    friend bool operator==(const EntryPhoto &photo, const QImage &image)
    {
        return photo.image() == image;
    }

private:
    std::optional<QByteArray> m_stored;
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

// The most of a caption an entry carries. The largest widget shows a few hundred characters
// and its drawing lays out at most what fits; another writer of the store may have left
// millions (one letter with a million accents costs its layout seconds), which would only
// cost every timeline, drawing request and `timeline --json` memory and time. The stored
// text stays whole.
inline constexpr qsizetype kEntryCaptionChars = 8192;
// `text` cut to kEntryCaptionChars (never inside a surrogate pair).
QString withinCaptionLimit(QString text);

// What a drawing process needs of an entry (its photo's stored bytes, text and alignment),
// as bytes. Lets a running widget have its entries drawn
// in another process (see platform::WidgetHostOptions::drawElsewhere).
QByteArray encodeTimelineEntry(const SimpleEntry &entry);
// Nothing when the bytes are not such an entry; its caption is held to the entry's limit
// whatever the bytes carry.
std::optional<SimpleEntry> decodeTimelineEntry(const QByteArray &bytes);

// 2026-12-13T12:00:00.000+01:00 (always a numeric offset, also for UTC).
QString isoDateWithOffset(const QDateTime &date);
