#pragma once

#include <QImage>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include "platform/viewcontroller.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QSlider;
class QStackedWidget;

namespace platform {

class CropView;
class ImagePickerController;

// Keys of the picker's result.
inline constexpr const char *UIImagePickerControllerEditedImage =
    "UIImagePickerControllerEditedImage";
inline constexpr const char *UIImagePickerControllerOriginalImage =
    "UIImagePickerControllerOriginalImage";

class ImagePickerControllerDelegate {
public:
    virtual ~ImagePickerControllerDelegate() = default;
    // The person confirmed a photo. `info` holds QImage values under the keys above. The
    // picker stays presented: the delegate dismisses it.
    virtual void imagePickerControllerDidFinishPickingMediaWithInfo(ImagePickerController *picker,
                                                                    const QVariantMap &info) = 0;
};

// The photo picker: the desktop's file chooser (FileChooser::shared()), then, with editing
// on, a square crop step. Decoding runs on a worker thread while a busy indicator shows.
// A file that cannot be used shows its message here and the picker stays open; Cancel
// dismisses it. Main thread only.
class ImagePickerController : public ViewController {
    Q_OBJECT
public:
    explicit ImagePickerController(QWidget *parent = nullptr);
    ~ImagePickerController() override;

    void setAllowsEditing(bool allows) { m_allowsEditing = allows; }
    bool allowsEditing() const { return m_allowsEditing; }
    // Not owned; may be null.
    void setDelegate(ImagePickerControllerDelegate *delegate) { m_delegate = delegate; }

    // The height of the edited image handed to the delegate, width in proportion: the
    // editor stores photos 500 pixels high, so the crop is resampled once, straight from
    // the file to the stored size, and the editor has nothing left to scale.
    static constexpr int kDefaultEditedImageHeight = 500;
    void setEditedImageHeight(int height) { m_editedHeight = height; }

    // Opens a file as if chosen (what the file chooser step hands on). Called before the
    // picker appears, the file chooser is not shown at all.
    void openFile(const QString &path);
    // A short line over the photo, e.g. where a queue of photos stands ("2 of 5"); empty
    // hides it.
    void setPrompt(const QString &prompt);
    QString prompt() const;

    // What the picker shows now.
    bool isBusy() const;
    QString message() const;
    CropView *cropView() const { return m_crop; }

    void viewDidAppear(bool animated) override;

    // Confirms the current crop (the "Choose" button).
    void choose();
    void cancel();

protected:
    // Return and Enter press the button with the keyboard, else Choose (the default).
    void keyPressEvent(QKeyEvent *event) override;
public:

signals:
    // Emitted when a file was opened and is ready to crop, or failed with a message.
    void photoReady();
    void photoFailed(const QString &message);

private:
    void askForFile();
    void showBusy(const QString &text);
    void showMessage(const QString &text);
    void showCrop();
    void finishWith(const QImage &image);

    QPointer<QObject> m_lifetime; // guards answers from worker threads
    ImagePickerControllerDelegate *m_delegate = nullptr;
    bool m_allowsEditing = false;
    bool m_askedOnce = false;
    int m_editedHeight = kDefaultEditedImageHeight;
    int m_job = 0;
    QString m_path;
    QSize m_fullSize;

    QStackedWidget *m_pages = nullptr;
    QLabel *m_prompt = nullptr;
    QLabel *m_busyLabel = nullptr;
    QProgressBar *m_busyBar = nullptr;
    QLabel *m_message = nullptr;
    CropView *m_crop = nullptr;
    QSlider *m_zoomSlider = nullptr;
    QPushButton *m_chooseButton = nullptr;
    QPushButton *m_otherButton = nullptr;
};

} // namespace platform
