// Picking, scaling, storing, showing and deleting the page's photo.
#include <QBuffer>
#include <QDir>
#include <QScreen>
#include <QDropEvent>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>

#include "Lumaroo/screens/assets.h"
#include "platform/alert/alertcontroller.h"
#include "platform/picker/cropview.h"
#include "platform/picker/imagepickercontroller.h"
#include "tests/editor/editorfixture.h"
#include "tests/editor/pickerfixture.h"

namespace {

// Takes photos from their source to the slot: chosen in the picker or dropped on the page,
// cropped, scaled to 500 high, stored and shown, and also deleted. The file chooser is replaced by
// one that hands over a path set by the test, so no dialog waits for a person. A usual run is
// launch(), openPicker(), waiting for photoReady, choose(), then waiting for the slot to fill,
// since loading and cropping finish through the event loop. Drop tests build on the same fixture
// and step through a queue of crops. Results are judged by reading the slot back.
class EditorPhoto : public EditorFixture {
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        // The chooser gets the address of chosenPath, not its value, so a test can set or change
        // the path after SetUp.
        auto handed = std::make_unique<HandedPathChooser>(&chosenPath);
        // The plain pointer is taken before the move, because handed is empty afterwards. The
        // shared chooser owns the object from then on.
        chooser = handed.get();
        platform::FileChooser::setShared(std::move(handed));
    }
    void TearDown() override
    {
        // The replacement is taken out while chosenPath, which it points to, still exists. The
        // chooser member must not be used after this.
        platform::FileChooser::setShared(nullptr);
        EditorFixture::TearDown();
    }

    // Builds the result a picker would hand over, with the edited image as its one entry.
    static QVariantMap editedInfo(const QImage &image)
    {
        return {{QLatin1String(platform::UIImagePickerControllerEditedImage), image}};
    }

    // An empty slot gives an invalid size and bytes that are not PNG give 0x0, so a comparison
    // with an expected size fails in both cases instead of crashing.
    static QSize storedSize(qint64 slot)
    {
        const auto bytes = readSlotImage(slot);
        return bytes ? QImage::fromData(*bytes, "PNG").size() : QSize();
    }

    // Goes through the real button. The result is null when nothing, or something other than a
    // picker, is presented, so callers assert before using it.
    platform::ImagePickerController *openPicker(ViewController *page)
    {
        QTest::mouseClick(page->SelectImageButton, Qt::LeftButton);
        return qobject_cast<platform::ImagePickerController *>(page->presentedViewController());
    }

    // The directory and the files in it are removed when the fixture is destroyed, so paths stay
    // valid for the whole test.
    QTemporaryDir files;
    // An empty path stands for a person who cancels the chooser.
    QString chosenPath;
    // Not owned. Tests read from it how often the chooser was asked, over which window, and what
    // was showing besides it.
    HandedPathChooser *chooser = nullptr;
};

TEST_F(EditorPhoto, ScaleToHeightKeepsTheProportion)
{
    struct Row {
        QSize in;
        // The device pixel ratio set on the input image.
        double ratio;
        QSize out;
    };
    // The width is width * 500 / height: 1000x2000 gives 250 and 300x150 gives 1000. For 1x1000
    // this would be half a pixel, which is raised to 1. At ratio 2 width and height shrink alike
    // in points, so the result is again 250x500.
    const Row rows[] = {
        {{500, 500}, 1, {500, 500}},     {{3000, 3000}, 1, {500, 500}},
        {{37, 37}, 1, {500, 500}},       {{1000, 2000}, 1, {250, 500}},
        {{300, 150}, 1, {1000, 500}},    // enlarged
        {{1000, 2000}, 2, {250, 500}},   // points, not pixels, and drawn at scale 1
        {{1, 1000}, 1, {1, 500}},        // never narrower than one pixel
    };
    for (const Row &row : rows) {
        QImage image = solidImage(row.in.width(), row.in.height());
        image.setDevicePixelRatio(row.ratio);
        const QImage scaled = ViewController::scaleImageToHeight(image, 500);
        EXPECT_EQ(scaled.size(), row.out) << row.in.width() << "x" << row.in.height();
        // The result has ratio 1 whatever the input had, so its pixel size is also its size in
        // points.
        EXPECT_EQ(scaled.devicePixelRatio(), 1.0);
    }
    // A null image has height 0, so it has to be returned as null before the proportion is worked
    // out.
    EXPECT_TRUE(ViewController::scaleImageToHeight(QImage(), 500).isNull());
    // What the picker hands over is already 500 high: kept pixel for pixel, not resampled.
    QImage picked(500, 500, QImage::Format_RGB32);
    // Neighbouring pixels differ sharply: red goes from 252 at x = 36 to 3 at x = 37. Even slight
    // smoothing would therefore change the picture, which a plain colour would hide.
    for (int y = 0; y < 500; ++y)
        for (int x = 0; x < 500; ++x)
            picked.setPixel(x, y, qRgb((x * 7) & 0xFF, (y * 13) & 0xFF, (x ^ y) & 0xFF));
    EXPECT_EQ(ViewController::scaleImageToHeight(picked, 500), picked);
    // Transparent pixels stay transparent: the context is not opaque.
    QImage clear(40, 40, QImage::Format_ARGB32);
    clear.fill(Qt::transparent);
    EXPECT_EQ(qAlpha(ViewController::scaleImageToHeight(clear, 500).pixel(10, 10)), 0);
}

