// Find in page: the pattern is matched over the document's text elements
// and line feeds, forwards or backwards, a line feed standing for one space
// of the pattern. Bytes are characters here: the text is matched in
// single-byte form, case folded byte by byte when asked.
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "layout/layout.h"
#include "layout/lointernal.h"

namespace {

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
  if (!forward && e->type == LO_TEXT) return {e, e->text.textLength - 1};
  return {e, 0};
}

LO_Position Step(LO_Position p, bool forward) {
  if (p.element->type == LO_TEXT) {
    if (!forward && p.offset > 0) return {p.element, p.offset - 1};
    if (forward && p.offset < p.element->text.textLength - 1) return {p.element, p.offset + 1};
  }
  for (LO_Item* e = Neighbour(p.element, forward); e; e = Neighbour(e, forward))
    if (IsStop(e)) return Arrive(e, forward);
  return {nullptr, 0};
}

bool Same(char a, char b, bool caseSensitive) {
  if (caseSensitive) return a == b;
  return tolower(static_cast<unsigned char>(a)) == tolower(static_cast<unsigned char>(b));
}

bool CharMatches(LO_Position p, char want, bool caseSensitive) {
  if (!IsStop(p.element)) return false;
  if (p.element->type == LO_LINEFEED) return want == ' ';
  return Same(p.element->text.text[p.offset], want, caseSensitive);
}

bool MatchFrom(LO_Position pos, const char* pattern, size_t length, bool caseSensitive, bool forward,
               LO_Position* start, LO_Position* end) {
  while (pos.element) {
    if (CharMatches(pos, pattern[0], caseSensitive)) {
      LO_Position p = pos;
      size_t i = 1;
      for (; i < length; ++i) {
        p = Step(p, true);
        if (!p.element || !CharMatches(p, pattern[i], caseSensitive)) break;
      }
      if (i == length) {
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
