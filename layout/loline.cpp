// Lines: how a line ends (alignment, the line feed element, the line index),
// the alignment and line-height stacks, hit testing by line, BODY margins,
// and the process-wide document defaults.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "layout/lodisplay.h"
#include "layout/lointernal.h"
#include "layout/lolayers.h"
#include "layout/lotable.h"
#include "layout/lyrcomp.h"
#include "net/neturlutil.h"

namespace {

// Bytes of 0x80 and above are refused before isspace sees them, so parts of multibyte characters
// are not taken for spaces whatever the locale.
bool IsSpaceByte(unsigned char c) { return c < 0x80 && isspace(c); }

int32_t ListLeft(LO_DocState* state) { return state->listStack ? state->listStack->leftMargin : state->leftInset; }

// Appends a closed line to the index. lineCount stays one above the number of lines because a null
// slot follows the last: with lineCount 1 the first line goes to slot 0, null to slot 1, and
// lineCount becomes 2. On failure the count and the old index are left as they were.
bool AddLine(LO_DocState* state, LO_Item* first) {
  int32_t lines = state->lineCount - 1;
  if (lines + 2 > state->lineCapacity) {
    // lineCapacity is the nominal size and lineRoom the slots really allocated. Capacity grows by
    // 100 up to 1000 and by a tenth after that, but memory is reallocated only when it passes
    // lineRoom, and then to at least double the room where that is larger. With both at 1000,
    // capacity becomes 1100 and room 2000, so the next step to 1210 needs no realloc.
    int32_t grown =
        state->lineCapacity <= 1000 ? state->lineCapacity + 100 : state->lineCapacity + state->lineCapacity / 10;
    if (grown > state->lineRoom) {
      const int64_t room = std::max<int64_t>(grown, std::min<int64_t>(2 * int64_t(state->lineRoom), INT32_MAX));
      auto* index = static_cast<LO_Item**>(realloc(state->lineIndex, sizeof(LO_Item*) * static_cast<size_t>(room)));
      if (!index) return false;
      state->lineIndex = index;
      state->lineRoom = static_cast<int32_t>(room);
    }
    state->lineCapacity = grown;
  }
  state->lineIndex[lines] = first;
  state->lineIndex[lines + 1] = nullptr;
  ++state->lineCount;
  return true;
}

}  // namespace

// One mutable instance for the whole process, built on the first call; the setters below write
// straight into it.
LO_Defaults& LO_GlobalDefaults() {
  static LO_Defaults defaults = {{{192, 192, 192}, {0, 0, 0}, {0, 0, 238}, {85, 26, 139}, {255, 0, 0}}, nullptr, false};
  return defaults;
}

void LO_SetBaseColour(int index, uint8_t red, uint8_t green, uint8_t blue) {
  if (index < 0 || index > 4) return;
  LO_Defaults& d = LO_GlobalDefaults();
  d.colors[index][0] = red;
  d.colors[index][1] = green;
  d.colors[index][2] = blue;
}

// The defaults own their copy of the address. Null or an empty string clears the backdrop, which
// the other functions here test as a null pointer.
void LO_SetBaseBackdrop(const char* address) {
  LO_Defaults& d = LO_GlobalDefaults();
  free(d.backdrop);
  d.backdrop = address && *address ? strdup(address) : nullptr;
}

void LO_SetOverrideDocumentColors(bool flag) { LO_GlobalDefaults().overrideColors = flag; }

// The colour goes to the page's background block when there is one; without it the front end's
// hook gets the colour, and if that is absent too nothing happens.
void LO_ApplyBackgroundColor(ViewContext* context, const uint8_t* rgb) {
  LO_PageState* page = LO_LookupPageState(context->documentId);
  if (LYR_Layer* block = LO_DocumentBackgroundBlock(page)) LO_SetBlockBgColor(block, rgb);
  else if (context->ops && context->ops->setBackgroundColor)
    context->ops->setBackgroundColor(context, rgb[0], rgb[1], rgb[2]);
}

