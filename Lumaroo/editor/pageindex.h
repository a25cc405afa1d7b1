#pragma once

#include <QtGlobal>

// The slot that the top editor page edits: 0 at every process start, never stored; equals
// the number of pages below the top page. Changed only by pushNextPage and popPage.
// Main thread only.
qint64 currentPageIndex();
void setCurrentPageIndex(qint64 index);

// Back to a process start (tests).
void resetCurrentPageIndexForTesting();
