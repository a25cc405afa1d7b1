#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

// The program's Info values: a build-time table (lumaroo_config.h) holding
// "CFBundleDisplayName" and "CFBundleName" where they are set (an empty setting is absent).
QVariantMap infoDictionary();
// The Info value of `key`, or an invalid QVariant when absent. Values may be of any type.
QVariant objectForInfoDictionaryKey(const QString &key);

// "CFBundleDisplayName" if present and a text, else "CFBundleName" if present and a text,
// else empty. Worked out on first use and kept for the process.
QString appDisplayName();
// "I found one of the best application... You must try too... Download " + appDisplayName()
// + " App Now ...\n" + the share link. Worked out on first use and kept for the process.
QString shareText();

// The same derivations for a given table and link, without caching.
QString appDisplayNameFrom(const QVariantMap &info);
QString shareTextFor(const QString &displayName, const QString &shareLink);

// Forgets the kept texts; a table replaces the build-time one until the next reset (an
// empty optional restores it). Tests only.
void resetAppInfoForTesting(std::optional<QVariantMap> info = std::nullopt);
