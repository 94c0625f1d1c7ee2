// Framesets: FRAMESET and FRAME become a grid of frame cells, each a window
// of its own that the front end makes, with draggable edges between them.
// Sizes are percentages of the area after normalising the ROWS and COLS
// lists; the last row and column take what rounding leaves, so the cells
// and edges always cover the area exactly.
#include <strings.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "history/ghist.h"
#include "layout/lodisplay.h"
#include "layout/lointernal.h"
#include "net/neturl.h"
#include "net/neturlutil.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/fedocview.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_list.h"

namespace {

// The string is the caller's: each use here frees it, trims and stores it, or passes it to a
// helper that frees it.
char* Param(ViewContext* context, PARSE_Tag* tag, const char* name) { return LO_TagParamValue(context, tag, name); }

// The value without the white space around it, in place.
char* Trimmed(char* text) {
  if (!text) return nullptr;
  char* start = text;
  while (isspace(static_cast<unsigned char>(*start))) ++start;
  size_t n = strlen(start);
  while (n && isspace(static_cast<unsigned char>(start[n - 1]))) --n;
  // The text is moved down rather than returning start, so the pointer stays the one that was
  // allocated and the caller can still free it.
  memmove(text, start, n);
  text[n] = 0;
  return text;
}

// An absent attribute (null) is not a "no", and the digit counts only as exactly "0".
bool IsNo(const char* text) { return text && (strcasecmp(text, "no") == 0 || strcmp(text, "0") == 0); }

// Takes over text and frees it. The result lies in 0 to 100, and text without a number gives 0, so
// -1 stays free to mean that no border was given.
int16_t BorderValue(char* text) {
  long v = strtol(text, nullptr, 10);
  free(text);
  return static_cast<int16_t>(v < 0 ? 0 : v > 100 ? 100 : v);
}

// Keeps a scale of zero or less from wiping out the sizes multiplied by it.
int32_t ScaleOf(int32_t v) { return v > 0 ? v : 1; }

// Gives a list of at least one entry, or null with a count of 0 when memory runs out. A missing,
// blank or unparsed attribute becomes one entry of 100 percent, which is a single row or column.
LO_SizeEntry* SizeList(ViewContext* context, PARSE_Tag* tag, const char* name, int32_t* count) {
  char* text = Trimmed(Param(context, tag, name));
  LO_SizeEntry* list = text && *text ? LO_ParseSizeList(context, text, count) : nullptr;
  free(text);
  if (!list) {
    // Entries carry a kind and a value: kind 0 is a percentage, 1 a share of what is left (the "*"
    // form), 2 pixels.
    list = static_cast<LO_SizeEntry*>(calloc(1, sizeof(LO_SizeEntry)));
    *count = list ? 1 : 0;
    if (list) *list = {0, 100};
  }
  return list;
}

// How deep framesets nest in one document, and frame cells below their
// top window: every level costs stack where a grid is laid out and freed,
// and frames whose pages are framesets again (through a redirect back to
// the page, or with an address made up at each level) never repeat an
// address, so nothing else would end them.
constexpr int32_t kMaxFrameNesting = 10;

// Whether the frame would nest without end: its address is the document's
// own or that of a document above it in the frame tree, or the tree is
// already as deep as frames go.
bool Recursive(ViewContext* context, const char* address) {
  // Counts the windows passed on the way up, starting with the document that holds the frameset. A
  // window with ten frame levels above it therefore gives its own frames no address.
  int32_t depth = 0;
  for (ViewContext* c = context; c; c = c->isGridCell ? c->gridParent : nullptr, ++depth) {
    if (depth >= kMaxFrameNesting) return true;
    LO_PageState* page = LO_LookupPageState(c->documentId);
    // The comparison is exact, so two spellings of one address count as different; the depth limit
    // ends such chains.
    if (page && page->documentAddress && strcmp(page->documentAddress, address) == 0) return true;
  }
  return false;
}

// A null edge is the outer border of the whole grid, where nothing can be dragged, and counts as
// success. False means only that memory ran out; the edge's old array then stays valid.
bool AddCellToEdge(LO_FrameEdge* edge, LO_FrameCell* cell) {
  if (!edge) return true;
  // The first capacity suits a plain grid, but a nested frameset can put several cells along one
  // stretch of an edge, so the array must be able to grow.
  if (edge->cellCount == edge->cellCapacity) {
    int32_t capacity = edge->cellCapacity ? edge->cellCapacity * 2 : 4;
    auto* grown = static_cast<LO_FrameCell**>(realloc(edge->cells, sizeof(LO_FrameCell*) * capacity));
    if (!grown) return false;
    edge->cells = grown;
    edge->cellCapacity = capacity;
  }
  edge->cells[edge->cellCount++] = cell;
  return true;
}

// The new edge goes straight onto the frameset's list, which owns it from then on. Pointers to it
// kept elsewhere, in cells or in Place's arrays, are only borrowed.
LO_FrameEdge* NewEdge(LO_Frameset* fs, int32_t x, int32_t y, int32_t w, int32_t h, bool vertical, int32_t lines) {
  auto* e = static_cast<LO_FrameEdge*>(calloc(1, sizeof(LO_FrameEdge)));
  if (!e) return nullptr;
  *e = {};
  e->x = x;
  e->y = y;
  e->width = w;
  e->height = h;
  e->vertical = vertical;
  // Each row or column the edge crosses has one cell on either side of it, hence twice the lines.
  e->cellCapacity = 2 * (lines > 0 ? lines : 1);
  e->cells = static_cast<LO_FrameCell**>(calloc(static_cast<size_t>(e->cellCapacity), sizeof(LO_FrameCell*)));
  if (!e->cells) {
    free(e);
    return nullptr;
  }
  e->next = fs->edges;
  fs->edges = e;
  return e;
}

// Places the frameset's cells inside (x0, y0, width, height); the outside
// edges are those handed down, and the cells of nested framesets take the
// place of the cell that held them.
bool Place(LO_Frameset* fs, int32_t x0, int32_t y0, int32_t width, int32_t height, LO_FrameEdge* const outside[4]) {
  // Works in two passes. The first gives every cell its rectangle and its four edges, the second
  // enters the cells in their edges and replaces nested framesets by their cells. With width 600,
  // two columns of 50 percent and h 3, the first cell is 0 to 297, the edge takes the 6 pixels
  // from 297, and the second cell starts at 303 and is 297 wide.
  int32_t h = fs->halfGap, minimum = fs->minimumCell;
  int32_t rows = fs->rows, columns = fs->columns;
  // Slot i holds the edge before row or column i; slot 0 and the last slot stay unused, because
  // the outside edges come from the caller.
  auto** rowEdges = static_cast<LO_FrameEdge**>(calloc(static_cast<size_t>(rows + 1), sizeof(LO_FrameEdge*)));
  auto** colEdges = static_cast<LO_FrameEdge**>(calloc(static_cast<size_t>(columns + 1), sizeof(LO_FrameEdge*)));
  bool ok = rowEdges && colEdges;
  int32_t y = y0;
  LO_FrameCell* cell = fs->firstCell;
  for (int32_t i = 0; ok && i < rows && cell; ++i) {
    int32_t top = y + (i > 0 ? h : 0);
    int32_t rowHeight;
    if (i == rows - 1) {
      // The last row takes all that remains instead of its percentage, which absorbs rounding and
      // any height the minimum added to earlier rows.
      rowHeight = y0 + height - top;
    } else {
      rowHeight = static_cast<int32_t>(static_cast<int64_t>(height) * fs->rowSizes[i].value / 100);
      // The minimum is applied before the halves of the gaps come off. It is 2 * h + 1, so even a
      // row with an edge on both sides keeps one pixel.
      if (rowHeight < minimum) rowHeight = minimum;
      if (i > 0) rowHeight -= h;
      rowHeight -= h;
    }
    int32_t x = x0;
    for (int32_t j = 0; j < columns && cell; ++j, cell = cell->next) {
      int32_t left = x + (j > 0 ? h : 0);
      int32_t w;
      if (j == columns - 1) {
        w = x0 + width - left;
      } else {
        w = static_cast<int32_t>(static_cast<int64_t>(width) * fs->columnSizes[j].value / 100);
        if (w < minimum) w = minimum;
        if (j > 0) w -= h;
        w -= h;
      }
      cell->x = left;
      cell->y = top;
      cell->width = w;
      cell->height = rowHeight;
      // The percentages are kept beside the pixels, taken from the normalised lists of the
      // frameset that directly holds the cell.
      cell->widthPercent = fs->columnSizes[j].value;
      cell->heightPercent = fs->rowSizes[i].value;
      x = left + w + (j < columns - 1 ? h : 0);
      // Column edges are made while the first row is walked, and each row edge at the first cell
      // of its row, so both exist before the assignments below need them. Each spans the whole
      // area of this frameset.
      if (i == 0 && j < columns - 1 && !colEdges[j + 1])
        ok = ok && (colEdges[j + 1] = NewEdge(fs, left + w, y0, 2 * h, height, true, rows)) != nullptr;
      if (j == 0 && i < rows - 1 && !rowEdges[i + 1])
        ok = ok && (rowEdges[i + 1] = NewEdge(fs, x0, top + rowHeight, width, 2 * h, false, columns)) != nullptr;
      // The order is top, bottom, left, right, and outside uses the same order, since a cell's
      // edges are handed on as the outside of the frameset nested in it.
      cell->edges[0] = i == 0 ? outside[0] : rowEdges[i];
      cell->edges[1] = i == rows - 1 ? outside[1] : rowEdges[i + 1];
      cell->edges[2] = j == 0 ? outside[2] : colEdges[j];
      cell->edges[3] = j == columns - 1 ? outside[3] : colEdges[j + 1];
    }
    y = top + rowHeight + (i < rows - 1 ? h : 0);
  }
  // Only the lookup arrays go; the edges themselves are on the frameset's list.
  free(rowEdges);
  free(colEdges);
  // Cells join their edges; nested framesets are laid out in their cells.
  LO_FrameCell** link = &fs->firstCell;
  LO_FrameCell* previous = nullptr;
  // link points at the pointer that leads to the current cell, so a cell can be replaced without a
  // special case for the head. A list A, N, D where N holds B and C ends as A, B, C, D.
  while (ok && *link) {
    LO_FrameCell* c = *link;
    // Only cells without a nested frameset join edges. The holder of a nested one is about to go,
    // and the nested cells along its border join its edges in its place.
    if (!c->nested) {
      for (LO_FrameEdge* e : c->edges) ok = ok && AddCellToEdge(e, c);
      previous = c;
      link = &c->next;
      continue;
    }
    LO_Frameset* nested = c->nested;
    // The gap and the minimum come from the outermost frameset, so edges are equally thick at all
    // levels.
    nested->halfGap = h;
    nested->minimumCell = minimum;
    // Nested lists can be normalised only now: pixel entries are turned into percentages of the
    // holding cell, whose size was not known before the first pass.
    LO_NormalizeSizes(nested->rows, nested->rowSizes, c->height);
    LO_NormalizeSizes(nested->columns, nested->columnSizes, c->width);
    // The recursion flattens deeper levels first, so the nested list holds no further nested
    // framesets when it succeeds. Even after a failure the cells and edges are moved up below,
    // which keeps them owned by this frameset.
    ok = Place(nested, c->x, c->y, c->width, c->height, c->edges);
    // Its edges and cells move up into this frameset.
    LO_FrameEdge** tail = &nested->edges;
    while (*tail) tail = &(*tail)->next;
    *tail = fs->edges;
    // The nested list now ends in this frameset's former edges, so it becomes the whole list.
    // Clearing the nested pointer keeps the freeing below from reaching edges in use.
    fs->edges = nested->edges;
    nested->edges = nullptr;
    if (nested->firstCell) {
      nested->lastCell->next = c->next;
      *link = nested->firstCell;
      // lastCell has to follow whenever the replaced cell was the last, because it must name the
      // real end of the list.
      if (fs->lastCell == c) fs->lastCell = nested->lastCell;
      // The nested cells are placed and joined their edges already.
      while (*link != c->next) {
        previous = *link;
        link = &(*link)->next;
      }
    } else {
      *link = c->next;
      // A nested frameset without frames just disappears with its cell. The cell before it becomes
      // the last, or null if there was none.
      if (fs->lastCell == c) fs->lastCell = previous;
    }
    // Everything moved up is unhooked from the nested frameset, and that from its cell, before
    // either is freed; otherwise freeing would follow the links into the live list.
    nested->firstCell = nested->lastCell = nullptr;
    nested->enclosing = nullptr;  // freeing follows that link
    c->nested = nullptr;
    LO_FreeFrameset(nested);
    LO_FreeFrameCell(c);
  }
  return ok;
}

// Gives the edge an element that takes part in drawing and hit testing, and puts it at the front
// of the document's floats. On failure edge->element is left as it was, and the functions that use
// it test for null.
LO_Item* EdgeElement(ViewContext* context, LO_DocState* state, LO_FrameEdge* edge) {
  LO_Item* e = LO_AllocElement(context, state, LO_EDGE, nullptr, 0);
  if (!e) return nullptr;
  e->any.elementId = state->page->nextElementId++;
  e->edge.edge = edge;
  edge->element = e;
  e->any.next = state->floats;
  if (state->floats) state->floats->any.prev = e;
  state->floats = e;
  return e;
}

}  // namespace

