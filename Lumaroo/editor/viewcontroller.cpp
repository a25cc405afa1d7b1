#include "Lumaroo/editor/viewcontroller.h"

#include <QGestureEvent>
#include <QKeyEvent>
#include <QIcon>
#include <QMouseEvent>
#include <QScrollBar>
#include <QShortcut>
#include <QTimer>
#include <QSwipeGesture>

#include <algorithm>
#include <cmath>

#include "Lumaroo/editor/buttontitlefitter.h"
#include "Lumaroo/editor/editorsettings.h"
#include "Lumaroo/editor/pageindex.h"
#include "Lumaroo/screens/assets.h"
#include "Lumaroo/screens/buttonstyle.h"
#include "Lumaroo/screens/captionlabel.h"
#include "Lumaroo/screens/layer.h"
#include "Lumaroo/screens/noticebar.h"
#include "platform/keyboard/keyboardobserver.h"
#include "platform/navigationcontroller.h"
#include "platform/storyboard.h"
#include "platform/windowplacement.h"
#include "shared/captionlayout.h"
#include "shared/photostore.h"

namespace {
// A horizontal drag this long (and mostly horizontal) over the page is a swipe.
constexpr int kSwipeDistance = 120;
} // namespace

ViewController::ViewController(QWidget *parent) : platform::ViewController(parent)
{
    initLumarooAssets();
    setupUi(this);
    applyLayerProperties(this);
    m_notice = new NoticeBar(this);
    // The page is as tall as its content; in a taller window it stands in the middle
    // instead of leaving a band above the navigation row.
    contentLayout->insertStretch(0, 1);
    contentLayout->addStretch(1);
    styleButtons();
    connectActions();
}

void ViewController::styleButtons()
{
    SelectImageButton->setStyleSheet(buttonStyleSheet(ButtonRole::Main, palette(), m_compact));
    for (QPushButton *button : {static_cast<QPushButton *>(DeleteImageButton),
                                static_cast<QPushButton *>(Ui::EditorPage::DeleteTextButton)})
        button->setStyleSheet(buttonStyleSheet(ButtonRole::Destructive, palette(), m_compact));
    for (QPushButton *button : {static_cast<QPushButton *>(btnPreview),
                                static_cast<QPushButton *>(LastImageButton),
                                static_cast<QPushButton *>(AddNewImageButton)})
        button->setStyleSheet(buttonStyleSheet(ButtonRole::Plain, palette(), m_compact));
    // Delete Text is as wide as its title needs at the page's font, like the buttons above.
    Ui::EditorPage::DeleteTextButton->setMinimumWidth(
        Ui::EditorPage::DeleteTextButton->sizeHint().width());
    // The desktop's own icon where its theme has one; the drawn gear otherwise.
    for (const char *name : {"preferences-system", "emblem-system", "open-menu"}) {
        const QIcon themed = QIcon::fromTheme(QLatin1String(name));
        if (!themed.isNull()) {
            icnSetting->setIcon(themed);
            icnSetting->setIconSize(QSize(24, 24));
            icnSetting->setText(QString());
            break;
        }
    }
    // The navigation row is symmetric: Previous and Next take the same width.
    const int nav = std::max(LastImageButton->sizeHint().width(), AddNewImageButton->sizeHint().width());
    LastImageButton->setMinimumWidth(nav);
    AddNewImageButton->setMinimumWidth(nav);
    // The title in the middle of the page: the two header buttons take the same width.
    const int side = std::max(btnPreview->sizeHint().width(), icnSetting->sizeHint().width());
    btnPreview->setMinimumWidth(side);
    icnSetting->setMinimumWidth(side);
}

ViewController::~ViewController() = default;

