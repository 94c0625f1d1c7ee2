// Floats and inline objects: a float leaves a margin record on its side and
// waits (y < 0) for the top of the next line; the lines beside it run
// between the narrowed margins until its bottom passes. Inline objects are
// placed vertically in their line by their alignment code.
#include <algorithm>
#include <cstdlib>
#include <initializer_list>

#include "layout/lointernal.h"
#include "layout/lyrcomp.h"

namespace {

// Alignment codes passed in from the tags. kLeft and kRight make an object a float in
// LO_PlaceObject; the others go to LO_AlignInlineObject, where kBaseline and kBottom have no case
// of their own and share the default.
enum : int32_t {
  kAbsMiddle = 0,
  kLeft = 1,
  kRight = 2,
  kTextTop = 3,
  kAbsBottom = 4,
  kBaseline = 5,
  kCenter = 6,
  kBottom = 7,
  kTop = 8
};

// The left margin to use when no float narrows the line: that of the list on top of the stack, or
// the page inset outside lists.
int32_t ListLeftMargin(LO_DocState* state) {
  return state->listStack ? state->listStack->leftMargin : state->leftInset;
}
// Right margins are x positions counted from the left edge, hence width minus inset: width 600 and
// inset 8 give 592.
int32_t ListRightMargin(LO_DocState* state) {
  return state->listStack ? state->listStack->rightMargin : state->width - state->rightInset;
}

// The head is taken by reference, so the caller's stack is null afterwards and can be pushed to
// again.
void FreeStack(LO_FloatMargin*& stack) {
  while (LO_FloatMargin* m = stack) {
    stack = m->next;
    free(m);
  }
}

// Starts from y, so the result never lies above it and clearing can't move the layout up. With y
// 100, bottoms 80 and 140 give 140.
int32_t LowestBottom(const LO_FloatMargin* m, int32_t y) {
  for (; m; m = m->next)
    if (m->bottom > y) y = m->bottom;
  return y;
}

// Drops records whose bottom lies above y, newest first, down to the first
// still in force; the margin of that one, or null.
LO_FloatMargin* DropExpired(LO_FloatMargin*& stack, int32_t y) {
  // A waiting record has top -1 and a bottom that is just its height, so it must not be compared
  // with y. A float ending exactly at y no longer counts. Records below a live one stay, even if
  // expired, until that one goes.
  while (stack && stack->top >= 0 && stack->bottom <= y) {
    LO_FloatMargin* m = stack;
    stack = m->next;
    free(m);
  }
  return stack;
}

// A float narrower than the list indent must not pull the text out of the list, so the larger of
// the two margins wins.
void UpdateLeft(LO_DocState* state) {
  int32_t list = ListLeftMargin(state);
  if (LO_FloatMargin* m = DropExpired(state->leftFloatStack, state->y))
    state->leftMargin = m->margin > list ? m->margin : list;
  else state->leftMargin = list;
}

// Here the float's margin is taken as it stands, without comparing it with the list's.
void UpdateRight(LO_DocState* state) {
  if (LO_FloatMargin* m = DropExpired(state->rightFloatStack, state->y)) state->rightMargin = m->margin;
  else state->rightMargin = ListRightMargin(state);
}

// Turns a waiting record's height into a position: height 60 at y 200 becomes top 200, bottom 260.
// Records already armed are skipped, so a repeated call doesn't add y twice.
void ArmWaiting(LO_FloatMargin* m, int32_t y) {
  for (; m; m = m->next)
    if (m->top == -1) {
      m->top = y;
      m->bottom += y;
    }
}

}  // namespace

// With y of -1 the record waits for ArmWaiting and its bottom holds the bare height. Any align
// other than kRight goes on the left stack. Without memory the error is set and no margin changes.
void LO_PushFloatMargin(LO_DocState* state, int32_t y, int32_t width, int32_t height, int32_t border, int32_t vspace,
                        int32_t hspace, int32_t align) {
  auto* m = static_cast<LO_FloatMargin*>(malloc(sizeof(LO_FloatMargin)));
  if (!m) {
    LO_SetError(state);
    return;
  }
  // Summed in 64 bits and clamped afterwards, since large attribute values could overflow 32.
  // Height 50, border 1 and vspace 4 give 60.
  int64_t total = int64_t{height} + 2 * int64_t{border} + 2 * int64_t{vspace};
  m->top = y;
  m->bottom = LO_Clamp32(y >= 0 ? y + total : total);
  int64_t across = int64_t{width} + 2 * int64_t{border} + 2 * int64_t{hspace};
  if (align == kRight) {
    // Successive right floats stack inward from the newest record, which may still be waiting and
    // so not yet show in rightMargin. From 600, two floats 100 wide get margins 500 and 400.
    int32_t edge = state->rightFloatStack ? state->rightFloatStack->margin : state->rightMargin;
    m->margin = LO_Clamp32(edge - across);
    m->next = state->rightFloatStack;
    state->rightFloatStack = m;
  } else {
    m->margin = LO_Clamp32(state->leftMargin + across);
    m->next = state->leftFloatStack;
    state->leftFloatStack = m;
  }
}

