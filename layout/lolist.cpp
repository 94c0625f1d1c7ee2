// Lists: the list-level stack, UL, OL, MENU, DIR and LI, bullets and item
// numbers, and the alphabetic and roman numbering. An entry's margins are
// the ones in force inside its level; leaving a level gives the state the
// margins of the entry below.
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "layout/lodisplay.h"
#include "layout/lointernal.h"
#include "layout/lyrcomp.h"
#include "layout/pa_parse.h"

namespace {

// Never below 1, so an unset or negative conversion factor still gives indents of some width.
int32_t PixX(ViewContext* context) { return context->convertPixX > 0 ? context->convertPixX : 1; }

// The base entry from LO_NewListBase carries tagType -1, so a state with just that entry counts as
// outside any list.
bool InList(LO_DocState* state) { return state->listStack && state->listStack->tagType != -1; }

// START and VALUE: from 1 to a billion, so that counting on from there
// stays in range.
int32_t ItemNumber(const char* text) {
  // Text without a leading number gives 0 from strtol and so ends up as 1, as do "0" and "-5";
  // 3000000000 becomes 1000000000.
  long v = strtol(text, nullptr, 10);
  return v < 1 ? 1 : v > 1000000000L ? 1000000000 : static_cast<int32_t>(v);
}

// Returns a malloc'd copy of body with a period added, which the caller frees. The length counts
// the period but not the terminator: "iv" gives "iv." and 3. When memory runs out the result is
// null and *length is left as it was.
char* Finish(const char* body, int32_t* length) {
  size_t n = strlen(body);
  char* out = static_cast<char*>(malloc(n + 2));
  if (!out) return nullptr;
  memcpy(out, body, n);
  out[n] = '.';
  out[n + 1] = 0;
  if (length) *length = static_cast<int32_t>(n + 1);
  return out;
}

// Puts a finished bullet or number on the current line. The line fields are set after the append
// so that the marker's own metrics stand, and lineIsEmpty stays 1 because a marker alone is not
// content; LO_LayoutListItem clears it again for list items.
void AppendMarker(ViewContext* context, LO_DocState* state, LO_Item* e, int32_t baseline, int32_t lineHeight,
                  int32_t kind) {
  e->any.elementId = state->page->nextElementId++;
  LO_AppendToLine(context, state, e, 0);
  state->baseline = baseline;
  state->lineHeight = lineHeight;
  state->lineIsEmpty = 1;
  state->buildingKind = kind;
}

}  // namespace

// Full names are matched first, without regard to case. After that the first letter alone decides,
// and there case matters: "i" gives lower roman and "I" upper roman. Anything else, such as "1",
// falls back to the list type's own default, as does a missing or empty keyword.
int32_t LO_ListStyleOfKeyword(const char* keyword, int32_t tagType) {
  int32_t fallback = tagType == P_NUM_LIST ? LO_BULLET_DECIMAL : LO_BULLET_DISC;
  if (!keyword || !*keyword) return fallback;
  static const struct {
    const char* name;
    int32_t style;
  } kNames[] = {{"none", 0},    {"disc", 1},        {"circle", 7},      {"round", 7},       {"square", 8},
                {"decimal", 2}, {"lower-roman", 4}, {"upper-roman", 3}, {"lower-alpha", 6}, {"upper-alpha", 5}};
  for (const auto& k : kNames)
    if (strcasecmp(keyword, k.name) == 0) return k.style;
  switch (keyword[0]) {
    case 'A': return LO_BULLET_UPPER_ALPHA;
    case 'I': return LO_BULLET_UPPER_ROMAN;
    case 'a': return LO_BULLET_LOWER_ALPHA;
    case 'i': return LO_BULLET_LOWER_ROMAN;
    default: return fallback;
  }
}