// The edge holds the true position and the element a copy, so this must run after any change to
// the edge. LO_DrawFrameEdge does so before drawing.
void LO_SyncEdgeElement(LO_FrameEdge* edge) {
  if (LO_Item* e = edge->element) {
    e->any.x = edge->x;
    e->any.y = edge->y;
    e->any.width = edge->width;
    e->any.height = edge->height;
    e->edge.vertical = edge->vertical;
    e->edge.lowest = edge->lowest;
    e->edge.highest = edge->highest;
  }
}

void LO_DrawFrameEdge(ViewContext* context, LO_FrameEdge* edge) {
  LO_SyncEdgeElement(edge);
  if (edge->element)
    LO_DrawElement(context, edge->element, 0, 0, LO_CLIP_ALL_ORIGIN, LO_CLIP_ALL_ORIGIN, LO_CLIP_ALL_SIZE,
                   LO_CLIP_ALL_SIZE);
}

namespace {

LO_Frameset* ReadingFrameset(LO_DocState* state) { return state->page->readingFrameset; }

// At most this many frame cells in one window, those in frames included:
// each is a view with its own document and load, and a page of thousands
// of frames, or of frames of frames, took the program's memory and minutes
// of its time.
constexpr int32_t kMaxFrameCells = 100;

// Counts all windows below this one, at every level, but not the window itself.
int32_t CellsBelow(ViewContext* context) {
  int32_t n = 0;
  XPObjectList* cursor = context->gridChildren;
  while (auto* cell = static_cast<ViewContext*>(XP_ListStepObject(&cursor))) n += 1 + CellsBelow(cell);
  return n;
}

// Asks the front end for a window for each cell with an address. It needs the cells placed and the
// grid attached to the page, because a new window may look up its cell while it is being made.
void MakeWindows(ViewContext* context, LO_PageState* page, LO_Frameset* fs) {
  ViewContext* top = context;
  while (top->isGridCell && top->gridParent) top = top->gridParent;
  for (LO_FrameCell* c = fs->firstCell; c; c = c->next) {
    // The count is taken again from the top window for each cell, since the window just made may
    // already have frames of its own.
    if (!c->address || CellsBelow(top) >= kMaxFrameCells) continue;
    HistoryEntry* entry = nullptr;
    // gridIndex counts steps from 1, so the entry of the current step is in slot gridIndex - 1; at
    // 0 nothing has been recorded yet.
    if (c->slots && fs->gridIndex > 0 && fs->gridIndex <= fs->gridCapacity) entry = c->slots[fs->gridIndex - 1].entry;
    ViewHistory* saved = c->history;
    // The saved history is handed to the front end, so the cell lets go of it before the call. It
    // comes back only when no window was made.
    c->history = nullptr;
    // While the call runs no cell names the new window yet. LO_FrameCellOfContext ties the window
    // to this cell through creatingCell, and LO_FrameMargins can fall back on the two margins set
    // here. All three are cleared afterwards so that no later window picks them up.
    page->creatingCell = c;
    fs->handMarginWidth = c->marginWidth;
    fs->handMarginHeight = c->marginHeight;
    ViewContext* made = FE_MakeGridWindow(context, saved, entry, c->x, c->y, c->width, c->height, c->address, c->name,
                                          c->scrolling, page->loadMethod, c->noBorder);
    page->creatingCell = nullptr;
    fs->handMarginWidth = fs->handMarginHeight = 0;
    if (made) c->context = made;
    else c->history = saved;  // kept for the next time
  }
}

// The saved grid of a page shown again: its history and each cell's
// documents replace those just read, cell by cell.
void TakeOverSaved(LO_PageState* page, LO_Frameset* fs) {
  LO_SavedFrameset* saved = page->savedFrameset;
  LO_Frameset* old = saved ? saved->frameset : nullptr;
  if (!old) return;
  // The step number and count belong to the slots taken over below and have to come with them.
  fs->gridIndex = old->gridIndex;
  fs->gridCount = old->gridCount;
  // Cells are matched by position alone. If the page now has more cells than before, the extra
  // ones keep what was just read and get fresh slots in LO_FinishFrameset.
  for (LO_FrameCell *c = fs->firstCell, *o = old->firstCell; c && o; c = c->next, o = o->next) {
    free(c->address);
    c->address = o->address;
    // Each pointer is cleared in the old cell once moved, so that freeing the old frameset leaves
    // it alone.
    o->address = nullptr;
    free(c->slots);
    c->slots = o->slots;
    o->slots = nullptr;
    c->gridPosition = o->gridPosition;
    c->history = o->history;
    o->history = nullptr;
  }
  // The slot arrays taken over have the old length, so the capacity must match it; arrays
  // allocated later are sized from this value as well.
  fs->gridCapacity = old->gridCapacity;
  // The slots' entries went with the slots.
  for (LO_FrameCell* o = old->firstCell; o; o = o->next) o->slots = nullptr;
  // Clearing the link means that a saved grid can be taken over only once.
  saved->frameset = nullptr;
  LO_FreeFrameset(old);
}

LO_FrameCell* FindCell(LO_Frameset* fs, ViewContext* context) {
  for (LO_FrameCell* c = fs ? fs->firstCell : nullptr; c; c = c->next)
    if (c->context == context) return c;
  return nullptr;
}

}  // namespace

