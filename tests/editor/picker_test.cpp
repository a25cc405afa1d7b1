// The picker's decoding (orientation, regions, reduced size, bad files) and its crop frame.
#include <QBuffer>
#include <QScreen>
#include <QImageReader>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "imaging/imagedecoder.h"
#include "platform/picker/cropview.h"
#include "platform/picker/imagepickercontroller.h"
#include "platform/viewcontroller.h"
#include "platform/windowplacement.h"
#include "tests/editor/pickerfixture.h"
#include "tests/support/sandbox.h"

namespace {

using platform::ImageDecoder;

// `jpeg` with an orientation tag inserted after its start marker.
QByteArray withOrientation(const QByteArray &jpeg, int orientation)
{
    // MM marks the TIFF block as big-endian, so each number after it is written high byte first.
    // QByteArrayLiteral takes its length from the array, which keeps the zero bytes inside; a
    // plain C string would end at the first one.
    QByteArray tiff = QByteArrayLiteral("MM\x00\x2a\x00\x00\x00\x08\x00\x01"
                                        "\x01\x12\x00\x03\x00\x00\x00\x01");
    // The orientation is a two-byte number in a four-byte field: tag 6 becomes 00 06 and two bytes
    // of padding. The last four zeros say that no further directory follows.
    tiff.append(char(0)).append(char(orientation)).append(2, char(0)).append(4, char(0));
    const QByteArray payload = QByteArrayLiteral("Exif\x00\x00") + tiff;
    QByteArray segment = QByteArrayLiteral("\xFF\xE1");
    // A JPEG segment's length counts its own two bytes but not the marker. Here the payload is 6 +
    // 26 = 32 bytes, so 34 is written, high byte first.
    const int length = int(payload.size()) + 2;
    segment.append(char(length >> 8)).append(char(length & 0xFF)).append(payload);
    return jpeg.left(2) + segment + jpeg.mid(2);
}

// The slack allows for what JPEG compression and resampling do to a flat colour. It can't confuse
// two quadrants of writeQuadrantJpeg: any two of their colours differ by 255 in at least one
// channel.
bool closeColour(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) < 40 && std::abs(qGreen(a) - qGreen(b)) < 40 &&
           std::abs(qBlue(a) - qBlue(b)) < 40;
}

TEST(ImageDecoderTest, PhoneTagSixShowsUpright)
{
    const QString path = testing_support::testDataPath(QStringLiteral("portrait-exif-6.jpg"));
    const ImageDecoder::Info info = ImageDecoder::probe(path);
    ASSERT_TRUE(info.ok()) << info.error.toStdString();
    EXPECT_EQ(info.storedSize, QSize(200, 100));
    EXPECT_EQ(info.uprightSize, QSize(100, 200));
    // The limit of 1000 is above the photo's long side of 200, so the size must stay as it is:
    // fitting reduces and doesn't enlarge.
    const QImage whole = ImageDecoder::decodeFitting(path, 1000);
    ASSERT_EQ(whole.size(), QSize(100, 200));
    EXPECT_TRUE(closeColour(whole.pixel(50, 30), qRgb(255, 0, 0))) << "red on top";
    EXPECT_TRUE(closeColour(whole.pixel(50, 170), qRgb(0, 0, 255))) << "blue below";
    // Regions are given in upright coordinates. This one is the lower half of the 100 x 200 photo;
    // taken in stored coordinates it would start below the 100 stored rows.
    const QImage bottom = ImageDecoder::decodeRegion(path, QRect(0, 100, 100, 100), QSize(40, 40));
    ASSERT_EQ(bottom.size(), QSize(40, 40));
    EXPECT_TRUE(closeColour(bottom.pixel(20, 20), qRgb(0, 0, 255)));
}

// Every orientation tag: our region decode matches Qt's own upright reading of the file.
class Orientations : public ::testing::TestWithParam<int> {};

