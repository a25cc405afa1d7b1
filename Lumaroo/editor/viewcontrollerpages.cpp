// Pages: going forwards and back, turning to a requested page, and what the page says.
#include "Lumaroo/editor/viewcontroller.h"

#include <QThread>
#include <QTimer>

#include <algorithm>
#include <utility>

#include "Lumaroo/editor/editorsettings.h"
#include "Lumaroo/editor/pageindex.h"
#include "Lumaroo/screens/noticebar.h"
#include "Lumaroo/screens/previewvc.h"
#include "platform/navigationcontroller.h"
#include "platform/sqlitefile.h"
#include "platform/storyboard.h"
#include "shared/photostore.h"
#if LUMAROO_HAVE_SERVICES
#include "Lumaroo/services/networkmanager.h"
#include "Lumaroo/services/ratingprompt.h"
#endif

namespace {
// Pages kept below the top one besides the first: Back to them shows them as they were
// left; a page further down is built again from its slot when Back reaches it, so memory
// does not grow with the number of pages visited.
constexpr qint64 kKeptPagesBelow = 2;
} // namespace

namespace {
// Said on the page shown while a save waits for another program (an import, a backup) to
// let go of the store. The window is blocked until then, so the notice is painted at once;
// it goes as soon as the window runs again, unless something replaced it meanwhile.
void sayStoreWait()
{
    ViewController *page = shownPage();
    if (!page || QThread::currentThread() != page->thread())
        return;
    NoticeBar *notice = page->notice();
    const QString waiting = ViewController::tr("Waiting for another program that is using your photos…");
    notice->showNotice(waiting);
    notice->repaint();
    QTimer::singleShot(0, notice, [notice, waiting] {
        if (notice->text() == waiting)
            notice->dismiss();
    });
}
} // namespace

void ViewController::showPageForSlot(qint64 slot)
{
    setRequestedPage(slot);
    if (ViewController *page = shownPage())
        QTimer::singleShot(0, page, &ViewController::turnTowardsRequestedPage);
}

void ViewController::turnTowardsRequestedPage()
{
    if (requestedPage() < 0 || shownPage() != this)
        return;
    const qint64 asked = requestedPage();
    setRequestedPage(-1);
    // Not while a screen over the page (the picker, a message) waits for the person.
    if (presentedViewController())
        return;
    // A page opens only past pages with photos: beyond the last reachable one, the page
    // shown is the last photo's (or the empty page in front of a photo behind a gap).
    const qint64 reachable = countSlots();
    qint64 target = asked;
    QString why;
    if (asked > reachable || (asked == reachable && !slotHasImage(asked))) {
        if (asked > reachable && slotHasImage(asked)) {
            target = reachable;
            why = tr("Photo %1 is behind page %2, which has no photo: add one here to reach "
                     "the photos after it.")
                      .arg(asked + 1)
                      .arg(reachable + 1);
        } else {
            target = std::max<qint64>(0, reachable - 1);
            why = reachable == 0 ? tr("There is no photo %1 yet: this is the first page.").arg(asked + 1)
                                 : tr("There is no photo %1: you have %2, and this is the last.")
                                       .arg(asked + 1)
                                       .arg(reachable);
        }
    }
    ViewController *shown = jumpToSlot(target);
    if (shown && !why.isEmpty())
        shown->showNotice(why);
}

ViewController *ViewController::jumpToSlot(qint64 target)
{
    platform::NavigationController *navigation = navigationController();
    if (!navigation || navigation->topViewController() != this || target < 0)
        return nullptr;
    if (target == m_slot)
        return this;
    if (target == m_slot + 1) {
        pushNextPage();
        return qobject_cast<ViewController *>(navigation->topViewController());
    }
    if (target == m_slot - 1) {
        popPage();
        return qobject_cast<ViewController *>(navigation->topViewController());
    }
    // Straight there: the pages in between are not built (Back builds each when it is
    // reached). Pages on the stack above the target go; the first page always stays.
    storeTextBeforeLeaving();
    setCurrentPageIndex(target);
    if (target == 0) {
        while (navigation->viewControllers().size() > 2)
            navigation->removeViewController(navigation->viewControllers()[1]);
        navigation->popViewControllerAnimated(true);
        return qobject_cast<ViewController *>(navigation->topViewController());
    }
    auto *page = qobject_cast<ViewController *>(
        platform::Storyboard(QStringLiteral("Main"))
            .instantiateViewControllerWithIdentifier(QStringLiteral("ViewController")));
    if (!page) {
        setCurrentPageIndex(m_slot);
        m_leaving = false;
        return nullptr;
    }
    navigation->pushViewController(page, true);
    trimPagesBelow(navigation);
    return page;
}

