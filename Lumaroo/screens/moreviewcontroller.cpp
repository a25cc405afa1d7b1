#include "Lumaroo/screens/moreviewcontroller.h"

#include <QBoxLayout>
#include <QLabel>
#include <QStyle>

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
bool g_permissionAsked = false;

// The desktop's icon of each row where its theme has one, else the style's own.
QIcon rowIcon(int row, const QStyle *style)
{
    struct Choice {
        const char *themed;
        QStyle::StandardPixmap fallback;
    };
    static const Choice choices[] = {
        {"starred", QStyle::SP_DialogYesButton},
        {"emblem-shared", QStyle::SP_FileLinkIcon},
        {"applications-other", QStyle::SP_DesktopIcon},
        {"mail-send", QStyle::SP_MessageBoxInformation},
    };
    if (row < 0 || row >= int(std::size(choices)))
        return {};
    const QIcon themed = QIcon::fromTheme(QLatin1String(choices[row].themed));
    return themed.isNull() ? style->standardIcon(choices[row].fallback) : themed;
}
} // namespace

SettingCell::SettingCell(const QString &reuseIdentifier, QWidget *parent)
    : platform::TableViewCell(reuseIdentifier, parent)
{
    auto *row = qobject_cast<QBoxLayout *>(layout());
    if (!row)
        return;
    m_icon = new QLabel(this);
    m_icon->setFixedSize(20, 20);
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
    row->setStretch(row->indexOf(textLabel()), 1);
}

void SettingCell::setIcon(const QIcon &icon)
{
    if (m_icon)
        m_icon->setPixmap(icon.pixmap(QSize(20, 20), devicePixelRatioF()));
}

const QStringList &MoreViewController::titles()
{
    static const QStringList rows = {QStringLiteral("Rate us / Write a Review"),
                                     QStringLiteral("Share"), QStringLiteral("More Apps"),
                                     QStringLiteral("Contact Us")};
    return rows;
}

MoreViewController::MoreViewController(QWidget *parent)
    : platform::ViewController(parent), ui(new Ui::MoreViewController)
{
    ui->setupUi(this);
    tableView = ui->tableView;
    tableView->registerCell(QStringLiteral("cell"), [](const QString &identifier) {
        return new SettingCell(identifier);
    });
    connect(ui->btnBack, &QPushButton::clicked, this, &MoreViewController::btnBackaction);
}

MoreViewController::~MoreViewController()
{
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
    if (cell->textLabel() && indexPath.row >= 0 && indexPath.row < titles().size())
        cell->textLabel()->setText(titles().at(indexPath.row));
    if (auto *setting = qobject_cast<SettingCell *>(cell))
        setting->setIcon(rowIcon(indexPath.row, style()));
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
    QPointer<MoreViewController> self(this);
    QPointer<platform::TableView> view(table);
    platform::dispatchMainAsync([self, view, indexPath] {
        if (self && view)
            self->performRowAction(view, indexPath);
    });
}

void MoreViewController::performRowAction(platform::TableView *table, platform::IndexPath indexPath)
{
    switch (indexPath.row) {
    case 0:
        openWriteReviewPage();
        break;
    case 1: {
        QWidget *anchor = table->cellForRowAtIndexPath(indexPath);
        ShareManager::shareItems({shareText()}, anchor ? anchor : static_cast<QWidget *>(this));
        break;
    }
    case 2:
        platform::openURL(QUrl(QString::fromUtf8(lumaroo::config::developerPageURL)));
        break;
    case 3:
        ContactManager::sendFeedback();
        break;
    default:
        break; // outside the table
    }
}

bool MoreViewController::notificationPermissionAsked()
{
    return g_permissionAsked;
}

void MoreViewController::resetForTesting()
{
    g_permissionAsked = false;
}
