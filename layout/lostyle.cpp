// Style levels of the page's style stack: whether style sheets apply, the
// level pushed for each tag and the undo actions its pop carries out, style
// lengths in pixels, and the properties tags read from the top level.
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "docscript/lkscript.h"
#include "docscript/stystack.h"
#include "layout/lointernal.h"
#include "layout/lotable.h"
#include "prefs/prefapi.h"

// The preference is read at each use: a hash lookup, and no watcher to
// lose when the preferences are read in again.
bool LO_StylesAllowed(ViewContext* context) {
  // A context that is being destroyed gets no styles, whatever the preference says.
  if (!context || (context->feData && context->feData->destroying)) return false;
  bool allowed = true;
  // A nonzero result from the reader allows styles whatever was read. They are refused only when
  // the result is 0 and the value is false.
  return PREF_ReadBool("browser.enable_style_sheets", &allowed) != 0 || allowed;
}

void LO_BindStyleRules(ViewContext* context, JSS_Table* tags, JSS_Table* classes, JSS_Table* ids) {
  LO_PageState* page = context ? LO_LookupPageState(context->documentId) : nullptr;
  if (!page || !page->styleStack) return;
  LO_AcquireLayoutLock();
  page->styleStack->AttachRules(tags, classes, ids);
  LO_ReleaseLayoutLock();
}

// Depth 0 is the top of the stack. Null covers a missing state, page or stack, and callers have to
// test for it.
STY_Level* LO_TopStyleLevel(LO_DocState* state) {
  if (!state || !state->page || !state->page->styleStack) return nullptr;
  return state->page->styleStack->LevelAtDepth(0);
}

// The text returned is the caller's to free.
char* LO_TopStyleText(LO_DocState* state, const char* name) {
  STY_Level* level = LO_TopStyleLevel(state);
  return level ? level->GetText(name) : nullptr;
}

// Edits the text in place and returns the same pointer, so ownership does not change. For
// "url(a.gif)", "a.gif)" is moved to the front with its terminator and the last bracket is cut,
// leaving "a.gif". The ranges overlap, hence memmove.
char* LO_UnwrapStyleURL(char* text) {
  if (!text || strncasecmp(text, "url(", 4) != 0) return text;
  size_t n = strlen(text + 4);
  memmove(text, text + 4, n + 1);
  if (n && text[n - 1] == ')') text[n - 1] = 0;
  return text;
}

// ---- Lengths ----

namespace {

// Never less than 1, because LO_ApplyBlockStyle divides by both scales.
int32_t ScaleX(ViewContext* c) { return c->convertPixX > 0 ? c->convertPixX : 1; }
int32_t ScaleY(ViewContext* c) { return c->convertPixY > 0 ? c->convertPixY : 1; }

// The height of the font on top of the stack, measured with a space. What counts as an em
// therefore depends on which style is on top at the moment of the call.
int32_t FontHeight(ViewContext* context, LO_DocState* state) {
  LO_TextMetrics m{};
  LO_MeasureText(context, LO_TopTextStyle(state), " ", 1, &m);
  int32_t h = m.ascent + m.descent;
  return h > 0 ? h : 1;
}

// Only the first two letters are compared, without regard to case, so "PX" is taken as px.
bool UnitIs(const std::string& units, const char* two) {
  return units.size() >= 2 && strncasecmp(units.c_str(), two, 2) == 0;
}

// Levels this file has to find by their tag.
const char* NameOf(PARSE_Tag* tag) {
  const char* name = tag ? PARSE_TagName(tag->type) : nullptr;
  return name ? name : "";
}

}  // namespace

