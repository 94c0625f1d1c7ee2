// Text flow: runs of character data become text elements on lines. Text is
// collected in the document state's pending buffer and measured through the
// window's measureText slot after every word; a text element holds at most
// 500 bytes. Formatted text collapses white space and wraps at word
// boundaries; preformatted text keeps it and expands tabs.
#include <emmintrin.h>
#include <strings.h>

#include <array>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "charset/csid.h"
#include "charset/csmbtext.h"
#include "layout/lointernal.h"

namespace {

// Cap in bytes for one run: the flow loops cut longer words at it and emit the pending text before
// an append that would take it past the cap. Element lengths are stored as int16_t, so a larger
// cap has to stay within that type.
constexpr int32_t kMaxRun = 500;

// isspace's ASCII set, without a library call per byte of text.
constexpr bool IsSpaceByte(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The bytes preformatted text does not copy as they are.
constexpr bool IsPreSpecial(unsigned char c) { return c == '\t' || c == '\v' || c == '\f' || c == 0xA0; }

// What the preformatted scan stops at, by byte: the end of the run or of a
// line, a blank, a byte copied otherwise, white space. Most bytes are none.
enum : uint8_t { kPreStop = 1, kPreBlank = 2, kPreSpecial = 4, kPreSpace = 8 };
// The classes combine, so one lookup answers several questions: a tab is special and white space
// (4 | 8 = 12), a blank is 2 | 8 = 10, a line feed is 1 | 8 = 9, 0xA0 is 4 alone, and a letter is
// 0. The table is built at compile time.
constexpr auto kPreClass = [] {
  std::array<uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) {
    const auto b = static_cast<unsigned char>(c);
    t[c] = static_cast<uint8_t>((b == 0 || b == '\r' || b == '\n' ? kPreStop : 0) | (b == ' ' ? kPreBlank : 0) |
                                (IsPreSpecial(b) ? kPreSpecial : 0) | (IsSpaceByte(b) ? kPreSpace : 0));
  }
  return t;
}();

// Bit i set when byte i of the sixteen at p is at most belowMax's byte or is
// 0xA0: every byte the preformatted scan can stop at is one of those.
int MayStopPre(const char* p, const __m128i& belowMax) {
  // SSE2 compares bytes as signed values, which would make 0x80 and above look smaller than a
  // blank. Taking the unsigned minimum and testing it for equality with x gives a true unsigned
  // "at most". The load reads sixteen bytes whatever they are, so the caller must have that many
  // left.
  const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i low = _mm_cmpeq_epi8(_mm_min_epu8(x, belowMax), x);
  return _mm_movemask_epi8(_mm_or_si128(low, _mm_cmpeq_epi8(x, _mm_set1_epi8(static_cast<char>(0xA0)))));
}

bool Multibyte(int charset) { return (charset & 0x300) && !(charset & 0x400); }

// Adds bytes to the pending buffer and keeps it NUL-terminated; the terminator is not counted in
// pendingLength. An empty append succeeds without touching anything, so the buffer may still be
// null after it. On failure the error is set and the old text stays intact.
bool AppendPending(LO_DocState* state, const char* text, int32_t n) {
  if (n <= 0) return true;
  // The extra byte is for the terminator. Growth is by the new bytes plus 200: with capacity 205
  // and 203 bytes held, adding 10 needs 214, so the buffer becomes 415.
  if (state->pendingLength + n + 1 > state->pendingCapacity) {
    int32_t grown = state->pendingCapacity + n + 200;
    // The result goes to a local first, because a failed realloc leaves the old block allocated
    // and pendingText must still point at it.
    char* b = static_cast<char*>(realloc(state->pendingText, static_cast<size_t>(grown)));
    if (!b) {
      LO_SetError(state);
      return false;
    }
    state->pendingText = b;
    state->pendingCapacity = grown;
  }
  memcpy(state->pendingText + state->pendingLength, text, static_cast<size_t>(n));
  state->pendingLength += n;
  state->pendingText[state->pendingLength] = 0;
  // Any plain append makes the offset map stale. -1 can equal no length, so HasSourceMap turns
  // false until a caller that does have offsets sets the length again.
  state->pendingSourceLength = -1;
  return true;
}

// The map counts only while it covers each pending byte, so whoever shortens or shifts the pending
// text has to change pendingSourceLength with it.
bool HasSourceMap(const LO_DocState* state) {
  return state->pendingSource && state->pendingLength > 0 && state->pendingSourceLength == state->pendingLength;
}

// A failure here is not reported as a document error: the callers keep the text they appended and
// go on without offsets.
bool GrowSourceMap(LO_DocState* state, int32_t n) {
  if (n <= state->pendingSourceCapacity) return true;
  int32_t grown = n + 200;
  auto* b = static_cast<int32_t*>(realloc(state->pendingSource, static_cast<size_t>(grown) * sizeof(int32_t)));
  if (!b) return false;
  state->pendingSource = b;
  state->pendingSourceCapacity = grown;
  return true;
}

// Appends n bytes that begin at editor offset source, one offset each; a
// negative source leaves the pending text without offsets.
bool AppendPendingFrom(LO_DocState* state, const char* text, int32_t n, int32_t source) {
  int32_t at = state->pendingLength;
  // Has to be worked out before AppendPending, which resets pendingSourceLength to -1. An empty
  // buffer can start a map; otherwise the map must be complete up to here, since a gap in the
  // middle would give later bytes wrong offsets.
  bool mapped = source >= 0 && (at == 0 || state->pendingSourceLength == at);
  if (!AppendPending(state, text, n)) return false;
  if (n > 0 && mapped && GrowSourceMap(state, at + n)) {
    for (int32_t i = 0; i < n; ++i) state->pendingSource[at + i] = source + i;
    state->pendingSourceLength = at + n;
  }
  return true;
}

// The same with the editor offset of each byte given (null: none).
bool AppendPendingWith(LO_DocState* state, const char* text, int32_t n, const int32_t* sources) {
  int32_t at = state->pendingLength;
  bool mapped = sources && (at == 0 || state->pendingSourceLength == at);
  if (!AppendPending(state, text, n)) return false;
  if (n > 0 && mapped && GrowSourceMap(state, at + n)) {
    memcpy(state->pendingSource + at, sources, static_cast<size_t>(n) * sizeof(int32_t));
    state->pendingSourceLength = at + n;
  }
  return true;
}

// Without a complete map, the text is taken to begin at the state's own editor offset.
int32_t PendingSourceStart(const LO_DocState* state) {
  return HasSourceMap(state) ? state->pendingSource[0] : state->editorOffset;
}

// Measures the whole buffer in the style on top of the stack at this moment, and the emitted
// element gets that style too. Text gathered under one style therefore has to be flushed before
// another is pushed or popped.
void MeasurePending(ViewContext* context, LO_DocState* state) {
  LO_MeasureText(context, LO_TopTextStyle(state), state->pendingText, state->pendingLength, &state->pendingMetrics);
  state->pendingWidth = LO_RunWidth(&state->pendingMetrics);
}

int32_t AlignTop(LO_DocState* state) { return state->alignStack ? state->alignStack->alignment : LO_ALIGN_LEFT; }

// Outside a list this equals leftInset, so the list indent that LO_FlowText adds to the minimum
// content width comes to zero.
int32_t ListLeft(LO_DocState* state) { return state->listStack ? state->listStack->leftMargin : state->leftInset; }

// The baseline rule: places an element of the given ascent and descent on
// the line, moving what is there down when it stands higher.
void PlaceOnLine(ViewContext* context, LO_DocState* state, LO_Item* e, int32_t ascent, int32_t descent) {
  int32_t push = 0;
  // A baseline of 0 stands for a line that has none yet, so the first element sets it. Later ones
  // are compared with it: with baseline 10 and height 13, an ascent of 8 gives yOffset 2, while
  // ascent 14 and descent 4 give push 4, baseline 14, height 17 and then 18.
  if (state->baseline == 0) {
    state->baseline = ascent;
    if (ascent + descent > state->lineHeight) state->lineHeight = ascent + descent;
  } else if (ascent < state->baseline) {
    e->any.yOffset = state->baseline - ascent;
  } else {
    push = ascent - state->baseline;
    state->baseline += push;
    state->lineHeight += push;
  }
  // Runs after the baseline is final, since a shorter element with a deep descent can still make
  // the line higher.
  if (state->baseline + descent > state->lineHeight) state->lineHeight = state->baseline + descent;
  LO_AppendToLine(context, state, e, push);
}

}  // namespace

