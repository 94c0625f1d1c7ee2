// Text attributes: interned per document in 127 buckets (equal attributes
// are one record, so elements compare them by pointer), the text-style
// stack, font face names, and the keyword tables of ALIGN and friends.
#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "charset/csdoc.h"
#include "layout/lointernal.h"

namespace {

// XORs the upper half of the address into the lower one, so that both halves count in the 32-bit
// hash: 0x0000000500000003 gives 5 ^ 3 = 6.
uint32_t FoldPointer(const void* p) {
  uintptr_t v = reinterpret_cast<uintptr_t>(p);
  return static_cast<uint32_t>(v >> 32) ^ static_cast<uint32_t>(v);
}

// Reads the same fields as Equal. If it mixed in a field that Equal ignores, two equal styles
// could land in different buckets and be stored twice, and comparing by pointer would fail. A
// field added to one function belongs in the other too.
uint32_t Hash(const LO_TextStyle* s) {
  // The overlay flags start at bit 16, above the attribute flags: attrFlags 4 with overlayFlags 1
  // gives 0x10004.
  uint32_t h = static_cast<uint32_t>(s->attrFlags) + static_cast<uint32_t>(s->overlayFlags) * 65536u;
  h ^= static_cast<uint32_t>(s->fontMask);
  // XOR does not tell text colour from background: black on white and white on black both add 255
  // ^ 255 ^ 255 = 255. Such styles merely share a chain; Equal separates them.
  for (int i = 0; i < 3; ++i) h ^= s->fgColor[i] ^ s->bgColor[i];
  // The address stands for the name here and in Equal, because LO_InternFontFace keeps one copy of
  // a name per page. A fontFace from elsewhere would not match an equal name.
  h ^= FoldPointer(s->fontFace);
  h ^= s->fontWeight;
  h ^= static_cast<uint32_t>(static_cast<int32_t>(s->charset));
  h ^= static_cast<uint32_t>(static_cast<int32_t>(s->size));
  h ^= static_cast<uint32_t>(static_cast<int32_t>(s->pointSize));
  return h;
}

// The next and feFont fields stay out of the comparison: they belong to the stored record, not to
// the look that a template asks for.
bool Equal(const LO_TextStyle* a, const LO_TextStyle* b) {
  return a->size == b->size && a->fontMask == b->fontMask && a->attrFlags == b->attrFlags &&
         a->overlayFlags == b->overlayFlags && memcmp(a->fgColor, b->fgColor, 3) == 0 &&
         memcmp(a->bgColor, b->bgColor, 3) == 0 && a->fontFace == b->fontFace && a->charset == b->charset &&
         a->pointSize == b->pointSize && a->fontWeight == b->fontWeight;
}

// Compares the whole text, not just its beginning: "LEFT" matches "left", while "leftmost" and
// "left " do not and leave the keyword parsers below at their defaults.
bool StartsWithNoCase(const char* text, const char* word) { return strcasecmp(text, word) == 0; }

}  // namespace

// The target may be linked in a bucket, so it keeps its own next pointer; copying the source's
// would join it to another chain. The font pointer is dropped rather than shared.
void LO_CopyTextStyle(const LO_TextStyle* from, LO_TextStyle* to) {
  LO_TextStyle* keep = to->next;
  *to = *from;
  to->next = keep;
  to->feFont = nullptr;
}

// Returns the page's record for the template's look, adding one if none matches. The page owns the
// result and other elements may hold it too, so callers must not free it. Null comes back for a
// missing page or template and when memory runs out.
LO_TextStyle* LO_InternTextStyle(LO_DocState* state, const LO_TextStyle* tmpl) {
  if (!state || !state->page || !tmpl) return nullptr;
  LO_PageState* page = state->page;
  uint32_t bucket = Hash(tmpl) % kStyleBuckets;
  for (LO_TextStyle* s = page->styleBuckets[bucket]; s; s = s->next)
    if (Equal(s, tmpl)) return s;
  LO_TextStyle* s = static_cast<LO_TextStyle*>(malloc(sizeof(LO_TextStyle)));
  if (!s) {
    LO_SetError(state);
    return nullptr;
  }
  *s = *tmpl;
  // The template may be a copy of a stored record, so its font and chain pointers must not carry
  // over into the new one.
  s->feFont = nullptr;
  s->next = page->styleBuckets[bucket];
  page->styleBuckets[bucket] = s;
  return s;
}

