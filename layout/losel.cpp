// The document's selection: positions and their order, the pointer turned
// into a position, starting, extending and dropping a selection, marking and
// repainting its elements, and its text. The record lives in the main
// document's state, so a relayout or teardown takes it with the elements.
// Main thread only.
#include <cstdlib>
#include <cstring>

#include "charset/csmbtext.h"
#include "layout/layout.h"
#include "layout/lodisplay.h"
#include "layout/lointernal.h"

namespace {

// Text without a style counts as charset 0, which Multibyte takes as single-byte. Only for text
// elements, since it reads the text member.
int CharsetOf(const LO_Item* e) { return e->text.style ? e->text.style->charset : 0; }
bool Multibyte(int charset) { return (charset & 0x700) != 0; }

// The first byte of the character that holds the byte at offset.
int32_t CharStart(const LO_Item* e, int32_t offset) {
  int cs = CharsetOf(e);
  if (!Multibyte(cs) || offset <= 0) return offset;
  int32_t at = I18N_CharStartOf(cs, e->text.text, offset + 1);
  // The result is held within 0 and offset, so a start never lies behind the byte asked about.
  return at < 0 ? 0 : at > offset ? offset : at;
}

// The offset just past the character that holds the byte at offset.
int32_t CharEnd(const LO_Item* e, int32_t offset) {
  int cs = CharsetOf(e);
  int32_t end = Multibyte(cs) ? I18N_CharEndAfter(cs, e->text.text, offset) : offset + 1;
  // Moves at least one byte on before the limit to the text's length, so loops that step by it
  // come to an end.
  if (end <= offset) end = offset + 1;
  return end > e->text.textLength ? e->text.textLength : end;
}

LO_SelectionState* Record(ViewContext* c) {
  LO_DocState* s = LO_MainDocState(c);
  return s ? &s->selection : nullptr;
}

bool Selectable(const LO_Item* e) {
  return e && (e->type == LO_TEXT || e->type == LO_LINEFEED || e->type == LO_HRULE || e->type == LO_IMAGE ||
               e->type == LO_FORM_ELE);
}

// Offsets run from 0 to this count less one, and the count itself means just past the element. A
// text of 5 bytes has 0 to 4, with 5 past it; an empty text or any other element has the single
// offset 0.
int32_t PositionsOf(const LO_Item* e) {
  return e->type == LO_TEXT ? (e->text.textLength > 0 ? e->text.textLength : 1) : 1;
}

LO_Item* NextInOrder(LO_Item* e) {
  LO_Item* n = e ? e->any.next : nullptr;
  // A next element whose id is not higher ends the walk, so ids strictly rise along it and it
  // cannot circle.
  return n && n->any.elementId > e->any.elementId ? n : nullptr;
}
LO_Item* PrevInOrder(LO_Item* e) {
  LO_Item* p = e ? e->any.prev : nullptr;
  return p && p->any.elementId < e->any.elementId ? p : nullptr;
}

LO_Position StepForward(LO_Position p) {
  if (p.element->type == LO_TEXT && p.offset < PositionsOf(p.element) - 1) {
    int32_t next = CharEnd(p.element, p.offset);
    // Steps by whole characters. In a 3-byte single-byte text offset 1 goes to 2, while offset 2
    // has no character after it and goes on to the next element, whatever its type.
    if (next < p.element->text.textLength) return {p.element, next};
  }
  if (LO_Item* n = NextInOrder(p.element)) return {n, 0};
  return {p.element, PositionsOf(p.element)};  // just past the document's end
}

// The position before p, as an inclusive end: the last byte of the
// character before it. At the start of a line that follows a hard break the
// break itself is the last selected element; wrap breaks are passed over.
LO_Position InclusiveEndBefore(LO_Position p) {
  if (p.offset > 0) return {p.element, p.offset - 1};
  LO_Item* prev = PrevInOrder(p.element);
  // Judged once, from the element just before p; a bullet counts because it stands ahead of its
  // line's text.
  bool lineStart = !prev || prev->type == LO_LINEFEED || prev->type == LO_BULLET;
  for (LO_Item* e = prev; e; e = PrevInOrder(e)) {
    if (e->type == LO_LINEFEED) {
      if (e->lineFeed.breakKind == 0 && lineStart) continue;
      return {e, 0};
    }
    if (Selectable(e)) return {e, PositionsOf(e) - 1};
  }
  // Nothing selectable lies before p. LO_SetSelection refuses the null element, so the old
  // selection stays.
  return {nullptr, 0};
}

int32_t PrefixWidth(ViewContext* c, LO_Item* text, int32_t length) {
  LO_TextMetrics m{};
  LO_MeasureText(c, text->text.style, text->text.text, length, &m);
  return m.width;
}

// Hit kinds: 0 nothing, 1 a line (first and last selectable positions),
// 2 an element position; where 0 before, 1 on, 2 after.
struct Hit {
  int kind = 0, where = 0;
  LO_Position first{}, last{};
};

Hit ClassifyIn(ViewContext* c, LO_Item* e, int32_t x) {
  Hit h;
  h.kind = 2;
  if (e->type == LO_TEXT) {
    int where = 0;
    h.first = {e, LO_ByteAtPoint(c, e, x, &where)};
    h.where = where;
    return h;
  }
  int32_t left = e->any.x + e->any.xOffset;
  int32_t width = e->any.width + (e->type == LO_IMAGE ? 2 * e->image.borderWidth : 0);
  if (width < 1) width = 1;
  h.first = {e, 0};
  // The element is split at its middle: an image 20 wide with a border of 2 at left 100 counts as
  // 24 wide, so x from 112 on is after it.
  h.where = x >= left + width / 2 ? 2 : 0;
  return h;
}

Hit LineHit(LO_DocState* s, int32_t line, int32_t x) {
  Hit h;
  LO_Item* stop = line + 1 <= s->lineCount - 2 ? s->lineIndex[line + 1] : nullptr;
  LO_Item* first = nullptr;
  LO_Item* last = nullptr;
  for (LO_Item* e = s->lineIndex[line]; e && e != stop; e = e->any.next) {
    if (e->type == LO_TABLE || e->type == LO_CELL) return h;  // cells answer for themselves
    if (!Selectable(e)) continue;
    if (!first) first = e;
    last = e;
  }
  if (!first) return h;
  // A closing line feed is left off unless the line is nothing else.
  if (last != first && last->type == LO_LINEFEED) {
    LO_Item* k = PrevInOrder(last);
    while (k && !Selectable(k)) k = PrevInOrder(k);
    if (k) last = k;
  }
  h.kind = 1;
  h.first = {first, 0};
  h.last = {last, PositionsOf(last) - 1};
  // For a line, where is only 0 or 1: left of its first selectable element, or from that element's
  // left edge on.
  h.where = x >= first->any.x ? 1 : 0;
  return h;
}

Hit PositionAtPoint(ViewContext* c, int32_t x, int32_t y) {
  LO_DocState* s = LO_MainDocState(c);
  Hit none;
  if (!s || s->lineCount < 2) return none;
  LO_Item* firstLine = s->lineIndex[0];
  // A point above the document is taken as one on its first line.
  if (firstLine && y < firstLine->any.y) y = firstLine->any.y;
  LO_Item* e = LO_ElementAtPoint(c, s, x, y, true, true, true, true, nullptr, nullptr);
  if (e && e->type != LO_LINEFEED) {
    // An element that cannot be selected, such as a bullet, gives way to the next selectable one,
    // or to the one before when none follows.
    LO_Item* k = e;
    while (k && !Selectable(k)) k = NextInOrder(k);
    if (!k)
      for (k = e; k && !Selectable(k); k = PrevInOrder(k)) {
      }
    if (k) return ClassifyIn(c, k, x);
  }
  int32_t line = LO_LineIndexAt(s, x, y);
  // Where no line is found the search starts at the last one, and lines that yield no hit are
  // passed over upwards.
  if (line < 0) line = s->lineCount - 2;
  for (; line >= 0; --line) {
    Hit h = LineHit(s, line, x);
    if (h.kind) return h;
  }
  return none;
}

void Mark(ViewContext* c, const LO_SelectionState& r, bool on) {
  // An empty record is no work, so callers unmark the old selection without asking whether there
  // is one.
  if (!r.startElement || !r.endElement) return;
  // The end must not come before the start, or the walk would miss it and mark everything to the
  // document's end.
  for (LO_Item* e = r.startElement; e; e = NextInOrder(e)) {
    if (e->type == LO_TEXT) {
      int32_t last = PositionsOf(e) - 1;
      if (on) {
        // Only the first and last elements are cut by the offsets. From offset 3 of one 5-byte
        // text to offset 1 of a later one, the first gets 3 to 4, those between are whole, and the
        // last gets 0 to 1.
        int32_t from = e == r.startElement ? r.startOffset : 0;
        int32_t to = e == r.endElement ? r.endOffset : last;
        if (to > last) to = last;
        if (to < from) to = from;
        // Whole characters are marked.
        if (e->text.textLength > 0) {
          from = CharStart(e, from);
          // CharEnd is exclusive and selEnd inclusive, hence the 1 taken off.
          to = CharEnd(e, to) - 1;
          if (to < from) to = from;
        }
        e->text.attrFlags |= LO_ELE_SELECTED;
        e->text.selStart = static_cast<int16_t>(from);
        e->text.selEnd = static_cast<int16_t>(to);
      } else {
        e->text.attrFlags &= static_cast<uint16_t>(~LO_ELE_SELECTED);
        e->text.selStart = e->text.selEnd = -1;
      }
      LO_RefreshTextRange(c, e, nullptr);
    } else if (e->type == LO_LINEFEED) {
      e->lineFeed.selStart = e->lineFeed.selEnd = on ? 0 : -1;
      LO_RepaintElement(e, nullptr, 0);
    }
    if (e == r.endElement) break;
  }
}

void SetInsertPoint(ViewContext* c, LO_SelectionState* r, LO_Position p) {
  // Unmarking finds the old range through the record, so it has to come before the fields are
  // cleared.
  Mark(c, *r, false);
  r->startElement = r->endElement = nullptr;
  r->startOffset = r->endOffset = 0;
  r->insertElement = p.element;
  r->insertOffset = p.offset;
}

}  // namespace

