// The caret and the keyboard selection: the insert point moved by a
// character, a word or to the document's ends, over caret stops in document
// order. Word classes decide where a word ends. In editor contexts only
// elements tied to an editor element are stops, and the wraps layout made
// are passed over. Main thread only.
#include <cctype>
#include <cstring>

#include "charset/csmbtext.h"
#include "layout/layout.h"
#include "layout/lointernal.h"
#include "layout/loscript.h"

namespace {

using Pos = LO_Position;

bool Editor(const ViewContext* c) { return c && c->isEditor; }

// Null, tables and cells all fail here, so a caller may pass the result of a link walk unchecked
// and the caret steps over such elements.
bool SelectableKind(const LO_Item* e) {
  return e && (e->type == LO_TEXT || e->type == LO_LINEFEED || e->type == LO_HRULE || e->type == LO_IMAGE ||
               e->type == LO_FORM_ELE);
}

bool Stop(const ViewContext* c, const LO_Item* e) {
  if (!SelectableKind(e)) return false;
  if (Editor(c)) {
    if (e->type == LO_LINEFEED && e->lineFeed.breakKind == 0) return false;
    // An element without an editor element, or with a negative editor offset, has no place in the
    // edited text to which the caret could be mapped.
    return e->any.editorElement && e->any.editorOffset >= 0;
  }
  return true;
}

// The highest caret offset, counted in bytes for text: a text of 5 bytes has offsets 0 to 5, and
// everything else has 0 (before it) and 1 (after it).
int32_t Positions(const LO_Item* e) { return e->type == LO_TEXT ? e->text.textLength : 1; }

// Ids must rise along the chain. A link to an equal or lower id counts as the end, so the walks
// built on this and on Prev cannot run in circles.
LO_Item* Next(LO_Item* e) {
  LO_Item* n = e ? e->any.next : nullptr;
  return n && n->any.elementId > e->any.elementId ? n : nullptr;
}
LO_Item* Prev(LO_Item* e) {
  LO_Item* p = e ? e->any.prev : nullptr;
  return p && p->any.elementId < e->any.elementId ? p : nullptr;
}

int Charset(const LO_Item* e) { return e->type == LO_TEXT && e->text.style ? e->text.style->charset : 0; }
bool Multibyte(int cs) { return (cs & 0x700) != 0; }

// The result is always past o unless the text ends there, whatever the charset routine returns: an
// answer at or before o becomes o + 1, and one beyond the text is cut to its length.
int32_t CharAfter(const LO_Item* e, int32_t o) {
  int cs = Charset(e);
  int32_t end = Multibyte(cs) ? I18N_CharEndAfter(cs, e->text.text, o) : o + 1;
  if (end <= o) end = o + 1;
  return end > e->text.textLength ? e->text.textLength : end;
}
// Needs an offset above 0, which the callers check first. The result is always smaller than o, so
// a backward walk cannot stall inside a text.
int32_t CharBefore(const LO_Item* e, int32_t o) {
  int cs = Charset(e);
  if (!Multibyte(cs) || o <= 1) return o - 1;
  int32_t at = I18N_CharStartOf(cs, e->text.text, o);
  return at < 0 ? 0 : at >= o ? o - 1 : at;
}

// The search starts behind e, so e itself is never the answer; null means that no stop is left in
// this direction.
LO_Item* NextStop(const ViewContext* c, LO_Item* e) {
  for (e = Next(e); e && !Stop(c, e); e = Next(e)) {
  }
  return e;
}
LO_Item* PrevStop(const ViewContext* c, LO_Item* e) {
  for (e = Prev(e); e && !Stop(c, e); e = Prev(e)) {
  }
  return e;
}

// Two pieces of one editor text with characters between them that made no
// piece (a preformatted line end): the end of one and the start of the
// other are two places, not one.
bool Gap(const LO_Item* before, const LO_Item* after) {
  // A piece at editor offset 0 with 5 bytes touches one at offset 5. If the next piece starts at
  // 6, one character lies between them and 5 < 6 reports the gap.
  return before->type == LO_TEXT && after->type == LO_TEXT && before->any.editorElement &&
         before->any.editorElement == after->any.editorElement &&
         before->any.editorOffset + before->text.textLength < after->any.editorOffset;
}

// One step: a character within the element, else onto the next stop (a
// position at an element's end counts as offset 0 of the next stop).
bool Step(const ViewContext* c, Pos p, bool forward, Pos* out) {
  // With "abc" followed by "def", offset 3 of the first and offset 0 of the second are one place,
  // so a step from {abc, 3} gives {def, 1}. The position comes by value, which lets out point at
  // the caller's own variable; on false out is left alone.
  if (forward) {
    if (p.offset < Positions(p.element)) {
      *out = {p.element, p.element->type == LO_TEXT ? CharAfter(p.element, p.offset) : p.offset + 1};
      return true;
    }
    LO_Item* n = NextStop(c, p.element);
    if (!n) return false;
    *out = {n, n->type == LO_TEXT ? CharAfter(n, 0) : 1};
    // Across a gap the start of the next piece is a place of its own, so the step halts there
    // instead of behind its first character.
    if (n->type == LO_TEXT && (n->text.textLength == 0 || Gap(p.element, n))) out->offset = 0;
    return true;
  }
  if (p.offset > 0) {
    *out = {p.element, p.element->type == LO_TEXT ? CharBefore(p.element, p.offset) : p.offset - 1};
    return true;
  }
  LO_Item* b = PrevStop(c, p.element);
  if (!b) return false;
  // Backward from {def, 0} the step lands before the last character, {abc, 2}, or at {abc, 3} when
  // a gap separates the two. An empty text offers just offset 0.
  int32_t n = Positions(b);
  *out = {b, n > 0 && !Gap(b, p.element) ? (b->type == LO_TEXT ? CharBefore(b, n) : n - 1) : n};
  return true;
}

bool ValidStop(const ViewContext* c, Pos p) {
  return p.element && Stop(c, p.element) && p.offset >= 0 && p.offset <= Positions(p.element);
}

// An offset out of range is not clamped: the position goes to the start of the next element, or to
// the end of the previous one. On false *p may already have moved, so a caller that tries both
// directions must set it again in between.
bool ToValidStop(const ViewContext* c, Pos* p, bool forward) {
  while (p->element && !ValidStop(c, *p)) {
    LO_Item* e = forward ? Next(p->element) : Prev(p->element);
    if (!e) return false;
    *p = {e, forward ? 0 : Positions(e)};
  }
  return p->element != nullptr;
}

bool AtBoundary(const ViewContext* c, Pos p, bool forward) {
  Pos s;
  if (forward) {
    // A line feed counts as passed at either of its offsets.
    bool atEnd = p.offset >= Positions(p.element) || p.element->type == LO_LINEFEED;
    if (!atEnd) return false;
    LO_Item* n = Next(p.element);
    // A single element behind p, such as the line feed that closes the document, still counts as
    // being at the end.
    return !n || !Next(n) || !Step(c, p, true, &s);
  }
  return p.offset == 0 && !Step(c, p, false, &s);
}

bool StepCrossesLine(const ViewContext* c, Pos p, bool forward, bool wrapsIgnored) {
  Pos s;
  // No step at all is reported as a crossing, so loops that walk until a line is crossed also end
  // at either end of the document.
  if (!Step(c, p, forward, &s)) return true;
  // Going from one side of a line feed to the other changes the line although the element stays
  // the same.
  if (s.element == p.element && p.element->type == LO_LINEFEED) return true;
  if (s.element->type == LO_LINEFEED && s.element != p.element) return true;
  if (forward && p.offset == 0)
    for (LO_Item* e = Next(p.element); e && e != s.element; e = Next(e))
      if (e->type == LO_LINEFEED && !Stop(c, e) && !(wrapsIgnored && e->lineFeed.breakKind == 0)) return true;
  return false;
}

}  // namespace