void ViewController::connectActions()
{
    connect(btnPreview, &QPushButton::clicked, this, &ViewController::btnPreviewClicked);
    connect(SelectImageButton, &QPushButton::clicked, this, &ViewController::SelectImageClicked);
    connect(icnSetting, &QPushButton::clicked, this, &ViewController::icnSettingClicked);
    connect(SizeSlider, &SegmentedControl::valueChanged, this, &ViewController::SliderChanged);
    connect(DeleteImageButton, &QPushButton::clicked, this, &ViewController::DeleteImageClicked);
    // Each change the person makes; text set by the page itself is not a change.
    connect(TextOverlayTextbox, &QLineEdit::textEdited, this, &ViewController::TextChanged);
    connect(TextOverlayTextbox, &QLineEdit::editingFinished, this, &ViewController::TextboxEditing);
    connect(Ui::EditorPage::DeleteTextButton, &QPushButton::clicked, this,
            &ViewController::DeleteTextButton);
    connect(PositionSlider, &SegmentedControl::valueChanged, this,
            &ViewController::PositionSliderChanged);
    connect(AddNewImageButton, &QPushButton::clicked, this, &ViewController::AddNewImageClicked);
    connect(LastImageButton, &QPushButton::clicked, this, &ViewController::LastImageClicked);
    connect(btnLarge, &QPushButton::clicked, this, &ViewController::btnLargeClick);
    connect(btnMedium, &QPushButton::clicked, this, &ViewController::btnMediumClick);
    connect(btnSmall, &QPushButton::clicked, this, &ViewController::btnSmallClick);
    connect(btnBottomLeft, &QPushButton::clicked, this, &ViewController::btnBottomLeftClick);
    connect(btnTopLeft, &QPushButton::clicked, this, &ViewController::btnTopLeftClick);
    connect(btnRandom, &QPushButton::clicked, this, &ViewController::btnRandomClick);
    connect(Ui::EditorPage::btnBottomRight, &QPushButton::clicked, this,
            &ViewController::btnBottomRight);
    connect(btnTopRight, &QPushButton::clicked, this, &ViewController::btnTopRightClick);
    installSwipes();
}

void ViewController::installSwipes()
{
    // Touch screens and touchpads swipe; a mouse drags across the page; the keyboard has
    // Alt+Right (next) and Alt+Left (previous), as a browser's forward and back.
    grabGesture(Qt::SwipeGesture);
    scrollViewContent->viewport()->installEventFilter(this);
    contentView->installEventFilter(this);
    TextOverlayTextbox->installEventFilter(this); // Ctrl+Z in a field with nothing to undo
    auto *next = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Right), this);
    connect(next, &QShortcut::activated, this, &ViewController::SwipeLeft);
    auto *previous = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Left), this);
    connect(previous, &QShortcut::activated, this, &ViewController::SwipedRight);
}

bool ViewController::event(QEvent *event)
{
    if (event->type() == QEvent::WindowActivate && isViewLoaded() && isVisible())
        refreshFromStore();
    if (event->type() == QEvent::Gesture) {
        auto *gestures = static_cast<QGestureEvent *>(event);
        if (auto *swipe = static_cast<QSwipeGesture *>(gestures->gesture(Qt::SwipeGesture));
            swipe && swipe->state() == Qt::GestureFinished) {
            if (swipe->horizontalDirection() == QSwipeGesture::Left)
                SwipeLeft();
            else if (swipe->horizontalDirection() == QSwipeGesture::Right)
                SwipedRight();
            return true;
        }
    }
    return platform::ViewController::event(event);
}

bool ViewController::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Resize && watched == scrollViewContent) {
        // After the scroll area has laid out its content at the new size.
        QMetaObject::invokeMethod(this, &ViewController::fitPreviewToRoom, Qt::QueuedConnection);
        return platform::ViewController::eventFilter(watched, event);
    }
    if (watched == TextOverlayTextbox) {
        // The field keeps Ctrl+Z for its own typing; with nothing of its own to undo (its
        // text was set by the page, as Delete Text does) the page's Undo takes it.
        if (event->type() == QEvent::ShortcutOverride && m_undo &&
            static_cast<QKeyEvent *>(event)->matches(QKeySequence::Undo) &&
            !TextOverlayTextbox->isUndoAvailable())
            return true;
        return platform::ViewController::eventFilter(watched, event);
    }
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton) {
            m_swipeFrom = mouse->globalPosition().toPoint();
            m_swipeTracking = true;
        }
        break;
    }
    case QEvent::MouseButtonRelease: {
        if (!m_swipeTracking)
            break;
        m_swipeTracking = false;
        const QPoint delta =
            static_cast<QMouseEvent *>(event)->globalPosition().toPoint() - m_swipeFrom;
        if (std::abs(delta.x()) >= kSwipeDistance && std::abs(delta.x()) > 2 * std::abs(delta.y())) {
            if (delta.x() < 0)
                SwipeLeft();
            else
                SwipedRight();
            return true;
        }
        break;
    }
    default:
        break;
    }
    return platform::ViewController::eventFilter(watched, event);
}