int LO_ComparePositions(const LO_Position* a, const LO_Position* b) {
  // A position without an element sorts before one with an element, and two without are equal.
  if (!a->element || !b->element) return a->element ? 1 : (b->element ? -1 : 0);
  int32_t ia = a->element->any.elementId, ib = b->element->any.elementId;
  if (ia != ib) return ia < ib ? -1 : 1;
  return a->offset < b->offset ? -1 : (a->offset > b->offset ? 1 : 0);
}

int LO_ComparePositionsAdjacent(const LO_Position* a, const LO_Position* b) {
  if (a->element && b->element) {
    auto pastEnd = [](const LO_Position* p) { return p->offset >= PositionsOf(p->element); };
    int32_t ia = a->element->any.elementId, ib = b->element->any.elementId;
    // The place past one element and the start of the element with the next id are the same spot:
    // offset 5 of a 5-byte text with id 7 equals offset 0 of id 8. LO_ExtendSelection needs this
    // to see that the pointer is back at its anchor.
    if (pastEnd(a) && b->offset == 0 && ib == ia + 1) return 0;
    if (pastEnd(b) && a->offset == 0 && ia == ib + 1) return 0;
  }
  return LO_ComparePositions(a, b);
}

int32_t LO_ByteAtPoint(ViewContext* c, LO_Item* e, int32_t x, int* where) {
  *where = 0;
  int32_t length = e->text.textLength;
  int32_t dx = x - (e->any.x + e->any.xOffset);
  // Left of the text, or in an empty one, the answer is byte 0 with the point before it.
  if (dx <= 0 || length <= 0) return 0;
  int32_t width = e->any.width > 0 ? e->any.width : 1;
  int cs = CharsetOf(e);
  if (Multibyte(cs)) {
    // Whole characters, from the start, until the prefix reaches the point.
    int32_t at = 0, before = 0;
    for (;;) {
      int32_t next = CharEnd(e, at);
      int32_t after = PrefixWidth(c, e, next);
      if (after >= dx || next >= length) {
        // Past the middle of the character counts as after it: between prefixes 20 and 30 wide, a
        // distance of 25 is after and 24 before.
        if (x > e->any.x + e->any.xOffset + e->any.width || dx >= before + (after - before) / 2) *where = 2;
        return at;
      }
      before = after;
      at = next;
    }
  }
  // Bisection from the proportional guess: the smallest index whose prefix
  // up to and including it reaches the point.
  int32_t lo = 0, hi = length - 1;
  // The product is taken in 64 bits so that it cannot overflow. For 40 bytes, 200 wide, a distance
  // of 50 starts the search at byte 10.
  int32_t guess = static_cast<int32_t>(static_cast<int64_t>(length) * dx / width);
  if (guess > hi) guess = hi;
  int32_t mid = guess;
  while (lo < hi) {
    // The byte sought stays within lo and hi. If the prefix through mid reaches the point it is
    // mid or earlier, else it is later.
    if (PrefixWidth(c, e, mid + 1) >= dx) hi = mid;
    else lo = mid + 1;
    mid = lo + (hi - lo) / 2;
  }
  int32_t before = lo > 0 ? PrefixWidth(c, e, lo) : 0;
  int32_t after = PrefixWidth(c, e, lo + 1);
  if (x > e->any.x + e->any.xOffset + e->any.width || dx >= before + (after - before) / 2) *where = 2;
  return lo;
}