// Measures any text in a given style by handing the window a temporary element. The metrics are
// cleared first, so without a window or a measureText slot the result is all zeros and callers see
// a width of 0.
void LO_MeasureText(ViewContext* context, LO_TextStyle* style, const char* text, int32_t length,
                    LO_TextMetrics* metrics) {
  *metrics = LO_TextMetrics{};
  if (!context || !context->ops || !context->ops->measureText) return;
  // The slot reads a text element: only its fields are set, several times a
  // line (field by field: a memset of them became a slow string store).
  static_assert(sizeof(LO_TextElement) == 96, "a new text field is set below too");
  // Deliberately left uninitialized; each text field has to be assigned below before the slot
  // reads it, which is what the size assertion guards.
  LO_Item probe;
  LO_TextElement& t = probe.text;
  t.any.type = LO_TEXT;
  t.any.xOffset = 0;
  t.any.elementId = t.any.x = t.any.y = t.any.yOffset = t.any.width = t.any.height = t.any.lineHeight = 0;
  t.any.next = t.any.prev = nullptr;
  t.any.editorElement = nullptr;
  t.any.editorOffset = 0;
  t.text = const_cast<char*>(text);
  t.anchor = nullptr;
  t.style = style;
  t.attrFlags = 0;
  // textLength is 16 bits wide, so a longer length is clamped rather than left to wrap to a
  // negative number.
  t.textLength = static_cast<int16_t>(length > 32767 ? 32767 : length);
  t.selStart = t.selEnd = 0;
  context->ops->measureText(context, &probe, metrics);
}

// The advance width plus whatever ink sticks out on either side. With width 50, left bearing -2
// and right bearing 53 the run takes 50 + 2 + 3 = 55; bearings inside the advance add nothing.
int32_t LO_RunWidth(const LO_TextMetrics* m) {
  int32_t w = m->width;
  if (m->leftBearing < 0) w += -m->leftBearing;
  if (m->rightBearing > m->width) w += m->rightBearing - m->width;
  return w;
}

// Begins a fresh run of pending text. The buffers are kept for reuse and only their lengths go to
// zero. endsInSpace and lineIsEmpty are left alone: they describe the line, which may already hold
// other elements. With keepOffset set, the editor offset survives, as the rest of a split tag
// needs.
void LO_StartTextBlock(LO_DocState* state) {
  state->pendingMetrics = LO_TextMetrics{};
  state->pendingLength = 0;
  state->wrapWidth = 0;
  state->pendingCR = 0;
  state->wrapOffset = -1;
  state->pendingSourceLength = 0;
  if (!state->keepOffset) state->editorOffset = 0;
}

// Overwrites pendingMetrics but not pendingWidth, so pending text has to be measured again before
// its metrics are used.
void LO_MeasureSpace(ViewContext* context, LO_DocState* state) {
  LO_MeasureText(context, LO_TopTextStyle(state), " ", 1, &state->pendingMetrics);
}

// Builds an element from the pending buffer without linking it to the line, moving x or clearing
// the buffer; EmitPending does those steps. Returns null when an allocation fails. With nothing
// pending, no text is copied.
LO_Item* LO_MakeTextElement(ViewContext* context, LO_DocState* state, void* editorElement, int32_t editorOffset) {
  LO_Item* e = LO_AllocElement(context, state, LO_TEXT, editorElement, editorOffset);
  if (!e) return nullptr;
  e->any.elementId = state->page->nextElementId++;
  e->any.x = state->x;
  e->any.y = state->y;
  e->text.textLength = static_cast<int16_t>(state->pendingLength);
  if (state->pendingLength > 0) {
    // Element text lives in the page's pool beside the element.
    char* copy = LO_AllocText(state, state->pendingLength + 1);
    if (!copy) {
      LO_SetError(state);
      return nullptr;
    }
    memcpy(copy, state->pendingText, static_cast<size_t>(state->pendingLength));
    copy[state->pendingLength] = 0;
    e->text.text = copy;
  }
  e->text.anchor = state->activeAnchor;
  e->text.style = LO_TopTextStyle(state);
  e->text.attrFlags = state->wrapAllowed ? LO_ELE_BREAKABLE : 0;
  e->text.selStart = e->text.selEnd = -1;
  return e;
}