void LO_ApplyDefaultBackdrop(LO_PageState* page) {
  if (LYR_Layer* block = LO_DocumentBackgroundBlock(page)) LO_SetBlockBackdropURL(block, LO_GlobalDefaults().backdrop);
}

// The override setting does not count in dialogs. ChooseFirstBackground makes the same test and
// gives such a window the plain colour instead of the backdrop.
bool LO_DefaultBackdropAtStart(ViewContext* context) {
  const LO_Defaults& d = LO_GlobalDefaults();
  return d.backdrop && d.overrideColors && context->type != VC_Dialog;
}

namespace {

// A document that did not choose its own background still gets an opaque
// one once its first line is known: without it nothing paints under text
// that blinks off, an image changing frames or a block that moves, and the
// old pixels stay.
void ChooseFirstBackground(ViewContext* context, LO_PageState* page) {
  // Nothing is chosen when a backdrop is already set, or when there is no body layer to paint in
  // or no main state to read the colour from.
  if (page->backdropSet || !page->bodyLayer || !page->head) return;
  const LO_Defaults& d = LO_GlobalDefaults();
  if (!d.backdrop || (d.overrideColors && context->type != VC_Dialog))
    LO_ApplyBackgroundColor(context, page->head->colors[LO_COLOR_BG]);
  else LO_ApplyDefaultBackdrop(page);
}

}  // namespace

// Tries three sources in turn: the pending text in the current style, a single space in that
// style, and finally the state's stored space height. A measured height of zero counts as no
// answer and falls through to the next.
int32_t LO_LineHeightNow(ViewContext* context, LO_DocState* state) {
  LO_TextMetrics m;
  if (state->pendingLength > 0) {
    LO_MeasureText(context, LO_TopTextStyle(state), state->pendingText, state->pendingLength, &m);
    if (m.ascent + m.descent > 0) return m.ascent + m.descent;
  }
  LO_MeasureText(context, LO_TopTextStyle(state), " ", 1, &m);
  if (m.ascent + m.descent > 0) return m.ascent + m.descent;
  return state->spaceLineHeight;
}

// Links an element at the end of the open line. A positive push lowers what is already there; the
// new element is linked after that loop and so keeps its own offset.
void LO_AppendToLine(ViewContext* context, LO_DocState* state, LO_Item* element, int32_t push) {
  if (!element) return;
  // A waiting named anchor takes the element (below) instead of the link.
  if (!state->pendingAnchorName && state->activeAnchor) state->activeAnchor->lastElement = element;
  if (state->scrollTarget >= 0) LO_ReachScrollTarget(context, state, element);
  if (push)
    for (LO_Item* e = state->lineHead; e; e = e->any.next) e->any.yOffset += push;
  element->any.next = nullptr;
  element->any.prev = state->lineTail;
  if (state->lineTail) state->lineTail->any.next = element;
  else state->lineHead = element;
  state->lineTail = element;
  // The waiting name is cleared before it is given its position, so it is used for one element and
  // the next append does not claim it again.
  if (const char* name = state->pendingAnchorName) {
    state->pendingAnchorName = nullptr;
    LO_SetNamedAnchorPosition(state, name, element);
  }
}

// Builds the line feed element but does not link it; LO_CloseLine does that. It takes its place
// from the state's current x and y, so any alignment shift must come first.
LO_Item* LO_MakeLineEnd(LO_DocState* state, ViewContext* context, int breakKind) {
  LO_Item* e = LO_AllocElement(context, state, LO_LINEFEED, state->editorElement, state->editorOffset);
  if (!e) return nullptr;
  e->any.elementId = state->page->nextElementId++;
  e->any.x = state->x;
  e->any.y = state->y;
  // The line feed fills the rest of the line: at x 450 with the right margin at 600 it is 150
  // wide. Overfull lines and lines in positioned blocks get width 0.
  int32_t width = state->rightMargin - state->x;
  e->any.width = width < 0 || state->inPositionedBlock ? 0 : width;
  e->any.height = state->lineHeight ? state->lineHeight : LO_LineHeightNow(context, state);
  e->any.lineHeight = e->any.height;
  e->lineFeed.anchor = state->activeAnchor;
  e->lineFeed.style = LO_TopTextStyle(state) ? LO_TopTextStyle(state) : LO_DefaultTextStyle(state, context);
  e->lineFeed.baseline = state->baseline;
  e->lineFeed.selStart = e->lineFeed.selEnd = -1;
  e->lineFeed.breakKind = static_cast<uint8_t>(breakKind);
  return e;
}

