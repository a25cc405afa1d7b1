#include "platform/widgetcenter.h"

#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>

#include "platform/storeroot.h"

namespace platform {

WidgetCenter &WidgetCenter::shared()
{
    static WidgetCenter center;
    return center;
}

QString WidgetCenter::requestFolder()
{
    return storeRoot() + QStringLiteral("/widgetkit");
}

QString WidgetCenter::requestFile(const QString &kind)
{
    static const QRegularExpression plainName(QStringLiteral("^[A-Za-z0-9_-][A-Za-z0-9._-]*$"));
    if (!plainName.match(kind).hasMatch())
        return {};
    return requestFolder() + QLatin1Char('/') + kind + QStringLiteral(".reload");
}

quint64 WidgetCenter::readRequestCounter(const QString &kind)
{
    const QString path = requestFile(kind);
    if (path.isEmpty())
        return 0;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    bool ok = false;
    const quint64 counter = file.read(32).trimmed().toULongLong(&ok);
    return ok ? counter : 0;
}

void WidgetCenter::reloadTimelines(const QString &kind)
{
    const QString path = requestFile(kind);
    if (path.isEmpty() || !ensurePrivateFolder(requestFolder()))
        return;
    // Two editors may race here; the counter only has to change, not to count exactly.
    const quint64 next = readRequestCounter(kind) + 1;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(QByteArray::number(next) + '\n');
    file.commit();
}

} // namespace platform