// Ends the life of the page's interned styles and of the face names they point to; elements and
// stack entries must not use their style pointers afterwards. Heads and counts are reset, so a
// second call finds nothing to free.
void LO_FreePageStyles(LO_PageState* page) {
  for (LO_TextStyle*& head : page->styleBuckets) {
    while (head) {
      LO_TextStyle* n = head->next;
      free(head);
      head = n;
    }
  }
  for (int32_t i = 0; i < page->fontFaceCount; ++i) free(page->fontFaces[i]);
  free(page->fontFaces);
  page->fontFaces = nullptr;
  page->fontFaceCount = page->fontFaceCapacity = 0;
}

// The style at the bottom of a new stack: size 3 and the document's current text and background
// colours. Colours set later do not reach a style that was interned earlier through this call.
LO_TextStyle* LO_DefaultTextStyle(LO_DocState* state, ViewContext* context) {
  LO_TextStyle t{};
  t.size = 3;
  memcpy(t.fgColor, state->colors[LO_COLOR_TEXT], 3);
  memcpy(t.bgColor, state->colors[LO_COLOR_BG], 3);
  t.noBackground = 1;
  t.charset = static_cast<int16_t>(context ? I18N_WindowCharsetOrDefault(context) : 0);
  return LO_InternTextStyle(state, &t);
}

// Overwrites attrStack without freeing what was there, so an old stack has to go first, as
// LO_AttrStackReset does. The entry made here has tag type -1 and no next, which is how
// LO_AttrStackPop knows the bottom.
bool LO_NewAttrStack(LO_DocState* state, ViewContext* context) {
  LO_TextStyle* s = LO_DefaultTextStyle(state, context);
  if (!s) return false;
  LO_AttrEntry* e = static_cast<LO_AttrEntry*>(malloc(sizeof(LO_AttrEntry)));
  if (!e) {
    LO_SetError(state);
    return false;
  }
  *e = {-1, s, nullptr};
  state->attrStack = e;
  return true;
}

LO_TextStyle* LO_TopTextStyle(LO_DocState* state) { return state->attrStack ? state->attrStack->style : nullptr; }

// Returns the style that was on top before, not the one pushed. A null style, such as a failed
// LO_InternTextStyle gives, leaves the stack as it was.
LO_TextStyle* LO_AttrStackPush(LO_DocState* state, int32_t tagType, LO_TextStyle* style) {
  LO_TextStyle* previous = LO_TopTextStyle(state);
  if (!style) return previous;
  LO_AttrEntry* e = static_cast<LO_AttrEntry*>(malloc(sizeof(LO_AttrEntry)));
  if (!e) {
    LO_SetError(state);
    return previous;
  }
  *e = {tagType, style, state->attrStack};
  state->attrStack = e;
  return previous;
}

// The tag type passed in is ignored; the stack alone decides which entry goes. The removed entry's
// style is returned, still owned by the page, and null means that nothing was removed.
LO_TextStyle* LO_AttrStackPop(LO_DocState* state, int32_t) {
  LO_AttrEntry* top = state->attrStack;
  if (!top || !top->next) return nullptr;
  if (top->tagType != P_ANCHOR) {
    state->attrStack = top->next;
    LO_TextStyle* s = top->style;
    free(top);
    return s;
  }
  // Inside a link the link entries stay on top; the first other entry below
  // them goes, unless it is the bottom one.
  LO_AttrEntry* above = top;
  while (above->next && above->next->tagType == P_ANCHOR) above = above->next;
  // From the top, link, link, FONT, bottom loses FONT and returns its style. With link, bottom
  // there is nothing to take, because the entry below the links has no next.
  LO_AttrEntry* victim = above->next;
  if (!victim || !victim->next) return nullptr;
  above->next = victim->next;
  LO_TextStyle* s = victim->style;
  free(victim);
  return s;
}