// Turns a parsed length into pixels. The property's name matters as well as the unit: percentages
// and bare numbers mean something else for lineHeight, fontSize and height than for the rest.
double LO_StyleLengthToPixels(ViewContext* context, LO_DocState* state, const char* name, const STY_Number& n) {
  if (!context || !state || !name) return 0;
  double v = n.value;
  double ppp = context->pixelsPerPointX > 0 ? context->pixelsPerPointX : 1;
  double f = context->layoutScale > 0 ? context->layoutScale : 1;
  int32_t sx = ScaleX(context);
  const std::string& u = n.units;
  bool lineHeight = strcasecmp(name, "lineHeight") == 0, fontSize = strcasecmp(name, "fontSize") == 0;
  // A bare number is a multiple of the font height for lineHeight: 1.5 with a font 16 high gives
  // 24. Elsewhere it counts as pixels and, unlike px, also follows the layout scale.
  if (u.empty() || u[0] == ' ') return lineHeight ? v * FontHeight(context, state) : v * sx * f;
  if (u[0] == '%') {
    // Here the percentage refers to the font height: 120% with a font 20 high gives 24.
    if (lineHeight || fontSize) return v * FontHeight(context, state) / 100;
    if (strcasecmp(name, "height") == 0) return v * state->height / 100;
    // A pending width, when there is one, comes before the state's settled width.
    int32_t w = state->pendingWidth ? state->pendingWidth : state->width;
    return v * (w / 100);
  }
  if (UnitIs(u, "pt")) return v * ppp * f;
  if (UnitIs(u, "px")) return v * sx;
  // The absolute units go through points: 12 to a pica, 72 to an inch, and 72 / 2.54 = 28.346 to a
  // centimetre.
  if (UnitIs(u, "pc")) return v * 12 * ppp * f;
  if (UnitIs(u, "in")) return v * 72 * ppp * f;
  if (UnitIs(u, "cm")) return v * 28.346456692913385 * ppp * f;
  if (UnitIs(u, "mm")) return v * 2.834645669291339 * ppp * f;
  if (UnitIs(u, "em")) return v * FontHeight(context, state);
  // An ex is taken as half the font height in whole pixels, so a height of 15 gives 7.
  if (UnitIs(u, "ex")) return v * (FontHeight(context, state) / 2);
  return v * sx;
}

// A length property of the top level in pixels; false when absent.
static bool LevelLength(ViewContext* context, LO_DocState* state, STY_Level* level, const char* name, double* px) {
  STY_Number n{};
  // The result is written only when the property is there, so callers can preset a default and
  // ignore the return value.
  if (!level || !level->GetNumber(name, &n)) return false;
  *px = LO_StyleLengthToPixels(context, state, name, n);
  return true;
}

// Reads a width given as a keyword or as a length. A keyword of 0 stands for none matched, and the
// text is then parsed as a number.
int32_t LO_BorderWidth(ViewContext* context, LO_DocState* state, STY_Level* level, const char* name) {
  char* text = level ? level->GetText(name) : nullptr;
  if (!text) return 0;
  int32_t keyword = strcasecmp(text, "thin") == 0     ? 1
                    : strcasecmp(text, "medium") == 0 ? 3
                    : strcasecmp(text, "thick") == 0  ? 5
                                                      : 0;
  int32_t px;
  if (keyword) {
    px = keyword;
    // Some border styles need more room than the keyword alone gives: medium with double is 3 * 3
    // = 9 before scaling, and thin with groove is 2. Widths written as lengths are not multiplied.
    if (char* style = level->GetText("borderStyle")) {
      if (strcasecmp(style, "groove") == 0 || strcasecmp(style, "ridge") == 0) px *= 2;
      else if (strcasecmp(style, "double") == 0) px *= 3;
      free(style);
    }
    px *= ScaleX(context);
  } else {
    px = static_cast<int32_t>(LO_StyleLengthToPixels(context, state, name, STY_Level::ParseNumber(text)));
  }
  free(text);
  // A negative length counts as no border.
  return px < 0 ? 0 : px;
}

int32_t LO_StyleWidth(ViewContext* context, LO_DocState* state) {
  double px;
  if (!LevelLength(context, state, LO_TopStyleLevel(state), "width", &px)) return 0;
  // A result of 0 means that the property is absent, so a width that is present gives at least 1,
  // even for 0.4 pixels.
  return px < 1 ? 1 : static_cast<int32_t>(px);
}

int32_t LO_StyleHeight(ViewContext* context, LO_DocState* state) {
  double px;
  if (!LevelLength(context, state, LO_TopStyleLevel(state), "height", &px)) return 0;
  return px < 1 ? 1 : static_cast<int32_t>(px);
}

bool LO_StyleHidesContent(LO_DocState* state) {
  char* display = LO_TopStyleText(state, "display");
  bool hides = display && strcmp(display, "none") == 0;
  free(display);
  return hides;
}

// ---- Pushing and popping levels ----

