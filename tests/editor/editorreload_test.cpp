// What the running widget is told: every action that changes what it shows is followed by a
// reload request, and the last deletion stays undoable until the next change.
#include <QFile>
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include <functional>
#include <memory>

#include "Lumaroo/screens/noticebar.h"
#include "tests/editor/editorfixture.h"

namespace {

class EditorReload : public EditorFixture {
protected:
    // The value of the last reload request for the widget's kind, read from its file as the
    // widget's host reads it.
    static QByteArray request()
    {
        return platform::WidgetCenter::readRequest(QLatin1String(kWidgetKind));
    }

    static QVariantMap editedInfo(const QImage &image)
    {
        return {{QLatin1String(platform::UIImagePickerControllerEditedImage), image}};
    }

    void storePhoto(qint64 slot, const QString &caption, ePosition corner)
    {
        ASSERT_TRUE(writeSlotImage(slot, png(solidImage(40, 40, Qt::red))));
        ASSERT_TRUE(writeSlotText(slot, caption));
        ASSERT_TRUE(writeSlotPosition(slot, corner));
    }

    static void settle()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
};

// One row per action a person takes on a page that changes what the widget shows: the
// action, and what the store holds afterwards (the proof that it did change something).
struct ReloadRow {
    const char *action;
    std::function<void(ViewController *)> run;
    std::function<bool()> stored;
};

TEST_F(EditorReload, EveryActionThatChangesWhatTheWidgetShowsRequestsAReload)
{
    const QString hi = QStringLiteral("Hi");
    const auto caption = [] { return readSlotText(0).value_or(QString()); };
    const auto corner = [] { return readSlotPosition(0).value_or(QString()); };
    const auto pressUndo = [](ViewController *page) {
        QPushButton *undo = page->notice()->actionButton();
        ASSERT_TRUE(undo->isVisible()) << "no Undo offered";
        QTest::mouseClick(undo, Qt::LeftButton);
    };
    const ReloadRow rows[] = {
        {"a photo chosen",
         [](ViewController *page) {
             page->imagePickerControllerDidFinishPickingMediaWithInfo(
                 nullptr, editedInfo(solidImage(60, 60, Qt::blue)));
         },
         [] { return slotHasImage(0); }},
        {"a caption typed",
         [](ViewController *page) { QTest::keyClicks(page->TextOverlayTextbox, QStringLiteral("Hi")); },
         [&] { return caption() == hi; }},
        {"typed in the keyboard's bar",
         [](ViewController *page) { QTest::keyClicks(page->textFieldView, QStringLiteral("!")); },
         [&] { return caption() == QStringLiteral("Hi!"); }},
        {"the upper left corner",
         [](ViewController *page) { QTest::mouseClick(page->btnTopLeft, Qt::LeftButton); },
         [&] { return corner() == QStringLiteral("UL"); }},
        {"the upper right corner",
         [](ViewController *page) { QTest::mouseClick(page->btnTopRight, Qt::LeftButton); },
         [&] { return corner() == QStringLiteral("UR"); }},
        {"the lower right corner",
         [](ViewController *page) {
             QTest::mouseClick(page->Ui::EditorPage::btnBottomRight, Qt::LeftButton);
         },
         [&] { return corner() == QStringLiteral("LR"); }},
        {"a random corner",
         [](ViewController *page) { QTest::mouseClick(page->btnRandom, Qt::LeftButton); },
         [&] { return corner() == QStringLiteral("RP"); }},
        {"the lower left corner",
         [](ViewController *page) { QTest::mouseClick(page->btnBottomLeft, Qt::LeftButton); },
         [&] { return corner() == QStringLiteral("LL"); }},
        {"a corner from the position control",
         [](ViewController *page) {
             page->PositionSlider->setSelectedSegmentIndex(3);
             page->PositionSliderChanged();
         },
         [&] { return corner() == QStringLiteral("UR"); }},
        {"Delete Text",
         [](ViewController *page) {
             QTest::mouseClick(page->Ui::EditorPage::DeleteTextButton, Qt::LeftButton);
         },
         [] { return !readSlotText(0) && !readSlotPosition(0); }},
        {"Undo of Delete Text", pressUndo,
         [&] { return caption() == QStringLiteral("Hi!") && corner() == QStringLiteral("UR"); }},
        {"Delete Photo",
         [](ViewController *page) { QTest::mouseClick(page->DeleteImageButton, Qt::LeftButton); },
         [] { return !slotHasImage(0) && !readSlotText(0); }},
        {"Undo of Delete Photo", pressUndo,
         [&] { return slotHasImage(0) && caption() == QStringLiteral("Hi!"); }},
    };
    ViewController *page = launch();
    for (const ReloadRow &row : rows) {
        SCOPED_TRACE(row.action);
        const QByteArray before = request();
        row.run(page);
        settle();
        ASSERT_TRUE(row.stored()) << "the action did not change the store as it should";
        EXPECT_FALSE(request().isEmpty());
        EXPECT_NE(request(), before) << "no reload requested after " << row.action;
    }

    // Leaving a page asks again, forwards and back.
    for (const auto &[action, turn] :
         {std::pair<const char *, void (ViewController::*)()>{"Next", &ViewController::ActualAddNewImageClicked},
          std::pair<const char *, void (ViewController::*)()>{"Back", &ViewController::LastImageClicked}}) {
        SCOPED_TRACE(action);
        const QByteArray before = request();
        (top()->*turn)();
        ASSERT_TRUE(testing_support::waitUntil([&] { return request() != before; }));
    }
}

// Undo used to go with the notice after eight seconds; it now lasts until the next change,
// by Ctrl+Z from the page and from the page's menu, for a deleted photo and a deleted caption.
struct UndoRow {
    const char *deletion;
    QPushButton *(*button)(ViewController *);
};

class LastDeletion : public EditorReload, public ::testing::WithParamInterface<UndoRow> {};

TEST_P(LastDeletion, StaysUndoableAfterTheNoticeIsGoneUntilTheNextChange)
{
    storePhoto(0, QStringLiteral("Beach"), ePosition::upper_right);
    const QByteArray photo = *readSlotImage(0);
    ViewController *page = launch();
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(testing_support::waitUntil([&] { return window->isActiveWindow(); }));
    const auto deleteIt = [&] {
        QTest::mouseClick(GetParam().button(page), Qt::LeftButton);
        settle();
        ASSERT_FALSE(readSlotText(0).has_value());
        // The notice goes (its close button: what its time running out does too).
        ASSERT_TRUE(page->notice()->isVisible());
        QTest::mouseClick(page->notice()->findChild<QPushButton *>(QStringLiteral("noticeClose")),
                          Qt::LeftButton);
        ASSERT_FALSE(page->notice()->isVisible());
    };
    const auto restored = [&] {
        return readSlotImage(0) == std::optional<QByteArray>(photo) &&
               readSlotText(0) == std::optional<QString>(QStringLiteral("Beach")) &&
               readSlotPosition(0) == std::optional<QString>(QStringLiteral("UR")) &&
               page->TextOverlayTextbox->text() == QStringLiteral("Beach") &&
               page->currentPosition == ePosition::upper_right;
    };

    // Ctrl+Z from the page, the keyboard on a button of it.
    deleteIt();
    page->DeleteImageButton->setFocus(Qt::TabFocusReason);
    QTest::keyClick(page->DeleteImageButton, Qt::Key_Z, Qt::ControlModifier);
    settle();
    EXPECT_TRUE(restored()) << "Ctrl+Z after the notice went";

    // A second Ctrl+Z has nothing left to undo: it changes nothing.
    QTest::keyClick(page->DeleteImageButton, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(restored());

    // Ctrl+Z in the caption field, which has no typing of its own to undo.
    deleteIt();
    page->TextOverlayTextbox->setFocus(Qt::TabFocusReason);
    QTest::keyClick(page->TextOverlayTextbox, Qt::Key_Z, Qt::ControlModifier);
    settle();
    EXPECT_TRUE(restored()) << "Ctrl+Z in the caption field";

    // The page's menu.
    deleteIt();
    {
        std::unique_ptr<QMenu> menu(page->createMenu(page));
        QAction *undo = nullptr;
        for (QAction *action : menu->actions())
            if (action->text().startsWith(QLatin1String("Undo")))
                undo = action;
        ASSERT_NE(undo, nullptr) << "no Undo in the page's menu";
        EXPECT_TRUE(undo->isEnabled());
        EXPECT_EQ(undo->shortcut(), QKeySequence(QKeySequence::Undo));
        undo->trigger();
        settle();
        EXPECT_TRUE(restored()) << "Undo from the page's menu";
        EXPECT_FALSE(undo->isEnabled()) << "nothing left to undo";
    }

    // Until the next change: a corner chosen after the deletion ends it.
    deleteIt();
    QTest::mouseClick(page->btnTopLeft, Qt::LeftButton);
    settle();
    EXPECT_FALSE(page->undoAction()->isEnabled());
    page->DeleteImageButton->setFocus(Qt::TabFocusReason);
    QTest::keyClick(page->DeleteImageButton, Qt::Key_Z, Qt::ControlModifier);
    settle();
    EXPECT_NE(readSlotText(0), std::optional<QString>(QStringLiteral("Beach")))
        << "an Undo older than the last change took effect";
}

INSTANTIATE_TEST_SUITE_P(
    Deletions, LastDeletion,
    ::testing::Values(
        UndoRow{"photo", [](ViewController *page) -> QPushButton * { return page->DeleteImageButton; }},
        UndoRow{"caption",
                [](ViewController *page) -> QPushButton * {
                    return page->Ui::EditorPage::DeleteTextButton;
                }}),
    [](const auto &named) { return std::string(named.param.deletion); });

} // namespace
