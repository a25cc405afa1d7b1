// The open editor and other writers of the store (an import), and a store that refuses writes.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest/QTest>

#include <sqlite3.h>

#include <chrono>
#include <future>
#include <thread>

#include "Lumaroo/screens/assets.h"
#include "Lumaroo/screens/noticebar.h"
#include "platform/alert/alertcontroller.h"
#include "platform/sqlitefile.h"
#include "shared/photostore.h"
#include "tests/editor/editorfixture.h"

namespace {

// Runs the editor page against a store that an import, another program or damage has changed.
// Tests launch the page through the fixture, alter the store or hand over a picked photo, then
// compare three things: the bytes in the slots, what the page shows and the alert it presents.
// Order matters: a change made before launch() is there when the page first loads, while one made
// after it has to be noticed later, on a save or when the window is activated.
class EditorStore : public EditorFixture {
protected:
    static QVariantMap editedInfo(const QImage &image)
    {
        return {{QLatin1String(platform::UIImagePickerControllerEditedImage), image}};
    }

    static QColor storedColour(qint64 slot)
    {
        // A slot without an image gives empty bytes, then a null image, then an invalid QColor,
        // which equals no real colour, so the comparison fails instead of reading a pixel that
        // does not exist. The test photos are one colour throughout, so the centre pixel stands
        // for the whole photo.
        const QImage image = QImage::fromData(readSlotImage(slot).value_or(QByteArray()));
        return image.isNull() ? QColor() : image.pixelColor(image.width() / 2, image.height() / 2);
    }

    static platform::AlertController *shownAlert(ViewController *page)
    {
        // Null both when nothing is presented and when the presented controller is of another
        // type, such as the picker.
        return qobject_cast<platform::AlertController *>(page->presentedViewController());
    }

    static void activate(ViewController *page)
    {
        QEvent activation(QEvent::WindowActivate);
        // sendEvent() runs the page's handler before it returns, so the event can live on the
        // stack and callers can check the page at once.
        QCoreApplication::sendEvent(page, &activation);
    }
};

TEST_F(EditorStore, APhotoImportedWhileTheEditorIsOpenIsKeptBesideTheEditorsOwn)
{
    ViewController *page = launch();
    ASSERT_FALSE(slotHasImage(0));
    // An import takes slot 0, which the open page shows empty.
    ASSERT_EQ(addSlot(png(solidImage(40, 40, Qt::red)), QStringLiteral("imported"), std::nullopt), 0);

    page->imagePickerControllerDidFinishPickingMediaWithInfo(
        nullptr, editedInfo(solidImage(60, 60, Qt::blue)));

    EXPECT_EQ(countSlots(), 2);
    EXPECT_EQ(storedColour(0), QColor(Qt::red)) << "the imported photo was overwritten";
    EXPECT_EQ(readSlotText(0), QStringLiteral("imported"));
    EXPECT_EQ(storedColour(1), QColor(Qt::blue));
    EXPECT_GE(pageCount(), 2) << "the editor's photo has a page";
    ASSERT_NE(shownAlert(page), nullptr) << "the person is told where the photo went";
    // Slots count from 0 and the message from 1, so the photo stored in slot 1 is called "photo
    // 2".
    EXPECT_TRUE(shownAlert(page)->message()->contains(QLatin1String("photo 2")));
    // The page now shows what its slot holds.
    const QImage shown = page->currentImgView->image();
    EXPECT_EQ(shown.pixelColor(shown.width() / 2, shown.height() / 2), QColor(Qt::red));
}

TEST_F(EditorStore, TheMessageAboutWhereThePhotoWentOutlivesThePicker)
{
    ViewController *page = launch();
    auto *picker = new platform::ImagePickerController;
    picker->openFile(sandbox.path(QStringLiteral("none.jpg"))); // no file chooser
    page->presentViewController(picker, false);
    ASSERT_EQ(page->presentedViewController(), picker);
    ASSERT_EQ(addSlot(png(solidImage(40, 40, Qt::red)), std::nullopt, std::nullopt), 0);

    page->imagePickerControllerDidFinishPickingMediaWithInfo(
        picker, editedInfo(solidImage(60, 60, Qt::blue)));

    EXPECT_EQ(countSlots(), 2);
    // The picker was the presented controller until now, so the alert has to take its place rather
    // than be dismissed along with it.
    ASSERT_NE(shownAlert(page), nullptr) << "the message closed with the picker";
    EXPECT_TRUE(shownAlert(page)->isVisible());
    EXPECT_TRUE(shownAlert(page)->message()->contains(QLatin1String("photo 2")));
}

TEST_F(EditorStore, TheEditorLearnsOfImportsWhenItsWindowIsActivated)
{
    setPageCount(1);
    ViewController *page = launch();
    ASSERT_EQ(page->PageControlView->numberOfPages(), 1);
    // addSlot() returns an optional, so slot 0 passes ASSERT_TRUE too; only an empty result fails.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(addSlot(png(solidImage(20, 20, Qt::green)), std::nullopt, std::nullopt));

    activate(page);
    // The count goes from 1 to 3, not to 4: the empty page that was open is filled by the first
    // import.
    EXPECT_EQ(page->PageControlView->numberOfPages(), 3);
    const QImage shown = page->currentImgView->image();
    EXPECT_EQ(shown.pixelColor(shown.width() / 2, shown.height() / 2), QColor(Qt::green));
    EXPECT_EQ(platform::Defaults::openStandard()->integer(QStringLiteral("PageCountKey")), 3);
}

// A store damaged where SQLite itself reads on without complaint is named at start (not
// after the first edit), and a sound one says nothing.
TEST_F(EditorStore, ADamagedStoreIsNamedWhenTheEditorStarts)
{
    ASSERT_TRUE(writeSlotImage(0, QByteArray("photo")));
    ASSERT_TRUE(writeSlotText(0, QStringLiteral("caption")));
    EXPECT_EQ(shownAlert(launch()), nullptr) << "a sound store was reported";
    quit();
    // Writers keep the log after they close: the damage is made once it is in the file.
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(sandbox.sharedSuitePath()).constData(), &db), SQLITE_OK);
    // TRUNCATE copies the logged pages into the main file and empties the log, so no intact copy
    // of a page is left there to hide the damage made below.
    EXPECT_EQ(sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    QFile file(sandbox.sharedSuitePath());
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // The front half stays, SQLite header included, so the file still looks like a database but
    // lacks the pages at its end.
    ASSERT_TRUE(file.resize(file.size() / 2));
    file.close();
    // The first launch found this same path sound in the same process; that result must be dropped
    // or the second launch could go by it.
    platform::forgetStoreChecksForTesting();
    ViewController *page = launch();
    ASSERT_NE(shownAlert(page), nullptr);
    EXPECT_TRUE(shownAlert(page)->message()->contains(QLatin1String("damaged")));
    EXPECT_TRUE(shownAlert(page)->message()->contains(sandbox.sharedSuitePath()));
}