TEST_P(Orientations, RegionsMatchTheUprightPhoto)
{
    QTemporaryDir dir;
    // The sides differ so that a tag which swaps them shows in the size too: tags 5 to 8 turn 240
    // x 160 into 160 x 240. Four different colours tell the mirrored and turned layouts apart.
    const QString plain = writeQuadrantJpeg(dir, QStringLiteral("plain.jpg"), 240, 160);
    QFile in(plain);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QString path = dir.filePath(QStringLiteral("tagged.jpg"));
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(withOrientation(in.readAll(), GetParam()));
    out.close();

    QImageReader reference(path);
    // QImageReader leaves the orientation tag unapplied unless asked, and the reference would then
    // be the stored picture.
    reference.setAutoTransform(true);
    const QImage upright = reference.read();
    ASSERT_FALSE(upright.isNull());
    EXPECT_EQ(ImageDecoder::probe(path).uprightSize, upright.size());
    const QSize size = upright.size();
    // In upright coordinates, taken from the reference's size, so the same four rectangles fit
    // both the wide and the tall outcome.
    const QRect quadrants[] = {QRect(0, 0, size.width() / 2, size.height() / 2),
                               QRect(size.width() / 2, 0, size.width() / 2, size.height() / 2),
                               QRect(0, size.height() / 2, size.width() / 2, size.height() / 2),
                               QRect(size.width() / 2, size.height() / 2, size.width() / 2,
                                     size.height() / 2)};
    for (const QRect &q : quadrants) {
        const QImage region = ImageDecoder::decodeRegion(path, q, QSize(20, 20));
        ASSERT_EQ(region.size(), QSize(20, 20));
        // The middle of a quadrant is compared, far from the edges where neighbouring colours
        // blend. For the first quadrant of 120 x 80 that is the reference's pixel (59, 39).
        EXPECT_TRUE(closeColour(region.pixel(10, 10), upright.pixel(q.center())))
            << "orientation " << GetParam() << " quadrant " << q.x() << "," << q.y();
    }
}

// Range leaves out its end, so this runs tags 1 to 8.
INSTANTIATE_TEST_SUITE_P(AllTags, Orientations, ::testing::Range(1, 9));

TEST(ImageDecoderTest, UnusableFilesGiveAClearMessage)
{
    QTemporaryDir dir;
    const QString rows[] = {
        testing_support::testDataPath(QStringLiteral("not-an-image.png")),
        testing_support::testDataPath(QStringLiteral("truncated.jpg")),
        dir.filePath(QStringLiteral("missing.png")),
    };
    // Both entries have to refuse each file; for the truncated JPEG that means probe as well as
    // the full decode.
    for (const QString &path : rows) {
        // Declared inside the loop so that a message left by one file can't pass for the next
        // one's.
        QString error;
        EXPECT_FALSE(ImageDecoder::probe(path).ok()) << path.toStdString();
        EXPECT_TRUE(ImageDecoder::decodeFitting(path, 500, &error).isNull());
        EXPECT_FALSE(error.isEmpty());
    }
    QString error;
    ImageDecoder::decodeFitting(testing_support::testDataPath(QStringLiteral("truncated.jpg")), 500,
                                &error);
    EXPECT_TRUE(error.contains(QStringLiteral("incomplete"))) << error.toStdString();
}

TEST(ImageDecoderTest, ABigPhotoIsDecodedOnlyAtTheSizeAsked)
{
    QTemporaryDir dir;
    const QString path = writeQuadrantJpeg(dir, QStringLiteral("big.jpg"), 4000, 3000);
    const QImage fitted = ImageDecoder::decodeFitting(path, 800);
    EXPECT_EQ(fitted.size(), QSize(800, 600));
    // The top right quadrant, reduced by four: 2000 x 1500 becomes 500 x 375, and its middle must
    // be green.
    const QImage crop = ImageDecoder::decodeRegion(path, QRect(2000, 0, 2000, 1500), QSize(500, 375));
    EXPECT_EQ(crop.size(), QSize(500, 375));
    EXPECT_TRUE(closeColour(crop.pixel(250, 180), qRgb(0, 200, 0)));
    // Never larger than asked, and a region outside the photo is an error, not a crash.
    QString error;
    EXPECT_TRUE(ImageDecoder::decodeRegion(path, QRect(5000, 5000, 10, 10), QSize(10, 10), &error)
                    .isNull());
    EXPECT_FALSE(error.isEmpty());
}

// GoogleTest builds a new fixture for each test, so tests that write the same file name each do so
// in a folder of their own.
class PickerTest : public ::testing::Test {
protected:
    testing_support::Sandbox sandbox;
    QTemporaryDir dir;
};