// Counts a to z, then aa, ab and so on. The result is malloc'd and belongs to the caller; zero and
// negative numbers have no letters and give " .".
char* LO_AlphaNumber(int32_t number, bool upper, int32_t* length) {
  if (number <= 0) {
    if (length) *length = 2;
    return strdup(" .");
  }
  char digits[21];
  int n = 0;
  uint32_t v = static_cast<uint32_t>(number);
  while (v > 0 && n < 20) {
    // There is no zero digit in this numbering, so each round takes one off before dividing. 28
    // becomes 27, which gives 'b' and carries 1; that becomes 0 and gives 'a', so the text is
    // "ab.". 26 becomes 25, gives 'z' and carries nothing.
    --v;
    digits[n++] = static_cast<char>((upper ? 'A' : 'a') + v % 26);
    v /= 26;
  }
  char body[21];
  // The digits came out last letter first, so they are turned round here.
  for (int i = 0; i < n; ++i) body[i] = digits[n - 1 - i];
  body[n] = 0;
  return Finish(body, length);
}

// Writes each decimal digit with the one, five and ten signs of its place: 1994 is M, CM, XC, IV.
// The caller frees the result. Zero and negative numbers leave the body empty and give just ".".
char* LO_RomanNumber(int32_t number, bool upper, int32_t* length) {
  // There is no sign for five thousand, so larger numbers are brought into 1 to 3999. That keeps
  // the thousands digit at 3 or less and the text at 15 letters or fewer, as in MMMDCCCLXXXVIII.
  if (number >= 4000) number = number % 3999 + 1;
  if (number < 0) number = 0;
  const char* ones = upper ? "IXCM" : "ixcm";
  const char* fives = upper ? "VLD" : "vld";
  char body[32];
  int n = 0;
  const int digits[4] = {number / 1000 % 10, number / 100 % 10, number / 10 % 10, number % 10};
  for (int i = 0; i < 4; ++i) {
    int pos = 3 - i;  // 3 thousands ... 0 units
    int d = digits[i];
    // The tests on pos keep the thousands away from the nine, five and four forms, since both sign
    // strings end there. For a 9 in the hundreds, pos is 2 and the signs are C and then M.
    if (pos < 3 && d == 9) {
      body[n++] = ones[pos];
      body[n++] = ones[pos + 1];
      continue;
    }
    // A 7 writes the five sign here and leaves 2 for the loop below, giving VII. Nine has been
    // dealt with already, so at most 3 are left.
    if (pos < 3 && d >= 5) {
      body[n++] = fives[pos];
      d -= 5;
    }
    if (pos < 3 && d == 4) {
      body[n++] = ones[pos];
      body[n++] = fives[pos];
      continue;
    }
    while (d-- > 0) body[n++] = ones[pos];
  }
  body[n] = 0;
  return Finish(body, length);
}

// Makes the bottom entry of the stack, with level 0 from calloc and the full width between the
// insets as its margins. The caller puts it on the stack; null means that memory ran out.
LO_ListLevel* LO_NewListBase(LO_DocState* state) {
  auto* e = static_cast<LO_ListLevel*>(calloc(1, sizeof(LO_ListLevel)));
  if (!e) return nullptr;
  e->tagType = -1;
  e->itemNumber = 1;
  e->bulletStyle = LO_BULLET_DISC;
  e->leftMargin = state->leftInset;
  e->rightMargin = state->width - state->rightInset;
  return e;
}