TEST_F(EditorPhoto, PickedImageIsStoredScaledOnlyInItsOwnSlot)
{
    struct Row {
        QSize edited;
        QSize stored;
    };
    const Row rows[] = {{{1200, 1200}, {500, 500}}, {{1000, 2000}, {250, 500}}};
    for (const Row &row : rows) {
        // The editor of the row before is closed first, so the slots are prepared before the next
        // launch reads them.
        quit();
        removeSlotImage(2);
        // Slot 2 gets a caption and a corner but no photo, to show that storing a picked photo
        // leaves both as they were.
        writeSlotText(2, QStringLiteral("keep"));
        writeSlotPosition(2, ePosition::upper_left);
        // Slots 0 and 1 need photos, or the two steps forward to index 2 would be refused.
        writeSlotImage(0, png(solidImage(10, 10)));
        writeSlotImage(1, png(solidImage(10, 10)));
        launch();
        top()->ActualAddNewImageClicked();
        top()->ActualAddNewImageClicked();
        ViewController *page = top();
        ASSERT_EQ(currentPageIndex(), 2);
        // Reading the optional without a check is fine here because slot 0 was filled above. The
        // bytes are kept to show that picking for slot 2 does not touch a neighbour.
        const QByteArray slot0 = *readSlotImage(0);
        const quint64 before = reloads();

        // The picker argument is null, so the page has to take all it needs from the info map.
        page->imagePickerControllerDidFinishPickingMediaWithInfo(
            nullptr, editedInfo(solidImage(row.edited.width(), row.edited.height())));
        EXPECT_EQ(storedSize(2), row.stored);
        // The photo exists in three places: the store, the page's uploadedImage and the view. All
        // three must have the scaled size, not the size that came from the picker.
        EXPECT_EQ(page->uploadedImage.size(), row.stored);
        EXPECT_EQ(shownImage(page).size(), row.stored);
        EXPECT_EQ(page->currentImgView->contentMode(), PhotoView::ScaleAspectFill);
        EXPECT_EQ(readSlotText(2), QStringLiteral("keep"));
        EXPECT_EQ(readSlotPosition(2), QStringLiteral("UL"));
        EXPECT_EQ(*readSlotImage(0), slot0);
        EXPECT_GT(reloads(), before);
    }
}

TEST_F(EditorPhoto, AResultWithoutAnEditedImageChangesNothing)
{
    ViewController *page = launch();
    // The four ways to have no usable edited image: no entries, only the original, a value that is
    // not an image, and an image that is null.
    const QVariantMap results[] = {
        {},
        {{QLatin1String(platform::UIImagePickerControllerOriginalImage), solidImage(20, 20)}},
        {{QLatin1String(platform::UIImagePickerControllerEditedImage), QStringLiteral("text")}},
        {{QLatin1String(platform::UIImagePickerControllerEditedImage), QImage()}},
    };
    // The same page gets all four results in turn, so a trace left by one would also show in the
    // next round.
    for (const QVariantMap &info : results) {
        page->imagePickerControllerDidFinishPickingMediaWithInfo(nullptr, info);
        EXPECT_FALSE(slotHasImage(0));
        EXPECT_TRUE(page->uploadedImage.isNull());
    }
}