TEST_F(PickerTest, BigPhotoShowsAReducedCopyAndSharperDetailWhenZoomed)
{
    const QString path = writeQuadrantJpeg(dir, QStringLiteral("big.jpg"), 4000, 3000);
    platform::ImagePickerController picker;
    picker.setAllowsEditing(true);
    picker.resize(520, 600);
    picker.show();
    // The spy is connected before openFile, so the signal can't be missed. The picker is still
    // busy when openFile returns, and the crop view is read only after photoReady.
    QSignalSpy ready(&picker, &platform::ImagePickerController::photoReady);
    picker.openFile(path);
    EXPECT_TRUE(picker.isBusy());
    ASSERT_TRUE(testing_support::waitUntil([&] { return ready.count() == 1; }));
    platform::CropView *crop = picker.cropView();
    EXPECT_LE(std::max(crop->previewImage().width(), crop->previewImage().height()), 1600);
    // The crop is in pixels of the stored photo, not of the reduced preview. The largest square in
    // 4000 x 3000 has sides of 3000 and, centred, starts at x = (4000 - 3000) / 2 = 500.
    EXPECT_EQ(crop->cropRect(), QRectF(500, 0, 3000, 3000));

    crop->setZoom(crop->maximumZoom());
    // The sharper image also arrives later, so it is waited for, not expected straight after
    // setZoom.
    ASSERT_TRUE(testing_support::waitUntil([&] { return crop->hasDetail(); }));
    // In device pixels: on a 2x screen a view 400 points wide may hold 800 pixels of detail. The
    // extra pixel in the checks leaves room for rounding.
    const QSize view = crop->size() * crop->devicePixelRatioF();
    EXPECT_LE(crop->detailImage().width(), view.width() + 1);
    EXPECT_LE(crop->detailImage().height(), view.height() + 1);
}

// What the delegate is handed: the stored size straight from the file, one resample.
struct KeptImage : platform::ImagePickerControllerDelegate {
    void imagePickerControllerDidFinishPickingMediaWithInfo(platform::ImagePickerController *,
                                                            const QVariantMap &info) override
    {
        // A missing entry, or one that isn't a QImage, gives a null image, so the tests' wait for
        // a non-null image runs out and fails.
        image = info.value(QLatin1String(platform::UIImagePickerControllerEditedImage)).value<QImage>();
    }
    QImage image;
};

TEST_F(PickerTest, ChoosingHandsOverTheCropAtTheStoredSize)
{
    const QString path = writeQuadrantJpeg(dir, QStringLiteral("big.jpg"), 4000, 3000);
    platform::ImagePickerController picker;
    KeptImage kept;
    picker.setDelegate(&kept);
    picker.setAllowsEditing(true);
    picker.resize(520, 600);
    picker.show();
    QSignalSpy ready(&picker, &platform::ImagePickerController::photoReady);
    picker.openFile(path);
    ASSERT_TRUE(testing_support::waitUntil([&] { return ready.count() == 1; }));
    picker.choose();
    ASSERT_TRUE(testing_support::waitUntil([&] { return !kept.image.isNull(); }));
    // The 3000 x 3000 crop is reduced by six. Pixel (400, 100) below therefore comes from about x
    // = 500 + 2400 = 2900, y = 600 of the photo, which lies in the green quadrant.
    ASSERT_EQ(kept.image.size(), QSize(500, 500));
    // The centre square of the four quadrants: each a quarter of the handed-over image.
    EXPECT_TRUE(closeColour(kept.image.pixel(100, 100), qRgb(255, 0, 0)));
    EXPECT_TRUE(closeColour(kept.image.pixel(400, 100), qRgb(0, 200, 0)));
    EXPECT_TRUE(closeColour(kept.image.pixel(100, 400), qRgb(0, 0, 255)));
    EXPECT_TRUE(closeColour(kept.image.pixel(400, 400), qRgb(255, 255, 0)));
}

// Choose was drawn as the default button, but Enter did nothing.
TEST_F(PickerTest, EnterConfirmsTheCrop)
{
    const QString path = writeQuadrantJpeg(dir, QStringLiteral("small.jpg"), 800, 600);
    // Qt reports the main Return key and the keypad's Enter as different keys. Each gets a new
    // picker and delegate, so the first key's image can't satisfy the second check.
    for (int key : {Qt::Key_Return, Qt::Key_Enter}) {
        platform::ImagePickerController picker;
        KeptImage kept;
        picker.setDelegate(&kept);
        picker.setAllowsEditing(true);
        picker.resize(520, 600);
        picker.show();
        QSignalSpy ready(&picker, &platform::ImagePickerController::photoReady);
        picker.openFile(path);
        ASSERT_TRUE(testing_support::waitUntil([&] { return ready.count() == 1; }));
        // The keyboard is on the crop frame (its arrow keys move the photo).
        picker.cropView()->setFocus();
        // Sent to the child that has the focus, as a real key press would be; the picker itself
        // receives it only when no child has it.
        QTest::keyClick(picker.focusWidget() ? picker.focusWidget() : &picker, Qt::Key(key));
        EXPECT_TRUE(testing_support::waitUntil([&] { return !kept.image.isNull(); }))
            << "key " << key;
    }
}