// ---- Size lists ----

LO_SizeEntry* LO_ParseSizeList(ViewContext* context, const char* text, int32_t* count) {
  // The count is set even on failure, so the caller never reads a stale value. On success the
  // caller owns the list.
  if (count) *count = 0;
  if (!text || !count) return nullptr;
  int32_t n = 1;
  // There is one entry more than there are commas, so an empty place still counts as a row or
  // column; it becomes one pixel.
  for (const char* p = text; *p; ++p) n += *p == ',';
  auto* list = static_cast<LO_SizeEntry*>(calloc(static_cast<size_t>(n), sizeof(LO_SizeEntry)));
  if (!list) return nullptr;
  int32_t scale = context ? ScaleOf(context->convertPixX) : 1;
  const char* p = text;
  for (int32_t i = 0; i < n; ++i) {
    const char* end = strchr(p, ',');
    if (!end) end = p + strlen(p);
    const char* last = end;
    while (last > p && isspace(static_cast<unsigned char>(last[-1]))) --last;
    long v = strtol(p, nullptr, 10);
    if (v > 1000000) v = 1000000;  // keeps the sums of a list in 32 bits
    // The last character that is not white space decides the kind. With a scale of 1, "200, 30%,
    // 2*" gives 200 of kind 2, 30 of kind 0 and 2 of kind 1.
    char kind = last > p ? last[-1] : 0;
    if (kind == '*') {
      list[i] = {1, v > 0 ? static_cast<int32_t>(v) : 1};
    } else if (kind == '%') {
      // A percent sign without a usable number gets an even part of the whole: 33 among three
      // entries, and at least 1 in very long lists.
      int32_t share = 100 / n;
      list[i] = {0, v > 0 ? static_cast<int32_t>(v) : share > 0 ? share : 1};
    } else {
      list[i] = {2, v > 0 ? static_cast<int32_t>(v) * scale : 1};
    }
    // At the end of the text p stays on the terminator instead of stepping past it.
    p = *end ? end + 1 : end;
  }
  *count = n;
  return list;
}

