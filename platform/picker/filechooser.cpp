#include "platform/picker/filechooser.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageReader>
#include <QPointer>
#include <QStandardPaths>

#include "platform/defaults.h"

namespace platform {

namespace {
std::unique_ptr<FileChooser> &installed()
{
    static std::unique_ptr<FileChooser> chooser;
    return chooser;
}

// What the picker takes (and its message names): JPEG, PNG and GIF.
constexpr const char *kAcceptedFormats[] = {"jpeg", "jpg", "png", "gif"};
constexpr auto kLastFolderKey = "PickerLastFolderKey";
} // namespace

QStringList pickerImageSuffixes()
{
    const QList<QByteArray> decodable = QImageReader::supportedImageFormats();
    QStringList suffixes;
    for (const char *format : kAcceptedFormats)
        if (decodable.contains(QByteArray(format)))
            suffixes << QString::fromLatin1(format);
    return suffixes;
}

QString pickerImageFilter()
{
    QStringList patterns;
    for (const QString &suffix : pickerImageSuffixes()) {
        patterns << QStringLiteral("*.") + suffix;
        patterns << QStringLiteral("*.") + suffix.toUpper(); // camera files: IMG_0001.JPG
    }
    return QObject::tr("Photos (%1)").arg(patterns.join(QLatin1Char(' ')));
}

QString pickerStartFolder()
{
    if (auto store = Defaults::openStandard()) {
        const QString last = store->string(QLatin1String(kLastFolderKey)).value_or(QString());
        if (!last.isEmpty() && QFileInfo(last).isDir())
            return last;
    }
    // The desktop's pictures folder (XDG user dirs) when it exists; a folder that does not
    // would open the dialog with its name typed in as a file name.
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (!pictures.isEmpty() && QFileInfo(pictures).isDir())
        return pictures;
    return QDir::homePath();
}

void rememberPickerFolder(const QString &chosenFile)
{
    const QString folder = QFileInfo(chosenFile).absolutePath();
    if (folder.isEmpty())
        return;
    if (auto store = Defaults::openStandard())
        store->setString(QLatin1String(kLastFolderKey), folder);
}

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
    auto *dialog = new QFileDialog(parent, QObject::tr("Choose a photo"), pickerStartFolder(),
                                   pickerImageFilter());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setWindowModality(Qt::WindowModal);
    auto answered = std::make_shared<bool>(false);
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog,
                     [done, answered](const QString &path) {
                         *answered = true;
                         rememberPickerFolder(path);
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