bool LO_StepCaretPosition(ViewContext* context, LO_Position from, bool forward, LO_Position* to) {
  if (!from.element || !to) return false;
  Pos p;
  // The step goes into a local first, so *to is written only when a valid stop was found.
  if (!Step(context, from, forward, &p)) return false;
  if (!ToValidStop(context, &p, forward)) return false;
  *to = p;
  return true;
}

bool LO_IsCaretStop(ViewContext* context, LO_Item* element) { return Stop(context, element); }

// Word moves compare these numbers for equality: 0 is an object or nothing, 1 blank, 2 letters and
// digits, 3 punctuation, and 4 to 6 the East Asian groups. Only 0 and 1 get special treatment from
// the callers.
int LO_CharClass(ViewContext* context, LO_Item* element, int32_t offset) {
  if (!element) return 0;
  if (element->type == LO_LINEFEED) return 1;
  if (element->type != LO_TEXT) return 0;
  if (element->text.textLength == 0 || !element->text.text) return 1;
  if (offset >= element->text.textLength) {
    // The end of an element is the start of the next stop.
    LO_Item* n = NextStop(context, element);
    // The recursion goes one level deep: offset 0 lies inside any text that has bytes, and an
    // empty one has already answered 1.
    return n ? LO_CharClass(context, n, 0) : 0;
  }
  const char* at = element->text.text + (offset < 0 ? 0 : offset);
  // The byte must be unsigned, since isspace and isalnum are undefined for negative values other
  // than EOF.
  auto b = static_cast<unsigned char>(*at);
  int cs = Charset(element);
  if (!Multibyte(cs) || b < 0x80) {
    if (b < 0x80 && isspace(b)) return 1;
    // In single-byte charsets each byte from 0x80 up counts as a letter, so accented letters do
    // not split a word.
    if (b >= 0x80 || isalnum(b)) return 2;
    return 3;
  }
  switch (I18N_CjkCharClass(cs, at)) {
    case 1: return 5;  // half-width kana
    case 2: return 2;  // full-width letters and digits
    case 3: return 5;  // kana
    case 4: return 4;  // ideographs
    case 5: return 6;  // other two-byte symbols
    default: return 3;
  }
}