namespace {

// measure: the pending text changed since it was last measured.
void EmitPending(ViewContext* context, LO_DocState* state, bool measure) {
  if (state->pendingLength <= 0) {
    state->buildingKind = 0;
    state->pendingWidth = 0;
    return;
  }
  if (measure) MeasurePending(context, state);
  LO_Item* e = LO_MakeTextElement(context, state, state->editorElement, PendingSourceStart(state));
  if (!e) return;
  state->blankLineCount = 0;
  const LO_TextMetrics& m = state->pendingMetrics;
  e->any.width = state->pendingWidth;
  e->any.height = m.ascent + m.descent;
  // Ink that starts left of the origin would run into what stands before it, so the text is moved
  // right by that amount; LO_RunWidth has already counted it in the width.
  if (m.leftBearing < 0) e->any.xOffset = static_cast<int16_t>(-m.leftBearing);
  // SUP and SUB move the baseline of their text up or down.
  int32_t shift = 0;
  // Nested shifts add up. The sum moves from descent to ascent, leaving the element's height
  // unchanged: ascent 10, descent 3 and shift 4 are placed as 14 and -1.
  for (LO_ShiftEntry* s = state->shiftStack; s; s = s->next) shift += s->shift;
  PlaceOnLine(context, state, e, m.ascent + shift, m.descent - shift);
  // A break inside the emitted text would be lost with the buffer, so it is recorded against the
  // element for LO_RewrapAtEarlierBreak. An element without a break leaves the earlier record in
  // place, which lets a later overflow go back past several elements.
  if (state->wrapOffset != -1) {
    state->earlierWrapElement = e;
    state->earlierWrapOffset = state->wrapOffset;
    state->earlierWrapWidth = state->wrapWidth;
    state->wrapOffset = -1;
    // Keep where its bytes came from: a later break may split it.
    state->earlierWrapSourceOf = nullptr;
    if (HasSourceMap(state)) {
      // If the copy cannot be made, earlierWrapSourceOf stays null and the split falls back to
      // counting from the element's first offset. The old block is still owned by the state then.
      auto* copy = static_cast<int32_t*>(
          realloc(state->earlierWrapSource, static_cast<size_t>(state->pendingLength) * sizeof(int32_t)));
      if (copy) {
        memcpy(copy, state->pendingSource, static_cast<size_t>(state->pendingLength) * sizeof(int32_t));
        state->earlierWrapSource = copy;
        state->earlierWrapSourceLength = state->pendingLength;
        state->earlierWrapSourceOf = e;
      }
    }
  }
  state->pendingLength = 0;
  state->pendingSourceLength = 0;
  state->x += state->pendingWidth;
  state->pendingWidth = 0;
  state->buildingKind = 0;
}

}  // namespace

void LO_EmitPendingText(ViewContext* context, LO_DocState* state) { EmitPending(context, state, true); }

// Emits only when text is being built, so it can be called at any point where the text run has to
// end.
void LO_FlushPending(ViewContext* context, LO_DocState* state) {
  if (state->buildingKind == 1) LO_EmitPendingText(context, state);
}

void LO_WrapLine(ViewContext* context, LO_DocState* state, int flag) { LO_LineBreakOp(context, state, 0, flag); }