void ViewController::viewDidLoad()
{
    platform::ViewController::viewDidLoad();
    setAcceptDrops(true); // photos dragged from a file manager
    // The page's scroll area needs no delegate here: nothing of its scrolling is handled.
    platform::KeyboardObserver::ensureStarted();
    auto &center = platform::NotificationCenter::defaultCenter();
    center.addObserver(this, QLatin1String(platform::UIKeyboardWillShowNotification),
                       [this](const platform::Notification &n) {
                           keyboardWillShowWithNotification(n);
                       });
    center.addObserver(this, QLatin1String(platform::UIKeyboardWillHideNotification),
                       [this](const platform::Notification &n) {
                           keyboardWillHideWithNotification(n);
                       });

    // Titles shrink to half their size before they would be cut; one line each.
    for (QPushButton *button : {static_cast<QPushButton *>(Ui::EditorPage::DeleteTextButton),
                                static_cast<QPushButton *>(DeleteImageButton),
                                static_cast<QPushButton *>(AddNewImageButton),
                                static_cast<QPushButton *>(LastImageButton)}) {
        if (button == AddNewImageButton) {
            // Mirrored as a whole, its text and icon read normally: the icon goes to the
            // trailing side of the text.
            button->setLayoutDirection(layoutDirection() == Qt::LeftToRight ? Qt::RightToLeft
                                                                            : Qt::LeftToRight);
        }
        fitButtonTitle(button, 0.5);
    }

    // Placeholder and its colour.
    TextOverlayTextbox->setPlaceholderText(QStringLiteral("Overlay Message (Optional)"));
    QPalette palette = TextOverlayTextbox->palette();
    palette.setColor(QPalette::PlaceholderText, QColor(161, 167, 183, 255));
    TextOverlayTextbox->setPalette(palette);

    m_slot = currentPageIndex();
    if (currentPageIndex() >= pageCount())
        setPageCount(pageCount() + 1);
    // Photos added by an import while the editor was closed have pages too.
    raisePageCount(countSlots());

    updatePageDots();
    PageControlView->setCurrentPage(currentPageIndex());
    if (currentPageIndex() == 0)
        LastImageButton->setEnabled(false);

    smallLabels = {lblUpperLeftSmall, lblLowerLeftSmall, lblUpperRightSmall, lblLowerRightSmall};
    mediumLabels = {TextOverlayCenter};
    largeLabels = {TextOverlayLabelLarge, TextOverlayLabelLarge1, TextOverlayLabelLarge2,
                   TextOverlayLabelLarge3};

    // Each preview is the widget at that size showing a photo as the editor stores it (a
    // square): its caption is kept in the frame the widget keeps it in (6 points inside the
    // photo's frame, the large one 16 more, the medium one in the lower part, centred 50
    // points below the middle), so it wraps and is cut where the widget's is. The medium
    // preview keeps the caption to what the widget shows above its bottom edge.
    struct Preview {
        QGridLayout *grid;
        QWidget *view;
        const QList<QLabel *> *labels;
        QMarginsF padding;
        bool centred;
    };
    const QSizeF storedPhoto(kStoredPhotoSide, kStoredPhotoSide);
    for (const Preview &preview :
         {Preview{ImageViewLayout, ImageView, &smallLabels, {}, false},
          Preview{ImageViewMediumLayout, ImageViewMedium, &mediumLabels, {0, 100, 0, 0}, true},
          Preview{ImageVIewLargeLayout, ImageVIewLarge, &largeLabels, {16, 16, 16, 16}, false}}) {
        const QSizeF size(preview.view->maximumSize());
        QRectF area = captionAreaFor(size, storedPhoto, preview.padding, 6);
        if (preview.centred) {
            const qreal middle = area.center().y();
            const qreal half = std::min(area.height() / 2, size.height() - middle);
            area = QRectF(area.left(), middle - half, area.width(), 2 * half);
        }
        area = area.intersected(QRectF(QPointF(0, 0), size));
        const QMargins margins(
            int(std::floor(area.left())), int(std::floor(area.top())),
            int(std::floor(size.width() - area.right())), int(std::floor(size.height() - area.bottom())));
        preview.grid->setContentsMargins(margins);
        for (QLabel *label : *preview.labels)
            if (auto *caption = qobject_cast<CaptionLabel *>(label))
                caption->setCaptionArea(area.size());
        m_previews.push_back({static_cast<PhotoView *>(preview.view), preview.grid,
                              preview.view->maximumSize(), margins, preview.labels});
    }
    scrollViewContent->installEventFilter(this);
    // Holds the preview row at the largest preview's height (see fitPreviewToRoom).
    m_previewRow = new QSpacerItem(0, 0, QSizePolicy::Fixed, QSizePolicy::Fixed);
    previewLayout->addSpacerItem(m_previewRow);

    showKeyboardFocus();
    setupKeyboardToolbar();
    currentImgView = ImageView;

    applyWidgetSize();
    loadImage();
    loadPosition();
    loadText();
}