// Border and spacing are added on both sides but extend just the right and bottom edges. An image
// at x 10, 100 wide with border 2 and hSpace 3, runs from 10 to 120. Types without a case get
// their plain box.
void LO_ElementBounds(const LO_Item* e, LO_Rect* out) {
  out->left = e->any.x + e->any.xOffset;
  out->top = e->any.y + e->any.yOffset;
  out->right = out->left + e->any.width;
  out->bottom = out->top + e->any.height;
  int32_t b = 0, h = 0, v = 0;
  switch (e->type) {
    case LO_IMAGE: b = e->image.borderWidth, h = e->image.hSpace, v = e->image.vSpace; break;
    case LO_CELL: b = e->cell.borderWidth; break;
    case LO_SUBDOC: b = e->subdoc.borderWidth; break;
    case LO_EMBED: b = e->embed.borderWidth, h = e->embed.hSpace, v = e->embed.vSpace; break;
    case LO_JAVA: b = e->java.borderWidth, h = e->java.hSpace, v = e->java.vSpace; break;
    case LO_TABLE: b = e->table.borderWidth, h = e->table.hSpace, v = e->table.vSpace; break;
    default: break;
  }
  out->right += 2 * (b + h);
  out->bottom += 2 * (b + v);
}

// Moves what is inside a cell, not the cell: the caller must have changed the cell's own x and y
// first, because the backdrop is placed from them.
void LO_MoveCellContents(LO_Item* cell, int32_t dx, int32_t dy) {
  if (!cell || cell->type != LO_CELL) return;
  if (LYR_Layer* backdrop = cell->cell.backdropLayer) {
    LYR_Layer* parent = LYR_ParentOf(backdrop);
    // The backdrop is placed relative to its parent layer, while the cell's position is in
    // document coordinates, so the parent's offset comes off.
    int32_t ox = parent ? LYR_LayerOffsetX(parent) : 0, oy = parent ? LYR_LayerOffsetY(parent) : 0;
    LYR_PlaceLayer(backdrop, cell->any.x + cell->any.xOffset - ox, cell->any.y + cell->any.yOffset - oy);
  }
  if (cell->cell.ownLayer) LYR_ShiftLayer(cell->cell.ownLayer, dx, dy);
  // The test against cell ends the walk should a list lead back to the cell itself. Nested cells
  // are shifted as list members here, then their contents by the recursive call.
  for (LO_Item* list : {cell->cell.cellList, cell->cell.floatList})
    for (LO_Item* e = list; e && e != cell; e = e->any.next) {
      e->any.x += dx;
      e->any.y += dy;
      if (e->type == LO_CELL) LO_MoveCellContents(e, dx, dy);
    }
}

// New floats are pushed at the head of the list with y -1, so the walk can stop at the first one
// that already has a position. It ends by arming the margin records and recomputing both margins
// for the line at state->y.
void LO_PlaceFloats(ViewContext* context, LO_DocState* state) {
  for (LO_Item* e = state->floats; e && e->any.y < 0; e = e->any.next) {
    e->any.y = state->y;
    if (state->scrollTarget >= 0) LO_ReachScrollTarget(context, state, e);
    LYR_Rect r{e->any.y + e->any.yOffset, e->any.x + e->any.xOffset, e->any.y + e->any.yOffset + e->any.height,
               e->any.x + e->any.xOffset + e->any.width};
    LO_Item* last = e;
    if (e->type == LO_TABLE) {
      // The table's cells follow it: they come down with it, contents and
      // all, and the repaint covers them rather than the table's height.
      int32_t dy = state->y - e->table.savedY;
      bool first = true;
      for (LO_Item* c = e->any.next; c && c->type == LO_CELL; c = c->any.next) {
        c->any.y += dy;
        LO_MoveCellContents(c, 0, dy);
        int32_t top = c->any.y + c->any.yOffset, bottom = top + c->any.height;
        // The first cell replaces the table's own top and bottom; later cells can just widen the
        // range.
        if (first || top < r.top) r.top = top;
        if (first || bottom > r.bottom) r.bottom = bottom;
        first = false;
        last = c;
      }
    }
    if (LYR_Compositor* c = context->compositor) LYR_DamageDocRect(c, &r, 0);
    LO_Rect b;
    LO_ElementBounds(e, &b);
    // A float isn't broken across lines, so its full width is a lower bound for the content width.
    if (b.right - b.left > state->minContentWidth) state->minContentWidth = b.right - b.left;
    if (b.right > state->maxContentWidth) state->maxContentWidth = b.right;
    // The cells now have real positions. Stepping on from the table would meet one and end the
    // loop, leaving older waiting floats unplaced.
    e = last;  // after a table's cells
  }
  // Arming comes before the updates so that bottoms are positions by then: a float of height 0
  // gets bottom equal to y and is dropped at once.
  ArmWaiting(state->leftFloatStack, state->y);
  ArmWaiting(state->rightFloatStack, state->y);
  UpdateLeft(state);
  UpdateRight(state);
}

