/*
 * Takes a person from choosing a file through cropping to a finished image on three stacked pages:
 * busy, message and crop. openFile() and choose() each show the busy page, hand a decode to a
 * worker thread through runDecode(), and continue on the main thread with the crop page or a
 * message. Both take a new number from m_job, and an answer whose number is no longer current is
 * dropped, which is also how cancel() silences work under way. m_path and m_fullSize describe the
 * photo in the crop view and are empty after a failed open. Close-up decodes for the crop view run
 * beside this, matched by their own tickets.
 */
#include "platform/picker/imagepickercontroller.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QKeyEvent>
#include <QPushButton>
#include <QSlider>
#include <QStackedWidget>
#include <QThreadPool>
#include <QVBoxLayout>

#include <cmath>

#include "platform/picker/cropview.h"
#include "platform/picker/filechooser.h"
#include "imaging/decodeprocess.h"
#include "imaging/imagedecoder.h"

namespace platform {

namespace {
// The crop step shows the whole photo at about screen resolution; more only when zoomed.
constexpr int kPreviewSide = 1600;
// With a maximum zoom of 4, one step multiplies the zoom by 4^(1/1000), about 1.0014.
constexpr int kSliderSteps = 1000;

// Runs `work` on a worker thread and `then` with its result on the main thread, unless
// `guard` is gone by then.
template <typename Result>
void runDecode(QObject *guard, std::function<Result()> work, std::function<void(Result)> then)
{
    // `work` runs even when the guard has gone, so it must capture values and not the controller;
    // only `then` may use `this`.
    QPointer<QObject> alive(guard);
    QThreadPool::globalInstance()->start([alive, work = std::move(work), then = std::move(then)] {
        Result result = work();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [alive, then, result = std::move(result)] {
                // Tested on the main thread, where the controller and its guard are destroyed, so
                // the guard cannot vanish between this test and the call.
                if (alive)
                    then(result);
            },
            Qt::QueuedConnection);
    });
}

// What openFile() gets back from the worker. A null preview means failure, whether or not error
// has text.
struct Opened {
    ImageDecoder::Info info;
    QImage preview;
    QString error;
};

struct Decoded {
    QImage image;
    QString error;
};

// What the person reads when the file could not be used: the decoder's own words, or,
// when the reader ended without answering, that the file took it down.
QString messageOf(const DecodeProcess::Result &result)
{
    // The first four kinds put info.error into a sentence as the reason; Refused passes it on
    // unchanged.
    switch (result.failure) {
    case DecodeProcess::Failure::OutOfMemory:
    case DecodeProcess::Failure::TooSlow:
    case DecodeProcess::Failure::ReaderFailed:
    case DecodeProcess::Failure::NotStarted:
        return QObject::tr("This photo could not be read: %1.").arg(result.info.error);
    case DecodeProcess::Failure::None:
    case DecodeProcess::Failure::Refused:
        break;
    }
    return result.info.error;
}

// Takes the result by value so that the image can be moved out. On success the error stays empty.
Decoded decodedOf(DecodeProcess::Result result)
{
    return {std::move(result.image), result.ok() ? QString() : messageOf(result)};
}
} // namespace