// Pushes an entry holding the margins in force now. Callers that indent do so afterwards and then
// store the new margins in the entry themselves. If memory runs out the error is set and the stack
// stays as it was, so callers test the page's errorFlag before they touch the top entry.
void LO_EnterListLevel(LO_DocState* state, PARSE_Tag* tag, int quoteKind) {
  auto* e = static_cast<LO_ListLevel*>(calloc(1, sizeof(LO_ListLevel)));
  if (!e) {
    LO_SetError(state);
    return;
  }
  LO_ListLevel* top = state->listStack;
  int32_t type = tag ? tag->type : -1;
  if (type == P_UNUM_LIST || type == P_MENU || type == P_DIRECTORY) e->bulletStyle = LO_BULLET_DISC;
  else if (type == P_NUM_LIST) e->bulletStyle = LO_BULLET_DECIMAL;
  // Quotes, divisions and columns are not lists of their own: they take over bullet, number and
  // level, so an LI inside goes on in the style of the list around them. Items inside count on
  // this entry's copy of the number, and the count is not carried back on leaving.
  if (top && (type == P_BLOCKQUOTE || type == P_DIVISION || type == P_MULTICOLUMN)) {
    e->bulletStyle = top->bulletStyle;
    e->itemNumber = top->itemNumber;
    e->level = top->level;
    e->tagType = type;
    if (top->tagType != -1) {
      e->tagType = top->tagType;
      // The tag is changed as well, so after this call tag->type may name the enclosing list
      // instead of the element that was read.
      tag->type = static_cast<int16_t>(top->tagType);
    }
  } else {
    e->level = top ? top->level + 1 : 1;
    e->itemNumber = 1;
    e->tagType = type;
  }
  e->leftMargin = state->leftMargin;
  e->rightMargin = state->rightMargin;
  e->quoteKind = static_cast<uint8_t>(quoteKind);
  if (quoteKind) {
    // Finished lines run up to lineCount - 2, so this is the index of the first line of the
    // quotation. The caller must have ended the line before it.
    e->lineCount = state->lineCount - 1;
    // Taken before the caller indents, so the bar or sign stands at the outer margin, inside the
    // quotation's indent.
    e->quoteLeft = state->leftMargin;
  }
  // Counts the levels with a sign from this one down to the base. Zero tells LO_AddQuoteMarkers
  // that it can stop walking.
  e->markedLevels = (top ? top->markedLevels : 0) + (quoteKind == 2 || quoteKind == 3 ? 1 : 0);
  e->next = top;
  state->listStack = e;
}

// Takes off the top entry, whatever opened it, but never the base entry, so the stack does not run
// empty; null means there was nothing to leave. The caller restores the margins from the new top
// and frees the entry.
LO_ListLevel* LO_LeaveListLevel(LO_DocState* state, int32_t) {
  LO_ListLevel* top = state->listStack;
  if (!top || !top->next) return nullptr;
  state->listStack = top->next;
  top->next = nullptr;
  return top;
}

void LO_StartList(ViewContext* context, LO_DocState* state, PARSE_Tag* tag) {
  LO_CloseOpenParagraph(context, state, tag);
  int32_t type = tag->type;
  // Read before the new level is pushed. Without a TYPE, unnumbered lists use a disc at the
  // outermost level, a circle one level in and a square from there on.
  int32_t outerLevel = state->listStack ? state->listStack->level : 0;
  int32_t style;
  char* typeAttr = LO_TagParamValue(context, tag, "type");
  if (typeAttr) style = LO_ListStyleOfKeyword(typeAttr, type);
  else if (type == P_NUM_LIST) style = LO_BULLET_DECIMAL;
  else style = outerLevel == 0 ? LO_BULLET_DISC : outerLevel == 1 ? LO_BULLET_CIRCLE : LO_BULLET_SQUARE;
  free(typeAttr);
  int32_t start = 1;
  if (char* s = LO_TagParamValue(context, tag, "start")) {
    start = ItemNumber(s);
    free(s);
  }
  char* compact = LO_TagParamValue(context, tag, "compact");
  // Being present is enough; the value is not looked at.
  bool isCompact = compact != nullptr;
  free(compact);
  // InList has to be asked before the push, as the new entry would make it true. A nested list
  // gets the smaller gap.
  LO_SeparateBlock(context, state, 0, InList(state) ? 1 : 2);
  bool mquote = type == P_MQUOTE;
  LO_EnterListLevel(state, tag, mquote ? 1 : 0);
  // Without a new entry the top is still the outer level, and the lines below would overwrite its
  // margins, style and number.
  if (state->page->errorFlag) return;
  int32_t indent = 40 * PixX(context);
  // Mail quotations move in by a third: 13 at a scale of 1, against 40 for a list.
  if (mquote) indent /= 3;
  state->leftMargin += indent;
  state->x = state->leftMargin;
  LO_ListLevel* top = state->listStack;
  // Replaces the margins copied by the push, so that levels opened inside come back to the
  // indented ones.
  top->leftMargin = state->leftMargin;
  top->rightMargin = top->next ? top->next->rightMargin : state->rightMargin;
  top->bulletStyle = style;
  top->itemNumber = start;
  top->compact = isCompact ? 1 : 0;
}