void ViewController::refreshFromStore()
{
    raisePageCount(countSlots());
    updatePageDots();
    if (!editsCurrentSlot())
        return;
    const bool hadImage = m_slotHasImage;
    if (slotHasImage(m_slot) != hadImage) {
        const bool typedCaption = !TextOverlayTextbox->text().isEmpty();
        loadImage();
        loadPosition();
        loadText();
        if (!hadImage && m_slotHasImage) {
            const QString caption = TextOverlayTextbox->text();
            showNotice(caption.isEmpty()
                           ? (typedCaption ? tr("An import filled this page with photo %1; "
                                                "the caption you typed was not kept.")
                                           : tr("An import filled this page with photo %1."))
                                 .arg(m_slot + 1)
                           : tr("An import filled this page with photo %1; your caption stays "
                                "with it.")
                                 .arg(m_slot + 1));
        }
    }
    updatePageButtons();
}

void ViewController::viewWillAppear(bool animated)
{
    platform::ViewController::viewWillAppear(animated);
    m_leaving = false; // back on top after the page above it was popped
    updatePageDots();
}

void ViewController::showKeyboardFocus()
{
    // Flat buttons draw no focus frame in most styles: a ring in the highlight colour shows
    // where the keyboard is. The border is always there (clear) so focus does not shift
    // the icon.
    const QString ring = QStringLiteral(
        "QPushButton { border: 2px solid transparent; border-radius: 8px; background: transparent; %1 }"
        "QPushButton:focus { border-color: palette(highlight); }"
        "QPushButton:pressed { background: rgba(127, 127, 127, 60); }");
    icnSetting->setStyleSheet(ring.arg(QStringLiteral("font-size: 18pt; text-align: right;")));
    for (QPushButton *button : {btnSmall, btnMedium, btnLarge, btnBottomLeft, btnTopLeft,
                                btnTopRight, static_cast<QPushButton *>(Ui::EditorPage::btnBottomRight),
                                btnRandom})
        button->setStyleSheet(ring.arg(QString()));
    // As toolbar buttons: the keyboard comes with Tab only, so a click draws no ring (the
    // gear's would go round its empty width) and leaves the keyboard where it was.
    for (QPushButton *button : {icnSetting, btnSmall, btnMedium, btnLarge, btnBottomLeft, btnTopLeft,
                                btnTopRight, static_cast<QPushButton *>(Ui::EditorPage::btnBottomRight),
                                btnRandom})
        button->setFocusPolicy(Qt::TabFocus);
}

void ViewController::storeTextBeforeLeaving()
{
    // The field's edit events still to come (losing focus ends its editing) would arrive
    // after the index has moved on; what it holds is stored here, under this page's slot.
    if (editsCurrentSlot() && TextOverlayTextbox->text() != readSlotText(m_slot).value_or(QString()))
        saveText();
    m_leaving = true;
}

bool ViewController::editsCurrentSlot() const
{
    return !m_leaving && m_slot == currentPageIndex();
}

