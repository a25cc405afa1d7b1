#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QWidget;

namespace platform {

// The desktop's file chooser, asked for one image file. At the edge of the machine: tests
// install their own. Main thread only.
class FileChooser {
public:
    virtual ~FileChooser() = default;
    // Asks for an image file over `parent`; calls `done` once, later, with the chosen path or
    // an empty string when the person cancels.
    virtual void chooseImageFile(QWidget *parent, std::function<void(const QString &)> done) = 0;

    // The chooser in use: the desktop's own unless one was installed.
    static FileChooser &shared();
    // Installs `chooser` (null: back to the desktop's own).
    static void setShared(std::unique_ptr<FileChooser> chooser);
};

// The file suffixes the chooser offers, lower case: every format the picker reads (JPEG,
// PNG, HEIC, AVIF, WebP, TIFF, GIF).
QStringList pickerImageSuffixes();
// The chooser's filters, in the order offered: "Photos" (all of them), one per format, then
// "All files" (the picker tells a photo by its content). Suffixes in lower and upper case.
QStringList pickerImageFilters();
// The same, joined with ";;" as QFileDialog takes them.
QString pickerImageFilter();
// Where the chooser opens: the folder of the last photo chosen while it exists, else the
// desktop's pictures folder (XDG user dirs) if it exists, else home.
QString pickerStartFolder();
// Remembers the folder of `chosenFile` for the next start, in the standard store.
void rememberPickerFolder(const QString &chosenFile);

// The desktop's file dialog (a portal where the desktop offers one), image files only.
class DesktopFileChooser : public FileChooser {
public:
    void chooseImageFile(QWidget *parent, std::function<void(const QString &)> done) override;
};

} // namespace platform