void ViewController::trimPagesBelow(platform::NavigationController *navigation)
{
    const auto *top = qobject_cast<ViewController *>(navigation->topViewController());
    if (!top)
        return;
    for (platform::ViewController *controller : navigation->viewControllers()) {
        auto *page = qobject_cast<ViewController *>(controller);
        if (!page || page == top || controller == navigation->viewControllers().front())
            continue;
        if (page->m_slot >= top->m_slot || page->m_slot < top->m_slot - kKeptPagesBelow)
            navigation->removeViewController(page);
    }
}

void ViewController::viewDidAppear(bool animated)
{
    platform::ViewController::viewDidAppear(animated);
    setShownPage(this);
    platform::setStoreWaitNotice(sayStoreWait);
    // Said at start, not after the first edit is lost: a damaged store, or another
    // program's file where it belongs, takes no photo (the file is left as it is).
    if (!std::exchange(m_storeChecked, true) && navigationController() &&
        navigationController()->viewControllers().front() == this) {
        if (const std::optional<QString> problem = sharedStoreProblem())
            reportStore(QStringLiteral("Photos cannot be saved"), *problem);
    }
    if (requestedPage() >= 0)
        QTimer::singleShot(0, this, &ViewController::turnTowardsRequestedPage);
#if LUMAROO_HAVE_SERVICES
    NetworkManager::shared().checkInternetConnection();
#endif
}

void ViewController::viewDidDisappear(bool animated)
{
    platform::ViewController::viewDidDisappear(animated);
    reloadWidget();
}

void ViewController::AddNewImageClicked()
{
#if LUMAROO_HAVE_SERVICES
    if (checkRatingPrompt())
        return;
#endif
    pushNextPage();
}

void ViewController::ActualAddNewImageClicked() { pushNextPage(); }
void ViewController::SwipeLeft() { ActualAddNewImageClicked(); }
void ViewController::LastImageClicked() { popPage(); }
void ViewController::SwipedRight() { popPage(); }

void ViewController::btnPreviewClicked()
{
    if (PreviewVC *preview = instantiatePreviewVC())
        presentViewController(preview, true);
}

// The settings icon's own action; the scene leads the icon to the More screen
// (registerEditorScenes), as the editor's code does not.
void ViewController::icnSettingClicked() {}

void ViewController::pushNextPage()
{
    if (!slotHasImage(currentPageIndex())) {
        // Nothing to go on to; say why instead of doing nothing.
        if (editsCurrentSlot())
            showNotice(tr("Choose a photo for this page first: Next Photo opens the page "
                          "after it."));
        return;
    }
    platform::NavigationController *navigation = navigationController();
    if (!navigation)
        return;
    platform::ViewController *next =
        platform::Storyboard(QStringLiteral("Main"))
            .instantiateViewControllerWithIdentifier(QStringLiteral("ViewController"));
    if (!next)
        return;
    storeTextBeforeLeaving();
    setCurrentPageIndex(currentPageIndex() + 1);
    navigation->pushViewController(next, true);
    trimPagesBelow(navigation);
}

void ViewController::popPage()
{
    if (currentPageIndex() == 0)
        return;
    platform::NavigationController *navigation = navigationController();
    if (!navigation || navigation->topViewController() != this)
        return;
    storeTextBeforeLeaving();
    setCurrentPageIndex(currentPageIndex() - 1);
    // The page before was let go (or never built, after a jump): build it from its slot.
    const std::vector<platform::ViewController *> stack = navigation->viewControllers();
    const auto *below = stack.size() >= 2 ? qobject_cast<ViewController *>(stack[stack.size() - 2])
                                          : nullptr;
    if (!below || below->m_slot != currentPageIndex()) {
        if (platform::ViewController *page =
                platform::Storyboard(QStringLiteral("Main"))
                    .instantiateViewControllerWithIdentifier(QStringLiteral("ViewController")))
            navigation->insertViewControllerBelowTop(page);
    }
    navigation->popViewControllerAnimated(true);
}

void ViewController::updatePageDots()
{
    PageControlView->setNumberOfPages(pageCount());
    PageControlView->setShownPages(countSlots());
}

void ViewController::updatePageButtons()
{
    AddNewImageButton->setToolTip(m_slotHasImage
                                      ? tr("The next photo's page (Alt+Right)")
                                      : tr("Choose a photo for this page first (Alt+Right)"));
    AddNewImageButton->setAccessibleDescription(AddNewImageButton->toolTip());
}

void ViewController::showNotice(const QString &text, const QString &actionTitle,
                                std::function<void()> action, const QKeySequence &actionKey)
{
    m_notice->showNotice(text, actionTitle, std::move(action), 8000, actionKey);
}
