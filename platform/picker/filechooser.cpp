#include "platform/picker/filechooser.h"
#include "platform/dialogwindow.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QScreen>
#include <QPointer>
#include <QStandardPaths>

#include "imaging/formats.h"
#include "platform/defaults.h"

namespace platform {

namespace {
std::unique_ptr<FileChooser> &installed()
{
    static std::unique_ptr<FileChooser> chooser;
    return chooser;
}

QString patternsFor(const QStringList &suffixes)
{
    QStringList patterns;
    for (const QString &suffix : suffixes)
        patterns << QStringLiteral("*.") + suffix
                 << QStringLiteral("*.") + suffix.toUpper(); // camera files: IMG_0001.JPG
    return patterns.join(QLatin1Char(' '));
}
constexpr auto kLastFolderKey = "PickerLastFolderKey";
} // namespace

QStringList pickerImageSuffixes()
{
    QStringList suffixes;
    for (const PhotoFormat &format : photoFormats())
        for (const char *extension : format.extensions)
            suffixes << QString::fromLatin1(extension);
    return suffixes;
}

QStringList pickerImageFilters()
{
    QStringList filters{QObject::tr("Photos (%1)").arg(patternsFor(pickerImageSuffixes()))};
    // One per format, as imaging's table of formats names them and in its order (the
    // decoder tells formats by their content, not by name).
    for (const PhotoFormat &format : photoFormats()) {
        QStringList suffixes;
        for (const char *extension : format.extensions)
            suffixes << QString::fromLatin1(extension);
        filters << QStringLiteral("%1 (%2)").arg(QLatin1String(format.name), patternsFor(suffixes));
    }
    filters << QObject::tr("All files (*)");
    return filters;
}

QString pickerImageFilter() { return pickerImageFilters().join(QStringLiteral(";;")); }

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
    auto *dialog = new QFileDialog(parent, QObject::tr("Choose a photo"), pickerStartFolder());
    attachDialog(dialog, parent);
    dialog->setNameFilters(pickerImageFilters());
    dialog->selectNameFilter(pickerImageFilters().constFirst());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setWindowModality(Qt::WindowModal);
    // Qt's own chooser, shown where the desktop offers none, cuts its columns ("49....KiB")
    // at its default size; the desktop's own choosers keep their own size.
    const QScreen *screen = parent && parent->screen() ? parent->screen() : QGuiApplication::primaryScreen();
    const QSize room = screen ? screen->availableGeometry().size() * 0.9 : QSize(820, 540);
    dialog->resize(QSize(820, 540).boundedTo(room));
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