namespace {

// Tells why a run ended: p stands on the first position of another class, or on the last one
// before a line change.
enum SkipResult { kClassChange, kLineBoundary, kEnd };

// Moves p itself. In "ab  cd" a forward run of class 2 from offset 0 ends at 2, and a run of class
// 1 from there ends at 4.
SkipResult SkipClassRun(ViewContext* c, Pos* p, int cls, bool forward) {
  for (;;) {
    if (LO_CharClass(c, p->element, p->offset) != cls) return kClassChange;
    // Only blanks pass true here, which lets a run of them go on over wraps that are no stops.
    if (StepCrossesLine(c, *p, forward, cls == 1)) return kLineBoundary;
    Pos s;
    if (!Step(c, *p, forward, &s)) return kEnd;
    *p = s;
  }
}

bool DocumentEnd(ViewContext* c, bool forward, Pos* out) {
  LO_DocState* s = LO_MainDocState(c);
  // The line count stands one above the number of finished lines, so below 2 there is no first
  // element to start from.
  if (!s || s->lineCount < 2) return false;
  if (!forward) {
    *out = {s->lineIndex[0], 0};
    return ToValidStop(c, out, true);
  }
  LO_Item* last = s->lineIndex[0];
  for (LO_Item* e = last; e; e = Next(e)) last = e;
  // The line still being laid out hangs on a chain of its own; if it has elements, its last one
  // replaces the last of the finished lines.
  for (LO_Item* e = s->lineHead; e; e = e->any.next) last = e;
  *out = {last, 0};
  if (!ToValidStop(c, out, false)) return false;
  // The end of the last text, not the line feed that closes the document.
  if (out->element->type == LO_LINEFEED)
    if (LO_Item* b = PrevStop(c, out->element)) *out = {b, Positions(b)};
  return true;
}

// Word move: to the start of the next word (forward) or of this one.
void MoveByWord(ViewContext* c, Pos* p, bool forward, bool skipSpacesAfter) {
  if (AtBoundary(c, *p, forward)) {
    DocumentEnd(c, forward, p);
    return;
  }
  if (StepCrossesLine(c, *p, forward, false)) return;
  Pos s;
  // At the last position of a line the class would be read from what follows, so a backward move
  // first steps onto the line's last character.
  if (!forward && StepCrossesLine(c, *p, true, false) && Step(c, *p, false, &s)) *p = s;
  int cls = LO_CharClass(c, p->element, p->offset);
  // An object is a word of its own: forward goes one step past it, backward stays at it.
  if (cls == 0) {
    if (forward && Step(c, *p, true, &s)) *p = s;
    ToValidStop(c, p, forward);
    return;
  }
  if (!forward) {
    // Blanks between the caret and the word are skipped first, then the class is read anew from
    // the word's last character.
    if (SkipClassRun(c, p, 1, false) != kClassChange) {
      ToValidStop(c, p, forward);
      return;
    }
    cls = LO_CharClass(c, p->element, p->offset);
  }
  if (cls != 1 && SkipClassRun(c, p, cls, forward) != kClassChange) {
    ToValidStop(c, p, forward);
    return;
  }
  if (!forward) {
    // The backward run ended on the character before the word; one step forward returns to its
    // first character. A run stopped by the line's edge already stands there and has returned
    // above.
    if (Step(c, *p, true, &s)) *p = s;
  } else if (skipSpacesAfter) {
    SkipClassRun(c, p, 1, true);
  }
  ToValidStop(c, p, forward);
}

// Outside the editor any line feed ends a line here; in the editor only kinds 1 and 2 do, not a
// wrap of kind 0.
bool LineBreak(const ViewContext* c, const LO_Item* e) {
  if (!e || e->type != LO_LINEFEED) return false;
  return !Editor(c) || e->lineFeed.breakKind == 1 || e->lineFeed.breakKind == 2;
}

// The first or the last position of the line holding p (the line ended by
// the next line feed).
bool LineEnd(ViewContext* c, Pos p, bool forward, bool extend, Pos* out) {
  LO_Item* e = p.element;
  if (!forward) {
    LO_Item* start = e;
    // Wraps end this walk too, in the editor as well, so the start found is that of the line as
    // displayed.
    for (LO_Item* b = Prev(e); b && b->type != LO_LINEFEED; b = Prev(b)) start = b;
    *out = {start, 0};
    return ToValidStop(c, out, true);
  }
  LO_Item* lf = e;
  while (lf && lf->type != LO_LINEFEED) lf = Next(lf);
  if (!lf) return false;
  LO_Item* last = PrevStop(c, lf);
  // Without a stop between e and the line feed, the search finds nothing or goes back before e;
  // then e itself ends the line.
  if (!last || last->any.elementId < e->any.elementId) last = e;
  // An extended selection in the editor takes in the break as well, hence the offset behind the
  // line feed.
  if (extend && Editor(c) && LineBreak(c, lf)) {
    *out = {lf, 1};
    return true;
  }
  *out = {last, Positions(last)};
  return true;
}

// Walks to the edge of the line first, then picks the nearest place beyond it. *p changes only on
// success.
bool CrossLine(ViewContext* c, Pos* p, bool forward) {
  Pos s;
  Pos at = *p;
  while (!StepCrossesLine(c, at, forward, false)) {
    if (!Step(c, at, forward, &s)) return false;
    at = s;
  }
  LO_Item* e = at.element;
  LO_Item* from = p->element;
  bool kindOne = e->type == LO_LINEFEED && e->lineFeed.breakKind == 1;
  // A line feed of kind 1 has a place on each side. Going back from behind it leads to the place
  // before it, in the same element.
  if (kindOne && !forward && at.offset == 1) {
    at.offset = 0;
  } else if (kindOne && forward && at.offset == 0 && Next(e) && Next(e)->type == LO_LINEFEED &&
             Next(e)->lineFeed.breakKind == 2) {
    at.offset = 1;
  } else {
    LO_Item* n = forward ? Next(e) : Prev(e);
    while (n && n->type == LO_LINEFEED && n->lineFeed.breakKind == 0 && Editor(c)) n = forward ? Next(n) : Prev(n);
    if (!n) return false;
    // Going back onto a line feed of kind 1 takes offset 0, because offset 1 already belongs to
    // the line being left.
    at = {n, forward ? 0 : (n->type == LO_LINEFEED && n->lineFeed.breakKind == 1 ? 0 : Positions(n))};
    // Two touching pieces of one editor text share the place between them. Without the extra step
    // the caret would change elements but stay at the same character.
    if (n->type == LO_TEXT && from->type == LO_TEXT && n->any.editorElement &&
        n->any.editorElement == from->any.editorElement && !(forward ? Gap(from, n) : Gap(n, from))) {
      if (!Step(c, at, forward, &s)) return false;
      at = s;
    }
  }
  if (!ToValidStop(c, &at, forward)) return false;
  *p = at;
  return true;
}

}  // namespace