void LO_EndList(ViewContext* context, LO_DocState* state) {
  LO_CloseOpenParagraph(context, state, nullptr);
  // A line with items on it is not blank, so earlier blank lines must not count towards the gap
  // asked for below.
  if (state->lineHead) state->blankLineCount = 0;
  LO_ListLevel* left = LO_LeaveListLevel(state, -1);
  if (left) {
    state->leftMargin = state->listStack->leftMargin;
    state->rightMargin = state->listStack->rightMargin;
  }
  // Asked after the pop, so it is the surrounding level that decides the size of the gap.
  if (InList(state)) LO_SeparateBlock(context, state, 0, 1);
  else LO_SeparateBlock(context, state, 0, 2);
  state->x = state->leftMargin;
  if (left && left->quoteKind == 1) {
    // Mail quotations get their bars once their lines are known; the blank
    // lines that end the block get none.
    int32_t last = state->lineCount - 2;
    while (last >= left->lineCount && state->lineIndex[last]->type == LO_LINEFEED) --last;
    LO_AddQuotationBars(context, state, left->lineCount, last, left->quoteLeft);
  }
  free(left);
}

// Puts a blue bar in front of the finished lines first to last. Each bar becomes the head of its
// line in lineIndex. Quotations inside one another close from the inside out, so an outer bar
// lands before the inner one. If an element can't be had, the lines done so far keep their bars.
void LO_AddQuotationBars(ViewContext* context, LO_DocState* state, int32_t first, int32_t last, int32_t x) {
  if (first < 0) first = 0;
  LO_TextStyle* base = LO_DefaultTextStyle(state, context);
  if (!base) return;
  LO_TextStyle t = *base;
  // The copy gets a colour of its own, so it must not bring along the base style's font pointer or
  // its link to the next style.
  t.feFont = nullptr;
  t.next = nullptr;
  t.fgColor[0] = t.fgColor[1] = 0;
  t.fgColor[2] = 255;
  LO_TextStyle* style = LO_InternTextStyle(state, &t);
  for (int32_t i = first; i <= last && i <= state->lineCount - 2; ++i) {
    LO_Item* head = state->lineIndex[i];
    LO_Item* bar = LO_AllocElement(context, state, LO_BULLET, nullptr, 0);
    if (!bar) return;
    bar->any.elementId = state->page->nextElementId++;
    bar->any.x = x;
    bar->any.y = head->any.y;
    bar->any.width = 5;
    // lineHeight is set too because this bar is now the head of the line, and an outer quotation
    // that closes later reads its height from there.
    bar->any.height = bar->any.lineHeight = head->any.lineHeight;
    bar->bullet.bulletKind = LO_BULLET_QUOTE;
    bar->bullet.style = style;
    bar->bullet.selStart = bar->bullet.selEnd = -1;
    bar->any.prev = head->any.prev;
    bar->any.next = head;
    if (head->any.prev) head->any.prev->any.next = bar;
    head->any.prev = bar;
    state->lineIndex[i] = bar;
    if (state->drawingHeld) continue;
    if (LYR_Compositor* c = context->compositor) {
      // The order is top, left, bottom, right.
      LYR_Rect r{bar->any.y, bar->any.x, bar->any.y + bar->any.height, bar->any.x + bar->any.width};
      LYR_DamageDocRect(c, &r, 0);
    } else {
      LO_DrawElement(context, bar, 0, 0, LO_CLIP_ALL_ORIGIN, LO_CLIP_ALL_ORIGIN, LO_CLIP_ALL_SIZE, LO_CLIP_ALL_SIZE);
    }
  }
}