// Moves y below the lowest left float and empties that stack. The right margin is recomputed
// because floats on that side may have ended above the new y.
void LO_ClearLeftFloats(ViewContext*, LO_DocState* state) {
  if (!state->leftFloatStack) return;
  state->y = LowestBottom(state->leftFloatStack, state->y);
  FreeStack(state->leftFloatStack);
  state->leftMargin = state->x = state->leftInset;
  UpdateRight(state);
}

void LO_ClearRightFloats(ViewContext*, LO_DocState* state) {
  if (!state->rightFloatStack) return;
  state->y = LowestBottom(state->rightFloatStack, state->y);
  FreeStack(state->rightFloatStack);
  state->rightMargin = state->width - state->rightInset;
  // The jump in y may have passed the end of some left floats, so those are dropped before the
  // left margin is read.
  LO_FloatMargin* m = DropExpired(state->leftFloatStack, state->y);
  state->leftMargin = m ? m->margin : ListLeftMargin(state);
}

void LO_ClearAllFloats(ViewContext*, LO_DocState* state) {
  // Noted before the stacks are freed, which nulls their heads. A side that had no floats keeps
  // its margin.
  bool left = state->leftFloatStack != nullptr, right = state->rightFloatStack != nullptr;
  state->y = LowestBottom(state->rightFloatStack, LowestBottom(state->leftFloatStack, state->y));
  FreeStack(state->leftFloatStack);
  FreeStack(state->rightFloatStack);
  if (right) state->rightMargin = state->width - state->rightInset;
  if (left) state->leftMargin = state->x = state->leftInset;
}

// Moves the records up by dy, stopping at 0: top 30 and bottom 120 with dy 50 become 0 and 70. The
// floor also keeps a placed record's top from becoming -1, the mark of a waiting one.
void LO_ShiftFloatMargins(ViewContext*, LO_DocState* state, int32_t dy) {
  for (LO_FloatMargin* stack : {state->leftFloatStack, state->rightFloatStack})
    for (LO_FloatMargin* m = stack; m; m = m->next) {
      m->top = m->top - dy > 0 ? m->top - dy : 0;
      m->bottom = m->bottom - dy > 0 ? m->bottom - dy : 0;
    }
}

void LO_FreeFloatMargins(LO_DocState* state) {
  FreeStack(state->leftFloatStack);
  FreeStack(state->rightFloatStack);
}

// Works out where an object of height h sits in the line without changing the line. push is how
// far the baseline and the items already there must go down, extra is growth below; the caller
// adds push to the baseline and both to the height.
void LO_AlignInlineObject(LO_DocState* state, const LO_TextMetrics* font, int32_t align, int32_t, int32_t h,
                          int32_t* xOffset, int32_t* yOffset, int32_t* extra, int32_t* push) {
  int32_t b = state->baseline, l = state->lineHeight, a = font ? font->ascent : 0;
  *xOffset = 0;
  *push = 0;
  *extra = 0;
  switch (align) {
    case kAbsMiddle:
      // A taller object grows the line on both sides, the odd pixel going below: h 35 on a line of
      // 20 gives push 7 and extra 8. A shorter one adds to the offset passed in instead of
      // replacing it.
      if (h < l) {
        *yOffset += (l - h) / 2;
      } else {
        *yOffset = 0;
        *push = (h - l) / 2;
        *extra = h - l - *push;
      }
      break;
    case kTextTop:
      *yOffset = b - a > 0 ? b - a : 0;
      // The object hangs from the top of the text. Baseline 20, ascent 12, line height 25 and h 30
      // give offset 8 and extra 13, a line of 38.
      if (h + *yOffset - l > 0) *extra = h + *yOffset - l;
      break;
    // The bottoms line up, so a taller object makes the line grow above the existing items and
    // extra stays 0.
    case kAbsBottom:
      if (h < l) {
        *yOffset = l - h;
      } else {
        *yOffset = 0;
        *push = h - l;
      }
      break;
    case kCenter: {
      // The object's middle goes on the baseline. Baseline 20, line height 25 and h 30 give offset
      // 5 and extra 10; baseline 10, line height 14 and h 40 give push 10 and extra 16.
      int32_t c = h / 2;
      if (b >= c) {
        *yOffset = b - c;
        if (l - b < c) *extra = *yOffset + h - l;
      } else {
        *yOffset = 0;
        *push = c - b;
        if (c + b - l > 0) *extra = c + b - l;
      }
      break;
    }
    case kTop:
      *yOffset = 0;
      if (h - l > 0) *extra = h - l;
      break;
    // The object stands on the baseline. With baseline 12 and h 40, push is 28 and the new
    // baseline 40.
    default:
      if (h < b) {
        *yOffset = b - h;
      } else {
        *yOffset = 0;
        *push = h - b;
      }
  }
}

