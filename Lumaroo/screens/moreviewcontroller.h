#pragma once

#include <QIcon>
#include <QLabel>
#include <QPointer>
#include <QStringList>

#include "platform/table/tableview.h"
#include "platform/viewcontroller.h"

namespace Ui {
class MoreViewController;
}

// The app's reusable cell of the More screen ("cell"): an icon, the title and a chevron that
// says the row leads somewhere.
class SettingCell : public platform::TableViewCell {
    Q_OBJECT
public:
    explicit SettingCell(const QString &reuseIdentifier, QWidget *parent = nullptr);
    void setIcon(const QIcon &icon);

private:
    QLabel *m_icon = nullptr;
};

// Rate, share, other apps, contact. Shown modally over the editor; its first appearance in a
// run asks for notification permission. Main thread only.
class MoreViewController : public platform::ViewController,
                           public platform::TableViewDataSource,
                           public platform::TableViewDelegate {
    Q_OBJECT
public:
    explicit MoreViewController(QWidget *parent = nullptr);
    ~MoreViewController() override;

    QPointer<platform::TableView> tableView;

    static const QStringList &titles();

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;

    void btnBackaction();

    int numberOfRowsInSection(platform::TableView *table, int section) override;
    platform::TableViewCell *cellForRowAtIndexPath(platform::TableView *table,
                                                   platform::IndexPath indexPath) override;
    int heightForRowAtIndexPath(platform::TableView *table, platform::IndexPath indexPath) override;
    void didSelectRowAtIndexPath(platform::TableView *table, platform::IndexPath indexPath) override;

    // Whether notification permission was asked for in this run; tests start clean.
    static bool notificationPermissionAsked();
    static void resetForTesting();

private:
    void performRowAction(platform::TableView *table, platform::IndexPath indexPath);

    Ui::MoreViewController *ui;
};