bool LO_PlaceCaret(ViewContext* context, LO_Item* element, int32_t offset, void* layer) {
  if (!context || !element || !LO_MainDocState(context)) return false;
  Pos p{element, offset};
  // The search forward may have moved p before it failed, so p is set again before the search
  // backward.
  if (!ToValidStop(context, &p, true) && !ToValidStop(context, &(p = Pos{element, offset}), false)) return false;
  LO_SetInsertPoint(context, p.element, p.offset, layer);
  return true;
}

// Unit 0 is a character, 1 a word, 2 the line's end and 3 the document's end. start is where the
// move begins, result where it leads, and fixed the end of an extended selection that stays. False
// means that nothing moved.
bool LO_MoveCaret(ViewContext* context, int unit, bool extend, bool forward) {
  LO_DocState* state = LO_MainDocState(context);
  if (!state) return false;
  LO_SelectionState& r = state->selection;
  Pos start{};
  bool fromSelection = false;
  Pos fixed{};
  if (r.insertElement) {
    start = {r.insertElement, r.insertOffset};
    fixed = start;
  } else if (r.startElement && r.endElement) {
    Pos first{r.startElement, r.startOffset};
    Pos afterLast{r.endElement, r.endOffset};
    Step(context, afterLast, true, &afterLast);
    // The record names the last selected byte. If the place behind it is still in the same element
    // it is preferred to the next stop: last byte 4 of a 5-byte text gives offset 5.
    if (r.endOffset + 1 <= Positions(r.endElement)) afterLast = {r.endElement, r.endOffset + 1};
    // Without extend a selection collapses to the side the move heads for.
    if (!extend) {
      start = forward ? afterLast : first;
      fromSelection = true;
    } else {
      // When extending, the end opposite the anchor moves.
      start = r.anchoredAtEnd ? first : afterLast;
      fixed = r.anchoredAtEnd ? afterLast : first;
    }
  } else {
    return false;
  }
  Pos result = start;
  Pos s;
  switch (unit) {
    case 0:
      // For a character move the collapse is the whole move.
      if (fromSelection) break;
      if (StepCrossesLine(context, start, forward, false)) {
        if (!CrossLine(context, &result, forward)) {
          // With no line beyond, extending forward still takes what is left up to the document's
          // end.
          if (!(extend && forward && DocumentEnd(context, true, &result))) return false;
        }
      } else if (!forward) {
        if (!Step(context, start, false, &result)) return false;
      } else if (AtBoundary(context, start, true)) {
        if (!DocumentEnd(context, true, &result)) return false;
        if (result.element == start.element || result.offset == start.offset) return false;
      } else if (!Step(context, start, true, &result)) {
        return false;
      }
      break;
    case 1:
      if (fromSelection && StepCrossesLine(context, start, forward, false)) break;
      if (AtBoundary(context, start, forward)) {
        DocumentEnd(context, forward, &result);
      } else if (StepCrossesLine(context, start, forward, false)) {
        if (!CrossLine(context, &result, forward)) return false;
        if (!StepCrossesLine(context, start, forward, true)) MoveByWord(context, &result, forward, true);
      } else {
        // The class that counts is that of the character before the caret, so the backward move
        // begins one step earlier.
        if (!forward && !fromSelection && Step(context, result, false, &s)) result = s;
        MoveByWord(context, &result, forward, true);
      }
      break;
    case 2:
      if (AtBoundary(context, start, forward)) {
        if (!DocumentEnd(context, forward, &result)) return false;
      } else if (forward && (LineBreak(context, start.element) ||
                             (start.element->type == LO_TEXT && start.element->text.textLength == 0 &&
                              LineBreak(context, Next(start.element))))) {
        // The caret is at the line's end already. The unchanged result returns false below, unless
        // a selection was collapsed.
        result = start;
      } else if (!LineEnd(context, start, forward, extend, &result)) {
        return false;
      }
      break;
    case 3:
      if (!DocumentEnd(context, forward, &result)) return false;
      break;
    default: return false;
  }
  if (!fromSelection && result.element == start.element && result.offset == start.offset) return false;
  if (!extend) {
    Pos p = result;
    // If no stop lies further on, the nearest one behind the result will do; p is reset because
    // the first search may have moved it.
    if (!ToValidStop(context, &p, forward) && !ToValidStop(context, &(p = result), !forward)) return false;
    LO_SetInsertPoint(context, p.element, p.offset, r.layer);
    return true;
  }
  // The moving end goes to the result; the selection is inclusive.
  bool before = LO_ComparePositions(&result, &fixed) < 0;
  Pos a = before ? result : fixed, b = before ? fixed : result;
  // Turns the end from exclusive to inclusive: a caret at offset 5 makes byte 4 the last one
  // selected. At offset 0 the last place of the previous stop is taken.
  if (b.offset > 0) b.offset -= 1;
  else if (!Step(context, b, false, &b)) return false;
  // The moving end has met the fixed one, so nothing is selected and a plain caret is set. Passing
  // before below marks the anchor as lying at the end.
  if (LO_ComparePositions(&a, &b) > 0) {
    LO_SetInsertPoint(context, fixed.element, fixed.offset, r.layer);
    return true;
  }
  return LO_SetSelection(context, a, b, before);
}