bool LO_SetSelection(ViewContext* c, LO_Position start, LO_Position end, bool anchoredAtEnd) {
  LO_SelectionState* r = Record(c);
  if (!r || !start.element || !end.element) return false;
  // A start past its element becomes the first position of the next one; with no next element the
  // selection is refused below.
  if (start.offset >= PositionsOf(start.element)) {
    start.element = NextInOrder(start.element);
    start.offset = 0;
  }
  // The end is inclusive, so it may not stand past its element's last position.
  if (end.element && end.offset > PositionsOf(end.element) - 1) end.offset = PositionsOf(end.element) - 1;
  // All refusals come before the old selection is unmarked, so false leaves it in place and on
  // screen.
  if (!start.element || LO_ComparePositions(&start, &end) > 0) return false;
  Mark(c, *r, false);
  r->startElement = start.element;
  r->startOffset = start.offset;
  r->endElement = end.element;
  r->endOffset = end.offset;
  r->anchoredAtEnd = anchoredAtEnd ? 1 : 0;
  r->insertElement = nullptr;
  r->insertOffset = 0;
  Mark(c, *r, true);
  return true;
}

void LO_SetInsertPoint(ViewContext* c, LO_Item* element, int32_t offset, void* layer) {
  LO_SelectionState* r = Record(c);
  if (!r || !element) return;
  SetInsertPoint(c, r, LO_Position{element, offset});
  r->layer = layer;
}