int LO_PushTagStyle(ViewContext* context, LO_DocState* state, PARSE_Tag* tag) {
  // Returns 0 when no level was added, 1 when this function pushed one and 2 when
  // LO_StyleAttribute dealt with the tag's own style text. The caller can tell from this whether
  // there is a level to pop.
  LO_PageState* page = state->page;
  STY_Stack* stack = page->styleStack;
  if (!stack || !tag || tag->type == P_TEXT || !LO_StylesAllowed(context)) return 0;
  bool unknown = tag->type == P_UNKNOWN;
  // An unknown tag gets a level only when laying out again, and then only if it carries a
  // zq_ss_name.
  if (unknown && !state->relayout) return 0;
  // A cheap way out for pages without styles: unless the tag's raw text mentions one of the two
  // attributes, they are not parsed at all. The test looks for substrings, so it may let a tag
  // through needlessly but does not miss one.
  if (!stack->HasRules() && !stack->HasStyleInformation()) {
    if (!tag->text || (!strcasestr(tag->text, "style") && !strcasestr(tag->text, "zq_ss_name"))) return 0;
  }
  const char* const names[] = {"zq_ss_name", "class", "id", "style"};
  char* v[4] = {};
  PARSE_SelectedAttributes(tag, names, 4, v, context->charset.docCharset & 0x7FF);
  if (unknown && !v[0]) {
    for (char* s : v) free(s);
    return 0;
  }
  if (v[3] && lk_ScriptingAllowed(context)) {
    char* text = v[3];
    // The entry is nulled because the text is handed over. The loops that free v would otherwise
    // free it a second time.
    v[3] = nullptr;
    if (LO_StyleAttribute(context, state, tag, text)) {  // takes the text
      // Noting this turns off the quick exit above for the tags that follow.
      stack->NoteStyleInformation();
      for (char* s : v) free(s);
      return 2;
    }
  }
  char idBuffer[40];
  const char* id = v[2];
  // A tag without an id gets one built from the page's tag count: a count of 12 gives
  // zqImplicitID12. The buffer holds the 12 letters and the longest long with room to spare.
  if (!id) {
    snprintf(idBuffer, sizeof idBuffer, "zqImplicitID%ld", static_cast<long>(page->elementTags));
    id = idBuffer;
  }
  // A zq_ss_name replaces the tag's own name, and it is this name that later searches of the stack
  // compare.
  const char* name = v[0] ? v[0] : NameOf(tag);
  bool pushed = stack->Push(name, v[1], id);
  for (char* s : v) free(s);
  return pushed ? 1 : 0;
}

namespace {

// With nonZero, a value of "0" counts as absent. POP_TABLE and POP_LAYER use this, since they are
// set to "0" once they have been carried out.
bool LevelHas(STY_Level* level, const char* name, bool nonZero = false) {
  char* v = level->GetText(name);
  bool has = v && (!nonZero || strcmp(v, "0") != 0);
  free(v);
  return has;
}

void EndLine(ViewContext* context, LO_DocState* state) { LO_SeparateBlock(context, state, 0, 1); }

}  // namespace

// Undoes what applying the level did, guided by the POP_ and RESET_ marks left on it. Ending a box
// or a block can replace the document state, so the caller must go on with *statePtr and not with
// a state it kept.
void LO_PopStyleLevel(ViewContext* context, LO_DocState** statePtr, int32_t, int32_t depth) {
  LO_DocState* state = *statePtr;
  STY_Stack* stack = state->page->styleStack;
  STY_Level* live = stack ? stack->LevelAtDepth(depth) : nullptr;
  if (!live) return;
  // Ending a box lays out again, which pushes and pops levels above this
  // one: what it undoes is read from a copy, and it is removed by identity.
  STY_Level copy = *live;
  STY_Level* level = &copy;
  int32_t sy = ScaleY(context);
  if (LevelHas(level, "POP_PRE")) {
    state->preMode = 0;
    if (context->ops && context->ops->endPreformatted) context->ops->endPreformatted(context);
  } else if (LevelHas(level, "RESET_PRE")) {
    state->preMode = 1;
    if (context->ops && context->ops->beginPreformatted) context->ops->beginPreformatted(context);
  }
  bool table = LevelHas(level, "POP_TABLE", true);
  if (table) {
    // Set to "0" on the live level before the table ends: ending it lays out again and may come
    // back to this level, which must not end the same table twice. The page is saved because the
    // state does not survive the call.
    live->SetText("POP_TABLE", "0", 0x7FFFFFFF);
    LO_PageState* page = state->page;  // the box's cell state goes
    LO_EndBoxTable(context, state);
    *statePtr = state = LO_CurrentDocState(page);
  } else {
    double pad;
    // Bottom padding is added here only without a box, since a box has already received it as cell
    // padding.
    if (LevelLength(context, state, level, "paddingBottom", &pad) && pad > 0) {
      EndLine(context, state);
      state->y += static_cast<int32_t>(pad) * sy;
    }
  }
  if (LevelHas(level, "POP_ALIGNMENT")) {
    // The line is ended before the alignment is popped, so that the last line is still placed with
    // it.
    EndLine(context, state);
    if (state->alignStack) free(LO_AlignStackPop(state));
  }
  if (LevelHas(level, "POP_MARGINS")) {
    if (LO_ListLevel* left = LO_LeaveListLevel(state, -1)) free(left);
    // The margins come back from the level now on top of the list stack, so one must remain below
    // the level just left.
    state->leftMargin = state->listStack->leftMargin;
    state->rightMargin = state->listStack->rightMargin;
    EndLine(context, state);
    state->x = state->leftMargin;
  }
  if (LevelHas(level, "POP_LIST")) LO_EndList(context, state);
  double margin;
  if (LevelLength(context, state, level, "marginBottom", &margin) && margin > 0) {
    EndLine(context, state);
    state->y += static_cast<int32_t>(margin) * sy;
  }
  if (LevelHas(level, "POP_LINE_HEIGHT")) LO_HeightStackPop(state);
  if (LevelHas(level, "POP_FONT")) LO_AttrStackPop(state, P_UNKNOWN);
  if (LevelHas(level, "POP_HIDE_CONTENT")) state->discarding = 0;
  // The block ends after the other marks, as LO_ApplyBlockStyle opened it before setting margins,
  // alignment or a box. It is marked as done first, for the same reason as the table.
  if (LevelHas(level, "POP_LAYER", true)) {
    live->SetText("POP_LAYER", "0", 0x7FFFFFFF);
    LO_PageState* page = state->page;
    LO_EndBlock(context, state, true);
    *statePtr = LO_CurrentDocState(page);
  }
  // Removed by its pointer, since the depth given on entry may no longer lead to this level.
  stack->RemoveLevel(live);
}