// Breaks the line at a point inside or at an element that is already on it, for when the pending
// text overflows and holds no break itself. The line is cut after that element, the text past the
// break becomes a new element, and it and all elements that followed are placed again on the next
// line. The pending text stays pending behind them.
void LO_RewrapAtEarlierBreak(ViewContext* context, LO_DocState* state) {
  LO_Item* e = state->earlierWrapElement;
  if (!e || e->type != LO_TEXT || !state->page) return;
  int charset = e->text.style ? e->text.style->charset : 0;
  bool mb = Multibyte(charset);
  int32_t off = state->earlierWrapOffset;
  bool empty = e->text.textLength == 0;
  // A break in single-byte text stands at a space, so it lies before the end. Multibyte text may
  // also break after its last character, as LO_FlowText records after a wide one; the tail is then
  // empty and just the following elements move.
  if (!empty && (off < 0 || off > e->text.textLength || (!mb && off >= e->text.textLength))) return;
  int32_t savedWidth = state->pendingWidth;
  // Taken before the wrap starts a new line: elements other than text get their ascent back from
  // the baseline they were placed on.
  int32_t oldBaseline = state->baseline;
  // What follows the split element is unlinked first, and the element made the tail, so that the
  // line break ends the line right here.
  LO_Item* detached = e->any.next;
  e->any.next = nullptr;
  state->lineTail = e;
  if (detached) detached->any.prev = nullptr;
  LO_Item* tailElement = nullptr;
  int32_t tailFrom = 0;
  // The split element's editor offsets, taken before the line ends (which
  // lets them go).
  std::unique_ptr<int32_t, decltype(&free)> source(nullptr, &free);
  int32_t sourceLength = 0;
  if (state->earlierWrapSourceOf == e) {
    // Ownership passes to the local pointer and the state's fields are cleared, so that the line
    // break cannot free the map while the tail still needs it.
    source.reset(state->earlierWrapSource);
    sourceLength = state->earlierWrapSourceLength;
    state->earlierWrapSource = nullptr;
    state->earlierWrapSourceLength = 0;
    state->earlierWrapSourceOf = nullptr;
  }
  // Where no map covers the byte, offsets are assumed to run on one per byte from the element's
  // own.
  auto sourceOf = [&](int32_t i) {
    return source && i >= 0 && i < sourceLength ? source.get()[i] : e->any.editorOffset + i;
  };
  // A line-limited document drops its first lines at a break into a fresh
  // pool, which the split element and those detached from its line are not
  // copied to: this break keeps them, and the next one drops what is over.
  struct KeepLines {
    LO_PageState* page;
    uint8_t active;
    ~KeepLines() { page->lineLimitActive = active; }
  } keep{state->page, state->page->lineLimitActive};
  state->page->lineLimitActive = 0;
  if (empty) {
    state->x = e->any.x + e->any.width;
    state->y = e->any.y;
    LO_WrapLine(context, state, 1);
    // With nothing detached, the pending text itself begins the new line, so its leading white
    // space goes. The move takes one byte more than the text to bring the terminator along, and
    // the width saved earlier is replaced because the text is now shorter.
    if (!detached && state->pendingLength > 0) {
      int32_t skip = 0;
      while (skip < state->pendingLength && IsSpaceByte(static_cast<unsigned char>(state->pendingText[skip]))) ++skip;
      // Read before pendingLength changes, since the test compares the two lengths.
      bool mapped = HasSourceMap(state);
      memmove(state->pendingText, state->pendingText + skip, static_cast<size_t>(state->pendingLength - skip + 1));
      if (mapped)
        memmove(state->pendingSource, state->pendingSource + skip,
                static_cast<size_t>(state->pendingLength - skip) * sizeof(int32_t));
      state->pendingLength -= skip;
      state->pendingSourceLength = mapped ? state->pendingLength : -1;
      MeasurePending(context, state);
      savedWidth = state->pendingWidth;
    }
  } else {
    char* text = e->text.text;
    int32_t length = e->text.textLength;
    int32_t tailStart = off;
    // The space at the break belongs to neither line. For "foo bar" with the break at 3, the head
    // is "foo" and the tail starts at 4. Between two wide characters there is no space, so
    // multibyte text drops the byte only if it is one.
    if (off < length && (!mb || text[off] == ' ')) tailStart = off + 1;
    int32_t tailLength = length - tailStart;
    tailFrom = tailStart;
    e->text.textLength = static_cast<int16_t>(off);
    LO_TextMetrics m;
    // The shortened head is measured afresh in its own style, which need not be the style now on
    // top of the stack, and x is set to its end before the line is closed there.
    LO_MeasureText(context, e->text.style, text, off, &m);
    e->any.width = LO_RunWidth(&m);
    state->x = e->any.x + e->any.width;
    // Numbering restarts just after the split element. The tail and the moved elements take new
    // ids below, so ids still rise in the order of the text.
    state->page->nextElementId = e->any.elementId + 1;
    LO_LinkRecord* anchor = state->activeAnchor;
    // The line is ended with the link of the split element active, not the one in force for the
    // pending text; the latter is put back right after.
    state->activeAnchor = e->text.anchor;
    LO_WrapLine(context, state, 1);
    state->activeAnchor = anchor;
    if (tailLength > 0) {
      tailElement = LO_AllocElement(context, state, LO_TEXT, e->any.editorElement, sourceOf(tailStart));
      if (tailElement) {
        char* copy = LO_AllocText(state, tailLength + 1);
        if (!copy) {
          LO_SetError(state);
          return;
        }
        memcpy(copy, text + tailStart, static_cast<size_t>(tailLength));
        copy[tailLength] = 0;
        tailElement->any.elementId = state->page->nextElementId++;
        tailElement->text.text = copy;
        tailElement->text.textLength = static_cast<int16_t>(tailLength);
        tailElement->text.anchor = e->text.anchor;
        tailElement->text.style = e->text.style;
        tailElement->text.attrFlags = e->text.attrFlags;
        tailElement->text.selStart = tailElement->text.selEnd = -1;
      }
    }
    // The head is cut off last: when no space was dropped, this byte is the first of the tail and
    // had to be copied before being overwritten.
    text[off] = 0;
  }
  // The new line: the tail first, then the detached elements, each placed
  // under the baseline rule with fresh ids.
  if (tailElement) {
    if (state->lineIsEmpty) {
      // leading spaces of the first text on a line go
      char* t = tailElement->text.text;
      int32_t skip = 0;
      while (skip < tailElement->text.textLength && IsSpaceByte(static_cast<unsigned char>(t[skip]))) ++skip;
      // Moved down, not skipped: the text's block is freed from its start.
      memmove(t, t + skip, static_cast<size_t>(tailElement->text.textLength - skip));
      tailElement->text.textLength = static_cast<int16_t>(tailElement->text.textLength - skip);
      t[tailElement->text.textLength] = 0;
      // Dropped spaces move the start of the text, so the offset is looked up again for the first
      // byte that is left.
      tailElement->any.editorOffset = sourceOf(tailFrom + skip);
    }
    LO_TextMetrics m;
    LO_MeasureText(context, tailElement->text.style, tailElement->text.text, tailElement->text.textLength, &m);
    tailElement->any.x = state->x;
    tailElement->any.y = state->y;
    tailElement->any.width = LO_RunWidth(&m);
    tailElement->any.height = m.ascent + m.descent;
    PlaceOnLine(context, state, tailElement, m.ascent, m.descent);
    state->x += tailElement->any.width;
    state->lineIsEmpty = 0;
  }
  // If there is no tail, the first detached element opens the line and is the one to lose its
  // leading white space.
  bool first = !tailElement;
  for (LO_Item* d = detached; d;) {
    // Saved before the links are cleared, because appending the element to the new line sets them
    // again.
    LO_Item* next = d->any.next;
    d->any.next = d->any.prev = nullptr;
    d->any.elementId = state->page->nextElementId++;
    int32_t ascent, descent;
    if (d->type == LO_TEXT) {
      if (first && state->lineIsEmpty && d->text.text) {
        int32_t skip = 0;
        while (skip < d->text.textLength && IsSpaceByte(static_cast<unsigned char>(d->text.text[skip]))) ++skip;
        memmove(d->text.text, d->text.text + skip, static_cast<size_t>(d->text.textLength - skip));
        d->text.textLength = static_cast<int16_t>(d->text.textLength - skip);
        d->text.text[d->text.textLength] = 0;
        d->any.editorOffset += skip;
      }
      LO_TextMetrics m;
      LO_MeasureText(context, d->text.style, d->text.text, d->text.textLength, &m);
      d->any.width = LO_RunWidth(&m);
      ascent = m.ascent;
      descent = m.descent;
    } else {
      // Height and old position give back the split above and below the baseline: with an old
      // baseline of 20, yOffset 5 and height 18, ascent is 15 and descent 3.
      ascent = oldBaseline - d->any.yOffset;
      descent = d->any.height - ascent;
    }
    d->any.x = state->x;
    d->any.y = state->y;
    // PlaceOnLine writes yOffset only for an element lower than the baseline, so the value from
    // the old line must be cleared first.
    d->any.yOffset = 0;
    PlaceOnLine(context, state, d, ascent, descent);
    state->x += d->any.width;
    first = false;
    d = next;
  }
  // Pending text that moved down begins the new line too: a space after it
  // separates, as it does after an element.
  if (tailElement || detached || state->pendingLength > 0) state->lineIsEmpty = 0;
  // The pending text itself did not change, apart from the case above that measured it again, so
  // its width is put back after the wrap.
  state->pendingWidth = savedWidth;
}