void LO_StartSelection(ViewContext* c, int32_t x, int32_t y, void* layer) {
  LO_SelectionState* r = Record(c);
  if (!r) return;
  Hit h = PositionAtPoint(c, x, y);
  if (!h.kind) return;
  LO_Position p = h.first;
  // On a line hit, a point left of the line gives its first position and any other its last.
  if (h.kind == 1) p = h.where == 1 ? h.last : h.first;
  else if (h.where == 2) p = StepForward(p);
  SetInsertPoint(c, r, p);
  r->layer = layer;
}

void LO_ExtendSelection(ViewContext* c, int32_t x, int32_t y) {
  LO_SelectionState* r = Record(c);
  if (!r) return;
  Hit h = PositionAtPoint(c, x, y);
  if (!h.kind) return;
  LO_Position p;
  // On a line hit the last character is to be included, so p goes one past it; a line that is only
  // a line feed keeps p on the break.
  if (h.kind == 1) p = h.where == 0 ? h.first : (h.last.element->type == LO_LINEFEED ? h.last : StepForward(h.last));
  else p = h.where == 2 ? StepForward(h.first) : h.first;
  if (r->insertElement) {
    LO_Position ip{r->insertElement, r->insertOffset};
    // The insertion point becomes the fixed end. From offset 2, a pointer at 6 selects 2 to 5, and
    // one at 0 selects 0 to 1, anchored at the end. On the same spot nothing changes.
    int order = LO_ComparePositionsAdjacent(&p, &ip);
    if (order > 0) LO_SetSelection(c, ip, InclusiveEndBefore(p), false);
    else if (order < 0) LO_SetSelection(c, p, InclusiveEndBefore(ip), true);
    return;
  }
  if (!r->startElement || !r->endElement) {
    LO_SetSelection(c, p, p, false);
    return;
  }
  // The stored end is inclusive, so the anchor is one step past it: a single-byte range 2 to 5
  // anchored at its end has its anchor at 6.
  LO_Position anchor = r->anchoredAtEnd ? StepForward(LO_Position{r->endElement, r->endOffset})
                                        : LO_Position{r->startElement, r->startOffset};
  int order = LO_ComparePositionsAdjacent(&p, &anchor);
  if (order == 0) {
    // The pointer is back at the anchor, so the range shrinks to an insertion point there, from
    // which the drag can go on either way.
    SetInsertPoint(c, r, anchor);
  } else if (order < 0) {
    LO_SetSelection(c, p, InclusiveEndBefore(anchor), true);
  } else {
    LO_SetSelection(c, anchor, InclusiveEndBefore(p), false);
  }
}