// Measures a shortened local copy, which leaves the element's own length untouched. A length
// beyond the text is cut to it, so the cast to 16 bits loses nothing; without a measuring routine
// the width is 0.
int32_t LO_TextPrefixWidth(ViewContext* context, LO_Item* text, int32_t length) {
  if (!context || !text || text->type != LO_TEXT || length <= 0) return 0;
  if (length > text->text.textLength) length = text->text.textLength;
  if (!context->ops || !context->ops->measureText) return 0;
  LO_Item cut;
  cut.text = text->text;  // a pooled text holds only its own record
  cut.text.textLength = static_cast<int16_t>(length);
  LO_TextMetrics m{};
  context->ops->measureText(context, &cut, &m);
  return m.width;
}

bool LO_CaretRect(ViewContext* context, LO_Item* element, int32_t offset, LO_Rect* out) {
  if (!element || !out) return false;
  LO_Item* e = element;
  // The place behind a line feed is shown at the start of the element after it.
  if (e->type == LO_LINEFEED && offset == 1 && e->any.next) {
    e = e->any.next;
    offset = 0;
  }
  int32_t x = e->any.x + e->any.xOffset, y = e->any.y + e->any.yOffset;
  int32_t w = e->any.width, h = e->any.height;
  if (e->type == LO_IMAGE) {
    w += 2 * e->image.borderWidth;
    h += 2 * e->image.borderWidth;
  }
  // A rule followed by a line feed takes the vertical extent from that line feed, so the caret is
  // as tall as the line and not as the rule.
  if (e->type == LO_HRULE && e->any.next && e->any.next->type == LO_LINEFEED) {
    y = e->any.next->any.y;
    h = e->any.next->any.height;
  }
  if (e->type == LO_TEXT) x += LO_TextPrefixWidth(context, e, offset);
  else if (offset == 1) x += w;
  *out = LO_Rect{x, y, x + w, y + h};
  return true;
}