ImagePickerController::ImagePickerController(QWidget *parent) : ViewController(parent)
{
    // A child of the picker, so it dies with it, and runDecode() then skips the callbacks that
    // captured `this`.
    m_lifetime = new QObject(this);
    setWindowTitle(tr("Choose a photo"));
    setMinimumSize(520, 600);

    auto *layout = new QVBoxLayout(this);
    m_prompt = new QLabel(this);
    m_prompt->setObjectName(QStringLiteral("pickerPrompt"));
    m_prompt->setAlignment(Qt::AlignCenter);
    m_prompt->hide();
    layout->addWidget(m_prompt);
    // The order in which pages are added below fixes the numbers 0, 1 and 2 that the other methods
    // test and set.
    m_pages = new QStackedWidget(this);
    layout->addWidget(m_pages, 1);

    // Page 0: busy.
    auto *busy = new QWidget(m_pages);
    auto *busyLayout = new QVBoxLayout(busy);
    busyLayout->addStretch();
    m_busyLabel = new QLabel(busy);
    m_busyLabel->setAlignment(Qt::AlignCenter);
    m_busyBar = new QProgressBar(busy);
    m_busyBar->setRange(0, 0); // indeterminate
    m_busyBar->setAccessibleName(tr("Working"));
    busyLayout->addWidget(m_busyLabel);
    busyLayout->addWidget(m_busyBar);
    busyLayout->addStretch();
    m_pages->addWidget(busy);

    // Page 1: message.
    m_message = new QLabel(m_pages);
    m_message->setObjectName(QStringLiteral("pickerMessage"));
    m_message->setWordWrap(true);
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_pages->addWidget(m_message);

    // Page 2: crop.
    auto *cropPage = new QWidget(m_pages);
    auto *cropLayout = new QVBoxLayout(cropPage);
    cropLayout->setContentsMargins(0, 0, 0, 0);
    m_crop = new CropView(cropPage);
    cropLayout->addWidget(m_crop, 1);
    auto *zoomRow = new QHBoxLayout;
    auto *zoomLabel = new QLabel(tr("Zoom"), cropPage);
    m_zoomSlider = new QSlider(Qt::Horizontal, cropPage);
    m_zoomSlider->setRange(0, kSliderSteps);
    m_zoomSlider->setAccessibleName(tr("Zoom"));
    zoomLabel->setBuddy(m_zoomSlider);
    zoomRow->addWidget(zoomLabel);
    zoomRow->addWidget(m_zoomSlider, 1);
    cropLayout->addLayout(zoomRow);
    m_pages->addWidget(cropPage);

    // Zoom runs along the slider on a log scale, so each step feels the same.
    connect(m_zoomSlider, &QSlider::valueChanged, this, [this](int value) {
        // Slider 0 gives zoom 1 and 1000 gives the maximum; with a maximum of 4, the middle, 500,
        // gives 4^0.5 = 2.
        const double t = double(value) / kSliderSteps;
        m_crop->setZoom(std::pow(m_crop->maximumZoom(), t));
    });
    connect(m_crop, &CropView::zoomChanged, this, [this](double zoom) {
        const double max = m_crop->maximumZoom();
        // The inverse of the mapping above: zoom 2 with a maximum of 4 gives log 2 / log 4 * 1000
        // = 500. A maximum of 1 would divide by log 1 = 0, so the slider then rests at 0.
        const int value = max > 1 ? int(std::lround(std::log(zoom) / std::log(max) * kSliderSteps))
                                  : 0;
        // Unblocked, setValue() would fire valueChanged and set the zoom again from the rounded
        // slider position, replacing the exact zoom the view just reported.
        const QSignalBlocker block(m_zoomSlider);
        m_zoomSlider->setValue(value);
    });
    m_crop->detailRequested = [this](QRect region, QSize pixels, int ticket) {
        // Copied now, because m_path may change while the worker reads.
        const QString path = m_path;
        runDecode<Decoded>(
            m_lifetime,
            [path, region, pixels] {
                return decodedOf(DecodeProcess::decodeRegion(path, region, pixels));
            },
            [this, region, ticket](Decoded d) {
                // A failed close-up is dropped without a message. The region and ticket go back as
                // they came, so the view can match the answer to its request.
                if (!d.image.isNull())
                    m_crop->setDetail(d.image, region, ticket);
            });
    };

    auto *buttons = new QHBoxLayout;
    auto *cancelButton = new QPushButton(tr("Cancel"), this);
    cancelButton->setShortcut(QKeySequence(Qt::Key_Escape));
    m_otherButton = new QPushButton(tr("Choose Another Photo…"), this);
    m_chooseButton = new QPushButton(tr("Choose"), this);
    m_chooseButton->setDefault(true);
    buttons->addWidget(cancelButton);
    buttons->addStretch();
    buttons->addWidget(m_otherButton);
    buttons->addWidget(m_chooseButton);
    layout->addLayout(buttons);
    connect(cancelButton, &QPushButton::clicked, this, &ImagePickerController::cancel);
    connect(m_otherButton, &QPushButton::clicked, this, &ImagePickerController::askForFile);
    connect(m_chooseButton, &QPushButton::clicked, this, &ImagePickerController::choose);
    // The first page added to the stack, busy, became the current one; this moves to the message
    // page and keeps Choose disabled until a photo is open.
    showMessage(tr("Choose a photo to begin."));
}

