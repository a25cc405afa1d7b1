// Photos dropped on the page: a queue through the crop step.
#include "Lumaroo/editor/viewcontroller.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QTimer>

#include "Lumaroo/editor/editorsettings.h"
#include "Lumaroo/editor/pageindex.h"
#include "platform/alert/alertcontroller.h"
#include "imaging/imageencoding.h"
#include "shared/photoimport.h"
#include "shared/photostore.h"

void ViewController::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void ViewController::dragMoveEvent(QDragMoveEvent *event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void ViewController::dropEvent(QDropEvent *event)
{
    if (!event->mimeData()->hasUrls())
        return;
    event->acceptProposedAction();
    const QList<QUrl> urls = event->mimeData()->urls();
    // After the drop has finished: the source waits for this event to return.
    QTimer::singleShot(0, this, [this, urls] { dropPhotos(urls); });
}

void ViewController::dropPhotos(const QList<QUrl> &urls)
{
    // A drop while the photos of an earlier one are cropped joins their queue; over any
    // other screen (the picker of Select Photo, a message) it is left alone.
    const bool joining = !m_dropQueue.isEmpty();
    if (!joining && presentedViewController())
        return;
    const int done = joining ? m_dropTotal - int(m_dropQueue.size()) : 0;
    const std::vector<QByteArray> names = localFileNames(urls, &m_dropProblems);
    // The import's walk and the picker's check, before anything is cropped; each photo is
    // stored once the person has cropped it (addDroppedPhoto).
    ImportRequest check;
    check.step = ImportStep::Check;
    check.skipsBrokenLinks = false;
    PhotoImport checking(check, [this](const ImportOutcome &outcome) {
        if (outcome.kind == ImportOutcome::Kind::Checked)
            m_dropQueue << QFile::decodeName(outcome.path);
        else if (const QString line = importMessage(outcome, ImportVoice::EditorDrop);
                 !line.isEmpty())
            m_dropProblems << line;
    });
    checking.run(checking.find(names));
    if (joining) {
        m_dropTotal = done + int(m_dropQueue.size());
        if (auto *picker = qobject_cast<platform::ImagePickerController *>(presentedViewController()))
            picker->setPrompt(QStringLiteral("%1 of %2")
                                  .arg(m_dropTotal - int(m_dropQueue.size()) + 1)
                                  .arg(m_dropTotal));
        return; // the crop shown goes on; the new photos follow
    }
    m_dropTotal = int(m_dropQueue.size());
    if (m_dropQueue.isEmpty())
        finishDrop();
    else
        cropNextDropped();
}

void ViewController::cropNextDropped()
{
    if (m_dropQueue.isEmpty()) {
        finishDrop();
        return;
    }
    auto *picker = new platform::ImagePickerController;
    picker->setAllowsEditing(true);
    picker->setDelegate(this);
    if (m_dropTotal > 1)
        picker->setPrompt(QStringLiteral("%1 of %2")
                              .arg(m_dropTotal - int(m_dropQueue.size()) + 1)
                              .arg(m_dropTotal));
    picker->openFile(m_dropQueue.first());
    m_dropCropped = false;
    // However the picker goes (Choose, Cancel, Escape, the window's close button): a photo
    // that was not stored ends the queue.
    connect(picker, &platform::ViewController::dismissed, this, [this] {
        if (m_dropQueue.isEmpty())
            return;
        if (m_dropCropped) {
            m_dropQueue.removeFirst();
        } else {
            m_dropQueue.clear();
        }
        QTimer::singleShot(0, this, &ViewController::cropNextDropped);
    });
    presentViewController(picker, true);
    if (picker->presentingViewController() != this) {
        m_dropQueue.clear();
        picker->deleteLater();
        finishDrop();
    }
}

void ViewController::addDroppedPhoto(const QImage &image)
{
    forgetUndo();
    const QByteArray png = encodePng(scaleImageToHeight(image, kStoredPhotoSide));
    const std::optional<qint64> added = png.isEmpty() ? std::nullopt
                                                      : addSlot(png, std::nullopt, std::nullopt);
    if (!added) {
        m_dropProblems << importMessage({ImportOutcome::Kind::StoreFailed, {}, -1,
                                         sharedStoreProblem().value_or(QString())},
                                        ImportVoice::EditorDrop);
        m_dropQueue.clear(); // the rest would fail alike
        return;
    }
    raisePageCount(*added + 1);
    PageControlView->setNumberOfPages(pageCount());
    reloadWidget();
}

void ViewController::finishDrop()
{
    m_dropTotal = 0;
    if (m_dropProblems.isEmpty())
        return;
    const QString text = QStringLiteral("These could not be added:\n") +
                         platform::summarisedLines(m_dropProblems);
    m_dropProblems.clear();
    reportStore(QStringLiteral("Not added"), text);
}