// Takes the text one word at a time: skip white space, find the word, append it with a single
// space, measure, and wrap if the right margin is passed. The last word stays pending, so that a
// following run can join it without a break. Needs buildingKind 1, and stops early when the page
// has an error.
void LO_FlowText(ViewContext* context, LO_DocState* state, char* text) {
  LO_TextStyle* style = LO_TopTextStyle(state);
  if (state->buildingKind != 1 || !style || !text) return;
  LO_PageState* page = state->page;
  int charset = style->charset;
  bool mb = Multibyte(charset);
  bool previousWasWide = false;
  // Each byte's editor offset: the tag's text starts at the state's offset.
  bool tracked = context->isEditor && state->editorElement;
  // Copied up front because wrapping and starting a new block change the state's editorOffset
  // while this text is still being read.
  int32_t base = state->editorOffset;
  auto sourceAt = [&](const char* c) { return tracked ? base + static_cast<int32_t>(c - text) : -1; };
  char* p = text;
  while (*p && !page->errorFlag) {
    bool boundary = false;
    char* w = p;
    bool skipped = false;
    while (*w) {
      if (mb) {
        int n = I18N_CharByteLen(charset, w);
        if (n != 1 || !IsSpaceByte(static_cast<unsigned char>(*w))) break;
      } else if (!IsSpaceByte(static_cast<unsigned char>(*w))) {
        break;
      }
      ++w;
      skipped = true;
    }
    char* word = w;
    bool hasNbsp = false;
    bool wide = false;
    if (!mb) {
      boundary = skipped;
      // In justified text each word becomes its own element. Emitting clears buildingKind, so it
      // is set back for the word that follows.
      if (boundary && AlignTop(state) == LO_ALIGN_JUSTIFY && state->buildingKind == 1 && state->pendingLength > 0) {
        LO_EmitPendingText(context, state);
        state->buildingKind = 1;
      }
      // Words are cut at kMaxRun below: looking further would rescan a long
      // word once per piece.
      while (*w && !IsSpaceByte(static_cast<unsigned char>(*w)) && w - word < kMaxRun) {
        // A no-break space is not white space to IsSpaceByte, so the words on both sides are
        // scanned as one and cannot be parted; it is turned into a blank only after that.
        if (static_cast<unsigned char>(*w) == 0xA0) hasNbsp = true;
        ++w;
      }
    } else {
      int n = *w ? I18N_CharByteLen(charset, w) : 0;
      // Lead bytes up to 0xE2 cover the UTF-8 characters below U+3000. Those are treated as
      // letters of a word, while other multibyte characters stand alone with a possible break on
      // each side.
      bool nextWide = n > 1 && !(charset == CS_UTF8 && static_cast<unsigned char>(*w) <= 0xE2);
      boundary = skipped || nextWide || previousWasWide;
      while (*w && w - word < kMaxRun) {
        int k = I18N_CharByteLen(charset, w);
        if (k <= 0) k = 1;
        unsigned char c = static_cast<unsigned char>(*w);
        if (k == 1 && (IsSpaceByte(c) || c >= 0x80)) break;
        if (k > 1) {
          // In UTF-8 the letters before U+3000 belong to the word.
          if (charset != CS_UTF8 || c > 0xE2) break;
          for (int i = 0; i < k && *w; ++i) ++w;
          continue;
        }
        ++w;
      }
      // Nothing was taken by the scan above, so the character at w is taken by itself. Without
      // this step p would not advance and the loop would not end.
      if (w == word && *w) {
        // A wide character, or a lone byte of the upper half, is a word
        // (a character cut short by the end of the run stops there).
        for (int i = 0; i < (n > 0 ? n : 1) && *w; ++i) ++w;
        wide = nextWide;
      }
      for (char* c = word; c < w; ++c)
        if (static_cast<unsigned char>(*c) == 0xA0) hasNbsp = true;
    }
    // At a possible break the stretch since the last one is complete. The widest such stretch,
    // plus any list indent, is the narrowest the content can get without cutting a word.
    if (boundary) {
      int32_t m = state->x + state->pendingWidth - state->runStartX + (ListLeft(state) - state->leftInset);
      if (m > state->minContentWidth) state->minContentWidth = m;
      state->runStartX = state->x + state->pendingWidth;
    }
    int32_t wordLength = static_cast<int32_t>(w - word);
    if (wordLength > kMaxRun) {
      wordLength = kMaxRun;
      w = word + kMaxRun;
    }
    // Emitting here does not lose a break recorded in the pending text, as EmitPending hands it on
    // with the element.
    if (state->pendingLength + wordLength > kMaxRun) {
      LO_EmitPendingText(context, state);
      if (state->buildingKind != 1) {
        LO_StartTextBlock(state);
        state->buildingKind = 1;
      }
    }
    bool emptyWord = wordLength == 0;
    // An empty word means the run ended in white space. It still adds one space, unless one is
    // there already: "a " followed by " b" gives "a b", since endsInSpace keeps the second run
    // from adding another.
    if (!(emptyWord && state->endsInSpace)) {
      bool breakable = boundary && !state->endsInSpace && !state->lineIsEmpty;
      // Next to a wide character a break needs no white space, so multibyte text gets a space only
      // where the source had some.
      bool space = breakable && (!mb || skipped);
      if (breakable && state->wrapAllowed) {
        // The break is recorded before the space is appended, so it points at the space. For "foo"
        // followed by "bar" it is 3, with the width of "foo" alone.
        state->wrapOffset = state->pendingLength;
        state->wrapWidth = state->pendingWidth;
      }
      int32_t before = state->pendingLength;
      if (space && !AppendPendingFrom(state, " ", 1, sourceAt(p))) break;
      if (!AppendPendingFrom(state, word, wordLength, sourceAt(word))) break;
      if (hasNbsp && charset != CS_USER_DEFINED)
        for (int32_t i = before; i < state->pendingLength; ++i)
          if (static_cast<unsigned char>(state->pendingText[i]) == 0xA0) state->pendingText[i] = ' ';
      if (state->pendingLength > before) {
        state->buildingKind = 1;
        state->lineIsEmpty = 0;
        MeasurePending(context, state);
      }
    }
    bool split = false;
    if (state->x + state->pendingWidth > state->rightMargin) {
      if (mb && state->wrapOffset != -1 && state->wrapOffset > 0) {
        // Characters that may not begin a line pull the break back.
        int g = I18N_KinsokuClass(charset, word);
        // The character before the break begins at nOff. Moving the break there takes that
        // character to the next line along with the word.
        int32_t nOff = I18N_PrevCharOffset(charset, state->pendingText, state->wrapOffset);
        int h = I18N_KinsokuClass(charset, state->pendingText + nOff);
        if (h == 2 || (g == 1 && !isalpha(static_cast<unsigned char>(state->pendingText[nOff]))))
          state->wrapOffset = nOff;
      }
      // No break in the pending text itself: go back to one in an element already on the line, if
      // there is any. With neither, the word runs past the margin.
      if (state->wrapOffset == -1) {
        if (state->earlierWrapOffset != -1) LO_RewrapAtEarlierBreak(context, state);
      } else {
        int32_t at = state->wrapOffset;
        int32_t restStart = at;
        // Leaves out the space at the break. In "foo bar" broken at 3 the rest starts at 4 and is
        // 3 bytes long; where no space was skipped, the rest starts at the break itself.
        if (at < state->pendingLength && state->pendingText[at] == ' ' && (!mb || skipped)) restStart = at + 1;
        int32_t restLength = state->pendingLength - restStart;
        bool mapped = HasSourceMap(state);
        // With no bytes left after the break, the offset is one past that of the last byte.
        // Without a map it is counted from the state's offset.
        int32_t restSource = mapped ? (restStart < state->pendingLength ? state->pendingSource[restStart]
                                                                        : state->pendingSource[restStart - 1] + 1)
                                    : state->editorOffset + restStart;
        char* rest = nullptr;
        int32_t* restMap = nullptr;
        if (restLength > 0) {
          // The rest needs a copy of its own, because emitting the first part empties the pending
          // buffer and the new block writes into it from the start.
          rest = static_cast<char*>(malloc(static_cast<size_t>(restLength)));
          if (mapped) restMap = static_cast<int32_t*>(malloc(static_cast<size_t>(restLength) * sizeof(int32_t)));
          if (!rest || (mapped && !restMap)) {
            free(rest);
            free(restMap);
            LO_SetError(state);
            break;
          }
          memcpy(rest, state->pendingText + restStart, static_cast<size_t>(restLength));
          if (restMap)
            memcpy(restMap, state->pendingSource + restStart, static_cast<size_t>(restLength) * sizeof(int32_t));
        }
        state->pendingLength = at;
        state->pendingText[at] = 0;
        // The map has to shrink with the text, or HasSourceMap would reject it when the first part
        // is emitted.
        if (mapped) state->pendingSourceLength = at;
        state->wrapOffset = -1;
        LO_EmitPendingText(context, state);
        // The line feed and the next piece stand where the rest begins.
        state->editorOffset = restSource;
        LO_WrapLine(context, state, 1);
        if (rest) {
          LO_StartTextBlock(state);
          // Set again after LO_StartTextBlock, which may have zeroed it. keepOffset then makes
          // later blocks hold on to it.
          state->editorOffset = restSource;
          state->keepOffset = 1;
          AppendPending(state, rest, restLength);
          if (restMap && GrowSourceMap(state, restLength)) {
            // AppendPending marked the text as having no offsets, so the saved ones are put back
            // by hand together with their length.
            memcpy(state->pendingSource, restMap, static_cast<size_t>(restLength) * sizeof(int32_t));
            state->pendingSourceLength = restLength;
          }
          free(rest);
          free(restMap);
          state->buildingKind = 1;
          state->lineIsEmpty = 0;
          MeasurePending(context, state);
        } else {
          LO_StartTextBlock(state);
          state->buildingKind = 1;
        }
        state->wrapOffset = -1;
        state->wrapWidth = 0;
        split = true;
      }
    }
    if (!split) state->endsInSpace = emptyWord;
    previousWasWide = wide;
    p = w;
  }
  // A run that ends in a wide character can be broken after it, even though no following character
  // has been seen yet.
  if (mb && previousWasWide && state->wrapAllowed) state->wrapOffset = state->pendingLength;
}