namespace {
constexpr int64_t kMaxShare = 1000000000;
}  // namespace

// Rewrites the values in place as percentages of total; the kinds stay. P, Q and R are the sums of
// the pixel, percent and share entries, and the case is chosen by whether P + Q falls short of 100
// or exceeds it.
void LO_NormalizeSizes(int32_t count, LO_SizeEntry* entries, int32_t total) {
  if (count <= 0 || !entries) return;
  int64_t all = total > 0 ? total : 1;
  int64_t P = 0, Q = 0, R = 0;
  for (int32_t i = 0; i < count; ++i) {
    LO_SizeEntry& e = entries[i];
    if (e.kind == 2) {
      // Pixels as a percentage of the frame, in 64 bits: a size far past
      // the frame's is held to a bound that keeps every sum below in range.
      int64_t v = static_cast<int64_t>(e.value) * 100 / all;
      // Small pixel sizes count as one percent: 5 pixels of 1000 would otherwise round to 0.
      e.value = static_cast<int32_t>(v < 1 ? 1 : v > kMaxShare ? kMaxShare : v);
      P += e.value;
    } else if (e.kind == 0) {
      Q += e.value;
    } else {
      R += e.value;
    }
  }
  int64_t S = P + Q;
  auto lastOf = [&](int kind) {
    for (int32_t i = count - 1; i >= 0; --i)
      if (kind < 0 || entries[i].kind == kind) return i;
    return int32_t{-1};
  };
  // Fits the percent entries into what the pixel entries leave, keeping their proportions: with P
  // at 20, entries of 30 and 10 become 60 and 20. Q must be above 0, which both callers ensure:
  // one tests it, the other has P + Q above 100 with P at most 100.
  auto scalePercents = [&] {
    int64_t sum = 0;
    for (int32_t i = 0; i < count; ++i)
      if (entries[i].kind == 0) sum += entries[i].value = static_cast<int32_t>((100 - P) * entries[i].value / Q);
    // Division rounds down, so the sum can only fall short; the last percent entry takes the
    // difference.
    if (sum < 100 - P) entries[lastOf(0)].value += static_cast<int32_t>(100 - P - sum);
  };
  // Shares divide what pixels and percentages leave. For "*,2*" the values are 33 and 66, and the
  // last share is raised to 67. A share gets at least 1, so many shares in a small rest can push
  // the total past 100.
  if (S < 100 && R > 0) {
    int64_t sum = 0;
    for (int32_t i = 0; i < count; ++i)
      if (entries[i].kind == 1) {
        int64_t v = (100 - S) * entries[i].value / R;
        sum += entries[i].value = static_cast<int32_t>(v < 1 ? 1 : v);
      }
    if (sum + S < 100) entries[lastOf(1)].value += static_cast<int32_t>(100 - S - sum);
  } else if (S < 100 && Q > 0) {
    scalePercents();
  } else if (S < 100) {
    // Only pixel entries are left here and they are stretched to fill the frame: 10 and 30 become
    // 25 and 75.
    int64_t sum = 0;
    for (int32_t i = 0; i < count; ++i)
      sum += entries[i].value = static_cast<int32_t>(static_cast<int64_t>(entries[i].value) * 100 / S);
    if (sum < 100) entries[count - 1].value += static_cast<int32_t>(100 - sum);
  } else if (S > 100 && P <= 100) {
    scalePercents();
  } else if (S > 100) {
    // The pixels alone exceed the frame, so shares get nothing and pixels and percentages shrink
    // by one factor: 150 and 50 become 75 and 25.
    int64_t sum = 0;
    for (int32_t i = 0; i < count; ++i) {
      if (entries[i].kind == 1) entries[i].value = 0;
      else sum += entries[i].value = static_cast<int32_t>(static_cast<int64_t>(entries[i].value) * 100 / S);
    }
    if (sum < 100) entries[count - 1].value += static_cast<int32_t>(100 - sum);
  }
}

// ---- Reading ----