// Closes the levels that table and list tags end by implication, start tags included: a new row
// closes the row before it. True means the tag belongs to this function, even when nothing was
// popped, and LO_PopStyleForEndTag then does no more.
bool LO_ClosePairedStyles(ViewContext* context, LO_DocState** statePtr, PARSE_Tag* tag) {
  STY_Stack* stack = (*statePtr)->page->styleStack;
  if (!stack) return false;
  const char* target = nullptr;
  std::vector<const char*> stops;
  switch (tag->type) {
    case P_LIST_ITEM:
      // The end tag of a list item is left to the general search by name.
      if (tag->isEnd) return false;
      target = "LI";
      stops = {"OL", "UL"};
      break;
    case P_TABLE:
      if (!tag->isEnd) return false;
      target = "TABLE";
      break;
    case P_TABLE_ROW:
      target = "TR";
      // A stop name ends the search, so that a row inside an inner table cannot close a row of the
      // table around it.
      stops = {"TABLE"};
      break;
    case P_TABLE_DATA:
    case P_TABLE_HEADER:
      target = "TD";
      stops = {"TR", "TABLE"};
      break;
    default: return false;
  }
  // With TD, TR, TABLE from the top down, a row tag passes TD, matches TR at depth 1 and pops two
  // levels; TABLE stays.
  for (int32_t d = 0; d < stack->Depth(); ++d) {
    const STY_TagRecord* r = stack->TagAtDepth(d);
    if (strcasecmp(r->tag.c_str(), target) == 0 ||
        (tag->type == P_TABLE_HEADER && strcasecmp(r->tag.c_str(), "TH") == 0) ||
        (tag->type == P_TABLE_DATA && strcasecmp(r->tag.c_str(), "TH") == 0)) {
      // Depth 0 is popped each time, because every removal moves the next level up to the top.
      for (int32_t k = 0; k <= d; ++k) LO_PopStyleLevel(context, statePtr, tag->type, 0);
      return true;
    }
    for (const char* stop : stops)
      if (strcasecmp(r->tag.c_str(), stop) == 0) return true;
  }
  return true;
}

void LO_PopStyleForEndTag(ViewContext* context, LO_DocState** statePtr, PARSE_Tag* tag) {
  if (LO_ClosePairedStyles(context, statePtr, tag)) return;
  STY_Stack* stack = (*statePtr)->page->styleStack;
  if (!stack || !stack->Depth()) return;
  // The level of this element: the nearest one of its name (an end tag
  // without its start pops nothing).
  const char* name = NameOf(tag);
  // Only the eight levels nearest the top are searched; a match further down is left alone.
  for (int32_t d = 0; d < stack->Depth() && d < 8; ++d)
    if (strcasecmp(stack->TagAtDepth(d)->tag.c_str(), name) == 0) {
      for (int32_t k = 0; k <= d; ++k) LO_PopStyleLevel(context, statePtr, tag->type, 0);
      return;
    }
}

// ---- Applying a level's properties ----

namespace {

// Each size word is replaced by a length that ParseNumber can read. The last two are in em and so
// depend on the font in force.
const char* const kFontSizes[][2] = {{"xx-small", "6pt"},  {"x-small", "8pt"},  {"small", "10pt"},
                                     {"medium", "12pt"},   {"large", "18pt"},   {"x-large", "27pt"},
                                     {"xx-large", "40pt"}, {"larger", "1.5em"}, {"smaller", "0.66667em"}};

}  // namespace