TEST_F(EditorPhoto, DeletingThePhotoClearsSlotTextAndPosition)
{
    writeSlotImage(0, png(solidImage(30, 30)));
    writeSlotText(0, QStringLiteral("Hi"));
    writeSlotPosition(0, ePosition::upper_right);
    ViewController *page = launch();
    // Makes sure the stored photo is showing at the start. Otherwise the later comparison with the
    // default image could pass without a deletion.
    ASSERT_FALSE(sameImage(shownImage(page), imageNamed(QStringLiteral("DefaultImage"))));
    const quint64 before = reloads();
    for (int press = 0; press < 2; ++press) { // the second press: a slot that has nothing
        QTest::mouseClick(page->DeleteImageButton, Qt::LeftButton);
        EXPECT_FALSE(readSlotImage(0).has_value());
        EXPECT_FALSE(readSlotText(0).has_value());
        EXPECT_FALSE(readSlotPosition(0).has_value());
        EXPECT_TRUE(sameImage(shownImage(page), imageNamed(QStringLiteral("DefaultImage"))));
        // The caption was stored for the upper right corner, so this is the label that would still
        // show it if only the store were cleared.
        EXPECT_TRUE(page->lblUpperRightSmall->text().isEmpty());
        EXPECT_EQ(page->btnBottomLeft->property("imageName").toString(),
                  QStringLiteral("icnBottomLeftSelected"));
    }
    // Two presses must bring at least two reload requests; more are accepted.
    EXPECT_GE(reloads(), before + 2) << "the widget beside the editor is told at once";
}

TEST_F(EditorPhoto, StoredBytesThatDoNotDecodeShowAnEmptyPreview)
{
    writeSlotImage(0, QByteArrayLiteral("not a png"));
    ViewController *page = launch();
    // The preview is null and not the default image: the slot counts as filled although its bytes
    // give no picture.
    EXPECT_TRUE(shownImage(page).isNull());
}

// Another program may store any photo: a big one is read at the size a page can show.
TEST_F(EditorPhoto, AStoredPhotoBiggerThanAPageCanShowIsReadScaledDown)
{
    QImage big(6000, 1500, QImage::Format_RGB32);
    big.fill(Qt::darkCyan);
    // This local name hides the png() helper for the rest of the test, so the image is encoded
    // through a buffer instead.
    QByteArray png;
    QBuffer buffer(&png);
    // The buffer has to be open for writing before save(), which then fills the byte array behind
    // it.
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(big.save(&buffer, "png"));
    writeSlotImage(0, png);
    ViewController *page = launch();
    const QImage shown = shownImage(page);
    // The width is brought down to 2048 and the height follows in proportion: 1500 * 2048 / 6000 =
    // 512.
    EXPECT_EQ(shown.size(), QSize(2048, 512));
    EXPECT_EQ(shown.pixelColor(1000, 200).rgb(), QColor(Qt::darkCyan).rgb());
}

TEST_F(EditorPhoto, ChoosingAFileAndCroppingStoresTheSquare)
{
    chosenPath = writeQuadrantJpeg(files, QStringLiteral("photo.jpg"), 1600, 1200);
    ViewController *page = launch();
    platform::ImagePickerController *picker = openPicker(page);
    ASSERT_NE(picker, nullptr);
    EXPECT_TRUE(picker->allowsEditing());
    // The spy is connected after the click that opened the picker, which works because the photo
    // is reported later from the event loop and not during the click.
    QSignalSpy ready(picker, &platform::ImagePickerController::photoReady);
    ASSERT_TRUE(testing_support::waitUntil([&] { return ready.count() == 1; }));
    EXPECT_EQ(chooser->asked, 1);
    // One step at a time: the chooser is a dialog of the editor's window, with no crop step
    // behind it; the crop step shows once a file was chosen.
    EXPECT_EQ(chooser->askedOver, window.get());
    EXPECT_EQ(chooser->shownBesides, QStringList()) << "shown behind the chooser";
    EXPECT_TRUE(picker->isVisible());
    // The crop starts as the largest centred square: side 1200 from the height, and (1600 - 1200)
    // / 2 = 200 cut off at the left.
    EXPECT_EQ(picker->cropView()->cropRect(), QRectF(200, 0, 1200, 1200));
    picker->choose();
    // Checked straight after choose(), before events run, because the crop is stored later.
    EXPECT_TRUE(picker->isBusy()) << "the busy indicator shows while the crop is decoded";
    ASSERT_TRUE(testing_support::waitUntil([&] { return slotHasImage(0); }));
    EXPECT_EQ(storedSize(0), QSize(500, 500));
    EXPECT_TRUE(testing_support::waitUntil([&] { return page->presentedViewController() == nullptr; }))
        << "the editor dismisses the picker";
    // The crop was centred: left half red over blue, right half green over yellow.
    const QImage stored = QImage::fromData(*readSlotImage(0));
    // The crop is centred, so the quadrants still meet in the middle of the stored image, at 250.
    // Limits are used in place of exact colours because JPEG and scaling both shift them a little.
    EXPECT_GT(qRed(stored.pixel(100, 100)), 200);
    EXPECT_GT(qGreen(stored.pixel(400, 100)), 150);
    EXPECT_GT(qBlue(stored.pixel(100, 400)), 200);
}