namespace {

// The FRAMESET attributes; the enclosing frameset gives what is missing.
LO_Frameset* NewFrameset(ViewContext* context, LO_DocState* state, PARSE_Tag* tag, LO_Frameset* enclosing) {
  auto* fs = static_cast<LO_Frameset*>(calloc(1, sizeof(LO_Frameset)));
  if (!fs) {
    LO_SetError(state);
    return nullptr;
  }
  // The number of history steps each cell's slots can hold at first; GrowSlots raises it for all
  // cells together.
  fs->gridCapacity = 10;
  // -1 means that no border was given, and LO_FinishFrameset then asks the front end for a width.
  fs->borderWidth = enclosing ? enclosing->borderWidth : -1;
  fs->noBorder = enclosing ? enclosing->noBorder : 0;
  if (enclosing) {
    fs->borderColorLevel = enclosing->borderColorLevel;
    memcpy(fs->borderColor, enclosing->borderColor, 3);
  }
  if (char* frameborder = Param(context, tag, "frameborder")) {
    fs->noBorder = IsNo(frameborder);
    free(frameborder);
  }
  // Only the outermost frameset reads a border width, as one gap serves the whole grid. A width of
  // 0 also hides the edges, whatever frameborder said.
  if (!enclosing)
    if (char* border = Param(context, tag, "border")) {
      fs->borderWidth = BorderValue(border);
      if (fs->borderWidth == 0) fs->noBorder = 1;
    }
  if (char* color = Param(context, tag, "bordercolor")) {
    uint8_t rgb[3];
    if (LO_ParseColorString(color, &rgb[0], &rgb[1], &rgb[2])) {
      memcpy(fs->borderColor, rgb, 3);
      // The level ranks where a colour comes from: 1 for the outermost frameset, 2 for a nested
      // one, 3 for a frame. LO_ComputeEdge takes the highest, so the most specific colour wins.
      fs->borderColorLevel = enclosing ? 2 : 1;
    }
    free(color);
  }
  fs->rowSizes = SizeList(context, tag, "rows", &fs->rows);
  fs->columnSizes = SizeList(context, tag, "cols", &fs->columns);
  if (!fs->rowSizes || !fs->columnSizes) {
    LO_FreeFrameset(fs);
    LO_SetError(state);
    return nullptr;
  }
  return fs;
}

// Appends a cell in document order, which Place relies on when it fills the grid row by row.
LO_FrameCell* NewCell(LO_Frameset* fs) {
  auto* c = static_cast<LO_FrameCell*>(calloc(1, sizeof(LO_FrameCell)));
  if (!c) return nullptr;
  // 2 stands for no usable scrolling attribute, beside 1 for yes and 0 for no.
  c->scrolling = 2;
  c->resizable = 1;
  c->noBorder = fs->noBorder;
  c->borderWidth = -1;
  if (fs->lastCell) fs->lastCell->next = c;
  else fs->firstCell = c;
  fs->lastCell = c;
  // Counts cells that hold a nested frameset too, since such a cell takes one place in the grid.
  ++fs->cellsMade;
  return c;
}

// In 64 bits: lists of tens of thousands of entries each overflowed 32.
int64_t CellsOf(const LO_Frameset* fs) { return static_cast<int64_t>(fs->rows) * fs->columns; }

// Frames past rows times columns are ignored: a grid of two by two takes four and drops the fifth.
bool HasRoom(const LO_Frameset* fs) { return fs && fs->cellsMade < CellsOf(fs); }

}  // namespace

void LO_BeginFrameset(ViewContext* context, LO_DocState* state, PARSE_Tag* tag) {
  LO_Frameset* fs = NewFrameset(context, state, tag, nullptr);
  if (!fs) return;
  if (CellsOf(fs) <= 1) {  // one cell is no frameset
    LO_FreeFrameset(fs);
    return;
  }
  // Set only once the frameset is known to have more than one cell, so a page with a rejected one
  // is not marked.
  state->page->framesetDocument = 1;
  LO_ReflectEventHandlers(context, state, tag);
  // From here the page owns the frameset, until its end tag arrives or LO_DropReadingFrameset
  // frees it.
  state->page->readingFrameset = fs;
}

void LO_BeginNestedFrameset(ViewContext* context, LO_DocState* state, PARSE_Tag* tag) {
  LO_Frameset* outer = ReadingFrameset(state);
  if (!HasRoom(outer)) return;
  LO_Frameset* fs = NewFrameset(context, state, tag, outer);
  if (!fs) return;
  if (CellsOf(fs) <= 1) {
    LO_FreeFrameset(fs);
    return;
  }
  LO_FrameCell* cell = NewCell(outer);
  if (!cell) {
    LO_FreeFrameset(fs);
    LO_SetError(state);
    return;
  }
  // The cell owns the nested frameset, while enclosing is only the way back up when the end tag
  // comes.
  cell->nested = fs;
  cell->noBorder = fs->noBorder;
  fs->enclosing = outer;
  state->page->readingFrameset = fs;
}

// Only steps back to the enclosing frameset. The outermost has none and is left alone here, as
// LO_FramesetTag finishes it.
void LO_EndNestedFrameset(ViewContext*, LO_DocState* state, LO_Frameset* frameset) {
  if (frameset && frameset->enclosing) state->page->readingFrameset = frameset->enclosing;
}

void LO_AddFrame(ViewContext* context, LO_DocState* state, PARSE_Tag* tag) {
  LO_Frameset* fs = ReadingFrameset(state);
  if (!HasRoom(fs)) return;
  LO_FrameCell* c = NewCell(fs);
  if (!c) {
    LO_SetError(state);
    return;
  }
  if (char* frameborder = Param(context, tag, "frameborder")) {
    c->noBorder = IsNo(frameborder);
    free(frameborder);
  }
  if (char* border = Param(context, tag, "border")) {
    c->borderWidth = BorderValue(border);
    // A border of 0 hides the frame's edge even when frameborder asked for one, because it is read
    // later.
    if (c->borderWidth == 0) c->noBorder = 1;
  }
  c->borderColorLevel = fs->borderColorLevel;
  if (char* color = Param(context, tag, "bordercolor")) {
    uint8_t rgb[3];
    // Memory is taken only after the colour parsed, and level 3 is set only with a colour in hand;
    // otherwise the frameset's colour is used below.
    if (LO_ParseColorString(color, &rgb[0], &rgb[1], &rgb[2]) && (c->borderColor = static_cast<uint8_t*>(malloc(3)))) {
      memcpy(c->borderColor, rgb, 3);
      c->borderColorLevel = 3;
    }
    free(color);
  }
  // The cell gets a copy of its own, so its colour does not depend on the frameset, which is freed
  // when its cells move up.
  if (!c->borderColor && fs->borderColorLevel > 0 && (c->borderColor = static_cast<uint8_t*>(malloc(3))))
    memcpy(c->borderColor, fs->borderColor, 3);
  if (char* noresize = Param(context, tag, "noresize")) {
    // The presence of the attribute is enough; its value is not looked at.
    c->resizable = 0;
    free(noresize);
  }
  if (char* scrolling = Param(context, tag, "scrolling")) {
    if (strcasecmp(scrolling, "yes") == 0 || strcasecmp(scrolling, "scroll") == 0 || strcasecmp(scrolling, "on") == 0)
      c->scrolling = 1;
    else if (strcasecmp(scrolling, "no") == 0 || strcasecmp(scrolling, "noscroll") == 0 ||
             strcasecmp(scrolling, "off") == 0)
      c->scrolling = 0;
    free(scrolling);
  }
  LO_PageState* page = state->page;
  if (char* src = Trimmed(Param(context, tag, "src"))) {
    const char* base = page->baseAddress ? page->baseAddress : page->documentAddress;
    // An empty src leaves the cell without an address, and without any base the text is used as it
    // stands.
    char* absolute = *src ? (base ? NET_ResolveAgainstBase(base, src) : strdup(src)) : nullptr;
    free(src);
    // A frame that would nest without end keeps its place in the grid but loses its address, so
    // MakeWindows passes over it.
    if (absolute && Recursive(context, absolute)) {
      free(absolute);
      absolute = nullptr;
    }
    c->address = absolute;
  }
  c->name = Trimmed(Param(context, tag, "name"));
  int32_t sx = ScaleOf(context->convertPixX), sy = ScaleOf(context->convertPixY);
  if (char* mw = Param(context, tag, "marginwidth")) {
    long v = strtol(mw, nullptr, 10);
    // A given margin is at least 1 before scaling, so 0 in the cell means that none was given.
    c->marginWidth = static_cast<int32_t>(v < 1 ? 1 : v > 10000 ? 10000 : v) * sx;
    free(mw);
  }
  if (char* mh = Param(context, tag, "marginheight")) {
    long v = strtol(mh, nullptr, 10);
    c->marginHeight = static_cast<int32_t>(v < 1 ? 1 : v > 10000 ? 10000 : v) * sy;
    free(mh);
  }
}