// Starts from a copy of the current text style, so whatever the level leaves out is inherited. All
// changes go on the stack as one style and POP_FONT is set to match. On false nothing was pushed
// and nothing needs undoing.
bool LO_ApplyTextStyle(ViewContext* context, LO_DocState* state, STY_Level* level, PARSE_Tag* tag, bool backgrounds) {
  if (!level) return false;
  LO_TextStyle t{};
  if (LO_TextStyle* top = LO_TopTextStyle(state)) t = *top;
  // The front end's font and the list link belong to the record copied from and must not pass into
  // the new style.
  t.feFont = nullptr;
  t.next = nullptr;
  bool any = false;
  if (char* color = level->GetText("color")) {
    LO_ParseStyleColor(color, &t.fgColor[0], &t.fgColor[1], &t.fgColor[2]);
    free(color);
    any = true;
  }
  int type = tag ? static_cast<int>(tag->type) : static_cast<int>(P_UNKNOWN);
  // For table parts, the body and unknown tags, the background colour is not treated as a colour
  // behind the text.
  bool noBackgroundTag = type == P_TABLE || type == P_TABLE_ROW || type == P_TABLE_HEADER || type == P_TABLE_DATA ||
                         type == P_BODY || type == P_UNKNOWN;
  if (backgrounds && !noBackgroundTag)
    if (char* bg = level->GetText("backgroundColor")) {
      LO_ParseStyleColor(bg, &t.bgColor[0], &t.bgColor[1], &t.bgColor[2]);
      t.noBackground = strcasecmp(bg, "transparent") == 0 ? 1 : 0;
      free(bg);
      any = true;
    }
  if (char* family = level->GetText("fontFamily")) {
    bool allowed = true;
    PREF_ReadBool("browser.use_document_fonts", &allowed);
    if (allowed)
      if (const char* face = LO_InternFontFace(context, state, family)) t.fontFace = face;
    free(family);
    // Set even when document fonts are turned off: a style is still pushed, with the face it
    // inherited.
    any = true;
  }
  if (char* size = level->GetText("fontSize")) {
    std::string value = size;
    for (const auto& k : kFontSizes)
      if (strcasecmp(size, k[0]) == 0) value = k[1];
    free(size);
    // Heading and FONT sizes in em refer to the enclosing font.
    bool own = tag && ((tag->type >= P_HEADER_1 && tag->type <= P_HEADER_6) || tag->type == P_FONT);
    LO_TextStyle* popped = nullptr;
    // If this tag has already pushed its own font, that font is taken off for the measurement.
    // With 16 as the enclosing font height, 2em on a heading then gives 32 instead of twice the
    // heading's own size. It goes back before the new style is pushed.
    if (own && state->attrStack && state->attrStack->tagType == tag->type) {
      popped = LO_AttrStackPop(state, tag->type);
    }
    STY_Number n = STY_Level::ParseNumber(value.c_str());
    if (n.value > 0) {
      double px = LO_StyleLengthToPixels(context, state, "fontSize", n);
      double ppp = context->pixelsPerPointX > 0 ? context->pixelsPerPointX : 1;
      // Converts back from pixels: 18pt at 1.25 pixels a point and a layout scale of 1 is 22.5
      // pixels, and so 18 points again.
      t.pointSize = px / ppp;
    }
    if (popped) LO_AttrStackPush(state, tag->type, popped);
    any = true;
  }
  if (char* weight = level->GetText("fontWeight")) {
    // A weight of 0 stands for one not set and counts as 400. The relative words move by 100
    // within 100 to 900, so bolder turns 700 into 800.
    int32_t current = t.fontWeight ? t.fontWeight : 400;
    if (strcasecmp(weight, "normal") == 0) t.fontWeight = 400;
    else if (strcasecmp(weight, "bold") == 0) t.fontWeight = 700;
    else if (strcasecmp(weight, "bolder") == 0)
      t.fontWeight = static_cast<uint16_t>(current + 100 > 900 ? 900 : current + 100);
    else if (strcasecmp(weight, "lighter") == 0)
      t.fontWeight = static_cast<uint16_t>(current - 100 < 100 ? 100 : current - 100);
    else {
      long w = strtol(weight, nullptr, 10);
      // Rounded down to a full hundred and capped: 650 becomes 600 and 1200 becomes 900. Numbers
      // below 100 and unknown words leave the weight unchanged.
      if (w >= 100) t.fontWeight = static_cast<uint16_t>((w > 900 ? 900 : w) / 100 * 100);
    }
    free(weight);
    any = true;
  }
  if (char* style = level->GetText("fontStyle")) {
    t.fontMask &= ~LO_FONT_ITALIC;
    if (strcasecmp(style, "italic") == 0) t.fontMask |= LO_FONT_ITALIC;
    free(style);
    any = true;
  }
  if (char* deco = level->GetText("textDecoration")) {
    // The inherited decorations are dropped first, so "none" clears them all, while several words
    // in one value add up.
    t.attrFlags &= static_cast<uint8_t>(~(LO_ATTR_UNDERLINE | LO_ATTR_STRIKEOUT | LO_ATTR_BLINK));
    for (char* word = strtok(deco, " \t\r\n"); word; word = strtok(nullptr, " \t\r\n")) {
      if (strcasecmp(word, "blink") == 0) t.attrFlags |= LO_ATTR_BLINK;
      else if (strcasecmp(word, "line-through") == 0) t.attrFlags |= LO_ATTR_STRIKEOUT;
      else if (strcasecmp(word, "underline") == 0) t.attrFlags |= LO_ATTR_UNDERLINE;
    }
    free(deco);
    any = true;
  }
  if (!any) return false;
  LO_AttrStackPush(state, P_UNKNOWN, LO_InternTextStyle(state, &t));
  level->SetText("POP_FONT", "1", 0);
  return true;
}

