#pragma once

#include <QtGlobal>

class ViewController;

// Which editor page is where: the one small place of the editor's process-wide page state,
// so that the pages themselves keep none. Main thread only.

// The slot that the top editor page edits: 0 at every process start, never stored; equals
// the number of pages below the top page. Changed only by pushNextPage and popPage.
qint64 currentPageIndex();
void setCurrentPageIndex(qint64 index);

// The page the widget asked for (a double-click on its photo) until the editor has turned
// to it: its slot, -1 for none. It may come before any page shows.
qint64 requestedPage();
void setRequestedPage(qint64 slot);

// The editor page on screen: the last one to appear; null before the first, or once it is
// gone.
ViewController *shownPage();
void setShownPage(ViewController *page);

// Back to a process start (tests): page 0, no page asked for, none shown.
void resetCurrentPageIndexForTesting();