void LO_DropReadingFrameset(LO_PageState* page) {
  LO_Frameset* outermost = page->readingFrameset;
  page->readingFrameset = nullptr;
  page->skippedFramesets = 0;
  while (outermost && outermost->enclosing) outermost = outermost->enclosing;
  LO_FreeFrameset(outermost);  // its cells own the nested ones
}

// Takes start and end tags of framesets and frames. Framesets open one inside the other through
// readingFrameset, and the end tag of the outermost starts the layout.
void LO_FramesetTag(ViewContext* context, LO_DocState* state, PARSE_Tag* tag) {
  LO_PageState* page = state->page;
  LO_Frameset* reading = page->readingFrameset;
  if (tag->type == P_GRID_CELL) {
    // Frames inside a skipped frameset are dropped as well, so they cannot fill places of the
    // frameset around it.
    if (!tag->isEnd && reading && !page->skippedFramesets && !state->inPositionedBlock && !page->contentStarted &&
        state->lineCount <= 1 && !state->floats)
      LO_AddFrame(context, state, tag);
    return;
  }
  if (tag->isEnd) {
    if (!reading) return;
    // The end tags of skipped framesets are counted off first; otherwise one of them would close a
    // frameset that is still being read.
    if (page->skippedFramesets > 0) {
      --page->skippedFramesets;
    } else if (reading->enclosing) {
      LO_EndNestedFrameset(context, state, reading);
    } else {
      // Cleared before finishing, as the frameset is about to become the page's grid and must not
      // stay reachable as one still being read.
      page->readingFrameset = nullptr;
      LO_FinishFrameset(context, state, reading);
    }
    return;
  }
  if (reading) {
    // Depth is 0 while the outermost is read, so ten levels can nest below it and the next one is
    // skipped.
    int32_t depth = 0;
    for (LO_Frameset* fs = reading; fs->enclosing; fs = fs->enclosing) ++depth;
    // One too deep is skipped with all it holds; its end tag is its own.
    if (page->skippedFramesets > 0 || depth >= kMaxFrameNesting) ++page->skippedFramesets;
    else LO_BeginNestedFrameset(context, state, tag);
    return;
  }
  uint32_t kind = context->type;
  // A grid takes the whole window, so it is begun only when the page has no grid and no content
  // laid out yet.
  if (kind == 7 || kind == 8 || context->isEditor || state->inPositionedBlock || page->grid || page->contentStarted ||
      state->lineCount > 1 || state->floats || state->lineHead)
    return;
  LO_BeginFrameset(context, state, tag);
}

// ---- Laying out ----

void LO_ComputeEdge(LO_FrameEdge* edge) {
  LO_Item* e = edge->element;
  bool movable = true, visible = false;
  int16_t border = -1;
  int32_t level = -1;
  const uint8_t* color = nullptr;
  int32_t at = edge->vertical ? edge->x : edge->y;
  int32_t size = edge->vertical ? edge->width : edge->height;
  int32_t lowest = -1, highest = -1;
  bool anyLow = false, anyHigh = false;
  for (int32_t i = 0; i < edge->cellCount; ++i) {
    LO_FrameCell* c = edge->cells[i];
    if (!c->resizable) movable = false;
    if (!c->noBorder) visible = true;
    if (c->borderWidth > border) border = c->borderWidth;
    // Only a higher level replaces the colour, so among equals the first cell in the list wins.
    if (c->borderColor && c->borderColorLevel > level) {
      level = c->borderColorLevel;
      color = c->borderColor;
    }
    int32_t start = edge->vertical ? c->x : c->y;
    int32_t extent = edge->vertical ? c->width : c->height;
    // Cells that start before the edge limit how far it goes back, the others how far forward; the
    // tightest limit wins. An edge at 297 of width 6 between cells 0 to 297 and 303 to 600 gets 1
    // and 594.
    if (start < at) {
      if (!anyLow || start + 1 > lowest) lowest = start + 1;
      anyLow = true;
    } else {
      int32_t limit = start + extent - 1 - size + 1;
      if (!anyHigh || limit < highest) highest = limit;
      anyHigh = true;
    }
  }
  if (!anyLow) lowest = at;
  if (!anyHigh) highest = at + size - 1;
  // Keeps the range from turning inside out when the cells leave no room.
  if (highest < lowest) highest = lowest;
  edge->lowest = lowest;
  edge->highest = highest;
  // The range above is stored in the edge in any case; the rest lives in the element and is left
  // out without one.
  if (!e) return;
  e->edge.movable = movable;
  e->edge.visible = visible;
  e->edge.borderWidth = border;
  if (color) {
    if (!e->edge.borderColor) e->edge.borderColor = static_cast<uint8_t*>(malloc(3));
    if (e->edge.borderColor) memcpy(e->edge.borderColor, color, 3);
  }
  LO_SyncEdgeElement(edge);
}