void LO_LayoutListItem(ViewContext* context, LO_DocState* state, PARSE_Tag* tag) {
  if (state->lineHead) state->blankLineCount = 0;
  LO_SeparateBlock(context, state, 0, 1);
  // Makes the start of an item count as already separated, so that tests of blankLineCount against
  // 1 or 2 find enough until something resets it.
  state->blankLineCount = 2;
  LO_ListLevel* top = state->listStack;
  if (!top) return;
  int32_t style = top->bulletStyle;
  if (char* t = LO_TagParamValue(context, tag, "type")) {
    // In a numbered list the first letter of TYPE decides, and any other letter means decimal.
    // Other lists compare whole words. Description lists ignore it.
    if (top->tagType == P_NUM_LIST) {
      switch (t[0]) {
        case 'A': style = LO_BULLET_UPPER_ALPHA; break;
        case 'a': style = LO_BULLET_LOWER_ALPHA; break;
        case 'I': style = LO_BULLET_UPPER_ROMAN; break;
        case 'i': style = LO_BULLET_LOWER_ROMAN; break;
        default: style = LO_BULLET_DECIMAL;
      }
    } else if (top->tagType != P_DESC_LIST) {
      if (strcasecmp(t, "round") == 0 || strcasecmp(t, "circle") == 0) style = LO_BULLET_CIRCLE;
      else if (strcasecmp(t, "square") == 0) style = LO_BULLET_SQUARE;
      else style = LO_BULLET_DISC;
    }
    free(t);
  }
  // Stored in the level, so a TYPE on one item also holds for the items after it.
  top->bulletStyle = style;
  if (char* v = LO_TagParamValue(context, tag, "value")) {
    // Restarts the count from here: VALUE=5 makes this item 5 and the next one 6.
    top->itemNumber = ItemNumber(v);
    free(v);
  }
  // Relies on the numbered styles lying together between these two constants. A new numbered style
  // has to fall inside the range to get a number.
  if (style >= LO_BULLET_DECIMAL && style <= LO_BULLET_LOWER_ALPHA) {
    LO_AddItemNumber(context, state);
    ++top->itemNumber;
  } else {
    LO_AddBullet(context, state);
  }
  // Undoes the marker's lineIsEmpty, so that an item without text still keeps its line.
  state->lineIsEmpty = 0;
  state->endsInSpace = 1;
}

// Draws the bullet to the left of state->x, half as big as the text is high. With a text height of
// 16 the bullet is 8 wide, starts 16 before the text and sits 4 down, which centres it.
void LO_AddBullet(ViewContext* context, LO_DocState* state) {
  LO_Item* e = LO_AllocElement(context, state, LO_BULLET, state->editorElement, state->editorOffset);
  if (!e) return;
  LO_TextStyle* style = LO_TopTextStyle(state);
  if (!style) style = LO_DefaultTextStyle(state, context);
  LO_TextMetrics m;
  LO_MeasureText(context, style, " ", 1, &m);
  int32_t a = m.ascent, d = m.descent;
  int32_t windowLeft = state->leftInset;
  int32_t s = (a + d) / 2;
  // Shrinks the bullet to fit the room up to the window's left inset: with 10 free it becomes 4.
  // With less than 4 free that gives no usable size, and 5 is used instead.
  if (2 * s >= state->x - windowLeft) s = (state->x - windowLeft) / 2 - 1;
  if (s < 1) s = 5;
  int32_t x = state->x - 2 * s;
  if (x < windowLeft) x = windowLeft;
  e->any.x = x;
  e->any.y = state->y;
  e->any.yOffset = (a + d - s) / 2;
  e->any.width = e->any.height = s;
  e->bullet.style = style;
  e->bullet.level = static_cast<int16_t>(state->listStack ? state->listStack->level : 0);
  e->bullet.bulletKind = state->listStack ? state->listStack->bulletStyle : LO_BULLET_DISC;
  e->bullet.selStart = e->bullet.selEnd = -1;
  AppendMarker(context, state, e, a, a + d, LO_BULLET);
  // The bullet had to start at the inset, so there was no room beside the text. The text moves
  // right, past the bullet and a gap as wide again.
  if (x == windowLeft) state->x += e->any.xOffset + 2 * e->any.width;
}

