#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QPainter>
#include <QSizeF>
#include <QString>
#include <QUrl>

#include <concepts>
#include <functional>
#include <vector>

#include "platform/widgetkit/widgetfamily.h"

namespace platform {

// What the host tells a provider about the place it draws for. Providers may ignore it.
struct TimelineProviderContext {
    WidgetFamily family = WidgetFamily::systemSmall;
    QSizeF displaySize;
    bool isPreview = false;
};

// When the host asks for the next timeline: after the last entry's date, or only on a
// reload request.
enum class TimelineReloadPolicy { atEnd, never };

// An entry is any value with a `date`.
template <typename E>
concept TimelineEntry = requires(const E &e) {
    { e.date } -> std::convertible_to<QDateTime>;
};

template <TimelineEntry E>
struct Timeline {
    std::vector<E> entries; // ascending dates
    TimelineReloadPolicy policy = TimelineReloadPolicy::atEnd;
};

// An entry with its type forgotten, as the host keeps it: when to show it, how to draw
// it into a widget of `size` points (the painter is already scaled for the device), and
// a JSON description for scripts.
struct HostedEntry {
    QDateTime date;
    // What a double-click on the entry opens (empty: the app itself).
    QUrl url;
    std::function<void(QPainter &painter, QSizeF size, WidgetFamily family)> draw;
    std::function<QJsonObject()> describe;
    // The entry as bytes a drawing program of the widget's own can draw from (see
    // WidgetHostOptions::drawElsewhere); unset when the widget offers no such encoding.
    std::function<QByteArray()> encode;
};

struct HostedTimeline {
    std::vector<HostedEntry> entries;
    TimelineReloadPolicy policy = TimelineReloadPolicy::atEnd;
};

} // namespace platform