// Nothing is left to finish, since each extension leaves the record and the marks complete.
void LO_EndSelection(ViewContext*) {}

void LO_HighlightSelection(ViewContext* c, bool on) {
  if (LO_SelectionState* r = Record(c)) Mark(c, *r, on);
}

void LO_DropSelection(ViewContext* c) {
  LO_SelectionState* r = Record(c);
  if (!r) return;
  Mark(c, *r, false);
  r->startElement = r->endElement = nullptr;
  r->startOffset = r->endOffset = 0;
  r->layer = nullptr;
}

bool LO_SelectAll(ViewContext* c) {
  LO_SelectionState* r = Record(c);
  LO_DocState* s = LO_MainDocState(c);
  if (!r || !s || s->lineCount < 2) return false;
  LO_Item* first = s->lineIndex[0];
  while (first && !Selectable(first)) first = NextInOrder(first);
  if (!first) return false;
  LO_Item* last = first;
  // Runs through the whole document. last began as first, so a single selectable element is both
  // ends.
  for (LO_Item* e = first; e; e = NextInOrder(e))
    if (Selectable(e)) last = e;
  Mark(c, *r, false);
  r->insertElement = nullptr;
  r->insertOffset = 0;
  r->startElement = first;
  r->startOffset = 0;
  r->endElement = last;
  r->endOffset = PositionsOf(last) - 1;
  r->anchoredAtEnd = 0;
  Mark(c, *r, true);
  return true;
}

bool LO_HaveSelection(ViewContext* c) {
  LO_SelectionState* r = Record(c);
  return r && r->startElement && r->endElement;
}
bool LO_IsSelected(ViewContext* c) {
  LO_SelectionState* r = Record(c);
  return r && r->startElement;
}
bool LO_HaveInsertPoint(ViewContext* c) {
  LO_SelectionState* r = Record(c);
  return r && r->insertElement;
}