ImagePickerController::~ImagePickerController() = default;

void ImagePickerController::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // A focused button wins over the default: with the focus on Cancel, Return cancels. A
        // disabled one is passed over and Choose gets the key.
        if (auto *focused = qobject_cast<QPushButton *>(focusWidget()); focused && focused->isEnabled()) {
            focused->click();
            return;
        }
        if (m_chooseButton->isEnabled()) {
            m_chooseButton->click();
            return;
        }
    }
    ViewController::keyPressEvent(event);
}

void ImagePickerController::viewDidAppear(bool animated)
{
    ViewController::viewDidAppear(animated);
    if (!m_askedOnce) {
        // Set before asking, so a later appearance does not open the chooser by itself again.
        m_askedOnce = true;
        askForFile();
    }
}

void ImagePickerController::askForFile()
{
    // The chooser may answer after the picker is deleted, so the callback holds a weak pointer and
    // tests it first.
    QPointer<ImagePickerController> self(this);
    // One step at a time: the chooser takes the crop step's place over the window that
    // asked, and the crop step comes back with the chosen photo (or the one it had).
    QWidget *over = this;
    if (ViewController *presenter = presentingViewController()) {
        over = presenter->window();
        hide();
    }
    FileChooser::shared().chooseImageFile(over, [self](const QString &path) {
        if (!self)
            return;
        if (path.isEmpty() && self->m_pages->currentIndex() != 2) {
            self->cancel(); // cancelled with no photo in the picker: one cancel closes it
            return;
        }
        // Reached with a path, or with a cancel that returns to the crop page. The picker is shown
        // before openFile(), so its busy page can be seen.
        if (self->isHidden() && self->presentingViewController()) {
            self->show();
            self->activateWindow();
        }
        if (!path.isEmpty())
            self->openFile(path);
    });
}

bool ImagePickerController::isBusy() const
{
    return m_pages->currentIndex() == 0;
}

QString ImagePickerController::message() const
{
    return m_pages->currentIndex() == 1 ? m_message->text() : QString();
}

void ImagePickerController::showBusy(const QString &text)
{
    m_busyLabel->setText(text);
    m_pages->setCurrentIndex(0);
    // Both are off while a decode runs, so the buttons cannot start a second one; Cancel stays
    // usable.
    m_chooseButton->setEnabled(false);
    m_otherButton->setEnabled(false);
}

void ImagePickerController::showMessage(const QString &text)
{
    m_message->setText(text);
    m_pages->setCurrentIndex(1);
    m_chooseButton->setEnabled(false);
    m_otherButton->setEnabled(true);
}

void ImagePickerController::showCrop()
{
    m_pages->setCurrentIndex(2);
    m_chooseButton->setEnabled(true);
    m_otherButton->setEnabled(true);
    // With the focus here and not on a button, Return falls through to Choose in keyPressEvent().
    m_crop->setFocus();
}

void ImagePickerController::setPrompt(const QString &prompt)
{
    m_prompt->setText(prompt);
    m_prompt->setVisible(!prompt.isEmpty());
}

QString ImagePickerController::prompt() const
{
    return m_prompt->text();
}

