#include "platform/widgetcenter.h"

#include <QDateTime>
#include <QFile>
#include <QRandomGenerator>

#include <algorithm>
#include <atomic>

#include "platform/atomicfile.h"
#include "platform/storeroot.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {
std::atomic<quint64> g_written{0};
}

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
    // A plain file name: ASCII letters, digits, '_', '-' and '.', not starting with '.'.
    // Checked by hand: a regular expression would load its engine into the widget.
    const auto plain = [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
               c == u'_' || c == u'-' || c == u'.';
    };
    if (kind.isEmpty() || kind.front() == u'.' || !std::all_of(kind.begin(), kind.end(), plain))
        return {};
    return requestFolder() + QLatin1Char('/') + kind + QStringLiteral(".reload");
}

QByteArray WidgetCenter::readRequest(const QString &kind)
{
    const QString path = requestFile(kind);
    if (path.isEmpty())
        return {};
    // Non-blocking and without following links: a FIFO or device put there must not hang
    // the reader.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return {};
    struct stat st {};
    QByteArray value;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        char buffer[128];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0)
            value = QByteArray(buffer, int(n)).trimmed();
    }
    ::close(fd);
    return value;
}

quint64 WidgetCenter::requestsWritten()
{
    return g_written.load();
}

QByteArray WidgetCenter::reloadTimelines(const QString &kind)
{
    const QString path = requestFile(kind);
    if (path.isEmpty() || !ensurePrivateFolder(requestFolder()))
        return {};
    const QByteArray value = QByteArray::number(QDateTime::currentMSecsSinceEpoch()) + '-' +
                             QByteArray::number(qint64(::getpid())) + '-' +
                             QByteArray::number(QRandomGenerator::system()->generate64(), 16);
    // A signal to the running widget, which reloads at its own start anyway: it need not
    // outlast a power cut, so it costs no sync.
    if (!writeFileAtomically(path, value + '\n', 0600, nullptr, Durability::WholeForReaders))
        return {};
    ++g_written;
    return value;
}

} // namespace platform