TEST_F(EditorPhoto, OneCancelInTheFileChooserClosesThePicker)
{
    chosenPath.clear(); // the person cancels the chooser
    ViewController *page = launch();
    // The picker is still there when the click returns. The cancelled chooser closes it once
    // events run, so the test waits for that.
    platform::ImagePickerController *picker = openPicker(page);
    ASSERT_NE(picker, nullptr);
    EXPECT_TRUE(testing_support::waitUntil([&] { return page->presentedViewController() == nullptr; }))
        << "an empty picker is left behind";
    EXPECT_EQ(chooser->asked, 1);
    EXPECT_FALSE(slotHasImage(0));
}

TEST_F(EditorPhoto, AFileThatCannotBeUsedKeepsThePickerOpenWithAMessage)
{
    // This file is never created, so the path leads nowhere.
    const QString missing = files.filePath(QStringLiteral("gone.jpg"));
    for (const QString &path : {testing_support::testDataPath(QStringLiteral("not-an-image.png")),
                                testing_support::testDataPath(QStringLiteral("truncated.jpg")),
                                missing}) {
        // Set before the picker opens, since the chooser hands the path over when it is asked.
        chosenPath = path;
        ViewController *page = launch();
        platform::ImagePickerController *picker = openPicker(page);
        ASSERT_NE(picker, nullptr);
        QSignalSpy failed(picker, &platform::ImagePickerController::photoFailed);
        ASSERT_TRUE(testing_support::waitUntil([&] { return failed.count() == 1; }))
            << path.toStdString();
        EXPECT_FALSE(picker->message().isEmpty());
        EXPECT_TRUE(picker->isVisible());
        EXPECT_EQ(page->presentedViewController(), picker);
        // With no photo loaded this must do nothing. Events are run afterwards so that a store
        // that was merely queued would be noticed.
        picker->choose(); // nothing to choose
        QCoreApplication::processEvents();
        EXPECT_FALSE(slotHasImage(0));
        // Another, good, file still works from here.
        chosenPath = writeQuadrantJpeg(files, QStringLiteral("good.jpg"), 300, 300);
        // Opens the file directly without the chooser. The spy can be connected on the next line
        // because the answer comes later through the event loop.
        picker->openFile(chosenPath);
        QSignalSpy ready(picker, &platform::ImagePickerController::photoReady);
        ASSERT_TRUE(testing_support::waitUntil([&] { return ready.count() == 1; }));
        // The message of the failed file must be gone once a good one is loaded.
        EXPECT_TRUE(picker->message().isEmpty());
        picker->cancel();
        EXPECT_EQ(page->presentedViewController(), nullptr);
        EXPECT_FALSE(slotHasImage(0)) << "cancel stores nothing";
        // Ends this editor so that the next path starts with a new page and no picker.
        quit();
    }
}

} // namespace