// Builds the number as a text element that ends half a line height before state->x, so the periods
// of a list line up. It uses the level's current number; counting on is left to LO_LayoutListItem.
void LO_AddItemNumber(ViewContext* context, LO_DocState* state) {
  LO_ListLevel* top = state->listStack;
  int32_t style = top ? top->bulletStyle : LO_BULLET_DECIMAL;
  int32_t n = top ? top->itemNumber : 1;
  char* text = nullptr;
  int32_t length = 0;
  // The editor shows a sign for the kind of numbering and not the number itself.
  if (context->isEditor) {
    const char* mark = style == LO_BULLET_LOWER_ROMAN   ? "x"
                       : style == LO_BULLET_UPPER_ROMAN ? "X"
                       : style == LO_BULLET_UPPER_ALPHA ? "A"
                       : style == LO_BULLET_LOWER_ALPHA ? "a"
                                                        : "#";
    text = strdup(mark);
    length = 1;
  } else if (style == LO_BULLET_LOWER_ALPHA || style == LO_BULLET_UPPER_ALPHA) {
    text = LO_AlphaNumber(n, style == LO_BULLET_UPPER_ALPHA, &length);
  } else if (style == LO_BULLET_LOWER_ROMAN || style == LO_BULLET_UPPER_ROMAN) {
    text = LO_RomanNumber(n, style == LO_BULLET_UPPER_ROMAN, &length);
  } else {
    char buf[16];
    length = snprintf(buf, sizeof buf, "%d.", static_cast<int>(n));
    text = strdup(buf);
  }
  if (!text) {
    LO_SetError(state);
    return;
  }
  LO_Item* e = LO_AllocElement(context, state, LO_TEXT, state->editorElement, state->editorOffset);
  // The element's text comes from LO_AllocText; the malloc'd string is just a work copy and is
  // freed on both paths.
  char* copy = e ? LO_AllocText(state, length + 1) : nullptr;
  if (!copy) {
    free(text);
    if (e) LO_SetError(state);
    return;
  }
  memcpy(copy, text, static_cast<size_t>(length) + 1);
  free(text);
  LO_TextStyle* ts = LO_TopTextStyle(state);
  if (!ts) ts = LO_DefaultTextStyle(state, context);
  LO_TextMetrics m;
  LO_MeasureText(context, ts, copy, length, &m);
  int32_t h = m.ascent + m.descent;
  // With state->x at 40, a height of 16 and a width of 20, the number runs from 12 to 32. A wider
  // one stops at the left inset.
  int32_t x = state->x - h / 2 - m.width;
  if (x < state->leftInset) x = state->leftInset;
  e->any.x = x;
  e->any.y = state->y;
  e->any.width = m.width;
  e->any.height = h;
  e->text.text = copy;
  e->text.textLength = static_cast<int16_t>(length);
  e->text.anchor = state->activeAnchor;
  e->text.style = ts;
  e->text.attrFlags = state->wrapAllowed ? LO_ELE_BREAKABLE : 0;
  e->text.selStart = e->text.selEnd = -1;
  AppendMarker(context, state, e, m.ascent, h, LO_TEXT);
}

// ---- Definition lists ----

namespace {

// True when nothing has been put on the current line yet, so there is no line to end.
bool LineFeedPending(LO_DocState* state) { return state->lineHead == nullptr; }

}  // namespace

void LO_LayoutDescList(ViewContext* context, LO_DocState* state, PARSE_Tag* tag) {
  int32_t indent = 40 * PixX(context);
  if (!tag->isEnd) {
    LO_CloseOpenParagraph(context, state, tag);
    LO_SeparateBlock(context, state, 0, InList(state) ? 1 : 2);
    LO_ListLevel* outer = state->listStack;
    if (outer && outer->tagType == P_DESC_LIST && outer->listState == 1) {
      state->leftMargin += indent;
      outer->leftMargin = state->leftMargin;
    }
    char* compact = LO_TagParamValue(context, tag, "compact");
    LO_EnterListLevel(state, tag, 0);
    if (state->page->errorFlag) {
      free(compact);
      return;
    }
    LO_ListLevel* top = state->listStack;
    top->bulletStyle = LO_BULLET_DISC;
    // State 1 means the margin is at the terms; 2 means LO_LayoutDescData has added its indent.
    // The two states keep the indent from being added or taken off twice.
    top->listState = 1;
    top->compact = compact ? 1 : 0;
    free(compact);
    state->x = state->leftMargin;
    return;
  }
  LO_ListLevel* left = LO_LeaveListLevel(state, P_DESC_LIST);
  if (left) {
    state->leftMargin = state->listStack->leftMargin;
    state->rightMargin = state->listStack->rightMargin;
  }
  free(left);
  // Breaks when the line holds something or when there are fewer blank lines than the surrounding
  // level wants, so that lists ending together do not pile up gaps.
  if (!LineFeedPending(state) || state->blankLineCount < (InList(state) ? 1 : 2))
    LO_SeparateBlock(context, state, 0, InList(state) ? 1 : 2);
  state->x = state->leftMargin;
}