void ImagePickerController::openFile(const QString &path)
{
    m_askedOnce = true; // a file in hand needs no chooser
    // If a second file is opened while the first is decoding, the first answer carries job 1,
    // finds m_job at 2 and returns before changing anything.
    const int job = ++m_job;
    showBusy(tr("Opening the photo…"));
    runDecode<Opened>(
        m_lifetime,
        [path] {
            // The file is read in the decode program: only the preview comes back.
            DecodeProcess::Result read = DecodeProcess::decodeFitting(path, kPreviewSide);
            Opened o;
            o.info = read.info;
            o.error = read.ok() ? QString() : messageOf(read);
            o.preview = std::move(read.image);
            return o;
        },
        [this, path, job](Opened o) {
            if (job != m_job)
                return;
            if (o.preview.isNull()) {
                // Forgetting the earlier photo makes choose() return at once, even when it is
                // called without the button.
                m_path.clear();
                m_fullSize = QSize();
                showMessage(o.error.isEmpty() ? tr("This photo could not be opened.") : o.error);
                // Sends the label's text rather than o.error, so listeners also get the fallback
                // wording.
                emit photoFailed(m_message->text());
                return;
            }
            m_path = path;
            m_fullSize = o.info.uprightSize;
            // The view gets the full upright size along with the smaller preview. choose() reads
            // the crop rectangle as full-size pixels, so the preview's resolution does not limit
            // the final image.
            m_crop->setPhoto(m_fullSize, o.preview);
            showCrop();
            emit photoReady();
        });
}

void ImagePickerController::choose()
{
    if (m_path.isEmpty() || m_fullSize.isEmpty())
        return;
    // Rounded, not widened: a square frame stays square.
    const QRectF frame = m_crop->cropRect();
    // A frame at (10.4, 20.6) of 300.5 x 300.5 becomes (10, 21) of 301 x 301. The intersection
    // cuts off what rounding pushes past the photo's edge.
    const QRect region = m_allowsEditing
                             ? QRect(qRound(frame.x()), qRound(frame.y()), qRound(frame.width()),
                                     qRound(frame.height()))
                                   .intersected(QRect(QPoint(0, 0), m_fullSize))
                             : QRect(QPoint(0, 0), m_fullSize);
    // Also protects the division by region.height() below.
    if (region.isEmpty())
        return;
    // A 1200 x 800 region at height 500 becomes 750 wide. A 1 x 2000 one gives 0.25, which rounds
    // to 0 and is raised to 1 so that the size is not empty.
    const QSize out(std::max(1, int(std::lround(double(region.width()) * m_editedHeight /
                                                region.height()))),
                    m_editedHeight);
    const QString path = m_path;
    // The counter is shared with openFile(), so a newer open or a cancel discards this result.
    const int job = ++m_job;
    showBusy(tr("Preparing the photo…"));
    runDecode<Decoded>(
        m_lifetime,
        [path, region, out] {
            return decodedOf(DecodeProcess::decodeRegion(path, region, out));
        },
        [this, job](Decoded d) {
            if (job != m_job)
                return;
            if (d.image.isNull()) {
                showMessage(d.error);
                emit photoFailed(d.error);
                return;
            }
            // The crop page comes back first, since the picker stays presented until the delegate
            // dismisses it. The delegate is called last, so nothing here touches the picker
            // afterwards.
            showCrop();
            finishWith(d.image);
        });
}

void ImagePickerController::finishWith(const QImage &image)
{
    QVariantMap info;
    // This is the image choose() decoded, already scaled to m_editedHeight; with editing on, both
    // keys hold the same one.
    info.insert(QLatin1String(UIImagePickerControllerOriginalImage), image);
    if (m_allowsEditing)
        info.insert(QLatin1String(UIImagePickerControllerEditedImage), image);
    if (m_delegate)
        m_delegate->imagePickerControllerDidFinishPickingMediaWithInfo(this, info);
}

void ImagePickerController::cancel()
{
    // Makes answers still to come from openFile() or choose() stale, so they cause no signal or
    // delegate call. The worker itself runs on to its end.
    ++m_job;
    dismissViewController(true);
}

} // namespace platform
