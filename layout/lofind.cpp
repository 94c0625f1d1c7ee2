// Find in page: the pattern is matched over the document's text elements
// and line feeds, forwards or backwards, a line feed standing for one space
// of the pattern. Pattern and text are matched character by character in the
// window's charset, case folded when asked; a line feed is passed over
// where the pattern has a wide character (text that wraps between two
// ideographs has no space there).
#include <cstdlib>
#include <cstring>

#include "charset/csdoc.h"
#include "charset/csmbtext.h"
#include "layout/layout.h"
#include "layout/lointernal.h"

namespace {

int gCharset = 0;  // the window charset of the search under way

bool Multibyte() { return (gCharset & 0x700) != 0; }

bool IsStop(const LO_Item* e) {
  return e && ((e->type == LO_TEXT && e->text.text && e->text.textLength > 0) || e->type == LO_LINEFEED);
}

LO_Item* Neighbour(LO_Item* e, bool forward) {
  LO_Item* n = forward ? e->any.next : e->any.prev;
  if (!n) return nullptr;
  bool ordered = forward ? n->any.elementId > e->any.elementId : n->any.elementId < e->any.elementId;
  return ordered ? n : nullptr;
}

LO_Position Arrive(LO_Item* e, bool forward) {
  if (!forward && e->type == LO_TEXT) {
    int32_t last = e->text.textLength - 1;
    if (Multibyte()) last = I18N_CharStartOf(gCharset, e->text.text, e->text.textLength);
    return {e, last < 0 ? 0 : last};
  }
  return {e, 0};
}

LO_Position Step(LO_Position p, bool forward) {
  if (p.element->type == LO_TEXT) {
    const char* t = p.element->text.text;
    if (!forward && p.offset > 0)
      return {p.element, Multibyte() ? I18N_CharStartOf(gCharset, t, p.offset) : p.offset - 1};
    int32_t next = Multibyte() ? I18N_CharEndAfter(gCharset, t, p.offset) : p.offset + 1;
    if (forward && next < p.element->text.textLength) return {p.element, next};
  }
  for (LO_Item* e = Neighbour(p.element, forward); e; e = Neighbour(e, forward))
    if (IsStop(e)) return Arrive(e, forward);
  return {nullptr, 0};
}

// Whether the pattern character at pattern is one a line feed does not
// stand for but is passed over at: a wide character.
bool WideChar(const char* pattern) {
  if (!Multibyte()) return false;
  auto lead = static_cast<unsigned char>(*pattern);
  return I18N_CharByteLen(gCharset, pattern) > 1 || I18N_IsHalfWidthKana(gCharset, pattern) ||
         ((gCharset & 0xFF) == (CS_EUCJP & 0xFF) && lead == 0x8E);
}

// The pattern character at pattern against the stop at p: false on a
// mismatch, else true with the pattern bytes it used (0 for a line feed
// passed over, allowed only when first is false).
bool CharMatches(LO_Position p, const char* pattern, bool caseSensitive, bool first, int* used) {
  if (!IsStop(p.element)) return false;
  if (p.element->type == LO_LINEFEED) {
    if (*pattern == ' ') {
      *used = 1;
      return true;
    }
    if (!first && WideChar(pattern)) {
      *used = 0;
      return true;
    }
    return false;
  }
  const char* t = p.element->text.text + p.offset;
  int length = 0;
  bool same = caseSensitive ? I18N_CharsEqual(gCharset, t, pattern, &length)
                            : I18N_CharsEqualFolded(gCharset, t, pattern, &length);
  if (!same || length <= 0 || p.offset + length > p.element->text.textLength) return false;
  *used = length;
  return true;
}

bool MatchFrom(LO_Position pos, const char* pattern, size_t length, bool caseSensitive, bool forward,
               LO_Position* start, LO_Position* end) {
  while (pos.element) {
    int used = 0;
    if (CharMatches(pos, pattern, caseSensitive, true, &used)) {
      LO_Position p = pos;
      size_t i = static_cast<size_t>(used);
      bool failed = false;
      while (i < length) {
        p = Step(p, true);
        if (!p.element || !CharMatches(p, pattern + i, caseSensitive, false, &used)) {
          failed = true;
          break;
        }
        i += static_cast<size_t>(used);
      }
      if (!failed) {
        *start = pos;
        *end = p;
        return true;
      }
    }
    pos = Step(pos, forward);
  }
  return false;
}

LO_Item* FirstElement(LO_DocState* s) { return s->lineCount >= 2 ? s->lineIndex[0] : nullptr; }

}  // namespace

bool LO_FindText(ViewContext* context, const char* pattern, LO_Item** startElement, int32_t* startOffset,
                 LO_Item** endElement, int32_t* endOffset, bool caseSensitive, bool forward) {
  LO_DocState* s = LO_MainDocState(context);
  if (!s || !pattern || !*pattern || !startElement || !startOffset) return false;
  size_t length = strlen(pattern);
  gCharset = I18N_WindowCharsetOrDefault(context);
  LO_Position from;
  if (*startElement) {
    from = Step({*startElement, *startOffset}, forward);
  } else {
    LO_Item* e = FirstElement(s);
    if (!e) return false;
    if (!forward)
      while (LO_Item* n = Neighbour(e, true)) e = n;
    from = IsStop(e) ? Arrive(e, forward) : Step({e, 0}, forward);
    if (e->type == LO_TEXT && !IsStop(e)) from = Step({e, 0}, forward);
  }
  LO_Position start{}, end{};
  if (!MatchFrom(from, pattern, length, caseSensitive, forward, &start, &end)) return false;
  *startElement = start.element;
  *startOffset = start.offset;
  if (endElement) *endElement = end.element;
  if (endOffset) *endOffset = end.offset;
  return true;
}