LO_DocState* LO_DocumentStateOf(ViewContext* context) { return LO_MainDocState(context); }

// Gives raw elements, which need not be caret stops. The open line is looked at last, as its
// elements follow those of the finished lines.
LO_Item* LO_FirstOrLastElement(ViewContext* context, bool first) {
  LO_DocState* s = LO_MainDocState(context);
  if (!s || s->lineCount < 2) return nullptr;
  LO_Item* e = s->lineIndex[0];
  if (first) return e;
  LO_Item* last = e;
  for (; e; e = e->any.next) last = e;
  for (e = s->lineHead; e; e = e->any.next) last = e;
  return last;
}

bool LO_HasUnloadHandler(ViewContext* context) {
  LO_PageState* page = context ? LO_LookupPageState(context->documentId) : nullptr;
  return page && page->bodyOnunload;
}

namespace {

// The position a line offers for the goal x: the first stop's start when x
// lies left of it, the byte under x inside a stop, else the end of the last
// stop x passed; a line feed stands for the end of what precedes it. False
// for a line without stops (or one that starts with a table).
bool PointOnLine(ViewContext* c, LO_Item* first, LO_Item* stop, int32_t x, Pos* out, int32_t* px, int32_t* py) {
  if (!first || first->type == LO_TABLE) return false;
  LO_Item* candidate = nullptr;
  for (LO_Item* e = first; e && e != stop; e = e->any.next) {
    // In the editor a line feed of kind 2 counts here even when it is no stop, so a line holding
    // nothing else still offers a position.
    bool isStop = Stop(c, e) || (e->type == LO_LINEFEED && e->lineFeed.breakKind == 2);
    if (!isStop) continue;
    int32_t left = e->any.x + e->any.xOffset, right = left + e->any.width;
    *px = x;
    *py = e->any.y;
    if (e->type == LO_LINEFEED) {
      *out = candidate ? Pos{candidate, Positions(candidate)} : Pos{e, 0};
      return true;
    }
    if (x < left) {
      // Left of the first stop the point is moved to its left edge, so a caller that works from px
      // and py hits the element instead of the margin.
      if (!candidate) *px = left;
      *out = candidate ? Pos{candidate, Positions(candidate)} : Pos{e, 0};
      return true;
    }
    if (x < right) {
      int where = 0;
      int32_t byte = e->type == LO_TEXT ? LO_ByteAtPoint(c, e, x, &where) : 0;
      *out = {e, byte + (where == 2 ? 1 : 0)};
      return true;
    }
    candidate = e;
  }
  if (!candidate) return false;
  *out = {candidate, Positions(candidate)};
  return true;
}

bool PlaceAtDocumentEnd(ViewContext* c, bool forward, bool extend) {
  Pos end;
  if (!DocumentEnd(c, forward, &end)) return false;
  LO_DocState* s = LO_MainDocState(c);
  if (!extend) {
    LO_SetInsertPoint(c, end.element, end.offset, s->selection.layer);
    return true;
  }
  // Extending is left to LO_MoveCaret, which knows the fixed end of the selection.
  return LO_MoveCaret(c, LO_CARET_DOCUMENT_END, true, forward);
}

}  // namespace

bool LO_CaretUpDown(ViewContext* context, LO_Item* element, int32_t offset, int32_t x, bool extend, bool down) {
  LO_DocState* s = LO_MainDocState(context);
  if (!s || !element || s->lineCount < 2) return false;
  Pos p{element, offset};
  // Offset 1 of a line feed is treated as the start of the next element, matching where
  // LO_CaretRect draws it.
  if (element->type == LO_LINEFEED && offset == 1 && Next(element)) p = {Next(element), 0};
  if (AtBoundary(context, p, down)) return PlaceAtDocumentEnd(context, down, extend);
  // For an element at y 100 with line height 20 the aim is 120 going down and 99 going up. A line
  // height of 0 still moves the aim by one.
  int32_t targetY =
      down ? p.element->any.y + (p.element->any.lineHeight > 0 ? p.element->any.lineHeight : 1) : p.element->any.y - 1;
  int32_t lines = s->lineCount - 1;
  int32_t line = targetY < 0 ? -1 : LO_LineIndexAt(s, x, targetY);
  // Going up, a line that starts below the aim does not count; -1 then leads to the document's
  // start.
  if (line >= 0 && !down && s->lineIndex[line]->any.y > targetY) line = -1;
  // Going down, a line that starts no lower than the current element is the present one or above
  // it, so the next is taken to keep the caret from staying put.
  if (line >= 0 && down && line < lines && s->lineIndex[line]->any.y <= p.element->any.y) ++line;
  for (; line >= 0 && line < lines; line += down ? 1 : -1) {
    if (!down && line < 1 && s->lineIndex[line]->any.y > targetY) break;
    LO_Item* stop = line + 1 < lines ? s->lineIndex[line + 1] : nullptr;
    int32_t px = 0, py = 0;
    Pos at{};
    // Lines that offer no position are passed over in the direction of travel.
    if (!PointOnLine(context, s->lineIndex[line], stop, x, &at, &px, &py)) continue;
    if (extend) LO_ExtendSelection(context, px, py);
    else LO_SetInsertPoint(context, at.element, at.offset, s->selection.layer);
    return true;
  }
  return PlaceAtDocumentEnd(context, down, extend);
}

