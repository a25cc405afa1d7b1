#include "platform/picker/filechooser.h"

#include <QFileDialog>
#include <QImageReader>
#include <QPointer>
#include <QStandardPaths>

namespace platform {

namespace {
std::unique_ptr<FileChooser> &installed()
{
    static std::unique_ptr<FileChooser> chooser;
    return chooser;
}

QString imageFilter()
{
    QStringList patterns;
    for (const QByteArray &suffix : QImageReader::supportedImageFormats())
        patterns << QStringLiteral("*.") + QString::fromLatin1(suffix);
    return QObject::tr("Photos (%1)").arg(patterns.join(QLatin1Char(' ')));
}
} // namespace

FileChooser &FileChooser::shared()
{
    static DesktopFileChooser desktop;
    return installed() ? *installed() : desktop;
}

void FileChooser::setShared(std::unique_ptr<FileChooser> chooser)
{
    installed() = std::move(chooser);
}

void DesktopFileChooser::chooseImageFile(QWidget *parent,
                                         std::function<void(const QString &)> done)
{
    // Window-modal and asynchronous, so the app's event loop keeps running.
    auto *dialog = new QFileDialog(parent, QObject::tr("Choose a photo"),
                                   QStandardPaths::writableLocation(
                                       QStandardPaths::PicturesLocation),
                                   imageFilter());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setWindowModality(Qt::WindowModal);
    auto answered = std::make_shared<bool>(false);
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog,
                     [done, answered](const QString &path) {
                         *answered = true;
                         done(path);
                     });
    QObject::connect(dialog, &QDialog::finished, dialog, [done, answered] {
        if (!*answered) {
            *answered = true;
            done(QString());
        }
    });
    dialog->open();
}

} // namespace platform