// Takes back the indent of the data before it, if there was any. The amount must stay equal to the
// one LO_LayoutDescData adds.
void LO_LayoutDescTerm(ViewContext* context, LO_DocState* state) {
  LO_ListLevel* top = state->listStack;
  if (top && top->tagType == P_DESC_LIST && top->listState > 1) {
    top->leftMargin -= 40 * PixX(context);
    state->leftMargin = top->leftMargin;
    top->listState = 1;
  }
  if (!LineFeedPending(state)) LO_SeparateBlock(context, state, 0, 1);
  state->x = state->leftMargin;
}

void LO_LayoutDescData(ViewContext* context, LO_DocState* state) {
  int32_t indent = 40 * PixX(context);
  LO_ListLevel* top = state->listStack;
  bool dl = top && top->tagType == P_DESC_LIST;
  // Several data entries after one term share a single indent, as the state is 2 after the first.
  if (dl && top->listState == 1) {
    top->leftMargin += indent;
    state->leftMargin = top->leftMargin;
    top->listState = 2;
  }
  // In a compact list the data stays on the term's line if the term ends before the data margin.
  // With that margin at 80, a term ending at 70 keeps its line and one ending at 95 forces a new
  // one. The margin must already have been moved above.
  if (top && top->compact && state->x < top->leftMargin) LO_PlaceFloats(context, state);
  else if (!LineFeedPending(state)) LO_SeparateBlock(context, state, 0, 1);
  // Outside a description list the margin stays where it is and just the starting position is
  // indented.
  state->x = state->leftMargin + (dl ? 0 : indent);
}

// ---- Quotations ----

namespace {

// Builds the sign for one quoting level, a fixed-width ">" for kind 2 and a blue bar otherwise,
// and sets the line's baseline. Numbering and appending the element are left to the callers. Null
// means it could not be made.
LO_Item* MakeQuoteMarker(ViewContext* context, LO_DocState* state, LO_ListLevel* entry) {
  LO_TextStyle* base = LO_DefaultTextStyle(state, context);
  if (!base) return nullptr;
  LO_TextStyle t = *base;
  t.feFont = nullptr;
  t.next = nullptr;
  int32_t x = entry->quoteLeft < state->leftInset ? state->leftInset : entry->quoteLeft;
  if (entry->quoteKind == 2) {
    t.fontMask |= LO_FONT_FIXED;
    LO_TextStyle* style = LO_InternTextStyle(state, &t);
    LO_Item* e = LO_AllocElement(context, state, LO_TEXT, nullptr, 0);
    char* text = e ? LO_AllocText(state, 2) : nullptr;
    if (!text) {
      LO_SetError(state);
      return nullptr;
    }
    text[0] = '>';
    text[1] = 0;
    LO_TextMetrics m;
    LO_MeasureText(context, style, text, 1, &m);
    e->any.x = x;
    e->any.y = state->y;
    e->any.width = m.width;
    e->any.height = m.ascent + m.descent;
    e->text.text = text;
    e->text.textLength = 1;
    e->text.style = style;
    e->text.selStart = e->text.selEnd = -1;
    state->baseline = m.ascent;
    return e;
  }
  t.fgColor[0] = 0;
  t.fgColor[1] = 0;
  t.fgColor[2] = 255;
  LO_TextStyle* style = LO_InternTextStyle(state, &t);
  LO_Item* e = LO_AllocElement(context, state, LO_BULLET, nullptr, 0);
  if (!e) return nullptr;
  LO_TextMetrics m;
  LO_MeasureText(context, style, " ", 1, &m);
  e->any.x = x;
  e->any.y = state->y;
  e->any.width = 5;
  e->any.height = m.ascent + m.descent < 5 ? 5 : m.ascent + m.descent;
  e->bullet.bulletKind = LO_BULLET_QUOTE;
  e->bullet.style = style;
  e->bullet.level = static_cast<int16_t>(state->listStack ? state->listStack->level : 0);
  e->bullet.selStart = e->bullet.selEnd = -1;
  state->baseline = m.ascent;
  return e;
}

}  // namespace