namespace {

LO_LinkRecord* LinkOf(const LO_Item* e) {
  if (!e) return nullptr;
  switch (e->type) {
    case LO_TEXT: return e->text.anchor;
    case LO_IMAGE: return e->image.anchor;
    case LO_LINEFEED: return e->lineFeed.anchor;
    default: return nullptr;
  }
}

bool SameText(const char* a, const char* b) { return (!a && !b) || (a && b && strcmp(a, b) == 0); }

// Separate records with equal address and target are one link. Null matches nothing, so a run ends
// at the first element without a link.
bool SameLink(const LO_LinkRecord* a, const LO_LinkRecord* b) {
  return a && b && (a == b || (SameText(a->address, b->address) && SameText(a->target, b->target)));
}

// The run of neighbouring elements with the element's link, without line
// feeds at either end.
bool SelectLinkRun(ViewContext* c, LO_Item* hit) {
  LO_LinkRecord* link = LinkOf(hit);
  if (!link) return false;
  LO_Item* first = hit;
  for (LO_Item* b = Prev(first); b && SameLink(LinkOf(b), link); b = Prev(b)) first = b;
  LO_Item* last = hit;
  for (LO_Item* n = Next(last); n && SameLink(LinkOf(n), link); n = Next(n)) last = n;
  while (first != last && first->type == LO_LINEFEED) first = Next(first);
  while (last != first && last->type == LO_LINEFEED) last = Prev(last);
  // The selection's end is inclusive, so the last offset is one below the count, and 0 for an
  // empty text.
  int32_t n = Positions(last);
  return LO_SetSelection(c, Pos{first, 0}, Pos{last, n > 0 ? n - 1 : 0}, false);
}

LO_Item* HitAt(ViewContext* c, int32_t x, int32_t y, Pos* at) {
  LO_DocState* s = LO_MainDocState(c);
  if (!s) return nullptr;
  LO_Item* hit = LO_ElementAtPoint(c, s, x, y, true, true, false, false, nullptr, nullptr);
  if (!hit) return nullptr;
  int where = 0;
  int32_t byte = hit->type == LO_TEXT ? LO_ByteAtPoint(c, hit, x, &where) : 0;
  *at = {hit, byte};
  return hit;
}

bool SelectLine(ViewContext* c, Pos p) {
  LO_Item* start = p.element;
  // Outside the editor any line feed bounds the line; in the editor only kind 2 does, so pieces
  // parted by kinds 0 and 1 are selected together.
  for (LO_Item* b = Prev(start); b && !(b->type == LO_LINEFEED && (!Editor(c) || b->lineFeed.breakKind == 2));
       b = Prev(b))
    start = b;
  Pos from{start, 0};
  if (!ToValidStop(c, &from, true)) return false;
  LO_Item* end = p.element;
  // The closing line feed is part of the selection; without one the last element ends it.
  while (end && !(end->type == LO_LINEFEED && (!Editor(c) || end->lineFeed.breakKind == 2)) && Next(end))
    end = Next(end);
  int32_t n = Positions(end);
  return LO_SetSelection(c, from, Pos{end, n > 0 ? n - 1 : 0}, false);
}

}  // namespace

bool LO_SelectWordAtPoint(ViewContext* context, int32_t x, int32_t y, void* layer) {
  Pos at{};
  LO_Item* hit = HitAt(context, x, y, &at);
  if (!hit) return false;
  if (SelectLinkRun(context, hit)) return true;
  // Off a link this merely starts a selection at the point, and the result tells that something
  // was hit.
  LO_StartSelection(context, x, y, layer);
  return true;
}