// Takes the text in pieces that end at a line end, at the size cap or, in modes 2 and 3, at a
// blank after a word. Each piece is appended and measured; if it does not fit, it is taken back,
// the line is ended and the piece is read again on the next line. Line ends in the text break the
// line directly.
void LO_FlowPreText(ViewContext* context, LO_DocState* state, char* text) {
  LO_TextStyle* style = LO_TopTextStyle(state);
  if (state->buildingKind != 1 || !style || !text) return;
  LO_PageState* page = state->page;
  int charset = style->charset;
  int32_t tabWidth = state->tabWidth > 0 ? state->tabWidth : 8;
  // CR LF counts as one line end even when the two bytes arrive in separate runs: the CR was
  // remembered at the end of the last run, and a line feed opening this one is skipped.
  bool afterCR = state->pendingCR;
  char* p = text;
  char* segment = nullptr;
  int32_t segmentCapacity = 0;
  // Each byte's editor offset, as in LO_FlowText: a line's piece starts past
  // the line ends before it, and a tab's blanks all stand at the tab.
  bool tracked = context->isEditor && state->editorElement;
  int32_t base = state->editorOffset;
  std::unique_ptr<int32_t, decltype(&free)> segmentSource(nullptr, &free);
  const size_t length = strlen(text);
  const char* const end = text + length;
  while (*p && !page->errorFlag) {
    if (afterCR && *p == '\n') {
      ++p;
      afterCR = false;
      continue;
    }
    afterCR = false;
    bool measured = false;  // the pending text's metrics are its own
    char* q = p;
    int32_t tabs = 0;
    bool seenWord = false;
    bool special = false;  // bytes that are not copied as they are
    const bool breakAtBlanks = state->preMode == 2 || state->preMode == 3;
    // Without breaks at blanks a blank is a plain byte.
    const uint8_t stops = breakAtBlanks ? 0xFF : kPreStop | kPreSpecial;
    // bytes + tabs x tabWidth stays below the cap
    int32_t room = kMaxRun;
    // Every byte the scan stops at is at most this, or is 0xA0.
    const __m128i belowMax = _mm_set1_epi8(breakAtBlanks ? ' ' : '\r');
    while (room > 0) {
      char* plain = q;
      // Sixteen bytes a step while none of them can stop the run; from a
      // byte that may, one at a time.
      for (;;) {
        if (room >= 16 && end - q >= 16) {
          const int mask = MayStopPre(q, belowMax);
          if (!mask) {
            q += 16;
            room -= 16;
            continue;
          }
          // The lowest set bit is the first byte that may stop the scan; those before it are
          // plain. At most 15 are passed, so room stays above zero. Control bytes the table does
          // not list also set a bit, and the check below then passes them one at a time.
          const int n = __builtin_ctz(static_cast<unsigned>(mask));
          q += n;
          room -= n;
        }
        if (room <= 0 || (kPreClass[static_cast<unsigned char>(*q)] & stops)) break;
        ++q;
        --room;
      }
      if (q != plain) seenWord = true;
      if (room <= 0) break;
      unsigned char c = static_cast<unsigned char>(*q);
      uint8_t k = kPreClass[c];
      if (k & kPreStop) break;
      // Leading blanks stay with the word after them: "a b" is read as "a" and then " b", so a
      // wrap can drop the blanks at the start of the moved piece.
      if (breakAtBlanks && c == ' ' && seenWord) break;
      if (c == '\t') {
        ++tabs;
        // A tab is charged its widest expansion here, on top of its own byte, before its real
        // column is known.
        room -= tabWidth;
      }
      if (k & kPreSpecial) special = true;
      if (!(k & kPreSpace)) seenWord = true;
      ++q;
      --room;
    }
    int32_t raw = static_cast<int32_t>(q - p);
    if (raw > 0) {
      if (raw + state->pendingLength > kMaxRun) {
        LO_EmitPendingText(context, state);
        if (state->buildingKind != 1) {
          LO_StartTextBlock(state);
          state->buildingKind = 1;
        }
      }
      int32_t n = 0;
      int32_t* sources = nullptr;
      const char* copied = segment;
      // Offsets need the byte loop below even when nothing is replaced, so the direct copy is for
      // untracked text.
      if (!special && !tracked) {
        // Nothing to expand or replace: the run's bytes go over as they are.
        copied = p;
        n = raw;
      } else {
        // The column counts text already on the line.
        int32_t column = state->pendingLength;
        // Tab stops count from the start of the line, so text that has already become elements is
        // included along with the pending bytes.
        for (LO_Item* e = state->lineHead; e; e = e->any.next)
          if (e->type == LO_TEXT) column += e->text.textLength;
        // Enough for the worst case, each tab filling a whole tab width, so the loop below writes
        // without checking bounds.
        int32_t need = raw + tabs * tabWidth + 1;
        if (need > segmentCapacity) {
          char* grown = static_cast<char*>(realloc(segment, static_cast<size_t>(need)));
          if (!grown) {
            LO_SetError(state);
            break;
          }
          segment = grown;
          segmentCapacity = need;
          if (tracked) {
            auto* sources =
                static_cast<int32_t*>(realloc(segmentSource.get(), static_cast<size_t>(need) * sizeof(int32_t)));
            // A successful realloc has already dealt with the old block, so the pointer is
            // released rather than freed a second time. After a failure the old block is freed by
            // reset and the run goes on without offsets.
            if (sources) segmentSource.release();
            segmentSource.reset(sources);
            if (!sources) tracked = false;
          }
        }
        copied = segment;
        sources = tracked ? segmentSource.get() : nullptr;
        for (char* c = p; c < q; ++c) {
          if (!sources) {
            // Bytes other than tabs, form feeds and no-break spaces go over
            // as one copy.
            char* r = c;
            while (r < q && !IsPreSpecial(static_cast<unsigned char>(*r))) ++r;
            if (r > c) {
              memcpy(segment + n, c, static_cast<size_t>(r - c));
              n += static_cast<int32_t>(r - c);
              // The loop's own increment then lands on r, the special byte that ended the copy.
              c = r - 1;
              continue;
            }
          }
          unsigned char b = static_cast<unsigned char>(*c);
          int32_t source = base + static_cast<int32_t>(c - text);
          // Vertical tabs and form feeds produce nothing, so n can be less than raw, even 0.
          if (b == '\v' || b == '\f') continue;
          if (b == '\t') {
            // At least one blank is written, then more up to the next stop. With tab width 8, a
            // tab at column 3 gives 5 blanks and one at column 8 gives 8.
            do {
              if (sources) sources[n] = source;
              segment[n++] = ' ';
            } while ((column + n) % tabWidth != 0);
            continue;
          }
          if (sources) sources[n] = source;
          segment[n++] = (b == 0xA0 && charset != CS_USER_DEFINED) ? ' ' : static_cast<char>(b);
        }
      }
      if (n > 0 && copied[n - 1] == ' ') state->endsInSpace = 1;
      // Read before the append changes it. A piece that opens a line is kept there however wide it
      // is; wrapping it again would repeat without end.
      bool wasEmpty = state->lineIsEmpty;
      if (!AppendPendingWith(state, copied, n, sources)) break;
      if (n > 0) {
        state->buildingKind = 1;
        state->lineIsEmpty = 0;
      }
      MeasurePending(context, state);
      measured = true;
      bool wrap =
          !wasEmpty && ((state->preMode == 2 && state->x + state->pendingWidth > state->rightMargin) ||
                        (state->preMode == 3 && state->preColumns > 0 && state->pendingLength > state->preColumns));
      if (wrap) {
        bool mapped = HasSourceMap(state);
        // Takes back the piece just appended, with its offsets, and measures again so that the
        // line is emitted at the width of what remains.
        state->pendingLength -= n;
        state->pendingText[state->pendingLength] = 0;
        if (mapped) state->pendingSourceLength = state->pendingLength;
        MeasurePending(context, state);
        char* s = p;
        while (s < q && *s == ' ') ++s;
        LO_EmitPendingText(context, state);
        LO_WrapLine(context, state, 1);
        state->pendingLength = 0;
        state->pendingWidth = 0;
        state->wrapOffset = -1;
        state->wrapWidth = 0;
        state->buildingKind = 1;
        // The piece was nothing but blanks before a line end. The wrap already ended the line, so
        // that line end is used up here; otherwise an empty line would follow.
        if (s == q && (*q == '\r' || *q == '\n')) {
          afterCR = *q == '\r';
          p = q + 1;
        } else {
          p = s;
        }
        continue;
      }
    }
    p = q;
    if (*p == '\r' || *p == '\n') {
      // Text measured just above is not measured a second time. With no piece read in this round,
      // it is measured now.
      EmitPending(context, state, !measured);
      LO_WrapLine(context, state, 1);
      state->pendingLength = 0;
      state->pendingWidth = 0;
      state->wrapOffset = -1;
      state->wrapWidth = 0;
      // Set again because emitting cleared it. It also keeps LO_TakeTextRecord from starting a new
      // block for the next run, which would clear pendingCR.
      state->buildingKind = 1;
      afterCR = *p == '\r';
      ++p;
    }
  }
  free(segment);
  if (length > 0 && text[length - 1] == '\r') state->pendingCR = 1;
}