void LO_FinishFrameset(ViewContext* context, LO_DocState* state, LO_Frameset* fs) {
  LO_PageState* page = state->page;
  // Defaults for a front end that sets nothing, and the checks below keep the sizes at 1 or more,
  // so percentages are taken of a positive number.
  int32_t width = 1, height = 1;
  FE_GetFullViewSize(context, &width, &height);
  if (width < 1) width = 1;
  if (height < 1) height = 1;
  fs->width = width;
  fs->height = height;
  int32_t border = fs->borderWidth;
  if (border < 0) {
    // A starting value that the front end may replace.
    border = 5;
    FE_DefaultGridEdgeWidth(context, &border);
  }
  if (border < 0) border = 0;
  // Rounded up, so a border of 5 gives halves of 3, edges 6 wide and a minimum cell of 7.
  fs->halfGap = (border + 1) / 2;
  fs->minimumCell = 2 * fs->halfGap + 1;
  LO_NormalizeSizes(fs->rows, fs->rowSizes, height);
  LO_NormalizeSizes(fs->columns, fs->columnSizes, width);
  LO_FrameEdge* const none[4] = {nullptr, nullptr, nullptr, nullptr};
  if (!Place(fs, 0, 0, width, height, none)) LO_SetError(state);
  LO_SetDocumentGrid(context, fs);
  // Going on is right only if the page now holds this frameset as its grid; otherwise fs is not
  // touched again.
  if (page->grid != fs) return;
  for (LO_FrameEdge* edge = fs->edges; edge; edge = edge->next) {
    EdgeElement(context, state, edge);
    LO_ComputeEdge(edge);
    LO_DrawFrameEdge(context, edge);
  }
  // The order matters: the saved slots and addresses come first, then slots for cells that got
  // none, and the windows last, because making one reads the cell's address, history and current
  // slot.
  TakeOverSaved(page, fs);
  for (LO_FrameCell* c = fs->firstCell; c; c = c->next)
    if (!c->slots)
      c->slots = static_cast<LO_GridSlot*>(calloc(static_cast<size_t>(fs->gridCapacity), sizeof(LO_GridSlot)));
  MakeWindows(context, page, fs);
}

// Gives an existing grid new edge elements and new windows. Nothing is placed or normalised again,
// so cells and edges keep their positions.
void LO_RebuildFrameset(ViewContext* context, LO_DocState* state, LO_Frameset* fs) {
  if (!fs) return;
  for (LO_FrameEdge* edge = fs->edges; edge; edge = edge->next) {
    EdgeElement(context, state, edge);
    LO_ComputeEdge(edge);
    LO_DrawFrameEdge(context, edge);
  }
  MakeWindows(context, state->page, fs);
}

// Finds only visible edges that have an element. The right and bottom limits are exclusive, so a
// point just past an edge belongs to the cell beside it. Without a state the page is looked up
// through the context.
LO_Item* LO_FrameEdgeAt(ViewContext* context, LO_DocState* state, int32_t x, int32_t y) {
  LO_PageState* page = state ? state->page : context ? LO_LookupPageState(context->documentId) : nullptr;
  if (!page || !page->grid) return nullptr;
  for (LO_FrameEdge* e = page->grid->edges; e; e = e->next)
    if (e->element && e->element->edge.visible && x >= e->x && x < e->x + e->width && y >= e->y && y < e->y + e->height)
      return e->element;
  return nullptr;
}

// ---- Cells and their windows ----

LO_FrameCell* LO_FrameCellOfContext(ViewContext* context, bool create, LO_Frameset** out) {
  if (out) *out = nullptr;
  if (!context || !context->isGridCell || !context->gridParent) return nullptr;
  LO_PageState* parent = LO_LookupPageState(context->gridParent->documentId);
  if (!parent || !parent->grid) return nullptr;
  LO_FrameCell* cell = FindCell(parent->grid, context);
  // With create set, a window that no cell names yet is tied to the cell being made. This works
  // only during MakeWindows, the one place that sets creatingCell.
  if (!cell && create && parent->creatingCell) {
    cell = parent->creatingCell;
    cell->context = context;
  }
  if (cell && out) *out = parent->grid;
  return cell;
}

void LO_FrameMargins(ViewContext* context, int32_t* marginWidth, int32_t* marginHeight) {
  LO_Frameset* fs = nullptr;
  LO_FrameCell* cell = LO_FrameCellOfContext(context, true, &fs);
  int32_t w = 0, h = 0;
  if (cell) {
    w = cell->marginWidth;
    h = cell->marginHeight;
  } else if (context && context->gridParent) {
    if (LO_PageState* parent = LO_LookupPageState(context->gridParent->documentId))
      if (parent->grid) {
        w = parent->grid->handMarginWidth;
        h = parent->grid->handMarginHeight;
      }
  }
  if (marginWidth) *marginWidth = w;
  if (marginHeight) *marginHeight = h;
}

bool LO_FrameStillListed(ViewContext* parent, ViewContext* cell) {
  LO_PageState* page = parent ? LO_LookupPageState(parent->documentId) : nullptr;
  return page && FindCell(page->grid, cell) != nullptr;
}

// ---- Grid history ----

namespace {

bool GrowSlots(LO_Frameset* fs) {
  int32_t capacity = fs->gridCapacity + 10;
  for (LO_FrameCell* c = fs->firstCell; c; c = c->next) {
    auto* grown = static_cast<LO_GridSlot*>(realloc(c->slots, sizeof(LO_GridSlot) * static_cast<size_t>(capacity)));
    if (!grown) return false;
    for (int32_t i = fs->gridCapacity; i < capacity; ++i) grown[i] = {};
    c->slots = grown;
  }
  // Raised only when every cell has grown. If one fails, the arrays already enlarged are merely
  // longer than the capacity says.
  fs->gridCapacity = capacity;
  return true;
}

void SetSlot(LO_GridSlot& slot, HistoryEntry* entry, int32_t counter) {
  // Retaining before releasing matters when the slot already holds this entry, whose last
  // reference might otherwise go. Each filled slot holds one reference.
  if (entry) SHL_RetainEntry(entry);
  if (slot.entry) SHL_ReleaseEntry(nullptr, slot.entry);
  slot.entry = entry;
  slot.counter = counter;
}

}  // namespace

