/*
 * Shows a short table of actions and runs the one the user picks. The kRows table is the single
 * source for row count, titles, icons and actions, all looked up by row index, so a row's text and
 * behaviour stay together. The screen is its table's data source and delegate; it reloads the
 * table before each appearance and queues a selection on the main loop before running its action.
 * A flag shared by all instances limits the notification permission request to the first
 * appearance in a run.
 */
#include "Lumaroo/screens/moreviewcontroller.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>

#include <cmath>
#include <iterator>
#include <QPushButton>
#include <QUrl>

#include "Lumaroo/services/appinfo.h"
#include "Lumaroo/services/contactmanager.h"
#include "Lumaroo/services/localnotificationmanager.h"
#include "Lumaroo/services/ratingprompt.h"
#include "Lumaroo/services/sharemanager.h"
#include "lumaroo_config.h"
#include "platform/dispatch.h"
#include "platform/urlopener/urlopener.h"
#include "ui_moreviewcontroller.h"

namespace {
// Lives outside the class instances, so closing and reopening the screen does not ask again.
bool g_permissionAsked = false;

// Our own line icons, drawn on a 20 x 20 grid in the screen's text colour, for a desktop
// without an icon theme: the style's built-in pictures are of another age and colour than
// everything around them.
void drawStar(QPainter &p)
{
    // Ten points, 36 degrees apart, alternate between the outer radius 8.4 and the inner 3.6. The
    // first angle is -90 degrees, which is straight up because y grows downwards: point 0 lands at
    // (10, 2.2).
    QPolygonF star;
    for (int i = 0; i < 10; ++i) {
        const double angle = -M_PI / 2 + i * M_PI / 5;
        const double radius = i % 2 ? 3.6 : 8.4;
        star << QPointF(10 + radius * std::cos(angle), 10.6 + radius * std::sin(angle));
    }
    p.drawPolygon(star);
}

void drawArrowOutOfBox(QPainter &p)
{
    // The outline stays open between x = 6 and x = 14 at the top, leaving room for the arrow's
    // shaft at x = 10.
    p.drawPolyline(QPolygonF({{6, 9}, {4, 9}, {4, 18}, {16, 18}, {16, 9}, {14, 9}}));
    p.drawLine(QPointF(10, 2.5), QPointF(10, 13));
    p.drawPolyline(QPolygonF({{6.5, 6}, {10, 2.5}, {13.5, 6}}));
}

void drawFourTiles(QPainter &p)
{
    // Tiles of 6 starting at 3 and 11 cover 3 to 9 and 11 to 17: a gap of 2 and equal margins of 3
    // on the 20-unit grid.
    for (const QPointF &at : {QPointF(3, 3), QPointF(11, 3), QPointF(3, 11), QPointF(11, 11)})
        p.drawRoundedRect(QRectF(at, QSizeF(6, 6)), 1.5, 1.5);
}

void drawEnvelope(QPainter &p)
{
    p.drawRoundedRect(QRectF(2.5, 4.5, 15, 11), 1.5, 1.5);
    p.drawPolyline(QPolygonF({{3, 5.5}, {10, 11}, {17, 5.5}}));
}

void shareFromRow(MoreViewController &screen, platform::TableView *table,
                  platform::IndexPath indexPath)
{
    // Without a cell for the row, the whole screen serves as the anchor.
    QWidget *anchor = table->cellForRowAtIndexPath(indexPath);
    ShareManager::shareItems({shareText()}, anchor ? anchor : static_cast<QWidget *>(&screen));
}

// The screen's rows, in the order shown: each one's title, its icon (the desktop theme's,
// else our own drawing) and what choosing it does.
struct MoreRow {
    const char *title;
    const char *themedIcon;
    void (*drawIcon)(QPainter &);
    // A plain function pointer, so a lambda used here cannot capture; an action works from its
    // arguments and globals.
    void (*action)(MoreViewController &, platform::TableView *, platform::IndexPath);
};

// An entry's position is its row number. Adding, removing or moving an entry changes the table
// with no other edit, as titles() and the row count derive from this array.
const MoreRow kRows[] = {
    {"Rate us / Write a Review", "starred", drawStar,
     [](MoreViewController &, platform::TableView *, platform::IndexPath) { openWriteReviewPage(); }},
    {"Share", "emblem-shared", drawArrowOutOfBox, shareFromRow},
    {"More Apps", "applications-other", drawFourTiles,
     [](MoreViewController &, platform::TableView *, platform::IndexPath) {
         platform::openURL(QUrl(QString::fromUtf8(lumaroo::config::developerPageURL)));
     }},
    {"Contact Us", "mail-send", drawEnvelope,
     [](MoreViewController &, platform::TableView *, platform::IndexPath) {
         ContactManager::sendFeedback();
     }},
};

// Row `row` of the table; null outside it.
const MoreRow *rowAt(int row)
{
    return row >= 0 && row < int(std::size(kRows)) ? &kRows[row] : nullptr;
}

QIcon drawnRowIcon(const MoreRow &row, const QColor &color)
{
    // The scale maps the 20-unit grid to 64 pixels, a factor of 3.2, so the 1.6 pen is 5.12 pixels
    // wide here and back to 1.6 when the icon is shown at 20.
    constexpr int kSide = 64; // drawn large, scaled down crisply to any size and scale
    QPixmap pixmap(kSide, kSide);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(kSide / 20.0, kSide / 20.0);
    QPen pen(color, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    row.drawIcon(p);
    p.end();
    return QIcon(pixmap);
}

// The desktop's icon of each row where its theme has one, else our own.
QIcon rowIcon(int index, const QColor &color)
{
    const MoreRow *row = rowAt(index);
    if (!row)
        return {};
    // fromTheme() gives a null icon when the theme lacks the name. The colour applies only to our
    // own drawing; a themed icon keeps its own.
    const QIcon icon = QIcon::fromTheme(QLatin1String(row->themedIcon));
    return icon.isNull() ? drawnRowIcon(*row, color) : icon;
}
} // namespace

SettingCell::SettingCell(const QString &reuseIdentifier, QWidget *parent)
    : platform::TableViewCell(reuseIdentifier, parent)
{
    // The base cell's layout is extended rather than replaced. If it is not a box layout the cell
    // stays as the base made it, and m_icon stays null, which setIcon() checks for.
    auto *row = qobject_cast<QBoxLayout *>(layout());
    if (!row)
        return;
    m_icon = new QLabel(this);
    m_icon->setFixedSize(20, 20);
    // Inserting at 0 and 1 puts the icon and its gap ahead of what the base cell already laid out;
    // the chevron is appended after it.
    row->insertWidget(0, m_icon);
    row->insertSpacing(1, 8);
    auto *chevron = new QLabel(QStringLiteral("\u203a"), this);
    chevron->setObjectName(QStringLiteral("chevron"));
    QFont larger = chevron->font();
    larger.setPointSizeF(larger.pointSizeF() * 1.4);
    chevron->setFont(larger);
    chevron->setForegroundRole(QPalette::PlaceholderText);
    chevron->setAccessibleName(QString()); // decoration: the row's title says it all
    row->addWidget(chevron);
    // The title takes all spare width, which pushes the chevron to the far edge.
    row->setStretch(row->indexOf(textLabel()), 1);
}

void SettingCell::setIcon(const QIcon &icon)
{
    // Passing the pixel ratio keeps the icon sharp on dense screens: at ratio 2 it asks for up to
    // 40 x 40 pixels for the 20 x 20 label.
    if (m_icon)
        m_icon->setPixmap(icon.pixmap(QSize(20, 20), devicePixelRatioF()));
}

const QStringList &MoreViewController::titles()
{
    // Built on the first call and kept for the rest of the run, so the returned reference stays
    // valid.
    static const QStringList rows = [] {
        QStringList list;
        for (const MoreRow &row : kRows)
            list << QString::fromUtf8(row.title);
        return list;
    }();
    return rows;
}

MoreViewController::MoreViewController(QWidget *parent)
    : platform::ViewController(parent), ui(new Ui::MoreViewController)
{
    // Must come first: tableView and btnBack exist only after setupUi() has created them.
    ui->setupUi(this);
    tableView = ui->tableView;
    tableView->registerCell(QStringLiteral("cell"), [](const QString &identifier) {
        return new SettingCell(identifier);
    });
    connect(ui->btnBack, &QPushButton::clicked, this, &MoreViewController::btnBackaction);
}

MoreViewController::~MoreViewController()
{
    // Frees only the struct of pointers; the widgets are children of this screen and are destroyed
    // with it.
    delete ui;
}

void MoreViewController::viewDidLoad()
{
    platform::ViewController::viewDidLoad();
    tableView->setDelegate(this);
    tableView->setDataSource(this);
    tableView->setTableFooterView(new QWidget);
}

void MoreViewController::viewWillAppear(bool animated)
{
    platform::ViewController::viewWillAppear(animated);
    tableView->reloadData();
}

void MoreViewController::viewDidAppear(bool animated)
{
    platform::ViewController::viewDidAppear(animated);
    if (g_permissionAsked)
        return;
    // Set before the request, so another appearance while it is still pending does not ask twice.
    g_permissionAsked = true;
    LocalNotificationManager::shared().requestNotificationPermission();
}

void MoreViewController::btnBackaction()
{
    dismissViewController(true);
}

int MoreViewController::numberOfRowsInSection(platform::TableView *, int)
{
    return int(titles().size());
}

platform::TableViewCell *MoreViewController::cellForRowAtIndexPath(platform::TableView *table,
                                                                   platform::IndexPath indexPath)
{
    platform::TableViewCell *cell =
        table->dequeueReusableCellWithIdentifier(QStringLiteral("cell"), indexPath);
    // A reused cell may still carry another row's content, so both text and icon are set on each
    // call.
    if (cell->textLabel() && indexPath.row >= 0 && indexPath.row < titles().size())
        cell->textLabel()->setText(titles().at(indexPath.row));
    // rowIcon() returns an empty icon for a row outside the table.
    if (auto *setting = qobject_cast<SettingCell *>(cell))
        setting->setIcon(rowIcon(indexPath.row, palette().color(QPalette::WindowText)));
    cell->setSelectionStyle(platform::TableViewCell::SelectionStyleNone);
    return cell;
}

int MoreViewController::heightForRowAtIndexPath(platform::TableView *table, platform::IndexPath)
{
    return table->rowHeight();
}

void MoreViewController::didSelectRowAtIndexPath(platform::TableView *table,
                                                 platform::IndexPath indexPath)
{
    // The action runs from the main loop after this handler has returned. Either object may be
    // destroyed in between, which turns its QPointer null and drops the action.
    QPointer<MoreViewController> self(this);
    QPointer<platform::TableView> view(table);
    platform::dispatchMainAsync([self, view, indexPath] {
        if (self && view)
            self->performRowAction(view, indexPath);
    });
}

void MoreViewController::performRowAction(platform::TableView *table, platform::IndexPath indexPath)
{
    if (const MoreRow *row = rowAt(indexPath.row)) // nothing outside the table
        row->action(*this, table, indexPath);
}

bool MoreViewController::notificationPermissionAsked()
{
    return g_permissionAsked;
}

void MoreViewController::resetForTesting()
{
    g_permissionAsked = false;
}