// Brings the count of blank lines up to the given one, at most 2, so space asked for by
// neighboring blocks is shared and not added up. The loop relies on LO_LineBreakOp to raise
// blankLineCount or set the error flag. Preformatted text gets at most one break, and that only
// for flag 0.
void LO_SeparateBlockKind(ViewContext* context, LO_DocState* state, int flag, int kind, int count) {
  if (state->preMode) {
    if (flag == 0 && state->blankLineCount < 1) LO_LineBreakOp(context, state, kind, 0);
    return;
  }
  if (count > 2) count = 2;
  while (state->blankLineCount < count && !state->page->errorFlag) LO_LineBreakOp(context, state, kind, flag);
}

void LO_SeparateBlock(ViewContext* context, LO_DocState* state, int flag, int count) {
  LO_SeparateBlockKind(context, state, flag, 0, count);
}

// Puts an empty text element on the line and records it as the earlier break at offset 0. If later
// text overflows, LO_RewrapAtEarlierBreak takes its branch for empty elements and moves what
// follows to the next line.
void LO_AddBreakPoint(ViewContext* context, LO_DocState* state) {
  LO_Item* e = LO_AllocElement(context, state, LO_TEXT, state->editorElement, state->editorOffset);
  if (!e) return;
  char* empty = LO_AllocText(state, 1);
  if (!empty) {
    LO_SetError(state);
    return;
  }
  *empty = 0;
  e->any.elementId = state->page->nextElementId++;
  e->any.x = state->x;
  e->any.y = state->y;
  e->text.text = empty;
  e->text.anchor = state->activeAnchor;
  e->text.style = LO_TopTextStyle(state);
  e->text.attrFlags = state->wrapAllowed ? LO_ELE_BREAKABLE : 0;
  e->text.selStart = e->text.selEnd = -1;
  LO_AppendToLine(context, state, e, 0);
  state->earlierWrapElement = e;
  state->earlierWrapSourceOf = nullptr;
  state->earlierWrapOffset = 0;
  state->earlierWrapWidth = 0;
}

