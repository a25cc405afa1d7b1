/*
 * Holds the editor's page state in three file-level variables; the setters check nothing, so
 * callers keep the values consistent.
 */
#include "Lumaroo/editor/pageindex.h"

#include <QPointer>

#include "Lumaroo/editor/viewcontroller.h"

namespace {
qint64 g_currentPageIndex = 0;
qint64 g_requestedPage = -1;
// A QPointer turns null when its page is destroyed, so shownPage() does not return a dangling
// pointer.
QPointer<ViewController> g_shownPage;
} // namespace

qint64 currentPageIndex() { return g_currentPageIndex; }
void setCurrentPageIndex(qint64 index) { g_currentPageIndex = index; }

qint64 requestedPage() { return g_requestedPage; }
void setRequestedPage(qint64 slot) { g_requestedPage = slot; }

ViewController *shownPage() { return g_shownPage.data(); }
void setShownPage(ViewController *page) { g_shownPage = page; }

void resetCurrentPageIndexForTesting()
{
    g_currentPageIndex = 0;
    g_requestedPage = -1;
    g_shownPage = nullptr;
}
