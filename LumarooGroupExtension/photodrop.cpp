/*
 * Moves dropped URLs from the widget host through an import on a worker thread and back to the
 * application's thread. add() appends each drop to m_waiting, and startNext() takes the oldest,
 * sets m_busy and starts a worker with its own copy of the URLs. The queued completion clears
 * m_busy, reports the result and calls startNext() again, which keeps the queue moving.
 */
#include "LumarooGroupExtension/photodrop.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

#include <vector>

#include "platform/alert/alertcontroller.h"
#include "platform/widgetkit/widgethost.h"
#include "shared/photoimport.h"
#include "shared/photostore.h"

namespace {

struct DropResult {
    int added = 0;
    QStringList problems;
};

// Runs on the worker thread: decodes and stores one photo at a time.
DropResult addDropped(const QList<QUrl> &urls)
{
    DropResult result;
    const std::vector<QByteArray> names = localFileNames(urls, &result.problems);
    ImportRequest request;
    request.skipsBrokenLinks = false;
    PhotoImport importing(request, [&result](const ImportOutcome &outcome) {
        // An outcome with an empty message adds no line, so it reaches neither the message box nor
        // finished().
        const QString line = importMessage(outcome, ImportVoice::WidgetDrop);
        if (!line.isEmpty())
            result.problems << line;
    });
    importing.run(importing.find(names));
    result.added = importing.tally().added;
    return result;
}

} // namespace

PhotoDrop::PhotoDrop(QObject *parent) : QObject(parent) {}

PhotoDrop::~PhotoDrop() = default;

void PhotoDrop::attach(platform::WidgetHost *host)
{
    m_host = host;
    host->setDropHandler([this](const QList<QUrl> &urls) { add(urls); });
}

bool PhotoDrop::add(const QList<QUrl> &urls)
{
    m_waiting << urls;
    if (!m_busy)
        startNext();
    return true;
}

void PhotoDrop::startNext()
{
    if (m_waiting.isEmpty())
        return;
    const QList<QUrl> urls = m_waiting.takeFirst();
    m_busy = true;
    // Becomes null if this object is destroyed during the import; the completion then returns
    // early, so photos already stored stay but no reload or message follows.
    QPointer<PhotoDrop> self(this);
    QThread *worker = QThread::create([self, urls] {
        const DropResult result = addDropped(urls);
        // Posted to the application's thread, so the worker itself never touches m_busy, m_waiting
        // or the widgets.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, result] {
                if (!self)
                    return;
                self->m_busy = false;
                // One reload per drop: the widget draws its new timeline once.
                if (result.added > 0)
                    reloadWidget();
                if (!result.problems.isEmpty() && self->m_host) {
                    auto *box = platform::AlertController::showMessage(
                        self->m_host, QStringLiteral("Not added"),
                        QStringLiteral("These could not be added:\n") +
                            platform::summarisedLines(result.problems));
                    box->setObjectName(QStringLiteral("dropMessage"));
                }
                emit self->finished(result.added, result.problems);
                self->startNext();
            },
            Qt::QueuedConnection);
    });
    // The thread object has no parent and is deleted through its own finished signal.
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}