// Routes a run by what is being collected: page text is flowed, the content of the listed elements
// is appended as it is for later use, and text inside any other collected element is dropped.
void LO_TakeTextRecord(ViewContext* context, LO_DocState* state, PARSE_Tag* tag) {
  int32_t type = state->collectingType;
  if (type == -1 || type == 0) {
    if (state->buildingKind != 1) {
      LO_StartTextBlock(state);
      state->buildingKind = 1;
    }
    LO_PageState* page = state->page;
    // White space alone does not count as content and leaves the flag set. The first run with
    // something else starts the content, unless skippedName is set, in which case the run is
    // ignored.
    if (page->beforeContent) {
      bool blank = true;
      for (int32_t i = 0; i < tag->textLength && blank; ++i)
        blank = IsSpaceByte(static_cast<unsigned char>(tag->text[i]));
      if (!blank) {
        if (page->skippedName) return;
        page->beforeContent = 0;
        page->contentStarted = 1;
      }
    }
    if (state->preMode) LO_FlowPreText(context, state, tag->text);
    else LO_FlowText(context, state, tag->text);
    return;
  }
  if (type == P_TITLE || type == P_OPTION || type == P_TEXTAREA || type == P_SCRIPT || type == P_STYLE)
    AppendPending(state, tag->text, tag->textLength);
}

// ---- Utilities ----

void LO_ApplyTextTransform(char* text, const char* value) {
  if (!text || !value) return;
  if (strcasecmp(value, "uppercase") == 0) {
    for (char* c = text; *c; ++c)
      if (static_cast<unsigned char>(*c) < 0x80) *c = static_cast<char>(toupper(static_cast<unsigned char>(*c)));
  } else if (strcasecmp(value, "lowercase") == 0) {
    for (char* c = text; *c; ++c)
      if (static_cast<unsigned char>(*c) < 0x80) *c = static_cast<char>(tolower(static_cast<unsigned char>(*c)));
  } else if (strcasecmp(value, "capitalize") == 0) {
    bool start = true;
    for (char* c = text; *c; ++c) {
      unsigned char b = static_cast<unsigned char>(*c);
      if (start && b < 0x80) *c = static_cast<char>(toupper(b));
      // Only white space starts a new word: "foo-bar baz" becomes "Foo-bar Baz".
      start = IsSpaceByte(b);
    }
  }
}

// Removes tabs and line-end characters in place but keeps ordinary blanks; "a", tab, "b" becomes
// "ab" and 2 is returned.
int32_t LO_StripControlWhitespace(char* text, int32_t length) {
  if (!text) return 0;
  int32_t w = 0;
  for (int32_t r = 0; r < length; ++r) {
    unsigned char c = static_cast<unsigned char>(text[r]);
    if (c != ' ' && IsSpaceByte(c)) continue;
    text[w++] = text[r];
  }
  // A terminator is written only into room freed by removed bytes, since text[length] may lie
  // outside the buffer.
  if (w < length) text[w] = 0;
  return w;
}

// Returns a malloc'd copy that the caller frees, or null for null input or when memory runs out.
// Newlines are counted first so the size is exact: "a", LF, "b" takes 3 + 1 + 1 bytes.
char* LO_NewlinesToCRLF(const char* text) {
  if (!text) return nullptr;
  size_t extra = 0;
  for (const char* c = text; *c; ++c) extra += *c == '\n';
  char* out = static_cast<char*>(malloc(strlen(text) + extra + 1));
  if (!out) return nullptr;
  char* w = out;
  for (const char* c = text; *c; ++c) {
    if (*c == '\n') *w++ = '\r';
    *w++ = *c;
  }
  *w = 0;
  return out;
}

// Makes CR, LF, CR LF and LF CR into a single LF each, in a malloc'd, terminated copy that the
// caller frees. The output cannot be longer than the input. On failure null is returned and
// outLength is 0.
char* LO_NormalizeLineEnds(const char* text, int32_t length, int32_t* outLength) {
  if (outLength) *outLength = 0;
  if (!text || length < 0) return nullptr;
  char* out = static_cast<char*>(malloc(static_cast<size_t>(length) + 1));
  if (!out) return nullptr;
  int32_t w = 0;
  for (int32_t r = 0; r < length; ++r) {
    char c = text[r];
    if (c == '\r' || c == '\n') {
      out[w++] = '\n';
      // Only two different characters form a pair, so LF LF stays two line ends, and CR LF CR LF
      // also gives two.
      if (r + 1 < length && (text[r + 1] == '\r' || text[r + 1] == '\n') && text[r + 1] != c) ++r;
    } else {
      out[w++] = c;
    }
  }
  out[w] = 0;
  if (outLength) *outLength = w;
  return out;
}

// Counts how many fixed-width characters fit between the insets, using the base style at the
// bottom of the attribute stack so that markup now open has no effect. With width 620, insets of
// 10 and an "M" 8 wide the answer is 600 / 8 = 75. Returns -1 without a document state or a usable
// width.
int32_t LO_FixedCharsPerLine(ViewContext* context) {
  LO_DocState* state = LO_MainDocState(context);
  if (!state) return -1;
  LO_TextStyle t{};
  LO_AttrEntry* bottom = state->attrStack;
  while (bottom && bottom->next) bottom = bottom->next;
  if (bottom && bottom->style) t = *bottom->style;
  t.fontMask |= LO_FONT_FIXED;
  LO_TextStyle* fixed = LO_InternTextStyle(state, &t);
  LO_TextMetrics m;
  LO_MeasureText(context, fixed, "M", 1, &m);
  // Also covers a window that cannot measure, where the width comes back as 0, and so avoids a
  // division by zero.
  if (m.width <= 0) return -1;
  return (state->width - state->leftInset - state->rightInset) / m.width;
}