// The crop asked for at least 520 x 600 points, so on a short screen (1366 x 768 at 2x is
// 683 x 384 points) it ran past the screen's edge with its Choose button out of reach.
TEST_F(PickerTest, TheCropOpensWhollyInsideTheScreen)
{
    platform::Window window;
    auto *root = new platform::ViewController;
    window.setRootViewController(root);
    window.makeKeyAndVisible();
    // No resize here, unlike in the other picker tests: the size that presenting gives the picker
    // is what is being checked.
    auto *picker = new platform::ImagePickerController;
    picker->setAllowsEditing(true);
    root->presentViewController(picker, false);
    const QRect area = platform::usableArea(root->window());
    ASSERT_FALSE(area.isEmpty());
    // Its contents within the room a framed window has, its frame's corner on the screen.
    const QSize crop = picker->size();
    EXPECT_TRUE(crop.width() <= area.width() && crop.height() <= area.height())
        << "crop " << crop.width() << "x" << crop.height() << ", room " << area.width() << "x"
        << area.height();
    EXPECT_TRUE(picker->screen()->availableGeometry().contains(picker->pos()));
    // A layout's minimum can hold a window larger than the size it was given, so it is checked
    // apart from the present size.
    const QSize least = picker->minimumSizeHint();
    EXPECT_LE(least.height(), area.height()) << "its layout alone needs more than the room";
    root->dismissViewController(false);
}

TEST_F(PickerTest, TheFrameNeverLeavesThePhoto)
{
    platform::CropView crop;
    crop.resize(400, 400);
    // The preview is a quarter of the photo's size. The limits below are in photo pixels, so a
    // crop measured in preview pixels would fail them.
    crop.setPhoto(QSize(1200, 800), QImage(300, 200, QImage::Format_RGB32));
    const QRectF photo(0, 0, 1200, 800);
    struct Move {
        double zoom;
        QPointF pan;
    };
    // The pans go far past the edges, and the last two zooms lie above the maximum and below 1.
    // The moves share one view, so each starts where the one before it stopped.
    const Move moves[] = {{1, {5000, 0}}, {1, {-5000, 0}}, {1, {0, 5000}}, {3, {-5000, -5000}},
                          {3, {5000, 5000}}, {100, {0, 0}}, {0.1, {-10, 0}}};
    for (const Move &m : moves) {
        crop.setZoom(m.zoom);
        crop.panBy(m.pan);
        const QRectF r = crop.cropRect();
        EXPECT_TRUE(photo.contains(r)) << m.zoom << " " << m.pan.x() << "," << m.pan.y();
        EXPECT_NEAR(r.width(), r.height(), 1e-6) << "always square";
        EXPECT_GE(crop.zoom(), 1.0);
        EXPECT_LE(crop.zoom(), crop.maximumZoom());
    }
    crop.setZoom(1);
    // The short side of 1200 x 800 is 800, so the square spans the full height.
    EXPECT_NEAR(crop.cropRect().width(), 800, 1e-6) << "zoom 1 holds the whole short side";

    // Dragging with the mouse and the wheel act the same way.
    crop.setZoom(2);
    // The checks that follow are strict, so the crop needs room to its right and the zoom must
    // still be below its maximum.
    const QRectF before = crop.cropRect();
    QTest::mousePress(&crop, Qt::LeftButton, {}, QPoint(200, 200));
    QTest::mouseMove(&crop, QPoint(150, 200));
    QTest::mouseRelease(&crop, Qt::LeftButton, {}, QPoint(150, 200));
    EXPECT_GT(crop.cropRect().x(), before.x()) << "dragging the photo left shows more of its right";
    // An angle delta of 120 is one notch of an ordinary wheel, turned away from the user. The
    // event lives on the stack, so it goes through sendEvent, which handles it at once; postEvent
    // would take ownership of it.
    QWheelEvent wheel(QPointF(200, 200), crop.mapToGlobal(QPointF(200, 200)), {}, {0, 120},
                      Qt::NoButton, {}, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&crop, &wheel);
    EXPECT_GT(crop.zoom(), 2.0);
}

} // namespace