TEST_F(EditorStore, APhotoOrCaptionThatCannotBeStoredIsNotShownAsSaved)
{
    // Another program's file where the shared store belongs: nothing can be written to it.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(sandbox.sharedSuitePath()).path()));
    QFile foreign(sandbox.sharedSuitePath());
    // Opening a file for writing creates the file but not its folders, which is why mkpath() comes
    // first.
    ASSERT_TRUE(foreign.open(QIODevice::WriteOnly));
    // These bytes do not start with SQLite's header, so this is no database at all, unlike the
    // shortened store in the test above.
    foreign.write(QByteArray(4096, 'z'));
    foreign.close();

    ViewController *page = launch();
    // Said at start, with the file, before anything typed or picked is lost.
    ASSERT_NE(shownAlert(page), nullptr);
    EXPECT_TRUE(shownAlert(page)->message()->contains(sandbox.sharedSuitePath()));
    EXPECT_TRUE(shownAlert(page)->message()->contains(QLatin1String("not one of Lumaroo's")));
    shownAlert(page)->triggerAction(0);
    // The first alert must be gone before the photo arrives; otherwise shownAlert() could return
    // the old one and hide that no new one came.
    ASSERT_TRUE(testing_support::waitUntil([&] { return page->presentedViewController() == nullptr; }));

    const quint64 before = reloads();
    page->imagePickerControllerDidFinishPickingMediaWithInfo(
        nullptr, editedInfo(solidImage(60, 60, Qt::blue)));
    ASSERT_NE(shownAlert(page), nullptr);
    EXPECT_TRUE(shownAlert(page)->message()->contains(QLatin1String("could not be saved")));
    EXPECT_TRUE(sameImage(page->currentImgView->image(), imageNamed(QStringLiteral("DefaultImage"))))
        << "the page shows a photo that is not stored";
    EXPECT_TRUE(page->uploadedImage.isNull());
    // Nothing was stored, so the widget has nothing new to draw and must not be asked to reload.
    EXPECT_EQ(reloads(), before);
    shownAlert(page)->triggerAction(0);
    ASSERT_TRUE(testing_support::waitUntil([&] { return page->presentedViewController() == nullptr; }));

    page->TextOverlayTextbox->setFocus();
    QTest::keyClicks(page->TextOverlayTextbox, QStringLiteral("Hi"));
    ASSERT_NE(shownAlert(page), nullptr);
    EXPECT_TRUE(shownAlert(page)->message()->contains(QLatin1String("caption")));
}

// Another program holding the store's write lock for seconds: the page's save waits for it,
// says so on the page while it waits, and is then stored; nothing is reported as lost.
TEST_F(EditorStore, ASaveHeldOffByAnotherProgramWaitsSaysSoAndIsStored)
{
    ASSERT_EQ(addSlot(png(solidImage(40, 40, Qt::red)), std::nullopt, std::nullopt), 0);
    ViewController *page = launch();
    ASSERT_EQ(shownAlert(page), nullptr);
    std::promise<bool> locked;
    std::thread holder([path = QFile::encodeName(sandbox.sharedSuitePath()), &locked] {
        sqlite3 *db = nullptr;
        // BEGIN IMMEDIATE takes the write lock at once, whereas a plain BEGIN would wait for the
        // first write and leave the page's save unhindered.
        const bool holds =
            sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
            sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
        locked.set_value(holds);
        if (holds) {
            std::this_thread::sleep_for(std::chrono::seconds(3));
            sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        }
        sqlite3_close(db);
    });
    // Blocks until the other thread has the lock or has failed to get it, so the click below is
    // certain to meet a locked store.
    const bool holds = locked.get_future().get();
    if (holds)
        page->btnTopRightClick();
    // Read straight after the click, before waitUntil() below lets the notice clear.
    const QString said = page->notice()->text();
    holder.join();
    // Checked only after join(): a failed ASSERT returns from the test, and destroying a thread
    // that is still joinable ends the whole program.
    ASSERT_TRUE(holds);

    EXPECT_EQ(said, QStringLiteral("Waiting for another program that is using your photos…"));
    EXPECT_EQ(readSlotPosition(0), QStringLiteral("UR"));
    EXPECT_EQ(shownAlert(page), nullptr) << "the wait was reported as a failure";
    EXPECT_TRUE(testing_support::waitUntil([&] { return page->notice()->text().isEmpty(); }))
        << "the notice stayed after the wait";
}

} // namespace