// Photos dropped on the editor, as a file manager drops them.
class EditorDrop : public EditorPhoto {
protected:
    // Sends the two events of a drop straight to the page, with no window system involved. The
    // mime data lives on this stack, so the page has to copy the addresses it wants to keep for
    // its queue.
    static void drop(ViewController *page, const QList<QUrl> &urls)
    {
        QMimeData mime;
        mime.setUrls(urls);
        QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(page, &enter);
        // A failed assertion leaves this helper but not the test that called it, so the test goes
        // on and fails at its next step.
        ASSERT_TRUE(enter.isAccepted()) << "the page refuses file drops";
        QDropEvent dropped(QPointF(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(page, &dropped);
    }

    // The crop step of the next dropped photo, once its photo is ready.
    static platform::ImagePickerController *nextCrop(ViewController *page)
    {
        platform::ImagePickerController *picker = nullptr;
        // The picker is looked up again on each try, because every photo may come with a new one.
        // One that is busy or shows a message is passed over. When the time runs out, the last one
        // seen is returned, null if there was none, so callers check the pointer and the prompt.
        testing_support::waitUntil([&] {
            picker = qobject_cast<platform::ImagePickerController *>(page->presentedViewController());
            return picker && picker->cropView() && !picker->isBusy() && picker->message().isEmpty();
        });
        return picker;
    }

    // Reads the middle of a 500x500 photo. An empty slot gives an invalid colour, whose parts are
    // 0, so the comparisons with a minimum fail.
    static QColor storedCentre(qint64 slot)
    {
        const QImage image = QImage::fromData(readSlotImage(slot).value_or(QByteArray()));
        return image.isNull() ? QColor() : image.pixelColor(250, 250);
    }

    QString solidJpeg(const QString &name, QColor colour)
    {
        const QString path = files.filePath(name);
        // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value.
        EXPECT_TRUE(solidImage(400, 300, colour).save(path, "JPEG", 95));
        return path;
    }
};

TEST_F(EditorDrop, DroppedPhotosGoThroughTheCropStepInTurnAndTheRestIsNamedOnce)
{
    const QString red = solidJpeg(QStringLiteral("a-red.jpg"), QColor(220, 20, 20));
    const QString blue = solidJpeg(QStringLiteral("b-blue.jpg"), QColor(20, 20, 220));
    const QString notes = files.filePath(QStringLiteral("notes.txt"));
    QFile text(notes);
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a photo");
    text.close();
    ViewController *page = launch();
    const quint64 reloadsBefore = reloads();
    // The text file sits between the photos and the web address comes last, so leaving them out
    // must not end the queue or take up a slot.
    drop(page, {QUrl::fromLocalFile(red), QUrl::fromLocalFile(notes), QUrl::fromLocalFile(blue),
                QUrl(QStringLiteral("https://example.com/photo.jpg"))});

    // Files that are not photos get no number: four addresses were dropped, but the prompts count
    // to 2.
    for (const auto &[slot, prompt] : {std::pair{0, "1 of 2"}, std::pair{1, "2 of 2"}}) {
        platform::ImagePickerController *picker = nextCrop(page);
        ASSERT_NE(picker, nullptr) << "no crop step for photo " << slot;
        EXPECT_EQ(picker->prompt(), QLatin1String(prompt));
        picker->choose();
        // The slot is filled some time after choose(). Without the wait the next round could find
        // the picker of the photo before.
        ASSERT_TRUE(testing_support::waitUntil([&] { return slotHasImage(slot); }));
    }
    EXPECT_EQ(chooser->asked, 0) << "a dropped photo needs no file chooser";
    EXPECT_GT(storedCentre(0).red(), 200);
    EXPECT_GT(storedCentre(1).blue(), 200);
    EXPECT_EQ(countSlots(), 2);
    // The page on screen is still the first, yet its dots grow to take in the slot that the queue
    // filled.
    EXPECT_EQ(page->PageControlView->numberOfPages(), 2);
    EXPECT_GT(reloads(), reloadsBefore);

    // One message names the text file and the web address, and nothing was stored for them.
    ASSERT_TRUE(testing_support::waitUntil([&] {
        return qobject_cast<platform::AlertController *>(page->presentedViewController());
    }));
    auto *alert = qobject_cast<platform::AlertController *>(page->presentedViewController());
    EXPECT_TRUE(alert->message().value_or(QString()).contains(QLatin1String("notes.txt"))) << alert->message().value_or(QString()).toStdString();
    EXPECT_TRUE(alert->message().value_or(QString()).contains(QLatin1String("example.com"))) << alert->message().value_or(QString()).toStdString();
    EXPECT_EQ(page->droppedPhotosLeft(), 0);
}

TEST_F(EditorDrop, CancellingACropEndsTheQueueAndAPhotoOnThePageIsKept)
{
    // The page's slot is taken before the drop, so the first dropped photo has to go to slot 1.
    ASSERT_TRUE(writeSlotImage(0, png(solidImage(500, 500, QColor(0, 200, 0)))));
    ViewController *page = launch();
    drop(page, {QUrl::fromLocalFile(solidJpeg(QStringLiteral("1.jpg"), QColor(220, 20, 20))),
                QUrl::fromLocalFile(solidJpeg(QStringLiteral("2.jpg"), QColor(20, 20, 220))),
                QUrl::fromLocalFile(solidJpeg(QStringLiteral("3.jpg"), QColor(220, 220, 20)))});
    platform::ImagePickerController *picker = nextCrop(page);
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->prompt(), QStringLiteral("1 of 3"));
    picker->choose();
    ASSERT_TRUE(testing_support::waitUntil([&] { return slotHasImage(1); }));
    EXPECT_GT(storedCentre(0).green(), 180) << "the page's own photo was replaced";
    EXPECT_GT(storedCentre(1).red(), 200);

    picker = nextCrop(page);
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->prompt(), QStringLiteral("2 of 3"));
    picker->cancel();
    // Two rounds of events give a third crop step the chance to appear before its absence is
    // checked.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(page->presentedViewController(), nullptr) << "the third photo was still offered";
    EXPECT_EQ(page->droppedPhotosLeft(), 0);
    // The page's own photo and the first dropped one: what was stored before the cancel stays.
    EXPECT_EQ(countSlots(), 2);
}

