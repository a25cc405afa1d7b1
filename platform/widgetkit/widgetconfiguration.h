#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "platform/widgetkit/timeline.h"
#include "platform/widgetkit/widgetfamily.h"

namespace platform {

// A widget as the host sees it: its kind, gallery texts, families and a provider whose
// entries are already bound to their view. Copyable; the provider is shared by copies.
struct WidgetConfiguration {
    QString kind;
    QString displayName;
    QString description;
    std::vector<WidgetFamily> families{WidgetFamily::systemSmall, WidgetFamily::systemMedium,
                                       WidgetFamily::systemLarge,
                                       WidgetFamily::systemExtraLarge};

    std::function<HostedEntry(const TimelineProviderContext &)> placeholder;
    // Completion may come later, on the main thread.
    std::function<void(const TimelineProviderContext &, std::function<void(HostedEntry)>)>
        getSnapshot;
    std::function<void(const TimelineProviderContext &, std::function<void(HostedTimeline)>)>
        getTimeline;

    WidgetConfiguration configurationDisplayName(QString name) &&
    {
        displayName = std::move(name);
        return std::move(*this);
    }
    WidgetConfiguration withDescription(QString text) &&
    {
        description = std::move(text);
        return std::move(*this);
    }
    WidgetConfiguration supportedFamilies(std::vector<WidgetFamily> list) &&
    {
        families = std::move(list);
        return std::move(*this);
    }
};

// Binds a provider and a view to a kind. The provider offers placeholder(context),
// getSnapshot(context, completion) and getTimeline(context, completion); `content(entry)`
// makes a view value with a `family` field and draw(QPainter &, QSizeF). The entry type
// needs a `describeTimelineEntry(entry)` returning a QJsonObject, found by lookup in its
// namespace, and may have a `widgetURL` (QUrl) that a double-click opens and an
// `encodeTimelineEntry(entry)` returning a QByteArray (see HostedEntry::encode).
template <typename Provider, typename Content>
WidgetConfiguration StaticConfiguration(QString kind, Provider provider, Content content)
{
    auto shared = std::make_shared<Provider>(std::move(provider));
    auto host = [content](auto entry) {
        HostedEntry hosted;
        hosted.date = entry.date;
        hosted.describe = [entry] { return describeTimelineEntry(entry); };
        if constexpr (requires { QUrl(entry.widgetURL); })
            hosted.url = entry.widgetURL;
        if constexpr (requires { { encodeTimelineEntry(entry) } -> std::convertible_to<QByteArray>; })
            hosted.encode = [entry] { return encodeTimelineEntry(entry); };
        hosted.draw = [content, entry](QPainter &painter, QSizeF size, WidgetFamily family) {
            auto view = content(entry);
            view.family = family;
            view.draw(painter, size);
        };
        return hosted;
    };
    WidgetConfiguration config;
    config.kind = std::move(kind);
    config.placeholder = [shared, host](const TimelineProviderContext &context) {
        return host(shared->placeholder(context));
    };
    config.getSnapshot = [shared, host](const TimelineProviderContext &context,
                                        std::function<void(HostedEntry)> completion) {
        shared->getSnapshot(context, [host, completion](auto entry) {
            completion(host(std::move(entry)));
        });
    };
    config.getTimeline = [shared, host](const TimelineProviderContext &context,
                                        std::function<void(HostedTimeline)> completion) {
        shared->getTimeline(context, [host, completion](auto timeline) {
            HostedTimeline hosted;
            hosted.policy = timeline.policy;
            for (auto &entry : timeline.entries)
                hosted.entries.push_back(host(std::move(entry)));
            completion(std::move(hosted));
        });
    };
    return config;
}

} // namespace platform
