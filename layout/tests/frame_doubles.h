// The front end's frame-cell calls as layout's test and fuzz programs see
// them (their links wrap the calls): a view of a size the test sets, windows
// recorded rather than made.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ViewContext;
struct HistoryEntry;

namespace frametest {

extern int32_t viewWidth, viewHeight;  // what FE_GetFullViewSize reports
extern int32_t defaultEdge;            // FE_DefaultGridEdgeWidth
struct Window {
  std::string address, name;
  int32_t x, y, width, height, scrolling;
  bool noBorder;
  HistoryEntry* entry;
  ViewContext* made;  // null unless makeWindows
};
extern std::vector<Window> windows;
extern bool makeWindows;  // give each cell a context of its own
struct Move {
  ViewContext* cell;
  int32_t x, y, width, height;
};
extern std::vector<Move> moves;
extern std::vector<std::pair<ViewContext*, HistoryEntry*>> historyLoads;
void Reset();

}  // namespace frametest
