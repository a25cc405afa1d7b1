#pragma once

#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolBar>
#include <QUrl>

#include <functional>
#include <vector>
#include <optional>

#include "platform/notificationcenter.h"
#include "platform/picker/imagepickercontroller.h"
#include "platform/viewcontroller.h"
#include "shared/eposition.h"
#include "ui_viewcontroller.h"

class NoticeBar;
class QAction;
class QMenu;
namespace platform {
class NavigationController;
}

// The editor page of one photo slot: its photo, overlay text and position, and a preview of
// the desktop widget in one of three sizes. Each page is its own instance on the editor's
// navigation stack and edits slot currentPageIndex() as it was when the page loaded; all
// store operations go through shared/photostore.h. The outlets (the Ui::EditorPage members,
// named as the scene names them) are owned by the page's widget tree. Two actions share their
// names with outlets (DeleteTextButton, btnBottomRight); reach those outlets as
// Ui::EditorPage::DeleteTextButton and Ui::EditorPage::btnBottomRight. Main thread only.
class ViewController : public platform::ViewController,
                       public Ui::EditorPage,
                       public platform::ImagePickerControllerDelegate {
    Q_OBJECT
public:
    explicit ViewController(QWidget *parent = nullptr);
    ~ViewController() override;

    // Life cycle.
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;

    // Set when the instance is created or by viewDidLoad.
    QPointer<QLineEdit> textFieldView;  // the field inside the keyboard's accessory bar
    QImage uploadedImage;               // the last photo picked here, scaled; null: none
    QPointer<PhotoView> currentImgView; // the preview image view of the size shown
    std::optional<ePosition> currentPosition;
    QList<QLabel *> smallLabels;
    QList<QLabel *> mediumLabels;
    QList<QLabel *> largeLabels;
    QPointer<QToolBar> keyboardToolbar;

    // The picked image redrawn `height` pixels high at scale factor 1, width in proportion,
    // into a transparent context. A null or empty image gives a null image.
    static QImage scaleImageToHeight(const QImage &image, double height);

    // ImagePickerControllerDelegate.
    void imagePickerControllerDidFinishPickingMediaWithInfo(platform::ImagePickerController *picker,
                                                            const QVariantMap &info) override;

public slots:
    // Pages.
    // The scene names these actions. Next Photo: the rating prompt may take the tap, else
    // pushNextPage.
    void AddNewImageClicked();
    // pushNextPage without the rating prompt; SwipeLeft (a left swipe, Alt+Right) is the same.
    void ActualAddNewImageClicked();
    void SwipeLeft();
    // popPage; SwipedRight (a right swipe, Alt+Left) is the same.
    void LastImageClicked();
    void SwipedRight();
    void btnPreviewClicked();
    // Does nothing: the scene, not the page, leads the settings icon to the More screen.
    void icnSettingClicked();
    // Photo.
    void SelectImageClicked();
    void DeleteImageClicked();
    // Text and position.
    void TextChanged();
    void TextboxEditing();
    void DeleteTextButton();
    void PositionSliderChanged();
    void btnBottomLeftClick();
    void btnTopLeftClick();
    void btnTopRightClick();
    void btnBottomRight();
    void btnRandomClick();
    void doneButtonAction();
    void textFieldViewAction();
    void keyboardWillShowWithNotification(const platform::Notification &notification);
    void keyboardWillHideWithNotification(const platform::Notification &notification);
    // Size preview.
    void SliderChanged();
    void btnSmallClick();
    void btnMediumClick();
    void btnLargeClick();

public:
    // Internal operations, public so the shell and tests can drive them.
    void pushNextPage();
    void popPage();
    void saveImage();
    void loadImage();
    void deleteImage();
    void saveText();
    void loadText();
    void clearTextAndPosition();
    void loadPosition();
    void savePosition();
    void selectPositionFromSetting();
    void selectPositionFromSegment();
    void dismissKeyboard();
    // Shows what another program (an import) changed in the store while the editor was
    // open: the page count, and this page's slot if it gained or lost its photo.
    void refreshFromStore();
    void copyToolbarText();
    void setupKeyboardToolbar();
    void applyWidgetSize();
    void selectSize(qint64 value);
    // Sizes the previews to the room the page leaves them: smaller in a short window (at 2x
    // a 1366x768 screen) so the page does not scroll, larger in a tall one, between
    // kPreviewScaleMin and kPreviewScaleMax of the widget's size, their captions with them.
    // All three at one scale (the one at which Large fits), in a row as tall as Large at
    // it, so that Large looks largest and switching sizes moves nothing else.
    void fitPreviewToRoom();
    qreal previewScale() const { return m_previewScale; }
    static constexpr qreal kPreviewScaleMin = 0.2;
    // Below this height (2x on a 1366x768 screen) the page's rows and gaps are tighter.
    static constexpr int kCompactBelow = 520;
    bool isCompact() const { return m_compact; }
    static constexpr qreal kPreviewScaleMax = 1.5;
    // Photos dropped on the page (local files and folders): each goes through the crop
    // step in turn, the first into this page's slot when it has no photo, the rest after
    // the last photo. What is not a photo or not a local file is named in one message at
    // the end. Cancelling a crop ends the rest of the queue.
    void dropPhotos(const QList<QUrl> &urls);
    // Turns the editor to the page of `slot` (from 0): from the page shown now, or from the
    // first page that shows, pages are pushed or popped as far as the photos in between
    // allow (a page is only pushed past a slot with a photo).
    static void showPageForSlot(qint64 slot);
    // The slot this page edits (-1 before its view loaded).
    qint64 slot() const { return m_slot; }
    // The in-window notice floating over the bottom of the page.
    NoticeBar *notice() const { return m_notice; }
    // Says in the page's notice what just happened, with an optional action (Undo) and its
    // key.
    void showNotice(const QString &text, const QString &actionTitle = {},
                    std::function<void()> action = {}, const QKeySequence &actionKey = {});
    // The dropped photos still to crop, the one being cropped included.
    int droppedPhotosLeft() const { return int(m_dropQueue.size()); }
    // The page's last deletion (its photo, or its caption and corner) stays undoable until
    // the next change on the page, not for as long as its notice shows: by this action
    // (Ctrl+Z anywhere on the page, also in the caption field when the field has nothing
    // of its own to undo), by the page's menu and by the notice's Undo. Disabled when
    // there is nothing to undo.
    QAction *undoAction() const { return m_undoAction; }
    void undoLastDeletion();
    // The page's menu (a right-click on the page outside its fields): Undo. The caller owns
    // it.
    QMenu *createMenu(QWidget *parent);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool event(QEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    enum class PositionButton { BottomLeft, TopLeft, TopRight, BottomRight, Random };
    void choosePosition(PositionButton button);
    void markPositionButton(PositionButton selected);
    void scrollToTop();
    void connectActions();
    void styleButtons();
    void installSwipes();
    // Tells the person, in a message over the page, that a change could not be stored.
    void reportStoreFailure(const QString &message);
    void reportStore(const QString &title, const QString &message);
    void showKeyboardFocus();
    // Stores the field's text under this page's slot before the page index changes; from
    // then on until the page shows again, late edit events of the field store nothing.
    void storeTextBeforeLeaving();
    bool editsCurrentSlot() const;
    void turnTowardsRequestedPage();
    // Shows the page of `target` from this (top) page without building the pages in
    // between; returns the page shown, or null when nothing changed.
    ViewController *jumpToSlot(qint64 target);
    // Lets go of the pages below the top one that Back does not reach next.
    static void trimPagesBelow(platform::NavigationController *navigation);
    void updatePageButtons();
    void updatePageDots();
    // Keeps `undo` as the page's last deletion (replacing any before it) and says `text`
    // in the notice with its Undo; forgetUndo drops it (a change was made since).
    void offerUndo(const QString &text, const QString &actionTitle, std::function<void()> undo);
    void forgetUndo();
    void cropNextDropped();
    void finishDrop();
    // Stores a cropped dropped photo after the last one (this page's slot is taken).
    void addDroppedPhoto(const QImage &image);

    // Whether this page's slot held a photo when the page last read or wrote it: a photo
    // picked for an empty slot never replaces one another program stored meanwhile.
    bool m_slotHasImage = false;
    QPointer<platform::ViewController> m_storeAlert;
    NoticeBar *m_notice = nullptr;
    QPoint m_swipeFrom;
    bool m_swipeTracking = false;
    qint64 m_slot = -1;      // the slot this page edits
    QStringList m_dropQueue;      // dropped photos still to crop, the current one first
    QStringList m_dropProblems;   // what was dropped but cannot be added, for one message
    int m_dropTotal = 0;
    bool m_dropCropped = false;   // the shown crop of the queue was stored
    bool m_leaving = false;  // the index has moved to another page
    bool m_storeChecked = false; // the first page told of a store that cannot take photos
    std::function<void()> m_undo; // the last deletion's undo; empty: none
    QAction *m_undoAction = nullptr;
    // Each preview at the widget's size, as the interface file gives it.
    struct PreviewDesign {
        PhotoView *view;
        QGridLayout *grid;
        QSize size;
        QMargins margins;
        const QList<QLabel *> *labels;
    };
    std::vector<PreviewDesign> m_previews;
    qreal m_previewScale = 1.0;
    bool m_fitting = false;
    bool m_offeredWindowHeight = false;
    bool m_compact = false;
    QSpacerItem *m_previewRow = nullptr; // owned by previewLayout
    void setCompact(bool compact);
    void evenOutPositionRow();
};
