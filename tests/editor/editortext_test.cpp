// The overlay text, its position, the accessory bar and the keyboard.
#include <QSignalSpy>
#include <QTest>

#include "Lumaroo/screens/captionlabel.h"
#include "LumarooGroupExtension/entryview.h"
#include "platform/keyboard/keyboardobserver.h"
#include "tests/editor/editorfixture.h"

namespace {

// Follows a caption and its position between the store, the page's text field, the accessory bar's
// field and the nine preview labels. Tests either write a slot before launch() and check what the
// page makes of it, or act on the running page and check what reaches the slot, the labels and the
// widget's reload count. The parameterised suites repeat one test body over tables of positions,
// buttons and ways to change page. The last tests compare the previews with the widget's own
// caption box and move the page for a keyboard.
class EditorText : public EditorFixture {
protected:
    // Which of the nine preview labels show `text`, by object name.
    static QStringList labelsShowing(ViewController *page, const QString &text)
    {
        QStringList names;
        // The names come out as small, medium, large, and the expected lists rely on that order. A
        // label with some other text fails the check by name but is still listed, so a stray label
        // also shows up as an extra entry.
        for (const QList<QLabel *> *list : {&page->smallLabels, &page->mediumLabels, &page->largeLabels})
            for (QLabel *label : *list)
                if (!label->text().isEmpty()) {
                    EXPECT_EQ(label->text(), text) << label->objectName().toStdString();
                    names << label->objectName();
                }
        return names;
    }