// Notes the document a frame now shows. Slot i of a cell is what it showed at step i + 1, and
// gridPosition is how many slots it has filled. If A and B have both loaded and A moves on, the
// grid goes to step 2, B's first slot is copied to its second, and A's second slot takes the new
// entry.
void LO_RecordFrameNavigation(ViewContext* context) {
  LO_Frameset* fs = nullptr;
  LO_FrameCell* cell = LO_FrameCellOfContext(context, true, &fs);
  if (!cell || !fs || !cell->slots) return;
  // A cell already at the current step starts a new one; a cell still behind it is only filling in
  // its part.
  if (cell->gridPosition >= fs->gridIndex) {
    if (cell->gridPosition + 1 > fs->gridCapacity && !GrowSlots(fs)) return;  // this step is not recorded
    fs->gridIndex = cell->gridPosition + 1;
    // The count is cut to the new step, so steps that lay ahead after going back can no longer be
    // reached.
    fs->gridCount = fs->gridIndex;
    if (fs->gridIndex > 1) {
      for (LO_FrameCell* c = fs->firstCell; c; c = c->next) {
        if (c == cell || !c->slots || c->gridPosition <= 0) continue;
        LO_GridSlot last = c->slots[c->gridPosition - 1];
        for (int32_t i = c->gridPosition; i < fs->gridIndex; ++i) SetSlot(c->slots[i], last.entry, last.counter);
        c->gridPosition = fs->gridIndex;
      }
      // A step inside a nested grid is also a step of the grid around it. There the entry stays
      // the same but the counter rises, which is how Step tells that it must descend. First loads
      // are not passed up.
      if (context->gridParent && context->gridParent->isGridCell) LO_RecordFrameNavigation(context->gridParent);
    }
  }
  int32_t at = cell->gridPosition;
  if (at >= fs->gridCapacity) return;
  HistoryEntry* current = SHL_CurrentEntry(&context->history);
  if (at > 0) {
    SetSlot(cell->slots[at], current, cell->slots[at - 1].counter + 1);
  } else {
    SetSlot(cell->slots[0], current, 1);
    // A frame whose first document arrives after others have moved on is taken to have shown it
    // all along. With three steps recorded, its slots 0 to 2 get the same entry and gridPosition
    // ends at 3.
    if (fs->gridCount > 1) {
      for (int32_t i = 1; i < fs->gridCount && i < fs->gridCapacity; ++i) SetSlot(cell->slots[i], current, 1);
      cell->gridPosition = fs->gridCount - 1;
    }
  }
  ++cell->gridPosition;
}

namespace {

LO_Frameset* GridOf(ViewContext* context) {
  LO_PageState* page = context ? LO_LookupPageState(context->documentId) : nullptr;
  return page ? page->grid : nullptr;
}

// Moves the grid by one step and loads only the frames that differ between the two. The same entry
// with another counter means the change was inside that frame, so the step is passed on to its own
// grid.
void Step(ViewContext* context, int direction) {
  LO_Frameset* fs = GridOf(context);
  if (!fs) return;
  if (direction < 0 ? fs->gridIndex <= 1 : fs->gridIndex >= fs->gridCount) return;
  int32_t from = fs->gridIndex - 1, to = from + direction;
  for (LO_FrameCell* c = fs->firstCell; c; c = c->next) {
    // A cell with fewer than two filled slots has nothing earlier to return to.
    if (!c->slots || (direction < 0 && c->gridPosition <= 1)) continue;
    if (direction > 0 && c->gridPosition > fs->gridIndex) continue;
    const LO_GridSlot& a = c->slots[from];
    const LO_GridSlot& b = c->slots[to];
    c->gridPosition = to + 1;
    if (a.entry != b.entry) FE_LoadHistoryEntry(c->context, b.entry, 0);
    else if (a.counter != b.counter && c->context) Step(c->context, direction);
  }
  // Changed after the loop, because the test for going forward compares the cells with the old
  // step.
  fs->gridIndex += direction;
}

}  // namespace

void LO_FramesetBack(ViewContext* context) { Step(context, -1); }
void LO_FramesetForward(ViewContext* context) { Step(context, 1); }

bool LO_FramesetCanGoBack(ViewContext* context) {
  LO_Frameset* fs = GridOf(context);
  return fs && fs->gridIndex > 1;
}

bool LO_FramesetCanGoForward(ViewContext* context) {
  LO_Frameset* fs = GridOf(context);
  return fs && fs->gridIndex < fs->gridCount;
}

namespace {

// Each cell's saved history loses what lies after the entry it showed at
// the grid's current step; nested saved grids are trimmed the same way.
void TrimSaved(LO_SavedFrameset* saved, int depth) {
  LO_Frameset* fs = saved ? saved->frameset : nullptr;
  // The slot index below is valid only with gridIndex between 1 and the capacity, and the depth
  // limit ends the recursion through saved grids.
  if (!fs || depth > 32 || fs->gridIndex < 1 || fs->gridIndex > fs->gridCapacity) return;
  for (LO_FrameCell* c = fs->firstCell; c; c = c->next) {
    ViewHistory* history = c->history;
    HistoryEntry* keep = c->slots ? c->slots[fs->gridIndex - 1].entry : nullptr;
    if (!history || !history->list || !keep) continue;
    // Positions count from 1, and 0 or less means not found. If keep is third of five, the last
    // two are dropped and the count becomes 3.
    int at = XP_ListIndexOf(history->list, keep);
    if (at <= 0) continue;
    while (XP_ListLength(history->list) > at) {
      auto* dropped = static_cast<HistoryEntry*>(XP_ListPopBack(history->list));
      // The current entry is moved to keep before the dropped one is released, so it never names
      // an entry that has been given up.
      if (dropped == history->current) history->current = keep;
      SHL_ReleaseEntry(nullptr, dropped);
    }
    history->entryCount = at;
    if (history->currentIndex > at) history->currentIndex = at;
    TrimSaved(SHL_EntrySavedFrames(keep), depth + 1);
  }
}

}  // namespace

// Starts from the entry before the current one, whose saved frames hold the grid that was left;
// without any, TrimSaved returns at once.
void LO_TrimFrameHistory(ViewContext* context) {
  if (context) TrimSaved(SHL_EntrySavedFrames(SHL_PreviousEntry(context)), 0);
}