// Returns the state in which the element's content continues. It differs from the one passed in
// when a positioned block or a box was opened, and the caller has to go on with it.
LO_DocState* LO_ApplyBlockStyle(ViewContext* context, LO_DocState* state, STY_Level* level, PARSE_Tag* tag) {
  int type = tag ? static_cast<int>(tag->type) : static_cast<int>(P_UNKNOWN);
  // A positioned element: the rest of its style applies inside its block.
  if (LO_BeginStyledBlock(context, state, level, tag)) state = LO_CurrentDocState(state->page);
  int32_t sx = ScaleX(context), sy = ScaleY(context);
  if (char* display = level->GetText("display")) {
    if (strcasecmp(display, "block") == 0) {
      LO_CloseOpenParagraph(context, state, tag);
      EndLine(context, state);
    }
    free(display);
  }
  // Absent properties leave these at 0, so the sums below need no further tests.
  double marginLeft = 0, marginRight = 0, padLeft = 0, padRight = 0, indent = 0, width = 0;
  bool hasLeft = LevelLength(context, state, level, "marginLeft", &marginLeft);
  bool hasRight = LevelLength(context, state, level, "marginRight", &marginRight) && marginRight > 0;
  LevelLength(context, state, level, "paddingLeft", &padLeft);
  LevelLength(context, state, level, "paddingRight", &padRight);
  bool hasIndent = LevelLength(context, state, level, "textIndent", &indent);
  bool hasWidth = LevelLength(context, state, level, "width", &width) && width > 0;
  char* align = level->GetText("align");
  if (align && strcasecmp(align, "none") == 0) {
    free(align);
    align = nullptr;
  }
  bool cellTag = type == P_TABLE_ROW || type == P_TABLE_HEADER || type == P_TABLE_DATA || type == P_BODY;
  char* image = cellTag ? nullptr : level->GetText("backgroundImage");
  if (image && strcasecmp(image, "none") == 0) {
    free(image);
    image = nullptr;
  }
  int32_t border = LO_BorderWidth(context, state, level, "borderWidth");
  // A side without a width of its own takes the common one. A side explicitly set to 0 counts as
  // given and stays 0.
  int32_t top = LevelHas(level, "borderTopWidth") ? LO_BorderWidth(context, state, level, "borderTopWidth") : border;
  int32_t bottom =
      LevelHas(level, "borderBottomWidth") ? LO_BorderWidth(context, state, level, "borderBottomWidth") : border;
  int32_t left = LevelHas(level, "borderLeftWidth") ? LO_BorderWidth(context, state, level, "borderLeftWidth") : border;
  int32_t right =
      LevelHas(level, "borderRightWidth") ? LO_BorderWidth(context, state, level, "borderRightWidth") : border;
  bool tableTag = type == P_TABLE || type == P_TABLE_ROW || type == P_TABLE_HEADER || type == P_TABLE_DATA;
  // A box is a one-cell table: past the nesting limit, none is made.
  bool box = !tableTag && (align || image || border > 0 || top > 0 || bottom > 0 || left > 0 || right > 0) &&
             !LO_TableNestingFull(state->page);
  if (!box) {
    // Without a box there is no cell to carry the padding, so it widens the margin: a margin of 10
    // and a padding of 5 indent by 15.
    if (padLeft > 0) marginLeft += padLeft;
    if (padRight > 0) marginRight += padRight, hasRight = true;
    hasLeft = hasLeft || padLeft > 0;
  }
  if ((hasLeft || hasRight || (hasWidth && !box)) && type != P_UNKNOWN) {
    level->SetText("POP_MARGINS", "1", 0);
    // A list level is pushed only to hold the margins. The mark set with it makes LO_PopStyleLevel
    // take it off again and return to the margins below.
    LO_EnterListLevel(state, nullptr, 0);
    state->leftMargin += static_cast<int32_t>(marginLeft);
    // A negative margin may pull the text left, but not beyond 0.
    if (state->leftMargin < 0) state->leftMargin = 0;
    state->rightMargin -= static_cast<int32_t>(marginRight);
    if (hasWidth && !box) {
      // The width cannot pass the right edge of the state: with a state 600 wide and a left margin
      // of 50, a width of 700 is cut to 550.
      int32_t limit = state->width - state->leftMargin;
      int32_t w = static_cast<int32_t>(width);
      state->rightMargin = state->leftMargin + (w < limit ? w : limit);
    }
    if (state->listStack) {
      // The new margins are stored in the list level too, because popping a nested level restores
      // them from there.
      state->listStack->leftMargin = state->leftMargin;
      state->listStack->rightMargin = state->rightMargin;
    }
    state->x = state->leftMargin;
  }
  if (char* textAlign = level->GetText("textAlign")) {
    LO_AlignStackPush(state, P_UNKNOWN, LO_ParseParagraphAlign(textAlign));
    level->SetText("POP_ALIGNMENT", "1", 0);
    free(textAlign);
  }
  // Line height and the top distances are applied only while the line is empty, since moving y
  // later would tear apart a line already begun.
  if (state->lineIsEmpty) {
    if (char* lh = level->GetText("lineHeight")) {
      if (strcasecmp(lh, "normal") != 0) {
        double px = LO_StyleLengthToPixels(context, state, "lineHeight", STY_Level::ParseNumber(lh));
        if (px < 0) px = 0;
        int32_t h = static_cast<int32_t>(px) * sy;
        LO_HeightStackPush(state, h);
        level->SetText("POP_LINE_HEIGHT", "1", 0);
      }
      free(lh);
    }
    double marginTop;
    if (type != P_UNKNOWN && LevelLength(context, state, level, "marginTop", &marginTop)) {
      // Space already left under the previous line counts towards the top margin. With y at 130
      // and that line ending at 120 the gap is 10, so a margin of 15 at scale 1 moves y by 5 only.
      int32_t below = state->previousLineEnd
                          ? state->y - (state->previousLineEnd->any.y + state->previousLineEnd->any.lineHeight)
                          : 0;
      if (below < 0) below = 0;
      int32_t move = static_cast<int32_t>(marginTop) * sy - below;
      if (move > 0) state->y += move;
      if (state->y < 0) state->y = 0;
    }
    double padTop;
    if (!box && LevelLength(context, state, level, "paddingTop", &padTop) && padTop > 0)
      state->y += static_cast<int32_t>(padTop) * sy;
  }
  if (box && type != P_UNKNOWN) {
    level->SetText("POP_TABLE", "1", 0);
    char* style = level->GetText("borderStyle");
    char* color = level->GetText("borderColor");
    char* bg = level->GetText("backgroundColor");
    if (bg && strcasecmp(bg, "transparent") == 0) {
      free(bg);
      bg = nullptr;
    }
    char b[16], bt[16], bb[16], bl[16], br[16], pl[16], pr[16], pt[16], pb[16], w[16];
    // The table functions take their values as attribute text in unscaled pixels, so the scale is
    // divided out again.
    snprintf(b, sizeof b, "%ld", static_cast<long>(border / sx));
    snprintf(bt, sizeof bt, "%ld", static_cast<long>(top / sy));
    snprintf(bb, sizeof bb, "%ld", static_cast<long>(bottom / sy));
    snprintf(bl, sizeof bl, "%ld", static_cast<long>(left / sx));
    snprintf(br, sizeof br, "%ld", static_cast<long>(right / sx));
    snprintf(pl, sizeof pl, "%ld", static_cast<long>(padLeft / sx));
    snprintf(pr, sizeof pr, "%ld", static_cast<long>(padRight / sx));
    double ptop = 0, pbottom = 0;
    LevelLength(context, state, level, "paddingTop", &ptop);
    LevelLength(context, state, level, "paddingBottom", &pbottom);
    snprintf(pt, sizeof pt, "%ld", static_cast<long>(ptop / sy));
    snprintf(pb, sizeof pb, "%ld", static_cast<long>(pbottom / sy));
    const char* widthText = nullptr;
    int32_t room = state->rightMargin - state->leftMargin;
    if (hasWidth || (state->rightMargin != 5000 * sx && (hasLeft || hasRight))) {
      // The width is limited to the room between the margins: 800 with 500 free becomes 500.
      // Without a width of its own, the box takes all of that room.
      int32_t wv = hasWidth && static_cast<int32_t>(width) < room ? static_cast<int32_t>(width) : room;
      snprintf(w, sizeof w, "%ld", static_cast<long>(wv / sx));
      widthText = w;
    }
    LO_StartTableFromAttributes(context, state, align, b, bt, bb, bl, br, color, style ? style : "solid", nullptr,
                                nullptr, bg, nullptr, widthText, nullptr, nullptr, pt, pb, pl, pr, "0", nullptr);
    // Without a current table the box is not filled, and the element goes on in the outer state.
    if (LO_TablePlan* t = state->currentTable) {
      LO_StartTableRowFromAttributes(context, state, t, bg, nullptr, "TOP", nullptr);
      if (LO_StartTableCellFromAttributes(context, state, t, nullptr, nullptr, false, nullptr, image, 0, nullptr,
                                          nullptr, nullptr, nullptr, false, false)) {
        // The new cell has a document state of its own, which is now the current one and receives
        // the content.
        LO_DocState* cell = LO_CurrentDocState(state->page);
        // The box's background shows through its text.
        if (LO_TextStyle* ts = LO_TopTextStyle(cell)) {
          LO_TextStyle copy = *ts;
          copy.feFont = nullptr;
          copy.next = nullptr;
          copy.noBackground = 1;
          LO_AttrStackPush(cell, P_UNKNOWN, LO_InternTextStyle(cell, &copy));
        }
        if (type == P_PARAGRAPH) cell->inParagraph = 1;
        // The text properties are applied again inside the cell, without the background, which the
        // row already has. POP_FONT still stands for one pop on the outer state, as the cell's
        // styles go with its state.
        LO_ApplyTextStyle(context, cell, level, tag, false);
        state = cell;
      }
    }
    free(style);
    free(color);
    free(bg);
  }
  // Only x moves, not the left margin, so the indent affects the first line alone. In a box, state
  // is already the cell's.
  if (hasIndent) state->x += static_cast<int32_t>(indent);
  free(align);
  free(image);
  return state;
}