void LO_FreeAttrStack(LO_DocState* state) {
  while (state->attrStack) {
    LO_AttrEntry* n = state->attrStack->next;
    free(state->attrStack);
    state->attrStack = n;
  }
}

void LO_AttrStackReset(ViewContext* context, LO_DocState* state) {
  LO_FreeAttrStack(state);
  LO_NewAttrStack(state, context);
}

// Takes the link look out of the whole stack. Link entries above the bottom are removed, and
// remaining styles that carry the anchor flag are replaced by versions without it in the
// document's plain colours.
void LO_AttrStackDropLinks(LO_DocState* state) {
  while (state->attrStack && state->attrStack->next && state->attrStack->tagType == P_ANCHOR) {
    LO_AttrEntry* n = state->attrStack->next;
    free(state->attrStack);
    state->attrStack = n;
  }
  // Walking by the address of the link lets an entry be unhooked without tracking its predecessor;
  // after a removal p stays put and already refers to the next entry.
  for (LO_AttrEntry** p = &state->attrStack; *p;) {
    LO_AttrEntry* e = *p;
    if (e->tagType == P_ANCHOR && e->next) {
      *p = e->next;
      free(e);
      continue;
    }
    if (e->style && (e->style->attrFlags & LO_ATTR_ANCHOR)) {
      // Works on a copy, since elements laid out earlier may share the interned record and must
      // keep their link look.
      LO_TextStyle t = *e->style;
      t.attrFlags &= static_cast<uint8_t>(~LO_ATTR_ANCHOR);
      memcpy(t.fgColor, state->colors[LO_COLOR_TEXT], 3);
      memcpy(t.bgColor, state->colors[LO_COLOR_BG], 3);
      // When interning fails the entry keeps its old style, so it is never left without one.
      if (LO_TextStyle* s = LO_InternTextStyle(state, &t)) e->style = s;
    }
    p = &e->next;
  }
}

// The first colour wins: textColorSet makes later calls on the same page do nothing.
void LO_ApplyTextColor(ViewContext* context, LO_DocState* state, const uint8_t rgb[3]) {
  LO_PageState* page = state->page;
  if (!page || page->textColorSet) return;
  page->textColorSet = 1;
  memcpy(state->colors[LO_COLOR_TEXT], rgb, 3);
  if (state->inPositionedBlock) {
    // Inside a positioned block the colour goes into a new style pushed on that block's stack, so
    // the styles of the surrounding text stay untouched.
    LO_TextStyle t{};
    LO_TextStyle* top = LO_TopTextStyle(state);
    if (top) t = *top;
    else if (LO_TextStyle* d = LO_DefaultTextStyle(state, context)) t = *d;
    memcpy(t.fgColor, rgb, 3);
    LO_AttrStackPush(state, P_BODY, LO_InternTextStyle(state, &t));
    return;
  }
  if (LO_TextStyle* top = LO_TopTextStyle(state)) memcpy(top->fgColor, rgb, 3);
}

LO_TextStyle* LO_ElementTextStyle(const LO_Item* e) {
  if (!e) return nullptr;
  switch (e->type) {
    case LO_TEXT: return e->text.style;
    case LO_LINEFEED: return e->lineFeed.style;
    case LO_BULLET: return e->bullet.style;
    case LO_IMAGE: return e->image.style;
    case LO_SUBDOC: return e->subdoc.style;
    case LO_FORM_ELE: return e->form.style;
    default: return nullptr;
  }
}

