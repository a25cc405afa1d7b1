#include "Lumaroo/editor/pageindex.h"

namespace {
qint64 g_currentPageIndex = 0;
}

qint64 currentPageIndex() { return g_currentPageIndex; }
void setCurrentPageIndex(qint64 index) { g_currentPageIndex = index; }
void resetCurrentPageIndexForTesting() { g_currentPageIndex = 0; }