// Each change of mode leaves its own mark, and popping does the opposite. "normal" outside
// preformatted text changes nothing and so leaves none.
void LO_ApplyWhiteSpace(ViewContext* context, LO_DocState* state, STY_Level* level) {
  if (char* ws = level->GetText("whiteSpace")) {
    if (strcasecmp(ws, "pre") == 0) {
      state->preMode = 1;
      if (context->ops && context->ops->beginPreformatted) context->ops->beginPreformatted(context);
      level->SetText("POP_PRE", "1", 0);
    } else if (strcasecmp(ws, "normal") == 0 && state->preMode == 1) {
      state->preMode = 0;
      if (context->ops && context->ops->endPreformatted) context->ops->endPreformatted(context);
      level->SetText("RESET_PRE", "1", 0);
    }
    free(ws);
  }
  if (char* clear = level->GetText("clear")) {
    if (strcasecmp(clear, "left") == 0) LO_ClearLeftFloats(context, state);
    else if (strcasecmp(clear, "right") == 0) LO_ClearRightFloats(context, state);
    else if (strcasecmp(clear, "both") == 0) LO_ClearAllFloats(context, state);
    LO_PlaceFloats(context, state);
    // Passing the floats can change the left margin, so x is taken from it anew.
    state->x = state->leftMargin;
    free(clear);
  }
}

// Applies the level on top of the stack, so it has to run after the tag's level is pushed and
// before another one covers it.
void LO_ApplyTagStyle(ViewContext* context, LO_DocState* state, PARSE_Tag* tag) {
  STY_Level* level = LO_TopStyleLevel(state);
  // Inside hidden content nothing is applied. Only the outermost hiding level thus carries
  // POP_HIDE_CONTENT, and an inner level that is popped cannot show the content too early.
  if (!level || !tag || tag->type == P_TEXT || state->discarding) return;
  if (tag->type == P_UNKNOWN && !state->relayout) return;
  if (level->Count() == 0) return;
  if (LO_StyleHidesContent(state)) {
    state->discarding = 1;
    level->SetText("POP_HIDE_CONTENT", "1", 0);
    return;
  }
  // Text comes first, so that line height and em lengths in the block part are measured with the
  // element's new font.
  LO_ApplyTextStyle(context, state, level, tag, true);
  LO_DocState* current = LO_ApplyBlockStyle(context, state, level, tag);
  // White space is applied to the state returned by the block part, which may be the box's cell.
  LO_ApplyWhiteSpace(context, current, level);
}
