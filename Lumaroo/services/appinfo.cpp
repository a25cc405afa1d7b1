/*
 * Derives the app's display name and share text from a table of Info values and keeps both after
 * first use. The table itself is built anew on each call, unless an override is set. shareText
 * takes its name from appDisplayName, so asking for it first also fixes the name.
 */
#include "Lumaroo/services/appinfo.h"

#include "lumaroo_config.h"

namespace {

const QString displayNameKey = QStringLiteral("CFBundleDisplayName");
const QString bundleNameKey = QStringLiteral("CFBundleName");

// The process-wide values of this file, in one resettable place.
struct AppInfoState {
    std::optional<QVariantMap> infoOverride;
    // Unset means not worked out yet, so an empty name is kept as a result too and not derived
    // again.
    std::optional<QString> displayName;
    std::optional<QString> shareText;
};

AppInfoState &state()
{
    static AppInfoState s;
    return s;
}

std::optional<QString> textValue(const QVariantMap &info, const QString &key)
{
    const auto it = info.constFind(key);
    // The type is checked because QVariant would otherwise convert: a number 5 would come back as
    // the text "5".
    if (it == info.constEnd() || it->typeId() != QMetaType::QString)
        return std::nullopt;
    return it->toString();
}

} // namespace

QVariantMap infoDictionary()
{
    if (state().infoOverride)
        return *state().infoOverride;
    QVariantMap info;
    const QString display = QString::fromUtf8(lumaroo::config::bundleDisplayName);
    const QString name = QString::fromUtf8(lumaroo::config::bundleName);
    if (!display.isEmpty())
        info.insert(displayNameKey, display);
    if (!name.isEmpty())
        info.insert(bundleNameKey, name);
    return info;
}

QVariant objectForInfoDictionaryKey(const QString &key)
{
    return infoDictionary().value(key);
}

QString appDisplayNameFrom(const QVariantMap &info)
{
    // A display name that is present but empty still wins over the bundle name. The build-time
    // table never holds one, as infoDictionary leaves empty settings out.
    if (const auto display = textValue(info, displayNameKey))
        return *display;
    return textValue(info, bundleNameKey).value_or(QString());
}

QString shareTextFor(const QString &displayName, const QString &shareLink)
{
    return QStringLiteral("I found one of the best application... You must try too... Download ") +
           displayName + QStringLiteral(" App Now ...\n") + shareLink;
}

QString appDisplayName()
{
    auto &s = state();
    if (!s.displayName)
        s.displayName = appDisplayNameFrom(infoDictionary());
    return *s.displayName;
}

QString shareText()
{
    auto &s = state();
    if (!s.shareText)
        s.shareText = shareTextFor(appDisplayName(), QString::fromUtf8(lumaroo::config::shareLink));
    return *s.shareText;
}

void resetAppInfoForTesting(std::optional<QVariantMap> info)
{
    // The kept texts go together with the table, or they would still show the names of the old
    // one.
    state() = AppInfoState{std::move(info), std::nullopt, std::nullopt};
}
