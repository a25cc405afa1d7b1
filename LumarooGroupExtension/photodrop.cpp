#include "LumarooGroupExtension/photodrop.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPointer>
#include <QThread>

#include <vector>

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
    QStringList unreadable;
    const std::vector<ImportCandidate> candidates = listImportCandidates(names, &unreadable);
    result.problems << unreadable;
    for (const ImportCandidate &candidate : candidates) {
        if (candidate.linkToFolder)
            continue;
        const PhotoFile file(candidate.path);
        PhotoProblem problem;
        const std::optional<PreparedPhoto> photo = preparePhoto(file, &problem);
        if (!photo) {
            result.problems << QStringLiteral("%1: %2").arg(file.displayName(), problem.message);
            continue;
        }
        const SlotAdd added = addSlotUnlessStored(photo->png, photo->pixelHash, std::nullopt,
                                                  std::nullopt);
        if (added.outcome == SlotAdd::Outcome::Added) {
            ++result.added;
        } else if (added.outcome == SlotAdd::Outcome::Failed) {
            result.problems << QStringLiteral(
                "The photo store is busy, damaged or not writable: the rest was not added.");
            break;
        }
        // Already stored: nothing to add and nothing to say.
    }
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
    if (m_busy)
        return false;
    m_busy = true;
    QPointer<PhotoDrop> self(this);
    QThread *worker = QThread::create([self, urls] {
        const DropResult result = addDropped(urls);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, result] {
                if (!self)
                    return;
                self->m_busy = false;
                // One reload for the whole drop: the widget draws its new timeline once.
                if (result.added > 0)
                    reloadWidget();
                if (!result.problems.isEmpty() && self->m_host) {
                    auto *box = new QMessageBox(QMessageBox::Information,
                                                QStringLiteral("Not added"),
                                                QStringLiteral("These could not be added:\n") +
                                                    result.problems.join(QLatin1Char('\n')),
                                                QMessageBox::Ok, self->m_host);
                    box->setAttribute(Qt::WA_DeleteOnClose);
                    box->setObjectName(QStringLiteral("dropMessage"));
                    box->open();
                }
                emit self->finished(result.added, result.problems);
            },
            Qt::QueuedConnection);
    });
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
    return true;
}