void ViewController::fitPreviewToRoom()
{
    const auto shown = std::find_if(m_previews.begin(), m_previews.end(), [this](const auto &p) {
        return p.view == currentImgView.data();
    });
    if (shown == m_previews.end() || m_fitting || !isVisible())
        return;
    m_fitting = true;
    setCompact(scrollViewContent->height() < kCompactBelow);
    evenOutPositionRow();
    // The three previews share one scale, that of the largest fitting the room, and the
    // preview row is always as tall as the largest at that scale: Large looks largest, and
    // switching sizes moves nothing else on the page.
    QSize largest;
    for (const PreviewDesign &preview : m_previews)
        largest = largest.expandedTo(preview.size);
    // What the page needs at its width without the preview row, and what the window
    // leaves. Its rows still hold what they measured before (the rows' heights before they
    // turned tight) until they are laid out again: measured afresh.
    for (QLayout *row : contentView->findChildren<QLayout *>())
        row->invalidate();
    const int width = std::min(scrollViewContent->width(), contentView->maximumWidth());
    const int need = contentView->hasHeightForWidth() ? contentView->heightForWidth(width)
                                                      : contentView->minimumSizeHint().height();
    const int row = std::max(m_previewRow ? m_previewRow->sizeHint().height() : 0,
                             shown->view->minimumHeight());
    const int others = need - row;
    const QMargins pageMargins = contentLayout->contentsMargins();
    const qreal tall = qreal(scrollViewContent->height() - others) / largest.height();
    const qreal wide = qreal(width - pageMargins.left() - pageMargins.right()) / largest.width();
    if (!m_offeredWindowHeight) {
        // A window opened at its designed height is taller than the page at 1366x768 (a
        // band above and below the content): it takes the page's height, the preview at its
        // largest, instead. Never so short that the rows turn tight.
        m_offeredWindowHeight = true;
        const int natural = others + int(std::ceil(largest.height() * std::min(wide, kPreviewScaleMax)));
        const int wanted = m_compact ? natural : std::max(natural, kCompactBelow);
        QWidget *top = window();
        if (top != this) {
            const int before = top->height();
            platform::fitOpeningHeight(top, top->height() - scrollViewContent->height() + wanted);
            if (top->height() != before) {
                m_fitting = false;
                return; // fitted again once the scroll area has its new size
            }
        }
    }
    const qreal scale = std::clamp(std::min({tall, wide, kPreviewScaleMax}), kPreviewScaleMin,
                                   kPreviewScaleMax);
    for (const PreviewDesign &preview : m_previews) {
        preview.view->setFixedSize((QSizeF(preview.size) * scale).toSize());
        const QMargins &m = preview.margins;
        preview.grid->setContentsMargins(qRound(m.left() * scale), qRound(m.top() * scale),
                                         qRound(m.right() * scale), qRound(m.bottom() * scale));
        for (QLabel *label : *preview.labels)
            if (auto *caption = qobject_cast<CaptionLabel *>(label))
                caption->setScale(scale);
    }
    if (m_previewRow) {
        m_previewRow->changeSize(0, int(std::ceil(largest.height() * scale)), QSizePolicy::Fixed,
                                 QSizePolicy::Fixed);
        previewLayout->invalidate();
    }
    m_previewScale = scale;
    m_fitting = false;
}

void ViewController::evenOutPositionRow()
{
    // The corner buttons and the medium size's note take turns in one row of one height.
    viewPositions->setMinimumHeight(0);
    CenterPositionLabel->setMinimumHeight(0);
    const QMargins margins = contentLayout->contentsMargins();
    const int width = std::min(scrollViewContent->width(), contentView->maximumWidth()) -
                      margins.left() - margins.right();
    const int note = CenterPositionLabel->heightForWidth(std::max(1, width));
    const int height = std::max({viewPositions->sizeHint().height(), note,
                                 CenterPositionLabel->sizeHint().height()});
    viewPositions->setMinimumHeight(height);
    CenterPositionLabel->setMinimumHeight(height);
}

void ViewController::setCompact(bool compact)
{
    if (compact == m_compact)
        return;
    m_compact = compact;
    // The same rows in the same order, with less air: gaps, margins and the controls'
    // heights, so that a short window keeps room for the preview.
    contentLayout->setSpacing(compact ? 6 : 14);
    const int margin = compact ? 8 : 20;
    contentLayout->setContentsMargins(margin, margin, margin, margin);
    const int row = compact ? 28 : 40;
    for (QWidget *control : std::initializer_list<QWidget *>{
             SelectImageButton, DeleteImageButton, TextOverlayTextbox,
             Ui::EditorPage::DeleteTextButton, LastImageButton, AddNewImageButton})
        control->setMinimumHeight(row);
    for (QPushButton *size : {btnSmall, btnMedium, btnLarge})
        size->setMinimumHeight(compact ? 28 : 36);
    const int corner = compact ? 36 : 52;
    for (QPushButton *button : {btnBottomLeft, btnTopLeft, btnTopRight,
                                static_cast<QPushButton *>(Ui::EditorPage::btnBottomRight), btnRandom}) {
        button->setFixedSize(corner, corner);
        button->setIconSize(QSize(corner - 12, corner - 12));
    }
    contentSpacer->changeSize(0, compact ? 0 : 8, QSizePolicy::Minimum, QSizePolicy::Fixed);
    styleButtons();
    contentLayout->invalidate();
}

void ViewController::scrollToTop()
{
    scrollViewContent->verticalScrollBar()->setValue(0);
    scrollViewContent->horizontalScrollBar()->setValue(0);
}