    static QStringList buttonImages(ViewController *page)
    {
        QStringList images;
        // This order is what ButtonCase::selectedIndex counts in. A button whose image was never
        // set has no such property and gives an empty string.
        for (QPushButton *b : {page->btnBottomLeft, page->btnTopLeft, page->btnTopRight,
                               page->Ui::EditorPage::btnBottomRight, page->btnRandom})
            images << b->property("imageName").toString();
        return images;
    }
};

struct LabelCase {
    // Kept as raw text rather than an ePosition so that the table can hold codes the enum has no
    // value for, such as "ll".
    const char *storedCode; // null: no position key
    QStringList labels;
};

class PositionLabels : public EditorText, public ::testing::WithParamInterface<LabelCase> {};

TEST_P(PositionLabels, TextSitsOnOneLabelPerSize)
{
    writeSlotText(0, QStringLiteral("Hi"));
    // A null code leaves the key absent, which is a different case from a key holding an unknown
    // code: the first reads as bottom left, the second as random.
    if (GetParam().storedCode) {
        auto suite = platform::Defaults::openSuite(appGroupIdentifier());
        suite->setString(slotKey(QLatin1String(kPositionKeyPrefix), 0),
                         QString::fromLatin1(GetParam().storedCode));
    }
    ViewController *page = launch();
    EXPECT_EQ(labelsShowing(page, QStringLiteral("Hi")), GetParam().labels);
    EXPECT_EQ(page->TextOverlayTextbox->text(), QStringLiteral("Hi"));
    EXPECT_EQ(page->textFieldView->text(), QStringLiteral("Hi"));
}

// The medium size has one label for every position; only the small and large ones move. Random is
// the one position where those two disagree: bottom left when small, top left when large. Codes
// are case-sensitive, so "ll" gets the labels of "RP" and not those of "LL".
INSTANTIATE_TEST_SUITE_P(
    Table, PositionLabels,
    ::testing::Values(
        LabelCase{"LL", {"lblLowerLeftSmall", "TextOverlayCenter", "TextOverlayLabelLarge2"}},
        LabelCase{"LR", {"lblLowerRightSmall", "TextOverlayCenter", "TextOverlayLabelLarge3"}},
        LabelCase{"UL", {"lblUpperLeftSmall", "TextOverlayCenter", "TextOverlayLabelLarge"}},
        LabelCase{"UR", {"lblUpperRightSmall", "TextOverlayCenter", "TextOverlayLabelLarge1"}},
        LabelCase{"RP", {"lblLowerLeftSmall", "TextOverlayCenter", "TextOverlayLabelLarge"}},
        // No key reads as bottom left; a code outside the five as random.
        LabelCase{nullptr, {"lblLowerLeftSmall", "TextOverlayCenter", "TextOverlayLabelLarge2"}},
        LabelCase{"ll", {"lblLowerLeftSmall", "TextOverlayCenter", "TextOverlayLabelLarge"}}));

TEST_F(EditorText, UnknownStoredCodeSelectsNoPositionAndLeavesButtonsAlone)
{
    auto suite = platform::Defaults::openSuite(appGroupIdentifier());
    suite->setString(slotKey(QLatin1String(kPositionKeyPrefix), 0), QStringLiteral("XX"));
    ViewController *page = launch();
    // The labels treat an unknown code as random, but the page does not claim that position:
    // currentPosition stays empty and no button is marked, not even the random one.
    EXPECT_FALSE(page->currentPosition.has_value());
    EXPECT_EQ(buttonImages(page), QStringList({"", "", "", "", ""}))
        << "no button image was set from an unknown code";
}

struct ButtonCase {
    const char *name;
    // A function rather than a pointer, because the table is built before any page exists; the
    // button is looked up once launch() has returned one.
    std::function<QPushButton *(ViewController *)> button;
    qint64 setting;
    const char *code;
    int selectedIndex; // in the order bottom left, top left, top right, bottom right, random
};

class PositionButtons : public EditorText, public ::testing::WithParamInterface<ButtonCase> {};

TEST_P(PositionButtons, StoreSettingAndCodeMarkTheButtonAndReload)
{
    ViewController *page = launch();
    writeSlotText(0, QStringLiteral("Hi"));
    // Makes the scroll area small so that its content can overflow and the bar can be moved to its
    // end; the click then has to bring it back to 0.
    page->scrollViewContent->resize(300, 200);
    page->scrollViewContent->verticalScrollBar()->setValue(
        page->scrollViewContent->verticalScrollBar()->maximum());
    const quint64 before = reloads();
    QTest::mouseClick(GetParam().button(page), Qt::LeftButton);
    EXPECT_EQ(storedInteger("PositionValueKey"), GetParam().setting);
    EXPECT_EQ(readSlotPosition(0), QString::fromLatin1(GetParam().code));
    EXPECT_GT(reloads(), before);
    EXPECT_EQ(page->scrollViewContent->verticalScrollBar()->value(), 0);
    // The image names are not regular: the normal one is spelled "icnTopRIght" and the selected
    // one "icnTopRightSelected". Appending "Selected" therefore works for every button but index
    // 2, which is replaced below.
    const QStringList normal = {"icnBottomLeft", "icnTopLeft", "icnTopRIght", "icnBottomRight",
                                "icnRandom"};
    QStringList expected = normal;
    expected[GetParam().selectedIndex] += QStringLiteral("Selected");
    if (GetParam().selectedIndex == 2)
        expected[2] = QStringLiteral("icnTopRightSelected");
    EXPECT_EQ(buttonImages(page), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PositionButtons,
    ::testing::Values(
        ButtonCase{"BottomLeft", [](ViewController *p) { return p->btnBottomLeft; }, 0, "LL", 0},
        ButtonCase{"TopLeft", [](ViewController *p) { return p->btnTopLeft; }, 1, "UL", 1},
        ButtonCase{"TopRight", [](ViewController *p) { return p->btnTopRight; }, 2, "UR", 2},
        ButtonCase{"BottomRight",
                   [](ViewController *p) { return p->Ui::EditorPage::btnBottomRight; }, 3, "LR", 3},
        ButtonCase{"Random", [](ViewController *p) { return p->btnRandom; }, 4, "RP", 4}),
    [](const auto &row) { return std::string(row.param.name); });

TEST_F(EditorText, RandomShowsTheTextBottomLeftSmallAndTopLeftLarge)
{
    ViewController *page = launch();
    // Written after launch(), so the labels can show it only if the click reads the slot again.
    writeSlotText(0, QStringLiteral("Hi"));
    page->btnRandomClick();
    EXPECT_EQ(readSlotPosition(0), QStringLiteral("RP"));
    EXPECT_EQ(labelsShowing(page, QStringLiteral("Hi")),
              QStringList({"lblLowerLeftSmall", "TextOverlayCenter", "TextOverlayLabelLarge"}));
}

TEST_F(EditorText, SegmentsFollowTheEnumOrderAndLeaveButtonsAndSettingAlone)
{
    // Segments and the stored button setting number the corners differently: segment 1 is bottom
    // right ("LR"), while setting 1 is top left ("UL"). An index outside 0 to 4, such as -1 or 7,
    // falls back to "LR".
    const std::pair<int, const char *> rows[] = {{0, "LL"}, {1, "LR"}, {2, "UL"}, {3, "UR"},
                                                 {4, "RP"}, {-1, "LR"}, {7, "LR"}};
    ViewController *page = launch();
    // Gives the buttons and PositionValueKey a known state, top left and 1, which each segment
    // below must leave as it is even though the slot's code changes.
    page->btnTopLeftClick();
    const QStringList images = buttonImages(page);
    for (const auto &[segment, code] : rows) {
        page->PositionSlider->setSelectedSegmentIndex(segment);
        page->PositionSliderChanged();
        EXPECT_EQ(readSlotPosition(0), QString::fromLatin1(code)) << "segment " << segment;
        EXPECT_EQ(buttonImages(page), images);
        EXPECT_EQ(storedInteger("PositionValueKey"), 1);
    }
    // A click on a segment runs the same action.
    page->PositionSlider->show();
    // The buttons' names count from 0, so "segment3" is top right. The last row left "LR" in the
    // slot, so reading "UR" shows that the click itself ran the action.
    QTest::mouseClick(page->PositionSlider->findChild<QPushButton *>(QStringLiteral("segment3")),
                      Qt::LeftButton);
    EXPECT_EQ(readSlotPosition(0), QStringLiteral("UR"));
}

TEST_F(EditorText, TypingStoresEachChangeExactlyAndMovesItToTheLabels)
{
    ViewController *page = launch();
    page->btnTopRightClick();
    const quint64 before = reloads();
    QTest::keyClicks(page->TextOverlayTextbox, QStringLiteral("  Hi there "));
    EXPECT_EQ(readSlotText(0), QStringLiteral("  Hi there ")) << "no trimming";
    // The text is 11 characters long with its spaces, typed one key at a time, so at least 11
    // reloads are due.
    EXPECT_GE(reloads(), before + 11) << "every change asks the widget to reload";
    EXPECT_EQ(labelsShowing(page, QStringLiteral("  Hi there ")),
              QStringList({"lblUpperRightSmall", "TextOverlayCenter", "TextOverlayLabelLarge1"}));
    EXPECT_EQ(page->textFieldView->text(), QStringLiteral("  Hi there "));
    // Emptying the field stores the empty text, not "no text".
    page->TextOverlayTextbox->selectAll();
    QTest::keyClick(page->TextOverlayTextbox, Qt::Key_Backspace);
    EXPECT_EQ(readSlotText(0), QString(""));
    // An empty optional would mean that the key is gone, which is the state DeleteTextButton
    // leaves; clearing the field by hand must keep the key.
    EXPECT_TRUE(readSlotText(0).has_value());
}

TEST_F(EditorText, DeleteTextRemovesTextAndPositionAndMarksBottomLeft)
{
    // Text and a position other than the default are stored first, so the return to bottom left is
    // a visible change and not just the starting state.
    writeSlotText(0, QStringLiteral("Hi"));
    writeSlotPosition(0, ePosition::upper_right);
    ViewController *page = launch();
    ASSERT_EQ(page->currentPosition, ePosition::upper_right);
    const quint64 before = reloads();
    QTest::mouseClick(page->Ui::EditorPage::DeleteTextButton, Qt::LeftButton);
    EXPECT_FALSE(readSlotText(0).has_value());
    EXPECT_FALSE(readSlotPosition(0).has_value());
    EXPECT_EQ(labelsShowing(page, QString()), QStringList());
    EXPECT_EQ(page->TextOverlayTextbox->text(), QString());
    EXPECT_EQ(page->textFieldView->text(), QString());
    // With the position key removed the slot reads as bottom left, so the page and its marked
    // button have to agree with what a fresh launch would show.
    EXPECT_EQ(page->currentPosition, ePosition::lower_left);
    EXPECT_EQ(page->btnBottomLeft->property("imageName").toString(),
              QStringLiteral("icnBottomLeftSelected"));
    EXPECT_EQ(page->btnTopRight->property("imageName").toString(), QStringLiteral("icnTopRIght"));
    EXPECT_GT(reloads(), before) << "the widget beside the editor is told at once";
}

TEST_F(EditorText, PlaceholderAndItsColour)
{
    ViewController *page = launch();
    EXPECT_EQ(page->TextOverlayTextbox->placeholderText(), QStringLiteral("Overlay Message (Optional)"));
    EXPECT_EQ(page->TextOverlayTextbox->palette().color(QPalette::PlaceholderText),
              QColor(161, 167, 183, 255));
}

TEST_F(EditorText, AccessoryBarTextIsStoredAndTheBarStaysAwayWithoutAnOnScreenKeyboard)
{
    ViewController *page = launch();
    QToolBar *bar = page->keyboardToolbar;
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(platform::inputAccessoryView(page->TextOverlayTextbox), bar);
    // Field, flexible space, "Done".
    const QList<QAction *> actions = bar->actions();
    ASSERT_EQ(actions.size(), 3);
    EXPECT_EQ(actions.last()->text(), QStringLiteral("Done"));

    const quint64 before = reloads();
    QTest::keyClicks(page->textFieldView, QStringLiteral("Yo"));
    EXPECT_EQ(page->TextOverlayTextbox->text(), QStringLiteral("Yo"));
    EXPECT_EQ(readSlotText(0), QStringLiteral("Yo")) << "typed in the bar is stored";
    // No position was stored, so the text lands on the bottom left label.
    EXPECT_EQ(page->lblLowerLeftSmall->text(), QStringLiteral("Yo"));
    EXPECT_GT(reloads(), before);
    // Kept after the editor is closed and opened again.
    quit();
    page = launch();
    EXPECT_EQ(page->TextOverlayTextbox->text(), QStringLiteral("Yo"));
    // The earlier pointer belongs to the page closed by quit(), so the toolbar is fetched again
    // from the new page.
    bar = page->keyboardToolbar;

    // This desktop has no on-screen keyboard: focus in the field leaves the bar hidden, so
    // it covers none of the page's controls.
    QApplication::setActiveWindow(window.get());
    page->TextOverlayTextbox->setFocus();
    ASSERT_TRUE(testing_support::waitUntil([&] { return page->TextOverlayTextbox->hasFocus(); }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(bar->isVisible());
    // Done ends editing.
    bar->actions().last()->trigger();
    // Both fields are checked because the action must end editing altogether, not pass the focus
    // from one field to the other.
    EXPECT_FALSE(page->TextOverlayTextbox->hasFocus());
    EXPECT_FALSE(page->textFieldView->hasFocus());
}

// Every way of changing page, with the caption field still focused and being edited.
struct PageTrigger {
    const char *name;
    std::function<void(ViewController *)> forward;
    std::function<void(ViewController *)> back;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// PageTrigger; without it a failure would print the struct as raw bytes.
void PrintTo(const PageTrigger &trigger, std::ostream *out)
{
    *out << trigger.name;
}

class CaptionOnItsOwnSlot : public EditorText, public ::testing::WithParamInterface<PageTrigger> {};

TEST_P(CaptionOnItsOwnSlot, WhateverChangesThePage)
{
    // Two stored photos give the editor a second page to move to, and neither has a caption, so
    // any text found in slot 1 was put there by the test.
    writeSlotImage(0, png(solidImage(50, 50)));
    writeSlotImage(1, png(solidImage(50, 50)));
    ViewController *first = launch();
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(testing_support::waitUntil([&] { return window->isActiveWindow(); }));
    // The field must really hold the focus when the page changes, since losing it is one of the
    // moments when an edit could be written late, after the current slot has moved on.
    first->TextOverlayTextbox->setFocus();
    ASSERT_TRUE(testing_support::waitUntil([&] { return first->TextOverlayTextbox->hasFocus(); }));
    QTest::keyClicks(first->TextOverlayTextbox, QStringLiteral("First"));
    GetParam().forward(first);
    ViewController *second = top();
    ASSERT_NE(second, first);
    ASSERT_EQ(currentPageIndex(), 1);
    // Lets events queued by the page change run first, so a late write from the old page would be
    // caught by the checks below.
    QCoreApplication::processEvents();
    EXPECT_EQ(readSlotText(0), QStringLiteral("First"));
    EXPECT_EQ(readSlotText(1), std::nullopt) << "the old page's text went to the new slot";
    EXPECT_EQ(second->TextOverlayTextbox->text(), QString());

    second->TextOverlayTextbox->setFocus();
    ASSERT_TRUE(testing_support::waitUntil([&] { return second->TextOverlayTextbox->hasFocus(); }));
    QTest::keyClicks(second->TextOverlayTextbox, QStringLiteral("Third"));
    GetParam().back(second);
    // Going back returns to the same page object, not a new one, which is why first can still be
    // used here and below.
    ASSERT_EQ(top(), first);
    ASSERT_EQ(currentPageIndex(), 0);
    // processEvents() alone does not carry out deleteLater() requests made at this level, so they
    // are sent explicitly. A page left behind may be destroyed here, and its end must not write to
    // slot 0; second must not be used after this.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    EXPECT_EQ(readSlotText(1), QStringLiteral("Third"));
    EXPECT_EQ(readSlotText(0), QStringLiteral("First"));
    EXPECT_EQ(first->TextOverlayTextbox->text(), QStringLiteral("First"));

    // Back on the first page its edits go to its slot again.
    first->TextOverlayTextbox->setFocus();
    ASSERT_TRUE(testing_support::waitUntil([&] { return first->TextOverlayTextbox->hasFocus(); }));
    // Focus set from code selects nothing and leaves the cursor at the end, so the key adds to
    // "First" instead of replacing it.
    QTest::keyClicks(first->TextOverlayTextbox, QStringLiteral("!"));
    EXPECT_EQ(readSlotText(0), QStringLiteral("First!"));
}

// Each row moves one page forward and the same way back. A drag of -200 goes left and leads to the
// next page, as SwipeLeft() does. The last argument names each test after its row.
INSTANTIATE_TEST_SUITE_P(
    Triggers, CaptionOnItsOwnSlot,
    ::testing::Values(
        PageTrigger{"AltArrows",
                    [](ViewController *p) {
                        // Sent to the caption field itself, because the shortcut has to work while
                        // that field has the focus and would otherwise handle arrow keys as cursor
                        // movement.
                        QTest::keyClick(p->TextOverlayTextbox, Qt::Key_Right, Qt::AltModifier);
                    },
                    [](ViewController *p) {
                        QTest::keyClick(p->TextOverlayTextbox, Qt::Key_Left, Qt::AltModifier);
                    }},
        PageTrigger{"Buttons",
                    [](ViewController *p) { QTest::mouseClick(p->AddNewImageButton, Qt::LeftButton); },
                    [](ViewController *p) { QTest::mouseClick(p->LastImageButton, Qt::LeftButton); }},
        PageTrigger{"MouseDrag", [](ViewController *p) { dragAcross(p->contentView, -200); },
                    [](ViewController *p) { dragAcross(p->contentView, 200); }},
        PageTrigger{"Swipe", [](ViewController *p) { p->SwipeLeft(); },
                    [](ViewController *p) { p->SwipedRight(); }}),
    [](const auto &row) { return std::string(row.param.name); });

// The previews are the widget at each size: the caption box of each preview is the box the
// widget draws for the same text (same wrapping, same cut, line feeds kept).
TEST_F(EditorText, PreviewCaptionsWrapAndCutLikeTheWidget)
{
    // Top left decides which labels hold the text, so it must match both the labels in the rows
    // below and the topLeading alignment given to the entry.
    writeSlotPosition(0, ePosition::upper_left);
    ViewController *page = launch();
    const QString longText = QStringLiteral("Sunset over the harbour with friends ").repeated(60);
    // The samples cover one line, wrapping at spaces, a line feed, 400 letters with no space to
    // wrap at, and 2220 characters (37 repeated 60 times) for the cut.
    for (const QString &text :
         {QStringLiteral("Short"), QStringLiteral("Holidays at the lake, summer 2026"),
          QStringLiteral("Line one\nLine two"), QString(400, QLatin1Char('W')), longText}) {
        SCOPED_TRACE(text.left(40).toStdString());
        writeSlotText(0, text);
        // Reads the slot again into the open page, so each sample needs no new launch.
        page->loadText();
        struct Row {
            QLabel *label;
            platform::WidgetFamily family;
        };
        for (const Row &row : {Row{page->lblUpperLeftSmall, platform::WidgetFamily::systemSmall},
                               Row{page->TextOverlayCenter, platform::WidgetFamily::systemMedium},
                               Row{page->TextOverlayLabelLarge, platform::WidgetFamily::systemLarge}}) {
            SCOPED_TRACE(row.label->objectName().toStdString());
            ASSERT_EQ(row.label->text(), text);
            // The editor stores square photos.
            SimpleEntry entry{QDateTime::currentDateTime(), QImage(500, 500, QImage::Format_RGB32),
                              text, Alignment::topLeading};
            // The widget's box is in the widget's own units, at full size; it has to be multiplied
            // by the label's scale before it can be compared with the preview.
            const QSizeF widgetBox =
                LumarooGroupEntryView{entry, row.family}.captionBox(platform::widgetFamilySize(row.family)).size();
            const QSize preview = row.label->sizeHint();
            auto *caption = qobject_cast<CaptionLabel *>(row.label);
            ASSERT_NE(caption, nullptr);
            // The preview is the widget drawn at the page's scale (it fits the window).
            const qreal scale = caption->scale();
            // Size hints are whole pixels while the scaled box is not, hence the tolerance of one
            // pixel.
            EXPECT_NEAR(preview.width(), widgetBox.width() * scale, 1.0);
            if (widgetBox.height() <= caption->captionArea().height()) {
                EXPECT_NEAR(preview.height(), widgetBox.height() * scale, 1.0);
            } else {
                // Only the medium widget lets a caption run past its bottom edge; its preview
                // cuts it (with an ellipsis) where the edge is.
                EXPECT_EQ(row.family, platform::WidgetFamily::systemMedium);
                EXPECT_LE(preview.height(), caption->captionArea().height() * scale + 1);
            }
            // The box fits in the preview.
            EXPECT_LE(preview.height(), row.label->parentWidget()->maximumHeight());
        }
    }
    // A line feed gives two lines in the preview: twice the height of one line.
    writeSlotText(0, QStringLiteral("One"));
    page->loadText();
    const int oneLine = page->lblUpperLeftSmall->sizeHint().height();
    writeSlotText(0, QStringLiteral("One\nTwo"));
    page->loadText();
    // (Padding and lines drawn at the preview's scale, each size rounded up.)
    const qreal padding = 12 * qobject_cast<CaptionLabel *>(page->lblUpperLeftSmall)->scale();
    // Padding is there once however many lines there are, so it is taken off before doubling. At
    // scale 1, a one-line box 30 high would hold 18 of text, and two lines should then give 48,
    // not 60.
    EXPECT_NEAR(page->lblUpperLeftSmall->sizeHint().height() - padding, 2 * (oneLine - padding), 2);
}

TEST_F(EditorText, KeyboardMovesTheViewUpOnceAndBack)
{
    ViewController *page = launch();
    auto &center = platform::NotificationCenter::defaultCenter();
    const QString show = QLatin1String(platform::UIKeyboardWillShowNotification);
    const QString hide = QLatin1String(platform::UIKeyboardWillHideNotification);
    const QString key = QLatin1String(platform::UIKeyboardFrameEndUserInfoKey);

    // Neither a string in place of the rectangle nor a missing key may count as the keyboard being
    // up; if one did, the valid frame that follows would be ignored as a repeat.
    center.post(show, nullptr, {{key, QStringLiteral("not a frame")}});
    center.post(show, nullptr, {});
    EXPECT_EQ(page->y(), 0) << "no usable end frame: ignored";

    center.post(show, nullptr, {{key, QRectF(0, 500, 480, 320)}});
    // The page moves up by the height of the end frame, 320, and not by its top edge at 500.
    EXPECT_EQ(page->y(), -320);
    center.post(show, nullptr, {{key, QRectF(0, 400, 480, 420)}});
    EXPECT_EQ(page->y(), -320) << "the view moves only once while the keyboard is up";
    center.post(hide, nullptr, {{key, QRectF(0, 820, 480, 0)}});
    EXPECT_EQ(page->y(), 0);
    center.post(hide, nullptr, {});
    // A second hide finds the page already down and must not push it further, to 320.
    EXPECT_EQ(page->y(), 0);
}

} // namespace