// Ends the open line: aligns it, adds the line feed, enters it in the index and joins it to the
// line before. It does not move y or return x to the left margin; LO_LineBreakOp does that
// afterwards.
void LO_CloseLine(ViewContext* context, LO_DocState* state, int breakKind, int clear) {
  LO_PageState* page = state->page;
  if (page->firstLine) {
    page->beforeContent = 0;
    page->contentStarted = 1;
    page->firstLine = 0;
    ChooseFirstBackground(context, page);
  }
  // The width of the unbreakable run plus its list indent. With a left inset of 8, a list margin
  // of 48 and a run from 48 to 148, this gives 148 + 48 - 48 - 8 = 140. It must be taken before
  // alignment, which moves x but not runStartX.
  int32_t m = state->x + ListLeft(state) - state->runStartX - state->leftInset;
  if (m > state->minContentWidth) state->minContentWidth = m;
  state->runStartX = state->x;

  int32_t alignment = state->alignStack ? state->alignStack->alignment : LO_ALIGN_LEFT;
  int32_t room = state->rightMargin - state->x;
  if (!state->deferAlign && room > 0 && state->lineHead) {
    if (alignment == LO_ALIGN_CENTER || alignment == LO_ALIGN_RIGHT) {
      // With 200 units of room, centring moves the line by 100 and right alignment by 200. x moves
      // too, so that the line feed starts where the shifted text ends.
      int32_t shift = alignment == LO_ALIGN_CENTER ? room / 2 : room;
      for (LO_Item* e = state->lineHead; e; e = e->any.next) e->any.x += shift;
      state->x += shift;
    } else if (alignment == LO_ALIGN_JUSTIFY) {
      int32_t texts = 0;
      for (LO_Item* e = state->lineHead; e; e = e->any.next)
        if (e->type == LO_TEXT && e->text.textLength > 0) ++texts;
      LO_Item* last = state->lineTail;
      bool lastIsSpace = last->type == LO_TEXT &&
                         (last->text.textLength == 0 || (last->text.textLength == 1 && last->text.text[0] == ' '));
      int32_t between = state->rightMargin - state->leftMargin;
      // Justifying is refused when the spare room exceeds a quarter of the space between the
      // margins, when fewer than two texts could share it, or when the line ends in an empty or
      // one-space text. Between margins 600 apart, up to 150 units are spread.
      if (!(room > between / 4 || texts < 2 || lastIsSpace)) {
        int32_t gaps = texts - 1;
        // The remainder goes one unit at a time to the first gaps. With 10 units and four texts
        // there are 3 gaps, each is 3 and extra is 1, so the texts move by 0, 4, 7 and 10 and the
        // last ends at the right margin. Elements that are not text move with the shift reached so
        // far.
        int32_t each = room / gaps, extra = room % gaps;
        int32_t i = 0, moved = 0;
        for (LO_Item* e = state->lineHead; e; e = e->any.next) {
          e->any.x += moved;
          if (e->type == LO_TEXT && e->text.textLength > 0) {
            if (i < gaps) moved += each + (i < extra ? 1 : 0);
            ++i;
          }
        }
        state->x = state->rightMargin;
      }
    }
  }
  LO_Item* lf = LO_MakeLineEnd(state, context, breakKind);
  if (!lf) return;
  uint16_t flags = 1;  // no float margins are kept yet
  if (clear) flags |= 8;
  // While alignment is deferred nothing was moved above, so the line feed carries the wanted
  // alignment in its flags instead.
  if (state->deferAlign) {
    if (alignment == LO_ALIGN_CENTER) flags |= 0x40;
    if (alignment == LO_ALIGN_RIGHT) flags |= 0x80;
  }
  lf->lineFeed.attrFlags = flags;
  // All elements of the line share the line feed's height, because the line search and hit testing
  // read lineHeight from the elements themselves.
  int32_t height = lf->any.height;
  for (LO_Item* e = state->lineHead; e; e = e->any.next) e->any.lineHeight = height;
  // Going through LO_AppendToLine gives even an empty line a first element, the line feed, and
  // lets a waiting named anchor settle on it. The index entry below is therefore not null.
  LO_AppendToLine(context, state, lf, 0);
  LO_Item* first = state->lineHead;
  if (!AddLine(state, first)) {
    LO_SetError(state);
    return;
  }
  if (state->blockRecord) LO_AddBlockLine(context, state, first);
  // All lines form one chain through next and prev. A walk over a single line must therefore stop
  // at its line feed or at the next line's first element, not at null.
  if (state->previousLineEnd) state->previousLineEnd->any.next = first;
  first->any.prev = state->previousLineEnd;
  state->previousLineEnd = lf;
  state->lineHead = state->lineTail = nullptr;
  // Without a compositor the line is drawn as soon as it is closed; lineCount - 2 is the index of
  // the line just added.
  if (!context->compositor) LO_DrawLine(context, state, state->lineCount - 2);
  // The remembered wrap point belongs to the line just closed and must not be used for the next
  // one.
  state->earlierWrapElement = nullptr;
  state->earlierWrapSourceOf = nullptr;
  state->earlierWrapOffset = -1;
  state->earlierWrapWidth = 0;
  state->baseline = 0;
}