// Covers the same six element types as LO_ElementTextStyle; a type added to one switch needs
// adding to the other, or a style set here could not be read back. Other types are ignored.
void LO_SetElementTextStyle(LO_Item* e, LO_TextStyle* style) {
  if (!e) return;
  switch (e->type) {
    case LO_TEXT: e->text.style = style; break;
    case LO_LINEFEED: e->lineFeed.style = style; break;
    case LO_BULLET: e->bullet.style = style; break;
    case LO_IMAGE: e->image.style = style; break;
    case LO_SUBDOC: e->subdoc.style = style; break;
    case LO_FORM_ELE: e->form.style = style; break;
    default: break;
  }
}

// Tables can carry a link here although they have no text style, while bullets and form elements
// have a style but no link.
LO_LinkRecord* LO_ElementAnchor(const LO_Item* e) {
  if (!e) return nullptr;
  if (e->type == LO_TEXT) return e->text.anchor;
  if (e->type == LO_LINEFEED) return e->lineFeed.anchor;
  if (e->type == LO_IMAGE) return e->image.anchor;
  if (e->type == LO_SUBDOC) return e->subdoc.anchor;
  if (e->type == LO_TABLE) return e->table.anchor;
  return nullptr;
}

bool LO_ElementColor(const LO_Item* e, uint8_t rgb[3]) {
  if (!e || e->type != LO_TEXT || !e->text.style) return false;
  memcpy(rgb, e->text.style->fgColor, 3);
  return true;
}

void LO_SetElementColor(LO_Item* e, const uint8_t rgb[3]) {
  if (e && e->type == LO_TEXT && e->text.style) memcpy(e->text.style->fgColor, rgb, 3);
}

// Equal names give the same pointer, on which Equal and Hash rely. The page owns the string until
// LO_FreePageStyles. Null is returned for a missing name, a full table of 1000 names or lack of
// memory.
const char* LO_InternFontFace(ViewContext*, LO_DocState* state, const char* name) {
  if (!state || !state->page || !name) return nullptr;
  LO_PageState* page = state->page;
  if (page->fontFaceCount >= 1000) return nullptr;
  for (int32_t i = 0; i < page->fontFaceCount; ++i)
    if (strcmp(page->fontFaces[i], name) == 0) return page->fontFaces[i];
  // Capacity goes 0, 10, 20 and so on. The strings are allocated one by one, so pointers already
  // held by styles stay valid when realloc moves the array.
  if (page->fontFaceCount == page->fontFaceCapacity) {
    int32_t grown = page->fontFaceCapacity ? page->fontFaceCapacity + 10 : 10;
    char** faces = static_cast<char**>(realloc(page->fontFaces, sizeof(char*) * static_cast<size_t>(grown)));
    if (!faces) {
      LO_SetError(state);
      return nullptr;
    }
    page->fontFaces = faces;
    page->fontFaceCapacity = grown;
  }
  char* copy = strdup(name);
  if (!copy) {
    LO_SetError(state);
    return nullptr;
  }
  page->fontFaces[page->fontFaceCount++] = copy;
  return copy;
}

// The caller frees the result, as the block code does with its tag parameters. Without a context
// the charset passed on is 0.
char* LO_TagParamValue(ViewContext* context, const PARSE_Tag* tag, const char* name) {
  int charset = context ? (context->charset.docCharset & 0x7FF) : 0;
  return PARSE_AttributeValue(tag, name, charset);
}

int LO_ParseParagraphAlign(const char* text) {
  if (!text) return LO_ALIGN_LEFT;
  if (StartsWithNoCase(text, "left")) return LO_ALIGN_LEFT;
  if (StartsWithNoCase(text, "right")) return LO_ALIGN_RIGHT;
  if (StartsWithNoCase(text, "center")) return LO_ALIGN_CENTER;
  if (StartsWithNoCase(text, "justify")) return LO_ALIGN_JUSTIFY;
  return LO_ALIGN_LEFT;
}

