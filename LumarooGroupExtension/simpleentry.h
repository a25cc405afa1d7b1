#pragma once

#include <QDateTime>
#include <QImage>
#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <memory>

#include "LumarooGroupExtension/alignment.h"
#include "shared/captionlayout.h"

// One timeline entry: shown from `date` on. The empty text means no caption.
struct SimpleEntry {
    QDateTime date;
    QImage image;
    QString text;
    Alignment alignment = Alignment::bottomTrailing;
    // The editor's page of the photo shown (lumaroo://photo/N, N from 1); empty for the
    // default image.
    QUrl widgetURL = {};
    // The caption laid out for the boxes it was drawn in; copies of the entry share it.
    std::shared_ptr<CaptionLayoutCache> captionCache = std::make_shared<CaptionLayoutCache>();
};

// {"date": ISO-8601 with offset, "text", "alignment", "image": {"width", "height"}}, the
// image size in pixels of the decoded image.
QJsonObject describeTimelineEntry(const SimpleEntry &entry);

// 2026-12-13T12:00:00.000+01:00 (always a numeric offset, also for UTC).
QString isoDateWithOffset(const QDateTime &date);