namespace {

int32_t ViewTop(ViewContext* context) {
  int32_t x = 0, y = 0;
  if (context->ops && context->ops->getDocPosition) context->ops->getDocPosition(context, 1, &x, &y);
  return y;
}

// Keeps the horizontal position and changes only the vertical one, which is held at zero or below
// the document's top.
void MoveView(ViewContext* context, int32_t y) {
  if (y < 0) y = 0;
  int32_t x = 0, old = 0;
  if (context->ops && context->ops->getDocPosition) context->ops->getDocPosition(context, 1, &x, &old);
  if (context->ops && context->ops->setDocPosition) context->ops->setDocPosition(context, 1, x, y);
}

// Keeps a line-limited document at its limit: the first line goes and
// everything below it moves up by its height, into a fresh element pool.
void DropFirstLine(ViewContext* context, LO_DocState* state) {
  if (state->lineCount - 1 < 2) return;
  int32_t height = LO_DropFirstLines(context, state, 1);
  int32_t top = ViewTop(context);
  MoveView(context, top - height);
  // A view 30 units down cannot follow content that rose by 40, since MoveView stops at 0. From
  // the point where the top is reached, the view is cleared as well.
  if (height >= top && context->ops && context->ops->clearView) context->ops->clearView(context, 1);
}

}  // namespace