// Codes 1 and 2 mean left and right, as in LO_ParseImageAlign, and 0 means centred. Missing or
// unknown words count as left.
int LO_ParseTableAlign(const char* text) {
  if (!text) return 1;
  if (StartsWithNoCase(text, "left")) return 1;
  if (StartsWithNoCase(text, "right")) return 2;
  if (StartsWithNoCase(text, "middle") || StartsWithNoCase(text, "center")) return 0;
  return 1;
}

int LO_ParseCellVAlign(const char* text) {
  if (!text) return 3;
  if (StartsWithNoCase(text, "top")) return 3;
  if (StartsWithNoCase(text, "bottom")) return 4;
  if (StartsWithNoCase(text, "middle") || StartsWithNoCase(text, "center")) return 0;
  if (StartsWithNoCase(text, "baseline")) return 5;
  return 3;
}

// Unknown or missing words give 5, the code of "baseline". Words are compared whole, so "middle"
// (6) does not catch "absmiddle" (0). Left and right alone make the image float: "RIGHT" gives 2
// and sets floats.
int LO_ParseImageAlign(const char* text, bool* floats) {
  static const struct {
    const char* word;
    int code;
  } kWords[] = {{"middle", 6},    {"absmiddle", 0}, {"abscenter", 0}, {"left", 1},   {"right", 2}, {"texttop", 3},
                {"absbottom", 4}, {"baseline", 5},  {"center", 6},    {"bottom", 7}, {"top", 8}};
  int code = 5;
  if (text)
    for (const auto& w : kWords)
      if (StartsWithNoCase(text, w.word)) {
        code = w.code;
        break;
      }
  if (floats) *floats = code == 1 || code == 2;
  return code;
}

// Reads leading digits and ignores what follows: "50%" gives 50 with percent set, "12px" gives 12,
// "abc" gives 0. The caller turns a percentage into pixels.
int32_t LO_ParseLength(const char* text, bool* percent) {
  if (percent) *percent = false;
  if (!text) return 0;
  if (percent && strchr(text, '%')) *percent = true;
  long v = strtol(text, nullptr, 10);
  return static_cast<int32_t>(v > LO_MAX_LENGTH ? LO_MAX_LENGTH : v < -LO_MAX_LENGTH ? -LO_MAX_LENGTH : v);
}

// Setting bit 0x20 maps capitals to small letters, 'Q' (0x51) to 'q' (0x71), so one range test
// serves both. Digits and the underscore pass; an empty string does not.
bool LO_IsNameStart(const char* text) {
  if (!text) return false;
  unsigned char c = static_cast<unsigned char>(*text);
  return ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// Limits the value to a billion either way before LO_RelativeSize adds it to the base in 64 bits,
// so the sum cannot overflow.
static int64_t Number(const char* text) {
  long v = strtol(text, nullptr, 10);
  if (v > 1000000000L) return 1000000000L;
  if (v < -1000000000L) return -1000000000L;
  return v;
}

// A sign makes the text relative: with base 3 and range 1 to 7, "+2" gives 5, "-1" gives 2, "6"
// gives 6 and "+9" gives 12, cut to 7. Missing or empty text returns the base as it is, without
// the range check.
int32_t LO_RelativeSize(int32_t base, const char* text, int32_t minimum, int32_t maximum) {
  if (!text || !*text) return base;
  int64_t v;
  if (*text == '+') v = static_cast<int64_t>(base) + Number(text + 1);
  else if (*text == '-') v = static_cast<int64_t>(base) - Number(text + 1);
  else v = Number(text);
  if (v < minimum) v = minimum;
  if (v > maximum) v = maximum;
  return static_cast<int32_t>(v);
}

int32_t LO_RelativeFontSize(int32_t base, const char* text) { return LO_RelativeSize(base, text, 1, 7); }
int32_t LO_RelativePointSize(int32_t base, const char* text) { return LO_RelativeSize(base, text, 1, 1600); }
