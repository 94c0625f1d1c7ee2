/*
 * Answers layout's front-end frame calls from test-set globals and appends each window, move and
 * history-load request to a vector the test reads back. The linker's wrap option routes calls to
 * the __wrap_ names, so each mangled suffix must match the real function's signature. State
 * outlives a test, hence Reset before each page load.
 */
#include "layout/tests/frame_doubles.h"

#include <cstdlib>

#include "runtime/viewcontext.h"
#include "runtime/xp_list.h"

namespace frametest {

int32_t viewWidth = 400, viewHeight = 300, defaultEdge = 5;
std::vector<Window> windows;
bool makeWindows = false;
std::vector<Move> moves;
std::vector<std::pair<ViewContext*, HistoryEntry*>> historyLoads;
std::vector<ViewContext*> made;

void Reset() {
  viewWidth = 400;
  viewHeight = 300;
  defaultEdge = 5;
  windows.clear();
  moves.clear();
  historyLoads.clear();
  makeWindows = false;
  // Frees the contexts handed out as cells, so a page still pointing at them must be destroyed
  // first.
  for (ViewContext* c : made) delete c;
  made.clear();
}

}  // namespace frametest

using namespace frametest;

extern "C" {

void __wrap__Z18FE_GetFullViewSizeP11ViewContextPiS1_(ViewContext*, int32_t* width, int32_t* height) {
  *width = viewWidth;
  *height = viewHeight;
}

void __wrap__Z23FE_DefaultGridEdgeWidthP11ViewContextPi(ViewContext*, int32_t* width) { *width = defaultEdge; }

ViewContext* __wrap__Z17FE_MakeGridWindowP11ViewContextP11ViewHistoryP12HistoryEntryiiiiPKcS6_iib(
    ViewContext* parent, ViewHistory* saved, HistoryEntry* entry, int32_t x, int32_t y, int32_t width, int32_t height,
    const char* address, const char* name, int32_t scrolling, int32_t, bool noBorder) {
  ViewContext* cell = nullptr;
  if (makeWindows) {
    cell = new ViewContext{};
    cell->isGridCell = 1;
    cell->gridParent = parent;
    // Read before the push below, so ids run -100000, -100001 and on, distinct until Reset.
    cell->documentId = -100000 - static_cast<int32_t>(frametest::made.size());
    if (saved) {
      // A shallow copy: the cell takes over the list, and only the outer struct is freed.
      cell->history = *saved;
      free(saved);
    }
    frametest::made.push_back(cell);
    if (parent->gridChildren) XP_ListPushBack(parent->gridChildren, cell);  // a test that counts cells lists them
  }
  // Recorded even when no context is made; null strings become empty because std::string cannot
  // take null.
  windows.push_back({address ? address : "", name ? name : "", x, y, width, height, scrolling, noBorder, entry, cell});
  return cell;
}

void __wrap__Z24FE_RestructureGridWindowP11ViewContextiiii(ViewContext* cell, int32_t x, int32_t y, int32_t width,
                                                           int32_t height) {
  moves.push_back({cell, x, y, width, height});
}

void __wrap__Z19FE_LoadHistoryEntryP11ViewContextP12HistoryEntryi(ViewContext* context, HistoryEntry* entry, int32_t) {
  historyLoads.push_back({context, entry});
}
}