// Closes the line and sets the state up for the next one: advances y, places floats, returns x to
// the left margin and resets the per-line fields. Callers should check the page's error flag,
// since the work stops early when it is set.
void LO_LineBreakOp(ViewContext* context, LO_DocState* state, int breakKind, int clear) {
  LO_PageState* page = state->page;
  bool limited = state == page->head && page->lineLimitActive && !state->drawingHeld;
  // Whether the reader was looking at the document's end must be known before the line is closed
  // and y advances.
  bool showedEnd = limited && ViewTop(context) + state->height + state->bottomInset >= state->y;
  LO_CloseLine(context, state, breakKind, clear);
  if (page->errorFlag) return;
  if (state->lineHeight == 0) state->lineHeight = LO_LineHeightNow(context, state);
  // The line feed's x is the end of the aligned content, so adding the right inset gives the full
  // width this line needs.
  int32_t right = state->rightInset + (state->previousLineEnd ? state->previousLineEnd->any.x : state->x);
  if (right > state->maxContentWidth) state->maxContentWidth = right;
  // An entry on the height stack replaces the line's own height for the advance to the next line.
  state->y += state->heightStack ? state->heightStack->height : state->lineHeight;
  LO_PlaceFloats(context, state);
  state->x = state->runStartX = state->leftMargin;
  state->pendingWidth = 0;
  state->lineIsEmpty = 1;
  state->endsInSpace = 0;
  state->lineHeight = 0;
  if (state->blankLineCount < 2) ++state->blankLineCount;
  if (state == page->head && context->ops && context->ops->setProgressPercent && !page->progressSuppressed) {
    int32_t percent = -1;
    // Percent stays -1 when the length is unknown. Otherwise a report needs a rise of at least two
    // points, except at 100: after 25, 26 is held back and 27 is sent. Repeated values are not
    // sent again.
    if (page->expectedLength > 0) {
      int64_t p = page->bytesLaidOut * 100 / page->expectedLength;
      percent = static_cast<int32_t>(p > 100 ? 100 : p);
    }
    if (percent == 100 || percent == -1 || percent > page->lastPercent + 1) {
      if (percent != page->lastPercent) context->ops->setProgressPercent(context, percent);
      page->lastPercent = percent;
    }
  }
  state->x = state->leftMargin;
  // Old lines are dropped until the limit holds. The view then follows the new end only if the end
  // was showing before, so a reader who scrolled back is not pulled down.
  if (limited) {
    while (state->lineCount - 1 > page->lineLimit) DropFirstLine(context, state);
    if (showedEnd && state->y + state->bottomInset > ViewTop(context) + state->height)
      MoveView(context, state->y + state->bottomInset - state->height);
  }
  LO_AddQuoteMarkers(context, state);
}

// Valid indexes run from 0 to lineCount - 2; others are ignored. The last line has no following
// line to stop at, so its walk ends at the line feed.
void LO_DrawLine(ViewContext* context, LO_DocState* state, int32_t index) {
  if (state->drawingHeld || !context->ops || index < 0 || index > state->lineCount - 2) return;
  LO_Item* stop = index + 1 <= state->lineCount - 2 ? state->lineIndex[index + 1] : nullptr;
  for (LO_Item* e = state->lineIndex[index]; e && e != stop; e = e->any.next) {
    LO_DrawElement(context, e, state->originX, state->originY, LO_CLIP_ALL_ORIGIN, LO_CLIP_ALL_ORIGIN, LO_CLIP_ALL_SIZE,
                   LO_CLIP_ALL_SIZE);
    if (e->type == LO_LINEFEED) break;
  }
}

// If memory runs out the error is recorded and the stack is unchanged, so a later pop would then
// remove an older entry.
void LO_AlignStackPush(LO_DocState* state, int32_t tagType, int32_t alignment) {
  LO_AlignEntry* e = static_cast<LO_AlignEntry*>(malloc(sizeof(LO_AlignEntry)));
  if (!e) {
    LO_SetError(state);
    return;
  }
  *e = {tagType, alignment, state->alignStack};
  state->alignStack = e;
}

// The entry is unlinked but not freed: it passes to the caller, unlike in LO_HeightStackPop, which
// frees it. Null when the stack is empty.
LO_AlignEntry* LO_AlignStackPop(LO_DocState* state) {
  LO_AlignEntry* e = state->alignStack;
  if (e) state->alignStack = e->next;
  return e;
}

void LO_HeightStackPush(LO_DocState* state, int32_t height) {
  LO_HeightEntry* e = static_cast<LO_HeightEntry*>(malloc(sizeof(LO_HeightEntry)));
  if (!e) {
    LO_SetError(state);
    return;
  }
  *e = {height, state->heightStack};
  state->heightStack = e;
}

void LO_HeightStackPop(LO_DocState* state) {
  if (LO_HeightEntry* e = state->heightStack) {
    state->heightStack = e->next;
    free(e);
  }
}

int32_t LO_LineCount(LO_DocState* state) { return state ? state->lineCount - 1 : 0; }