// A second drop while the photos of the first were cropped was left alone without a word.
TEST_F(EditorDrop, ADropDuringACropJoinsTheQueue)
{
    ViewController *page = launch();
    drop(page, {QUrl::fromLocalFile(solidJpeg(QStringLiteral("1.jpg"), QColor(220, 20, 20))),
                QUrl::fromLocalFile(solidJpeg(QStringLiteral("2.jpg"), QColor(20, 20, 220)))});
    platform::ImagePickerController *picker = nextCrop(page);
    ASSERT_NE(picker, nullptr);
    drop(page, {QUrl::fromLocalFile(solidJpeg(QStringLiteral("3.jpg"), QColor(20, 220, 20)))});
    QCoreApplication::processEvents();
    // The photo being cropped counts as left until it is done: two from the first drop and one
    // from the second make 3.
    EXPECT_EQ(page->droppedPhotosLeft(), 3);
    for (int slot = 0; slot < 3; ++slot) {
        // In the first round this is the picker that was already open when the second drop came,
        // so its prompt has to change to a total of 3.
        picker = nextCrop(page);
        ASSERT_NE(picker, nullptr) << "no crop step for photo " << slot;
        EXPECT_EQ(picker->prompt(), QStringLiteral("%1 of 3").arg(slot + 1));
        picker->choose();
        ASSERT_TRUE(testing_support::waitUntil([&] { return slotHasImage(slot); }));
    }
    EXPECT_GT(storedCentre(2).green(), 200);
}

// Thousands of files that are not photos: one short message that fits on the screen.
TEST_F(EditorDrop, AFolderOfManyFilesThatAreNotPhotosGivesOneShortMessage)
{
    const QString folder = files.filePath(QStringLiteral("notes"));
    ASSERT_TRUE(QDir().mkpath(folder));
    for (int i = 0; i < 2000; ++i) {
        // The number is padded to four digits, from note-0000.txt to note-1999.txt.
        QFile file(QStringLiteral("%1/note-%2.txt").arg(folder).arg(i, 4, 10, QLatin1Char('0')));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a photo");
    }
    ViewController *page = launch();
    drop(page, {QUrl::fromLocalFile(folder)});
    // The folder has 2000 files to go through, hence a limit of 30000 here in place of the
    // default.
    ASSERT_TRUE(testing_support::waitUntil([&] {
        return qobject_cast<platform::AlertController *>(page->presentedViewController());
    }, 30000));
    auto *alert = qobject_cast<platform::AlertController *>(page->presentedViewController());
    const QString message = alert->message().value_or(QString());
    EXPECT_LT(message.count(QLatin1Char('\n')), 20);
    // Of 2000 files, 12 are accounted for by name and 1988 by the count. The number is formatted
    // by the locale, so the test does the same to match its digit grouping.
    EXPECT_TRUE(message.contains(QStringLiteral("and %1 more").arg(QLocale().toString(1988))))
        << message.toStdString();
    EXPECT_LE(alert->frameGeometry().height(), alert->screen()->availableGeometry().height());
    QTest::keyClick(alert, Qt::Key_Escape);
    // Objects handed to deleteLater() are not removed by simply going on, so their deletion is
    // carried out here before the page is asked what it presents.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(page->presentedViewController(), nullptr);
}
