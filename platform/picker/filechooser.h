#pragma once

#include <QString>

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

// The desktop's file dialog (a portal where the desktop offers one), image files only.
class DesktopFileChooser : public FileChooser {
public:
    void chooseImageFile(QWidget *parent, std::function<void(const QString &)> done) override;
};

} // namespace platform