LO_Item* LO_LineStart(LO_DocState* state, int32_t index) {
  if (!state || index < 0 || index > state->lineCount - 2) return nullptr;
  return state->lineIndex[index];
}

int32_t LO_LineIndexAt(LO_DocState* state, int32_t x, int32_t y) {
  int32_t lines = state ? state->lineCount - 1 : 0;
  if (lines <= 0) return -1;
  if (y <= 0) return 0;
  int32_t lo = 0, hi = lines - 1, found = 0;
  while (lo <= hi) {
    int32_t mid = (lo + hi) / 2;
    if (state->lineIndex[mid]->any.y <= y) {
      found = mid;
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  // Several lines may cover the same y. Among those neighbours the one starting furthest right
  // without passing x wins: for lines starting at x 10 and 300, x 350 picks the second and x 200
  // the first.
  auto contains = [&](int32_t i) {
    LO_Item* f = state->lineIndex[i];
    return y >= f->any.y && y < f->any.y + f->any.lineHeight;
  };
  while (found > 0 && contains(found - 1)) --found;
  int32_t best = found;
  for (int32_t i = found + 1; i < lines && contains(i); ++i) {
    int32_t fx = state->lineIndex[i]->any.x;
    if (fx <= x && fx > state->lineIndex[best]->any.x) best = i;
  }
  return best;
}

void LO_LineRange(LO_DocState* state, const LO_Rect* rect, bool exact, int32_t* first, int32_t* last) {
  *first = *last = -1;
  int32_t lines = state ? state->lineCount - 1 : 0;
  if (lines <= 0 || !rect) return;
  int32_t a = LO_LineIndexAt(state, rect->left, rect->top);
  int32_t b = LO_LineIndexAt(state, rect->left, rect->bottom);
  if (exact) {
    LO_Item* f = state->lineIndex[a];
    if (f->any.y < rect->top) ++a;
    LO_Item* l = state->lineIndex[b];
    if (l->any.y + l->any.lineHeight > rect->bottom) --b;
    if (a > lines - 1) a = -1;
  }
  if (b < a) b = a;
  *first = a;
  *last = b;
}

bool LO_LineSpan(ViewContext* context, const LO_Rect* rect, int32_t* top, int32_t* bottom) {
  LO_DocState* state = LO_MainDocState(context);
  int32_t a, b;
  LO_LineRange(state, rect, true, &a, &b);
  if (a < 0 || b < 0) return false;
  *top = state->lineIndex[a]->any.y;
  // The bottom is inclusive, hence the - 1: lines covering 20 to 60 report 20 and 59.
  LO_Item* l = state->lineIndex[b];
  *bottom = l->any.y + l->any.lineHeight - 1;
  return true;
}

// The rectangle is in the state's own coordinates; the origin is added only for the clip. Lines
// touched are drawn whole, then the floats are drawn clipped to the rectangle. A document without
// lines still gets its floats, since the loop tests a.
void LO_DrawRect(ViewContext* context, LO_DocState* state, const LO_Rect* rect) {
  if (!state || state->drawingHeld) return;
  int32_t a, b;
  LO_LineRange(state, rect, false, &a, &b);
  for (int32_t i = a; a >= 0 && i <= b; ++i) LO_DrawLine(context, state, i);
  if (!context->ops) return;
  // Floats sit outside the line chain; the clip keeps those elsewhere out.
  for (LO_Item* e = state->floats; e; e = e->any.next)
    if (e->any.y >= 0)
      LO_DrawElement(context, e, state->originX, state->originY, rect->left + state->originX,
                     rect->top + state->originY, rect->right - rect->left, rect->bottom - rect->top);
}

void LO_DrawDocumentRect(ViewContext* context, const LO_Rect* rect) {
  LO_DrawRect(context, LO_MainDocState(context), rect);
}

// Changes yOffset and leaves y alone, so the order that LO_LineIndexAt searches by is kept. The
// line feed is shifted too before the walk stops.
void LO_ShiftLine(LO_Item* first, int32_t dy) {
  for (LO_Item* e = first; e; e = e->any.next) {
    e->any.yOffset += dy;
    if (e->type == LO_LINEFEED) break;
  }
}

// Points in the left or top margin are moved just inside it. If no element is hit, the first
// element of the nearest line found by y is returned, so null means there is no state or no lines.
LO_Item* LO_ClosestElementForSelection(ViewContext* context, int32_t x, int32_t y, void*) {
  LO_DocState* state = LO_MainDocState(context);
  if (!state) return nullptr;
  if (x <= state->leftInset) x = state->leftInset + 1;
  if (y <= state->topInset) y = state->topInset + 1;
  if (LO_Item* e = LO_ElementAtPoint(context, state, x, y, true, true, true, false, nullptr, nullptr)) return e;
  int32_t line = LO_LineIndexAt(state, x, y);
  return line < 0 ? nullptr : state->lineIndex[line];
}

// Looks first in the line at the point, then in the floats if nothing was hit, and finally inside
// a cell that was hit. If the cell holds nothing there, the cell itself is the answer. A cell with
// its own layer is entered only when searchLayeredCells is set.
LO_Item* LO_ElementAtPoint(ViewContext* context, LO_DocState* state, int32_t x, int32_t y, bool searchFloats,
                           bool searchCells, bool searchLayeredCells, bool, int32_t* xOut, int32_t* yOut) {
  if (xOut) *xOut = x;
  if (yOut) *yOut = y;
  int32_t line = LO_LineIndexAt(state, x, y);
  LO_Item* hit = nullptr;
  if (line >= 0) {
    LO_Item* stop = line + 1 <= state->lineCount - 2 ? state->lineIndex[line + 1] : nullptr;
    for (LO_Item* e = state->lineIndex[line]; e && e != stop; e = e->any.next) {
      if (e->type == LO_TABLE) continue;  // its cells answer for it
      // Elements without width count as one unit wide so that they can still be hit.
      int32_t width = e->any.width > 0 ? e->any.width : 1;
      // A cell covers its own rows, not the whole table's line.
      int32_t height = e->type == LO_CELL ? e->any.yOffset + e->any.height : e->any.lineHeight;
      if (x >= e->any.x && x < e->any.x + e->any.xOffset + width && y >= e->any.y && y < e->any.y + height) {
        hit = e;
        break;
      }
    }
  }
  if (!hit && searchFloats) hit = LO_ElementAtPointInList(context, state->floats, x, y);
  if (hit && hit->type == LO_CELL && searchCells && !(hit->cell.ownLayer && !searchLayeredCells))
    if (LO_Item* inner = LO_ElementAtPointInCell(context, state, hit, x, y, searchFloats, true, searchLayeredCells))
      return inner;
  return hit;
}

LO_Item* LO_HitTestElement(ViewContext* context, int32_t x, int32_t y, void*) {
  LO_DocState* state = LO_MainDocState(context);
  if (!state) return nullptr;
  return LO_ElementAtPoint(context, state, x, y, true, true, true, false, nullptr, nullptr);
}

// Works in place and returns the new length. Outer white space goes, and so do inner tabs and line
// breaks, but inner spaces stay: " a b\tc\n" becomes "a bc", length 4. The buffer needs room for a
// terminator at text[length].
int32_t LO_CleanAddress(char* text, int32_t length) {
  if (!text) return 0;
  int32_t start = 0;
  while (start < length && IsSpaceByte(static_cast<unsigned char>(text[start]))) ++start;
  int32_t end = length;
  while (end > start && IsSpaceByte(static_cast<unsigned char>(text[end - 1]))) --end;
  int32_t w = 0;
  for (int32_t r = start; r < end; ++r) {
    unsigned char c = static_cast<unsigned char>(text[r]);
    if (c != ' ' && IsSpaceByte(c)) continue;
    text[w++] = text[r];
  }
  text[w] = 0;
  return w;
}

// Turns each inner run of white space into one space and drops it at both ends: " a \n b " becomes
// "a b" and 3 is returned. A space is written only once a later character is found, so none
// trails. The terminator may land at text[length].
int32_t LO_CollapseWhitespace(char* text, int32_t length) {
  if (!text) return 0;
  int32_t w = 0;
  bool space = false;
  for (int32_t r = 0; r < length; ++r) {
    if (IsSpaceByte(static_cast<unsigned char>(text[r]))) {
      space = w > 0;
      continue;
    }
    if (space) text[w++] = ' ';
    space = false;
    text[w++] = text[r];
  }
  text[w] = 0;
  return w;
}

// Takes the page margins from the tag; an attribute that is missing leaves its inset as it was. It
// resets the pen position and the margins, so it must run before any line is laid out, which
// LO_LayoutBody checks.
void LO_ApplyMargins(ViewContext* context, LO_DocState* state, PARSE_Tag* tag) {
  char* mw = LO_TagParamValue(context, tag, "marginwidth");
  char* mh = LO_TagParamValue(context, tag, "marginheight");
  if (!mw && !mh) return;
  int32_t width = state->leftInset, height = state->topInset;
  if (mw) {
    int64_t v = strtol(mw, nullptr, 10);
    if (v < 0) v = 0;
    v *= context->convertPixX > 0 ? context->convertPixX : 1;
    // Each margin stays under half the width so that the right margin remains beyond the left. At
    // width 640 the limit is 319, and a request for 400 leaves margins at 319 and 321. For very
    // small widths the limit turns negative and the margin becomes 0.
    int64_t limit = state->width / 2 - 1;
    width = static_cast<int32_t>(v > limit ? limit : v);
    if (width < 0) width = 0;
  }
  if (mh) {
    int64_t v = strtol(mh, nullptr, 10);
    if (v < 0) v = 0;
    v *= context->convertPixY > 0 ? context->convertPixY : 1;
    int64_t limit = state->height / 2 - 1;
    height = static_cast<int32_t>(v > limit ? limit : v);
    if (height < 0) height = 0;
  }
  free(mw);
  free(mh);
  state->page->marginsFromAttrs = 1;
  state->leftInset = state->rightInset = width;
  state->topInset = state->bottomInset = height;
  state->x = state->leftMargin = state->runStartX = width;
  state->y = height;
  state->rightMargin = state->width - width;
  state->maxContentWidth = 2 * width;
  // The outermost list entry holds copies of the page margins and must follow them. With nested
  // lists open, their own margins are left alone.
  if (state->listStack && !state->listStack->next) {
    state->listStack->leftMargin = state->leftMargin;
    state->listStack->rightMargin = state->rightMargin;
  }
}

void LO_LayoutBody(ViewContext* context, LO_DocState* state, PARSE_Tag* tag) {
  if (tag->isEnd) return;
  // A lineCount of 1 means no line has been closed. The flag keeps a second BODY tag from
  // replacing margins already taken from attributes.
  if (state->lineCount <= 1 && !state->page->marginsFromAttrs) LO_ApplyMargins(context, state, tag);
  // A user who chose to override document colours keeps them; the
  // background context takes BODY's all the same.
  if (!LO_GlobalDefaults().overrideColors || context->type == VC_Dialog) LO_ApplyBodyColors(context, state, tag, 0);
  if (!state->relayout) LO_ReflectEventHandlers(context, state, tag);
}

void LO_FlushDocState(ViewContext* context, LO_DocState* state) {
  // Pending text must be flushed first, since it may put elements on the line that the next test
  // looks at.
  LO_FlushPending(context, state);
  if (state->lineHead) LO_LineBreakOp(context, state, 0, 0);
}

// Compares the parts before '#'. The test is not symmetric: other must have a fragment, while
// address may lack one. "a.html" against "a.html#x" is true, and the reverse is false.
bool LO_IsFragmentOf(const char* address, const char* other) {
  if (!address || !other) return false;
  const char* hash = strchr(other, '#');
  if (!hash) return false;
  size_t n = static_cast<size_t>(hash - other);
  const char* mine = strchr(address, '#');
  size_t m = mine ? static_cast<size_t>(mine - address) : strlen(address);
  return n == m && strncmp(address, other, n) == 0;
}