// Signs the line on which a quotation opens. Plain and mail quotations have no sign of this sort
// and are passed over.
void LO_AddQuoteMarker(ViewContext* context, LO_DocState* state, LO_ListLevel* entry) {
  if (!entry || (entry->quoteKind != 2 && entry->quoteKind != 3)) return;
  LO_Item* e = MakeQuoteMarker(context, state, entry);
  if (!e) return;
  e->any.elementId = state->page->nextElementId++;
  LO_AppendToLine(context, state, e, 0);
  state->lineHeight = e->any.height;
  state->lineIsEmpty = 1;
  state->buildingKind = entry->quoteKind == 2 ? LO_TEXT : LO_BULLET;
}

void LO_AddQuoteMarkers(ViewContext* context, LO_DocState* state) {
  LO_ListLevel* quoting[64];
  int n = 0;
  // Deep lists without marks would otherwise be walked at every line.
  for (LO_ListLevel* l = state->listStack; l && l->markedLevels > 0 && n < 64; l = l->next)
    if (l->quoteKind == 2 || l->quoteKind == 3) quoting[n++] = l;
  LO_Item* last = nullptr;
  // The stack was walked from the inside out, so going backwards puts the outer signs first on the
  // line. Beyond 64 quoting levels the outermost ones get no sign.
  for (int i = n - 1; i >= 0; --i) {  // outermost first
    LO_Item* e = MakeQuoteMarker(context, state, quoting[i]);
    if (!e) return;
    e->any.elementId = state->page->nextElementId++;
    LO_AppendToLine(context, state, e, 0);
    last = e;
  }
  // No level asked for a sign, so the line's height and kind are left alone.
  if (!last) return;
  state->lineHeight = last->any.height;
  state->lineIsEmpty = 1;
  state->buildingKind = LO_TEXT;
}

void LO_LayoutBlockquote(ViewContext* context, LO_DocState* state, PARSE_Tag* tag) {
  LO_ContentStarts(state);
  LO_CloseOpenParagraph(context, state, tag);
  int32_t indent = 40 * PixX(context);
  if (!tag->isEnd) {
    int kind = 0;
    if (char* type = LO_TagParamValue(context, tag, "type")) {
      if (strcasecmp(type, "cite") == 0) kind = 3;
      else if (strcasecmp(type, "quillon") == 0) kind = 2;
      free(type);
    }
    LO_SeparateBlock(context, state, 0, 2);
    LO_EnterListLevel(state, tag, kind);
    if (state->page->errorFlag) return;
    LO_ListLevel* top = state->listStack;
    // A plain quotation is narrowed on both sides; one with a sign moves in by a third on the left
    // and keeps its right margin.
    if (kind == 0) {
      state->leftMargin += indent;
      state->rightMargin -= indent;
    } else {
      state->leftMargin += indent / 3;
    }
    // Stored after the indent, so a level closed inside this one comes back to these margins. The
    // sign itself uses quoteLeft, which the push took before the indent.
    top->leftMargin = state->leftMargin;
    top->rightMargin = state->rightMargin;
    state->x = state->leftMargin;
    if (kind) LO_AddQuoteMarker(context, state, top);
    return;
  }
  LO_ListLevel* left = LO_LeaveListLevel(state, tag->type);
  if (left) {
    state->leftMargin = state->listStack->leftMargin;
    state->rightMargin = state->listStack->rightMargin;
  }
  // With enough blank lines there already, no new line is made. The current one may then still
  // bear this level's sign, which has to go because the level has ended.
  if (state->blankLineCount < 2) {
    LO_SeparateBlock(context, state, 0, 2);
  } else {
    LO_PlaceFloats(context, state);
    if (left && (left->quoteKind == 2 || left->quoteKind == 3) && state->lineTail) {
      LO_Item* sign = state->lineTail;  // the level's sign on the empty line
      // Signs are appended from the outermost inwards, so this level's is the last on the line and
      // those of outer levels stay.
      state->lineTail = sign->any.prev;
      if (state->lineTail) state->lineTail->any.next = nullptr;
      else state->lineHead = nullptr;
    }
  }
  free(left);
  state->x = state->leftMargin;
}