bool LO_SelectUnitAtPoint(ViewContext* context, int32_t x, int32_t y, void* layer) {
  Pos at{};
  LO_Item* hit = HitAt(context, x, y, &at);
  if (!hit) return false;
  if (SelectLinkRun(context, hit)) return true;
  if (hit->type != LO_TEXT) {
    if (hit->type == LO_LINEFEED) return SelectLine(context, at);
    return LO_SetSelection(context, at, at, false);  // an object selects itself
  }
  Pos start = at, end = at;
  // The position is already that of the character hit, so no step back is needed before the
  // backward move. The end is found without the blanks after the word.
  MoveByWord(context, &start, false, true);
  MoveByWord(context, &end, true, false);
  if (start.element == end.element && start.offset == end.offset) return SelectLine(context, at);
  Pos last = end;
  if (last.offset > 0) last.offset -= 1;
  else if (!Step(context, end, false, &last)) return false;
  if (LO_ComparePositions(&start, &last) > 0) return SelectLine(context, at);
  bool ok = LO_SetSelection(context, start, last, false);
  // LO_SetSelection takes no layer, so it is stored once the selection stands.
  if (ok) LO_MainDocState(context)->selection.layer = layer;
  return ok;
}

bool LO_ToEditorPosition(ViewContext* context, LO_Item** element, int32_t* offset, bool forward) {
  if (!context || !element || !*element || !offset) return false;
  if (!Editor(context) || (*element)->any.editorElement) return true;
  // Looks in the wanted direction first, then in the other. An element found ahead is entered at
  // its start, one found behind at its end; on false both arguments keep their values.
  for (int pass = 0; pass < 2; ++pass) {
    bool dir = pass == 0 ? forward : !forward;
    for (LO_Item* e = dir ? Next(*element) : Prev(*element); e; e = dir ? Next(e) : Prev(e))
      if (e->any.editorElement) {
        *element = e;
        *offset = dir ? 0 : Positions(e);
        return true;
      }
  }
  return false;
}

bool LO_EditorSelection(ViewContext* context, LO_Item** startElement, int32_t* startOffset, LO_Item** endElement,
                        int32_t* endOffset, bool* anchoredAtEnd, bool* objectSelected) {
  LO_DocState* s = LO_MainDocState(context);
  if (!s || !s->selection.startElement || !s->selection.endElement) return false;
  const LO_SelectionState& r = s->selection;
  LO_Item* se = r.startElement;
  int32_t so = r.startOffset;
  LO_Item* ee = r.endElement;
  int32_t eo = r.endOffset + 1;  // the position after the last byte
  if (ee->type == LO_TEXT && eo > ee->text.textLength) eo = ee->text.textLength;
  // The start looks backward first and the end forward. The results are ignored on purpose:
  // without an editor element the original positions are handed out.
  LO_ToEditorPosition(context, &se, &so, false);
  LO_ToEditorPosition(context, &ee, &eo, true);
  if (startElement) *startElement = se;
  if (startOffset) *startOffset = so;
  if (endElement) *endElement = ee;
  if (endOffset) *endOffset = eo;
  if (anchoredAtEnd) *anchoredAtEnd = r.anchoredAtEnd != 0;
  if (objectSelected) *objectSelected = r.startElement->type != LO_TEXT && r.startElement == r.endElement;
  return true;
}

bool LO_SelectCharacter(ViewContext* context, LO_Item* element, int32_t offset, bool backward) {
  if (!element || !LO_MainDocState(context)) return false;
  Pos p{element, offset};
  if (backward) {
    Pos b;
    if (!Step(context, p, false, &b)) return false;
    return LO_SetSelection(context, b, b, true);
  }
  if (AtBoundary(context, p, true)) return false;
  // The end of an element is the start of the next stop, so that stop's first character is
  // selected.
  if (offset >= Positions(element)) {
    LO_Item* n = NextStop(context, element);
    if (!n) return false;
    p = {n, 0};
  }
  return LO_SetSelection(context, p, p, false);
}

bool LO_SelectRange(ViewContext* context, LO_Item* startElement, int32_t startOffset, LO_Item* endElement,
                    int32_t endOffset, bool anchoredAtEnd, bool atLineEnd) {
  LO_DocState* s = LO_MainDocState(context);
  if (!s || !startElement || !endElement) return false;
  Pos start{startElement, startOffset}, end{endElement, endOffset};
  Pos step;
  if (anchoredAtEnd && !atLineEnd) {
    if (start.element->type == LO_LINEFEED && start.offset == 0 && Step(context, start, false, &step)) start = step;
  } else if (atLineEnd && end.offset == 0) {
    LO_Item* before = Prev(end.element);
    if ((end.element->type == LO_LINEFEED || (before && before->type == LO_LINEFEED)) &&
        Step(context, end, true, &step))
      end = step;
  }
  // The end is exclusive here; the record keeps it inclusive.
  Pos last = end;
  if (last.offset > 0) last.offset -= 1;
  else if (!Step(context, end, false, &last)) return false;
  // An empty range ends here: with start and end both at offset 3 the last byte would be 2, before
  // the start, so a caret is set.
  if (LO_ComparePositions(&start, &last) > 0) {
    LO_SetInsertPoint(context, start.element, start.offset, s->selection.layer);
    return true;
  }
  bool ok = LO_SetSelection(context, start, last, anchoredAtEnd);
  return ok;
}