// Either queues a float or puts the object in the current line. e may be null: the space is then
// reserved and the line state updated with no element added.
void LO_PlaceObject(ViewContext* context, LO_DocState* state, LO_Item* e, int32_t align, int32_t w, int32_t h,
                    int32_t b, int32_t v, int32_t s) {
  int32_t totalW = LO_Clamp32(int64_t{w} + 2 * int64_t{b} + 2 * int64_t{s});
  int32_t totalH = LO_Clamp32(int64_t{h} + 2 * int64_t{b} + 2 * int64_t{v});
  if (align == kLeft || align == kRight) {
    int32_t x = state->leftMargin;
    if (align == kRight) {
      // Read before the push below, which would make this float's own margin the newest one.
      int32_t edge = state->rightFloatStack ? state->rightFloatStack->margin : state->rightMargin;
      x = LO_Clamp32(std::max<int64_t>(0, int64_t{edge} - totalW));
    }
    if (e) {
      e->any.x = x;
      // The same -1 goes into the margin record, so LO_PlaceFloats settles the element and its
      // margin together.
      e->any.y = -1;
      e->any.xOffset = static_cast<int16_t>(e->any.xOffset + s);
      e->any.yOffset += v;
    }
    LO_PushFloatMargin(state, -1, w, h, b, v, s, align);
    if (e) {
      // Goes in at the head, since LO_PlaceFloats expects waiting floats before placed ones.
      e->any.next = state->floats;
      e->any.prev = nullptr;
      state->floats = e;
    }
    // Nothing is on this line yet, so the float can start at its top instead of waiting for the
    // next.
    if (state->lineIsEmpty) {
      LO_PlaceFloats(context, state);
      state->x = state->leftMargin;
    }
    return;
  }
  // Breaking an empty line would gain no room, so an object too wide for the margins stays on it
  // and sticks out.
  if (!state->lineIsEmpty && state->preMode != 1 && state->wrapAllowed &&
      int64_t{state->x} + totalW > state->rightMargin) {
    LO_LineBreakOp(context, state, 0, 0);
    if (e) {
      e->any.x = state->x;
      e->any.y = state->y;
      e->any.elementId = state->page->nextElementId++;
    }
  }
  LO_TextMetrics font{};
  // Measuring one space yields the current font's ascent, which the text-top case needs.
  LO_MeasureText(context, LO_TopTextStyle(state), " ", 1, &font);
  int32_t xOffset = 0, yOffset = e ? e->any.yOffset : 0, extra = 0, push = 0;
  LO_AlignInlineObject(state, &font, align, totalW, totalH, &xOffset, &yOffset, &extra, &push);
  if (e) {
    e->any.xOffset = static_cast<int16_t>(xOffset + s);
    e->any.yOffset = yOffset + v;
    LO_AppendToLine(context, state, e, push);
  } else {
    // With no element to append, the items already on the line still have to come down by push.
    for (LO_Item* k = state->lineHead; k; k = k->any.next) k->any.yOffset += push;
  }
  state->baseline += push;
  state->lineHeight += push + extra;
  state->x = LO_Clamp32(int64_t{state->x} + totalW);
  state->blankLineCount = 0;
  state->lineIsEmpty = 0;
  state->endsInSpace = 0;
  state->buildingKind = e ? LO_IMAGE : 0;
}

void LO_RepaintElement(LO_Item* element, LYR_Layer* layer, int now) {
  LYR_Compositor* c = LYR_CompositorOf(layer);
  if (!element || !c) return;
  LO_Rect b;
  LO_ElementBounds(element, &b);
  // The bounds are in document coordinates; the layer's offset is taken off to get the layer's
  // own. The rectangle's order is top, left, bottom, right.
  LYR_Rect r{b.top - LYR_LayerOffsetY(layer), b.left - LYR_LayerOffsetX(layer), b.bottom - LYR_LayerOffsetY(layer),
             b.right - LYR_LayerOffsetX(layer)};
  LYR_DamageLayerRect(c, layer, &r, now);
}