void LO_QuerySelectionEnds(ViewContext* c, LO_Item** start, LO_Item** end, int32_t* so, int32_t* eo, void** layer) {
  LO_SelectionState* r = Record(c);
  // A range with only one end counts as none. The caller may pass null for results it does not
  // need.
  bool have = r && r->startElement && r->endElement;
  if (start) *start = have ? r->startElement : nullptr;
  if (end) *end = have ? r->endElement : nullptr;
  if (so) *so = have ? r->startOffset : 0;
  if (eo) *eo = have ? r->endOffset : 0;
  if (layer) *layer = have ? r->layer : nullptr;
}

char* LO_CopySelectedText(ViewContext* c) {
  LO_SelectionState* r = Record(c);
  LO_DocState* s = LO_MainDocState(c);
  if (!r || !s || !r->startElement || !r->endElement) return nullptr;
  LO_Position start{r->startElement, r->startOffset}, end{r->endElement, r->endOffset};
  // LO_SelectText stores offsets as given, so a start past its element is moved on here to the
  // next selectable one.
  if (start.offset >= PositionsOf(start.element)) {
    LO_Item* k = NextInOrder(start.element);
    while (k && !Selectable(k)) k = NextInOrder(k);
    if (!k) return nullptr;
    start = {k, 0};
  }
  if (end.offset > PositionsOf(end.element) - 1) end.offset = PositionsOf(end.element) - 1;
  static const char kSpace[] = " ";
  LO_TextMetrics m{};
  LO_MeasureText(c, nullptr, kSpace, 1, &m);
  int32_t space = m.width > 0 ? m.width : 2;
  // Two walks: one counts, one copies.
  char* out = nullptr;
  // While out is null, put only adds up lengths; the second walk then fills a buffer of exactly
  // that size. Both walks must therefore put the same bytes.
  for (int pass = 0; pass < 2; ++pass) {
    size_t n = 0;
    bool indent = false;
    auto put = [&](const char* bytes, size_t count) {
      if (out) memcpy(out + n, bytes, count);
      n += count;
    };
    for (LO_Item* e = start.element; e; e = NextInOrder(e)) {
      if (e->type == LO_TEXT && e->text.text) {
        if (indent) {
          // Text after a line break is indented by its distance from the left inset, rounded up to
          // whole spaces: a gap of 20 with spaces 6 wide gives 4. The first selected line gets no
          // indent.
          int32_t gap = e->any.x + e->any.xOffset - s->leftInset;
          for (int32_t k = gap > 0 ? (gap + space - 1) / space : 0; k > 0; --k) put(" ", 1);
          indent = false;
        }
        int32_t from = e == start.element ? CharStart(e, start.offset) : 0;
        int32_t to = e == end.element ? CharEnd(e, end.offset) : e->text.textLength;
        if (to <= from) to = from + 1;
        if (to > e->text.textLength) to = e->text.textLength;
        if (to > from) put(e->text.text + from, static_cast<size_t>(to - from));
      } else if (e->type == LO_LINEFEED) {
        put("\n", 1);
        indent = true;
      }
      if (e == end.element) break;
    }
    if (pass == 0) {
      // The caller owns the buffer and must free it. A selection without text or breaks gives an
      // empty string, not null.
      out = static_cast<char*>(malloc(n + 1));
      if (!out) return nullptr;
    } else {
      out[n] = '\0';
    }
  }
  return out;
}

void LO_SelectText(ViewContext* c, LO_Item* se, int32_t so, LO_Item* ee, int32_t eo, int32_t* x, int32_t* y) {
  LO_SelectionState* r = Record(c);
  LO_DocState* s = LO_MainDocState(c);
  if (!r || !s || !se || !ee) return;
  // The new ends are stored without the order check of LO_SetSelection, so the caller must pass
  // them in document order.
  Mark(c, *r, false);
  r->startElement = se;
  r->startOffset = so;
  r->endElement = ee;
  r->endOffset = eo;
  Mark(c, *r, true);
  if (x) *x = se->any.x + s->originX;
  if (y) *y = se->any.y + s->originY;
}
