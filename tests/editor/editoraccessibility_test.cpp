// What a screen reader is told about the editor page (through Qt's accessibility interface,
// which the desktop's AT-SPI bridge hands on).
#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QLineEdit>

#include "tests/editor/editorfixture.h"

namespace {

class EditorAccessibility : public EditorFixture {
protected:
    // The reachable buttons and fields of `page` that are not named, or (enabled buttons)
    // cannot be pressed; `checked` counts the controls looked at.
    static QStringList faults(QWidget *page, int *checked)
    {
        QStringList found;
        *checked = 0;
        for (QWidget *control : page->findChildren<QWidget *>()) {
            const bool button = qobject_cast<QAbstractButton *>(control) != nullptr;
            const bool field = qobject_cast<QLineEdit *>(control) != nullptr;
            if (!(button || field) || !control->isVisibleTo(page) ||
                control->focusPolicy() == Qt::NoFocus)
                continue;
            ++*checked;
            QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(control);
            if (!accessible || accessible->text(QAccessible::Name).trimmed().isEmpty()) {
                found << control->objectName() + QStringLiteral(": no name");
                continue;
            }
            // Previous Photo on the first page is disabled: nothing to press there.
            if (button && control->isEnabled() &&
                (!accessible->actionInterface() ||
                 !accessible->actionInterface()->actionNames().contains(
                     QAccessibleActionInterface::pressAction())))
                found << control->objectName() + QStringLiteral(": cannot be pressed");
        }
        return found;
    }
};

TEST_F(EditorAccessibility, EveryReachableControlIsNamedAndActionable)
{
    ViewController *page = launch();
    int checked = 0;
    EXPECT_EQ(faults(page, &checked), QStringList());
    EXPECT_GE(checked, 16) << "the page's controls were not found";

    // A corner button without its name (and without the tooltip a reader falls back to)
    // is found.
    page->btnTopLeft->setAccessibleName(QString());
    page->btnTopLeft->setToolTip(QString());
    EXPECT_EQ(faults(page, &checked), QStringList{QStringLiteral("btnTopLeft: no name")});
}

} // namespace
