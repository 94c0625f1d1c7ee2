// Tables: TABLE, CAPTION, TR, TD and TH build a table plan (lotable.h) whose
// cells are laid out as sub-documents while they are open; the table's end
// settles widths and heights, lays out again the cells whose width changed
// (from the tags each cell kept) and places the table, its caption and its
// cells. Everything runs on the browser thread under the layout lock.
#include "layout/lotable.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_map>

#include "docscript/lkscript.h"
#include "docscript/stystack.h"
#include "layout/lolayers.h"
#include "net/neturlutil.h"

namespace {

constexpr int32_t kTableTagType = P_TABLE_DATA;  // alignments and bold pushed for cells
constexpr int kMaxEndings = 10;
// Deeper tables cost a relayout of each level inside every level that must
// be laid out again; their content is laid out as text.
constexpr int32_t kMaxNesting = 100;
// Work cells and captions laid out again may do: a multiple of the page's
// own work, at least the floor. Ordinary pages stay far below it; nested
// tables narrower than their content reach it, and their cells then keep
// the layout they have.
constexpr int64_t kRelayoutShare = 20;
constexpr int64_t kRelayoutFloor = 200000;
constexpr long kMaxLength = 100000;
constexpr int32_t kMaxSpace = 1000;           // cell padding and spacing
constexpr int64_t kMaxPosition = 1000000000;  // where elements of a huge table stop

int32_t ScaleX(ViewContext* context) { return context->convertPixX > 0 ? context->convertPixX : 1; }
int32_t ScaleY(ViewContext* context) { return context->convertPixY > 0 ? context->convertPixY : 1; }

char* Param(ViewContext* context, PARSE_Tag* tag, const char* name) { return LO_TagParamValue(context, tag, name); }

int32_t Number(const char* text, int32_t fallback) {
  if (!text) return fallback;
  char* end = nullptr;
  long v = strtol(text, &end, 10);
  if (end == text) return fallback;
  // Sizes beyond this mean nothing on any screen; it keeps every sum of a
  // table's columns and rows inside 32 bits.
  if (v > kMaxLength) v = kMaxLength;
  if (v < -kMaxLength) v = -kMaxLength;
  return static_cast<int32_t>(v);
}

int32_t Clamped(int64_t v) {
  return static_cast<int32_t>(v > kMaxLength ? kMaxLength : v < -kMaxLength ? -kMaxLength : v);
}

// A WIDTH or HEIGHT value: pixels or a percentage, bounded as above.
int32_t Length(const char* text, bool* percent) {
  bool p = false;
  int32_t v = LO_ParseLength(text, &p);
  if (percent) *percent = p;
  return Clamped(v);
}

uint8_t* NewColor(const uint8_t rgb[3]) {
  auto* c = static_cast<uint8_t*>(malloc(3));
  if (c) memcpy(c, rgb, 3);
  return c;
}

uint8_t* ColorFromAttr(const char* text) {
  uint8_t rgb[3];
  if (!text || !LO_ParseColorString(text, &rgb[0], &rgb[1], &rgb[2])) return nullptr;
  return NewColor(rgb);
}

uint8_t* ColorFromStyle(const char* text) {
  uint8_t rgb[3];
  if (!text || !LO_ParseStyleColor(text, &rgb[0], &rgb[1], &rgb[2])) return nullptr;
  return NewColor(rgb);
}

char* Dup(const char* text) { return text ? strdup(text) : nullptr; }

int32_t BorderStyleOf(const char* text) {
  static const char* const kStyles[] = {"none",   "dotted", "dashed", "solid", "double",
                                        "groove", "ridge",  "inset",  "outset"};
  if (!text) return 3;
  for (int i = 0; i < 9; ++i)
    if (strcasecmp(text, kStyles[i]) == 0) return i;
  return 8;
}

// The process-wide stack of tables whose ending is in progress.
std::vector<LO_TablePlan*>& Endings() {
  static std::vector<LO_TablePlan*> stack;
  return stack;
}

void FreeTagVector(std::vector<PARSE_Tag*>& tags) {
  for (PARSE_Tag* tag : tags) PARSE_FreeTagRecord(tag);
}

void FreeCellRecord(LO_PlanCell* cell) {
  LO_DropTagRange(&cell->tags);
  free(cell);
}

void FreeRows(LO_TablePlan* plan) {
  for (LO_PlanRow* r = plan->firstRow; r;) {
    LO_PlanRow* next = r->next;
    for (LO_PlanCell* c = r->firstCell; c;) {
      LO_PlanCell* n = c->next;
      FreeCellRecord(c);
      c = n;
    }
    free(r->bgColor);
    free(r->backdrop);
    free(r);
    r = next;
  }
  plan->firstRow = plan->lastRow = nullptr;
}

void FreePlan(ViewContext* context, LO_TablePlan* plan) {
  FreeRows(plan);
  // The records reused for every cell and the caption (an editor page frees
  // its records one by one).
  LO_FreeElement(context, plan->subdoc, false);
  if (plan->caption) {
    if (plan->caption->content) LO_FreeDocState(context, plan->caption->content);
    LO_DropTagRange(&plan->caption->tags);
    LO_FreeElement(context, plan->caption->subdoc, false);
    delete plan->caption;
  }
  free(plan->bgColor);
  free(plan->backdrop);
  delete plan;
}

// The table a tag in this state applies to: its own, or, for a cell or
// caption without one, the enclosing state's.
bool InSubdoc(LO_DocState* s) { return s && (s->kind == 2 || s->kind == 3); }

int32_t InnerWidth(ViewContext* context, LO_DocState* state, LO_TablePlan* t) {
  int32_t sx = ScaleX(context);
  int32_t w = t->width > 0 ? t->width : state->width - state->leftInset - state->rightInset;
  if (t->borderMode == 0) w -= 2 * sx;
  w -= t->table->table.borderLeft + t->table->table.borderRight;
  int32_t columns = t->fixedColumns > 0 ? t->fixedColumns : t->columns;
  w -= t->spacing * sx * (columns + 1);
  return w;
}

// Every tag the parser brings gets a number that its copies in the logs of
// later relayouts keep, so a cell's tags are known again in any log.
struct Replaying {
  const PARSE_Tag* tag;
  uint32_t origin;
};
Replaying gReplaying{nullptr, 0};
uint32_t gLastOrigin = 0;

uint32_t TagOrigin(const PARSE_Tag* tag) { return tag == gReplaying.tag ? gReplaying.origin : ++gLastOrigin; }

// Appends a copy of a tag to the page's log; its index, or -1.
int64_t LogTag(LO_PageState* page, PARSE_Tag* tag) {
  LO_TagLog* log = page->tagLog;
  if (log && log->refs == 1) {
    // Only the page still refers to what is there.
    FreeTagVector(log->tags);
    log->tags.clear();
    log->origins.clear();
    log->plain.clear();
  }
  if (!log) {
    log = new (std::nothrow) LO_TagLog{};
    if (!log) return -1;
    log->refs = 1;
    page->tagLog = log;
  }
  PARSE_Tag* copy = PARSE_CopyTagRecord(tag);
  if (!copy) return -1;
  copy->next = nullptr;
  copy->layoutLink = nullptr;
  try {
    log->tags.push_back(copy);
    log->origins.push_back(TagOrigin(tag));
    log->plain.push_back(-1);
  } catch (...) {
    if (log->origins.size() > log->plain.size()) log->origins.pop_back();
    if (log->tags.size() > log->origins.size()) log->tags.pop_back();
    PARSE_FreeTagRecord(copy);
    return -1;
  }
  return static_cast<int64_t>(log->tags.size()) - 1;
}

// Files a tag in every cell or caption state that was open before it and
// still is (states are numbered as they are made), so a relayout of any of
// them sees it; during a relayout only the states it made file. Each state
// keeps a run of the one log: open states nest, so every tag laid out
// while a state is open is one of its own.
void FileTag(LO_PageState* page, PARSE_Tag* tag, int32_t lastSerialBefore) {
  int64_t at = -1;
  // In a relayout the states before its own were made before it: none files.
  for (LO_DocState* s = page->fileFrom ? page->fileFrom : page->head; s; s = s->next) {
    if (!InSubdoc(s) || s->serial > lastSerialBefore || s->serial < page->fileFloor) continue;
    if (at < 0 && (at = LogTag(page, tag)) < 0) {
      page->errorFlag = 1;
      return;
    }
    LO_TagRange& r = s->savedTags;
    if (r.log != page->tagLog) {
      LO_DropTagRange(&r);
      r.log = page->tagLog;
      ++r.log->refs;
      r.begin = static_cast<uint32_t>(at);
    }
    r.end = static_cast<uint32_t>(at) + 1;
  }
}

}  // namespace

void LO_DropTagLog(LO_TagLog* log) {
  if (!log || --log->refs > 0) return;
  FreeTagVector(log->tags);
  delete log;
}

void LO_DropTagRange(LO_TagRange* range) {
  LO_DropTagLog(range->log);
  *range = LO_TagRange{};
}

void LO_InheritForSubdocRelayout(ViewContext* context, LO_DocState* state, LO_DocState* source) {
  if (!state || !source) return;
  memcpy(state->colors, source->colors, sizeof state->colors);
  state->discarding = source->discarding;
  // The text attribute in force where the cell sits becomes its bottom one.
  if (LO_TextStyle* top = LO_TopTextStyle(source)) {
    LO_AttrEntry* bottom = state->attrStack;
    while (bottom && bottom->next) bottom = bottom->next;
    if (bottom) {
      LO_TextStyle t = *top;
      t.feFont = nullptr;
      t.next = nullptr;
      if (LO_TextStyle* s = LO_InternTextStyle(state, &t)) bottom->style = s;
    }
  }
  (void)context;
}

// ---- Beginning ----

void LO_StartTable(ViewContext* context, LO_DocState* state, PARSE_Tag* tag) {
  static const char* const kNames[] = {
      "align",  "border",      "bordercolor", "vspace",        "hspace",      "bgcolor",      "background",  "width",
      "height", "cellpadding", "toppadding",  "bottompadding", "leftpadding", "rightpadding", "cellspacing", "cols"};
  char* v[16] = {};
  for (int i = 0; i < 16; ++i) v[i] = Param(context, tag, kNames[i]);
  char colorText[16];
  const char* borderColor = v[2];
  if (!borderColor) {
    const uint8_t* bg = state->colors[LO_COLOR_BG];
    snprintf(colorText, sizeof colorText, "#%2x%2x%2x", bg[0], bg[1], bg[2]);
    borderColor = colorText;
  }
  if (char* background = v[6]) {
    char* absolute = nullptr;
    int32_t n = LO_StripControlWhitespace(background, static_cast<int32_t>(strlen(background)));
    background[n] = 0;
    LO_PageState* page = state->page;
    const char* base = page->baseAddress ? page->baseAddress : page->documentAddress;
    if (*background) absolute = base ? NET_ResolveAgainstBase(base, background) : strdup(background);
    free(background);
    v[6] = LO_SecureImageAddress(context, state, absolute);
  }
  LO_StartTableFromAttributes(context, state, v[0], v[1], nullptr, nullptr, nullptr, nullptr, borderColor, "outset",
                              v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11], v[12], v[13], v[14], v[15]);
  for (char* s : v) free(s);
}

void LO_StartTableFromAttributes(ViewContext* context, LO_DocState* state, const char* align, const char* border,
                                 const char* borderTop, const char* borderBottom, const char* borderLeft,
                                 const char* borderRight, const char* borderColor, const char* borderStyle,
                                 const char* vspace, const char* hspace, const char* bgcolor, const char* background,
                                 const char* width, const char* height, const char* cellpadding, const char* top,
                                 const char* bottom, const char* left, const char* right, const char* cellspacing,
                                 const char* cols) {
  LO_PageState* page = state->page;
  int32_t sx = ScaleX(context), sy = ScaleY(context);
  LO_Item* e = LO_AllocElement(context, state, LO_TABLE, nullptr, 0);
  auto* plan = e ? new (std::nothrow) LO_TablePlan{} : nullptr;
  if (!plan) {
    LO_SetError(state);
    return;
  }
  LO_Table& t = e->table;
  t.any.x = state->x;
  t.any.y = state->y;
  t.any.elementId = page->nextElementId++;
  t.anchor = state->activeAnchor;
  t.selStart = t.selEnd = -1;
  if (align) {
    bool floats = false;
    int code = LO_ParseImageAlign(align, &floats);
    if (floats) {
      t.flags |= 0x10;
      t.alignment = code;
    } else {
      t.alignment = code == 0 || code == 6 ? LO_ALIGN_CENTER : LO_ALIGN_LEFT;
      if (strncasecmp(align, "center", 6) == 0 || strncasecmp(align, "middle", 6) == 0) t.alignment = LO_ALIGN_CENTER;
    }
  } else {
    t.alignment = state->alignStack ? state->alignStack->alignment : LO_ALIGN_LEFT;
    if (t.alignment != LO_ALIGN_CENTER && t.alignment != LO_ALIGN_RIGHT) t.alignment = LO_ALIGN_LEFT;
  }
  if (!(t.flags & 0x10)) LO_AlignStackPush(state, kTableTagType, t.alignment);

  // BORDER alone (or with no number) is 1; the value 0 written as such
  // turns borders and their extra pixels off.
  int32_t b = 0;
  if (border) {
    const char* p = border;
    while (*p == ' ') ++p;
    int32_t n = Number(p, -2);
    if (*p == '0' && n == 0) b = -1;
    else b = n < 0 ? 1 : n;
  }
  int32_t sides[4] = {b, b, b, b};  // top, right, bottom, left
  const char* sideText[4] = {borderTop, borderRight, borderBottom, borderLeft};
  for (int i = 0; i < 4; ++i)
    if (sideText[i]) sides[i] = Number(sideText[i], 0);
  if (b == -1) {
    plan->borderMode = -1;
    t.borderWidth = t.borderTop = t.borderRight = t.borderBottom = t.borderLeft = 0;
  } else {
    t.borderWidth = b * sx;
    t.borderTop = sides[0] < 0 ? 0 : sides[0] * sy;
    t.borderRight = sides[1] < 0 ? 0 : sides[1] * sx;
    t.borderBottom = sides[2] < 0 ? 0 : sides[2] * sy;
    t.borderLeft = sides[3] < 0 ? 0 : sides[3] * sx;
    plan->borderMode = t.borderTop || t.borderRight || t.borderBottom || t.borderLeft ? 1 : 0;
  }
  t.borderStyle = borderStyle ? BorderStyleOf(borderStyle) : 3;
  if (borderColor) LO_ParseStyleColor(borderColor, &t.borderColor[0], &t.borderColor[1], &t.borderColor[2]);
  int32_t vs = Number(vspace, 0), hs = Number(hspace, 0);
  t.vSpace = (vs < 0 ? 0 : vs) * sy;
  t.hSpace = (hs < 0 ? 0 : hs) * sx;

  plan->padTop = plan->padBottom = plan->padLeft = plan->padRight = 1;
  plan->spacing = 2;
  plan->columnCursor = -1;
  plan->table = e;
  plan->owner = state;
  // A table in a cell whose own width or height is still open cannot
  // resolve percentages of it.
  plan->percentWidthOk = !InSubdoc(state) || state->widthFixed;
  plan->percentHeightOk = !InSubdoc(state) || state->heightFixed;

  char* styleColor = LO_TopStyleText(state, "backgroundColor");
  plan->bgColor = styleColor ? ColorFromStyle(styleColor) : ColorFromAttr(bgcolor);
  free(styleColor);
  plan->backdrop = Dup(background);

  if (width) {
    bool percent = false;
    int32_t v = Length(width, &percent);
    if (percent) {
      plan->widthOfRoom = plan->percentWidthOk;
      v = plan->percentWidthOk
              ? static_cast<int32_t>(static_cast<int64_t>(state->width - state->leftInset - state->rightInset) * v /
                                     100)
              : 0;
    } else {
      v *= sx;
      plan->absoluteWidth = v > 0;
    }
    plan->width = v < 0 ? 0 : v;
  }
  if (height) {
    bool percent = false;
    int32_t v = Length(height, &percent);
    if (percent)
      v = plan->percentHeightOk
              ? static_cast<int32_t>(static_cast<int64_t>(state->height - state->topInset - state->bottomInset) * v /
                                     100)
              : 0;
    else v *= sx;
    plan->height = v < 0 ? 0 : v;
  }
  if (cellpadding) {
    int32_t p = Number(cellpadding, 0);
    plan->padTop = plan->padBottom = plan->padLeft = plan->padRight = p < 0 ? 0 : p > kMaxSpace ? kMaxSpace : p;
  }
  const char* pads[4] = {top, bottom, left, right};
  int32_t* slots[4] = {&plan->padTop, &plan->padBottom, &plan->padLeft, &plan->padRight};
  for (int i = 0; i < 4; ++i)
    if (pads[i]) {
      int32_t p = Number(pads[i], 0);
      *slots[i] = p < 0 ? 0 : p > kMaxSpace ? kMaxSpace : p;
    }
  if (cellspacing) {
    int32_t p = Number(cellspacing, 0);
    plan->spacing = p < 0 ? 0 : p > kMaxSpace ? kMaxSpace : p;
  }
  // COLS: columns sized from the table's width as cells arrive.
  int32_t count = Number(cols, 0);
  if (count > 1000) count = 1000;
  if (count > 0) {
    plan->fixedColumns = count;
    plan->columnsGiven = 1;
    try {
      plan->fixedWidths.assign(static_cast<size_t>(count), 0);
      int32_t inner = InnerWidth(context, state, plan);
      plan->fixedWidthLeft = inner;
      plan->fixedColumnWidth = inner / count;
    } catch (...) {
      LO_SetError(state);
      plan->fixedColumns = 0;
    }
  }

  // The one sub-document record the table's cells are built in.
  plan->subdoc = LO_AllocElement(context, state, LO_SUBDOC, nullptr, 0);
  if (!plan->subdoc) {
    FreePlan(context, plan);
    if (!(t.flags & 0x10)) free(LO_AlignStackPop(state));
    return;
  }
  // A table directly inside another (outside its cells) is laid out on its
  // own; the outer one goes on when it ends.
  plan->outerTable = state->currentTable;
  state->currentTable = plan;
}

void LO_StartTableRow(ViewContext* context, LO_DocState* state, PARSE_Tag* tag) {
  char* bg = tag ? Param(context, tag, "bgcolor") : nullptr;
  char* background = tag ? Param(context, tag, "background") : nullptr;
  char* valign = tag ? Param(context, tag, "valign") : nullptr;
  char* align = tag ? Param(context, tag, "align") : nullptr;
  LO_StartTableRowFromAttributes(context, state, state->currentTable, bg, background, valign, align);
  free(bg);
  free(background);
  free(valign);
  free(align);
}

void LO_StartTableRowFromAttributes(ViewContext*, LO_DocState* state, LO_TablePlan* table, const char* bgcolor,
                                    const char* background, const char* valign, const char* align) {
  if (!table) return;
  auto* row = static_cast<LO_PlanRow*>(calloc(1, sizeof(LO_PlanRow)));
  if (!row) {
    LO_SetError(state);
    return;
  }
  row->vAlign = row->hAlign = -1;
  char* styleColor = LO_TopStyleText(state, "backgroundColor");
  row->bgColor = styleColor ? ColorFromStyle(styleColor) : ColorFromAttr(bgcolor);
  free(styleColor);
  row->backdrop = Dup(background);
  if (valign) row->vAlign = LO_ParseCellVAlign(valign);
  if (align) row->hAlign = LO_ParseTableAlign(align);
  if (table->lastRow) table->lastRow->next = row;
  else table->firstRow = row;
  table->lastRow = row;
  table->columnCursor = -1;
  try {
    table->rowSizes.push_back(LO_PlanRowSize{1, 0});
  } catch (...) {
    LO_SetError(state);
  }
}

void LO_FinishTableRow(ViewContext* context, LO_DocState*, LO_TablePlan* table) {
  LO_PlanRow* row = table ? table->lastRow : nullptr;
  if (!row || row->closed) return;
  row->closed = 1;
  ++table->rows;
  if (table->columnCursor >= 0)
    for (size_t i = static_cast<size_t>(table->columnCursor) + 1; i < table->columnList.size(); ++i) {
      --table->columnList[i].covered;
      ++row->columns;
    }
  if (row->columns > table->columns) table->columns = row->columns;
  if (table->fixedColumns > 0 && table->fixedWidthLeft > 0 && row->columns < table->fixedColumns) {
    int32_t sx = ScaleX(context);
    int32_t n = table->fixedColumns - row->columns;
    int32_t share = table->fixedWidthLeft / n;
    for (int32_t c = row->columns; c < table->fixedColumns; ++c) {
      int32_t w = share - (table->borderMode >= 0 ? 2 : 0) - (table->padLeft + table->padRight) * sx;
      if (w < 0) w = 0;
      if (c == table->fixedColumns - 1) w += table->fixedWidthLeft - share * n;
      if (static_cast<size_t>(c) < table->fixedWidths.size() && table->fixedWidths[static_cast<size_t>(c)] == 0)
        table->fixedWidths[static_cast<size_t>(c)] = w < 0 ? 0 : w;
    }
    table->fixedWidthLeft = 0;
  }
}

// ---- Cells ----

namespace {

// The content state of a cell or caption, laid out at the given width.
LO_DocState* NewContentState(ViewContext* context, LO_DocState* parent, int32_t width, bool widthFixed, int32_t height,
                             bool heightFixed, int32_t kind, int32_t hAlign, bool bold) {
  LO_PageState* page = parent->page;
  LO_DocState* s = LO_NewDocState(context, page, width, height, 0, 0, parent);
  if (!s) return nullptr;
  s->kind = kind;
  s->widthFixed = widthFixed;
  s->heightFixed = heightFixed;
  s->percentWidthOk = widthFixed;
  s->percentHeightOk = heightFixed;
  s->drawingHeld = 1;  // drawn once placed, with the table
  s->deferAlign = 1;   // centred and right lines move when the cell is placed
  s->isTH = bold;
  s->serial = ++page->stateSerial;
  LO_InheritForSubdocRelayout(context, s, parent);
  if (hAlign != LO_ALIGN_LEFT) LO_AlignStackPush(s, kTableTagType, hAlign);
  if (bold)
    if (LO_TextStyle* top = LO_TopTextStyle(s)) {
      LO_TextStyle t = *top;
      t.feFont = nullptr;
      t.next = nullptr;
      t.fontMask |= LO_FONT_BOLD;
      LO_AttrStackPush(s, kTableTagType, LO_InternTextStyle(s, &t));
    }
  LO_PushDocState(page, s);
  return s;
}

// The elements of a finished content state, first to last.
LO_Item* FirstElement(LO_DocState* s) { return s->lineCount > 1 ? s->lineIndex[0] : s->lineHead; }
LO_Item* LastElement(LO_DocState* s) { return s->previousLineEnd ? s->previousLineEnd : s->lineTail; }

// Ends a cell's or caption's content: its size, what it needs, and whether
// it depends on its width.
void FinishCellDocument(ViewContext* context, LO_DocState* s, LO_Item* sub, bool widthGiven, bool* widthDependent) {
  LO_FlushDocState(context, s);
  LO_SubDoc& d = sub->subdoc;
  int32_t content = s->y;
  // A closing paragraph break adds nothing below a cell's content.
  if (LO_Item* last = LastElement(s))
    if (last->type == LO_LINEFEED && last->lineFeed.breakKind == 2) content -= last->any.height;
  if (content < 0) content = 0;
  int32_t widest = s->maxContentWidth;
  if (!widthGiven) d.any.width = widest;
  d.any.width += 2 * d.borderWidth;
  if (d.any.height < 2 * d.borderWidth + content) d.any.height = 2 * d.borderWidth + content;
  int32_t inner = d.any.width - 2 * d.borderWidth;
  // A nested table whose widths came from its content alone comes out the
  // same at any room that holds it, so its cells need not be laid out again.
  bool tableCells = false;
  for (LO_Item* e = FirstElement(s); e; e = e->any.next) {
    if (e->type == LO_LINEFEED && e->any.x + e->any.width > inner) {
      int32_t w = inner - e->any.x;
      e->any.width = w < 0 ? 0 : w;
    }
    if (e->type == LO_TABLE) {
      tableCells = (e->table.flags & LO_TABLE_ANY_ROOM) != 0;
      if (!tableCells) *widthDependent = true;
    } else if (e->type == LO_CELL) {
      if (!tableCells) *widthDependent = true;
    } else {
      tableCells = false;
      if (e->type == LO_HRULE || e->type == LO_SUBDOC) *widthDependent = true;
    }
  }
  if (!widthGiven)
    for (LO_Item* f = s->floats; f; f = f->any.next)
      if ((f->type == LO_IMAGE && f->image.alignment == 2) || f->type == LO_SUBDOC) *widthDependent = true;
  d.any.xOffset = static_cast<int16_t>(d.hSpace);
  d.any.yOffset = d.vSpace;
}

// Moves a finished content state's elements into a new cell element; the
// state is freed.
LO_Item* ContentToCell(ViewContext* context, LO_DocState* parent, LO_Item* sub, LO_DocState* s, int32_t* dx,
                       int32_t* dy) {
  sub->subdoc.state = s;
  LO_Item* cell = LO_SubDocToCell(context, parent, sub, dx, dy);
  if (cell) cell->cell.floatList = s->floats;
  s->floats = nullptr;
  s->lineHead = s->lineTail = nullptr;
  sub->subdoc.state = nullptr;
  return cell;
}

struct CellGeometry {
  int32_t border, vSpace, hSpace, frame;
};

CellGeometry GeometryOf(ViewContext* context, LO_TablePlan* t) {
  int32_t sx = ScaleX(context), sy = ScaleY(context);
  CellGeometry g{0, 0, 0, 0};
  if (t->borderMode == 1) g.border = 1 * sx;
  if (t->borderMode == 0) {
    g.vSpace = 1 * sy;
    g.hSpace = 1 * sx;
  }
  g.frame = (t->padLeft + t->padRight) * sx + 2 * (g.border + g.hSpace);
  return g;
}

// The cell's part of the column and row bookkeeping once its size is known.
void RecordCellColumns(LO_TablePlan* t, LO_PlanRow* row, LO_PlanCell* c) {
  size_t index = static_cast<size_t>(t->columnCursor + 1);
  for (int32_t k = 0; k < c->colspan; ++k, ++index) {
    while (true) {
      if (index >= t->columnList.size()) {
        try {
          t->columnList.push_back(LO_PlanColumn{1, 1, 0});
        } catch (...) {
          return;
        }
      }
      LO_PlanColumn& col = t->columnList[index];
      if (col.covered <= 0) {
        col.covered = c->rowspan - 1;
        if (c->colspan == 1) {
          if (c->maxWidth > col.maxWidth) col.maxWidth = c->maxWidth;
          if (c->minWidth > col.minWidth) col.minWidth = c->minWidth;
        }
        break;
      }
      // Still covered by a cell of an earlier row: the cell moves right.
      --col.covered;
      ++row->columns;
      if (k == 0) {
        ++index;
        continue;
      }
      if (col.covered < c->rowspan - 1) col.covered = c->rowspan - 1;
      --row->columns;
      break;
    }
  }
  t->columnCursor = static_cast<int32_t>(index) - 1;
}

void RecordRowSize(LO_TablePlan* t, LO_PlanRow* row, LO_PlanCell* c) {
  if (c->rowspan != 1 || t->rowSizes.empty()) return;
  LO_PlanRowSize& rs = t->rowSizes.back();
  bool baselineRow = row->vAlign == 5;
  if (c->height > 0 && c->height > rs.baseline) rs.baseline = c->height;
  if (c->baseline > rs.baseline) {
    if (baselineRow) rs.height += c->baseline - rs.baseline;
    rs.baseline = c->baseline;
  }
  if (baselineRow) {
    if (rs.height - rs.baseline < c->heightNeeded - c->baseline)
      rs.height = rs.baseline + c->heightNeeded - c->baseline;
  } else if (c->heightNeeded > rs.height) {
    rs.height = c->heightNeeded;
  }
}

}  // namespace

bool LO_StartTableCell(ViewContext* context, LO_DocState* state, LO_TablePlan* table, PARSE_Tag* tag, bool isTH) {
  char* colspan = Param(context, tag, "colspan");
  char* rowspan = Param(context, tag, "rowspan");
  char* nowrap = Param(context, tag, "nowrap");
  char* bg = Param(context, tag, "bgcolor");
  char* background = Param(context, tag, "background");
  char* valign = Param(context, tag, "valign");
  char* align = Param(context, tag, "align");
  char* width = Param(context, tag, "width");
  char* height = Param(context, tag, "height");
  if (background) {
    int32_t n = LO_StripControlWhitespace(background, static_cast<int32_t>(strlen(background)));
    background[n] = 0;
    LO_PageState* page = state->page;
    const char* base = page->baseAddress ? page->baseAddress : page->documentAddress;
    char* absolute = *background ? (base ? NET_ResolveAgainstBase(base, background) : strdup(background)) : nullptr;
    free(background);
    background = LO_SecureImageAddress(context, state, absolute);
  }
  bool ok = LO_StartTableCellFromAttributes(context, state, table, colspan, rowspan, nowrap != nullptr, bg, background,
                                            0, valign, align, width, height, isTH, true);
  for (char* s : {colspan, rowspan, nowrap, bg, background, valign, align, width, height}) free(s);
  return ok;
}

bool LO_StartTableCellFromAttributes(ViewContext* context, LO_DocState* state, LO_TablePlan* t, const char* colspan,
                                     const char* rowspan, bool nowrap, const char* bgcolor, const char* background,
                                     int32_t tileMode, const char* valign, const char* align, const char* width,
                                     const char* height, bool isTH, bool) {
  LO_PlanRow* row = t ? t->lastRow : nullptr;
  if (!row || row->closed) return false;
  LO_PageState* page = state->page;
  int32_t sx = ScaleX(context), sy = ScaleY(context);
  auto* c = static_cast<LO_PlanCell*>(calloc(1, sizeof(LO_PlanCell)));
  if (!c) return false;
  int32_t cs = Number(colspan, 1), rs = Number(rowspan, 1);
  c->colspan = cs <= 0 ? 1 : cs > 1000 ? 1000 : cs;
  c->rowspan = rs <= 0 ? 1 : rs > 10000 ? 10000 : rs;
  c->nowrap = nowrap;
  c->isTH = isTH;
  c->elementTags = page->elementTags;
  LO_SaveFormSnapshot(page, &c->inForm, c->snapshot);
  if (row->lastCell) row->lastCell->next = c;
  else row->firstCell = c;
  row->lastCell = c;

  LO_Item* sub = t->subdoc;
  memset(reinterpret_cast<char*>(sub) + sizeof(LO_Any), 0, sizeof(LO_Item) - sizeof(LO_Any));
  LO_SubDoc& d = sub->subdoc;
  d.any.x = state->x;
  d.any.y = state->y;
  d.any.xOffset = 0;
  d.any.yOffset = 0;
  d.any.width = d.any.height = 0;
  d.any.elementId = page->nextElementId++;
  d.selStart = d.selEnd = -1;
  d.inlineAlign = 4;
  d.vAlign = row->vAlign >= 0 ? row->vAlign : 0;
  d.hAlign = row->hAlign >= 0 ? row->hAlign : isTH ? LO_ALIGN_CENTER : LO_ALIGN_LEFT;
  CellGeometry g = GeometryOf(context, t);
  d.borderWidth = g.border;
  d.vSpace = g.vSpace;
  d.hSpace = g.hSpace;
  int32_t frame = g.frame;

  // Background: the row's, the table's, then the enclosing cell's.
  const uint8_t* inheritedColor = row->bgColor ? row->bgColor : t->bgColor;
  LO_DocState* enclosing = InSubdoc(state) ? state : nullptr;
  if (!inheritedColor && enclosing && enclosing->page) {
    // The sub-document the enclosing state fills keeps its colour.
    if (LO_DocState* outer = LO_EnclosingDocState(enclosing))
      if (outer->currentTable && outer->currentTable->subdoc && outer->currentTable->subdoc->subdoc.bgColor)
        inheritedColor = outer->currentTable->subdoc->subdoc.bgColor;
  }
  if (inheritedColor) d.bgColor = NewColor(inheritedColor);
  if (background) {
    d.backdrop = strdup(background);
    d.tileMode = tileMode;
  } else if (row->backdrop) {
    d.backdrop = strdup(row->backdrop);
    d.tileMode = row->tileMode;
  } else if (t->backdrop) {
    d.backdrop = strdup(t->backdrop);
  }
  if (uint8_t* own = ColorFromAttr(bgcolor)) {
    free(d.bgColor);
    d.bgColor = own;
  }
  if (STY_Level* level = LO_TopStyleLevel(state)) {
    (void)level;
    if (char* sc = LO_TopStyleText(state, "backgroundColor")) {
      if (uint8_t* own = ColorFromStyle(sc)) {
        free(d.bgColor);
        d.bgColor = own;
      }
      free(sc);
    }
    if (char* si = LO_TopStyleText(state, "backgroundImage")) {
      free(d.backdrop);
      d.backdrop = strcasecmp(si, "none") == 0 ? nullptr : strdup(LO_UnwrapStyleURL(si));
      free(si);
    }
    if (char* sr = LO_TopStyleText(state, "backgroundRepeat")) {
      d.tileMode = LO_TileModeOfKeyword(sr);
      free(sr);
    }
  }
  if (valign) d.vAlign = LO_ParseCellVAlign(valign);
  if (char* sv = LO_TopStyleText(state, "verticalAlign")) {
    d.vAlign = LO_ParseCellVAlign(sv);
    free(sv);
  }
  if (align) d.hAlign = LO_ParseTableAlign(align);

  if (width) {
    bool percent = false;
    int32_t v = Length(width, &percent);
    if (percent) {
      row->hasPercentCells = 1;
      t->hasPercentWidthCells = 1;
      c->widthPercent = v < 0 ? 0 : v;
      v = t->absoluteWidth ? static_cast<int32_t>(static_cast<int64_t>(t->width) * v / 100) : 0;
    } else {
      v *= sx;
      c->pixelWidth = v > 0;
    }
    c->width = v < 0 ? 0 : v;
  }
  if (height) {
    bool percent = false;
    int32_t v = Length(height, &percent);
    if (percent) {
      t->hasPercentHeightCells = 1;
      c->heightPercent = v;
      v = t->height > 0 ? static_cast<int32_t>(static_cast<int64_t>(t->height) * v / 100) : 0;
    } else {
      v *= sx;
    }
    c->height = v < 0 ? 0 : v;
  }

  // Fixed columns (COLS) size the cell from the columns it spans.
  if (t->fixedColumns > 0 && !c->nowrap) {
    int32_t first = row->columns;
    if (t->fixedWidths.empty() || first + c->colspan > t->fixedColumns) {
      t->fixedColumns = 0;
      t->fixedColumnWidth = 0;
    } else if (t->fixedWidths[static_cast<size_t>(first)] == 0) {
      int32_t amount;
      if (c->width > 0) {
        amount = c->width;
        t->fixedWidthLeft -= amount + frame;
      } else {
        int32_t take = c->colspan * t->fixedColumnWidth;
        if (t->fixedWidthLeft > 0 && take > t->fixedWidthLeft) take = t->fixedWidthLeft;
        t->fixedWidthLeft -= take;
        amount = take - c->colspan * frame;
      }
      if (t->fixedWidthLeft < 0) t->fixedWidthLeft = 0;
      int32_t each = amount / c->colspan;
      for (int32_t k = 0; k < c->colspan; ++k)
        t->fixedWidths[static_cast<size_t>(first + k)] = each + (k == c->colspan - 1 ? amount - each * c->colspan : 0);
      int32_t sum = 0;
      for (int32_t k = 0; k < c->colspan; ++k) sum += t->fixedWidths[static_cast<size_t>(first + k)];
      c->width = sum + (c->colspan - 1) * (frame + t->spacing * sx);
    }
  }

  bool widthFixed = c->width > 0;
  int32_t contentWidth = widthFixed ? c->width : c->nowrap ? 5000 * sx : InnerWidth(context, state, t) - frame;
  if (contentWidth < 1) contentWidth = 1;
  bool heightFixed = c->height > 0;
  int32_t contentHeight = heightFixed ? c->height : 10000 * sy;
  d.any.height = c->height;
  LO_DocState* s =
      NewContentState(context, state, contentWidth, widthFixed, contentHeight, heightFixed, 2, d.hAlign, isTH);
  if (!s) {
    row->lastCell = nullptr;
    for (LO_PlanCell* p = row->firstCell; p; p = p->next)
      if (p->next == c) {
        p->next = nullptr;
        row->lastCell = p;
      }
    if (row->firstCell == c) row->firstCell = nullptr;
    free(c);
    return false;
  }
  d.state = s;
  ++page->cellsOpened;
  return true;
}

namespace {

LO_PlanCell* OpenCell(LO_TablePlan* t) {
  LO_PlanRow* row = t ? t->lastRow : nullptr;
  if (!row || row->closed) return nullptr;
  LO_PlanCell* c = row->lastCell;
  return c && !c->ended ? c : nullptr;
}

}  // namespace

void LO_FinishTableCell(ViewContext* context, LO_DocState* s) {
  if (!s || s->kind != 2) return;
  LO_PageState* page = s->page;
  LO_DocState* parent = LO_EnclosingDocState(s);
  LO_TablePlan* t = parent ? parent->currentTable : nullptr;
  LO_PlanCell* c = OpenCell(t);
  if (!c || !t->subdoc || t->subdoc->subdoc.state != s) return;
  LO_Item* sub = t->subdoc;
  LO_SubDoc& d = sub->subdoc;
  int32_t sx = ScaleX(context);
  bool dependent = false;
  FinishCellDocument(context, s, sub, c->width > 0, &dependent);
  LO_PopDocState(page, s);
  ++page->cellsClosed;
  c->contentMin = s->minContentWidth;
  c->widest = s->maxContentWidth;
  if (d.any.width < c->contentMin + 2 * d.borderWidth) {
    d.any.width = c->contentMin + 2 * d.borderWidth;
    dependent = true;
  }
  int32_t pads = (t->padLeft + t->padRight) * sx;
  c->maxWidth = d.any.width + 2 * d.hSpace + pads;
  c->minWidth = 2 * d.borderWidth + c->contentMin + 2 * d.hSpace + pads;
  c->heightNeeded = 2 * d.vSpace + d.any.height + (t->padTop + t->padBottom) * ScaleY(context);
  bool fixed = t->fixedColumns > 0 && (c->pixelWidth || t->absoluteWidth);
  if (c->nowrap || c->minWidth > c->maxWidth || fixed) c->minWidth = c->maxWidth;
  c->baseline = LO_FirstLineBaseline(sub);
  c->mustRelayout = dependent;
  c->stateKind = 2;
  c->contentHeight = d.any.height - 2 * d.borderWidth;
  c->hAlign = d.hAlign;
  c->vAlign = d.vAlign;
  // The cell's tags go with its record, for a relayout at another width.
  c->tags = s->savedTags;
  s->savedTags = LO_TagRange{};
  int32_t dx = 0, dy = 0;
  c->cell = ContentToCell(context, parent, sub, s, &dx, &dy);
  c->xOffset = dx;
  c->yOffset = dy;
  c->ended = 1;
  LO_FreeDocState(context, s);
  LO_PlanRow* row = t->lastRow;
  RecordCellColumns(t, row, c);
  RecordRowSize(t, row, c);
  row->columns += c->colspan;
}

// ---- Captions ----

void LO_StartTableCaption(ViewContext* context, LO_DocState* state, PARSE_Tag* tag) {
  LO_TablePlan* t = state->currentTable;
  if (!t || t->caption) return;
  auto* cap = new (std::nothrow) LO_PlanCaption{};
  if (!cap) {
    LO_SetError(state);
    return;
  }
  cap->placement = 3;
  if (char* align = Param(context, tag, "align")) {
    if (strcasecmp(align, "bottom") == 0) cap->placement = 4;
    free(align);
  }
  cap->subdoc = LO_AllocElement(context, state, LO_SUBDOC, nullptr, 0);
  if (!cap->subdoc) {
    delete cap;
    return;
  }
  LO_SubDoc& d = cap->subdoc->subdoc;
  d.any.x = state->x;
  d.any.y = state->y;
  d.any.elementId = state->page->nextElementId++;
  d.selStart = d.selEnd = -1;
  d.inlineAlign = 4;
  CellGeometry g = GeometryOf(context, t);
  d.borderWidth = 0;
  d.vSpace = g.vSpace;
  d.hSpace = g.hSpace;
  LO_DocState* s = NewContentState(context, state, 5000 * ScaleX(context), false, 10000 * ScaleY(context), false, 3,
                                   LO_ALIGN_CENTER, false);
  if (!s) {
    delete cap;
    return;
  }
  d.state = s;
  LO_SaveFormSnapshot(state->page, &cap->inForm, cap->snapshot);
  t->caption = cap;
  t->inCaption = 1;
}

void LO_FinishTableCaption(ViewContext* context, LO_DocState* s) {
  if (!s || s->kind != 3) return;
  LO_DocState* parent = LO_EnclosingDocState(s);
  LO_TablePlan* t = parent ? parent->currentTable : nullptr;
  if (!t || !t->caption || !t->inCaption) return;
  LO_PlanCaption* cap = t->caption;
  LO_Item* sub = cap->subdoc;
  bool dependent = false;
  FinishCellDocument(context, s, sub, false, &dependent);
  LO_PopDocState(s->page, s);
  t->inCaption = 0;
  int32_t sx = ScaleX(context);
  LO_SubDoc& d = sub->subdoc;
  int32_t pads = (t->padLeft + t->padRight) * sx;
  cap->maxWidth = 2 * d.hSpace + d.any.width + pads;
  cap->minWidth = 2 * d.borderWidth + s->minContentWidth + 2 * d.hSpace + pads;
  if (cap->minWidth > cap->maxWidth) cap->minWidth = cap->maxWidth;
  cap->height = (t->padTop + t->padBottom) * ScaleY(context) + 2 * d.vSpace + d.any.height;
  cap->content = s;
  cap->tags = s->savedTags;
  s->savedTags = LO_TagRange{};
  d.state = s;
}

// ---- Tag routing ----

namespace {

// Tables begun and not ended in the page's open states.
int32_t OpenTables(LO_PageState* page) {
  int32_t n = 0;
  for (LO_DocState* s = page->head; s; s = s->next)
    for (LO_TablePlan* t = s->currentTable; t; t = t->outerTable) ++n;
  return n;
}

void FinishOpenRow(ViewContext* context, LO_DocState* state, LO_TablePlan* t) {
  if (t && t->lastRow && !t->lastRow->closed) LO_FinishTableRow(context, state, t);
}

// A cell or caption state whose table no longer knows it: taken off the
// stack and freed, and forgotten by any table record that pointed at it.
void ForceEnd(ViewContext* context, LO_DocState* inner) {
  LO_PageState* page = inner->page;
  for (LO_DocState* p = page->head; p; p = p->next)
    for (LO_TablePlan* t = p->currentTable; t; t = t->outerTable) {
      if (t->subdoc && t->subdoc->subdoc.state == inner) t->subdoc->subdoc.state = nullptr;
      if (t->caption && t->caption->subdoc && t->caption->subdoc->subdoc.state == inner) {
        t->caption->subdoc->subdoc.state = nullptr;
        t->inCaption = 0;
      }
    }
  LO_PopDocState(page, inner);
  LO_FreeDocState(context, inner);
}

// Ends the cell or caption a state is, returning the state that holds the
// table; null when the state is neither.
LO_DocState* EndSubdoc(ViewContext* context, LO_DocState* state) {
  // A cell being laid out again ends when its own tags are done, whatever
  // they say.
  if (state->replayRoot) return nullptr;
  LO_DocState* parent = LO_EnclosingDocState(state);
  LO_PageState* page = state->page;
  if (state->kind == 2) LO_FinishTableCell(context, state);
  else if (state->kind == 3) LO_FinishTableCaption(context, state);
  else return nullptr;
  for (LO_DocState* k = page->head; k; k = k->next)
    if (k == state) {
      ForceEnd(context, state);
      break;
    }
  return parent;
}

}  // namespace

LO_DocState* LO_EndBoxTable(ViewContext* context, LO_DocState* state) {
  LO_TablePlan* t = state->currentTable;
  if (!t) {
    if (!InSubdoc(state)) return state;
    LO_DocState* parent = EndSubdoc(context, state);
    if (!parent || !(t = parent->currentTable)) return parent ? parent : state;
    state = parent;
  }
  FinishOpenRow(context, state, t);
  LO_FinishTable(context, state, t);
  return state;
}

void LO_EndOpenTables(ViewContext* context, LO_PageState* page) {
  // Each round ends one cell, caption or table; the count only bounds a
  // table that would not end.
  for (int round = 0; round < 100000 && !page->errorFlag; ++round) {
    LO_DocState* s = LO_CurrentDocState(page);
    if (!s) return;
    if (InSubdoc(s)) {
      LO_EndBoxTable(context, s);
    } else if (LO_TablePlan* t = s->currentTable) {
      FinishOpenRow(context, s, t);
      LO_FinishTable(context, s, t);
      if (s->currentTable == t) LO_DiscardTable(context, s, t);
    } else {
      return;
    }
  }
}

void LO_TableTag(ViewContext* context, LO_DocState* state, PARSE_Tag* tag) {
  int type = tag->type;
  bool end = tag->isEnd;
  LO_TablePlan* t = state->currentTable;
  // Tables nested past the limit are no tables: their content goes on as
  // text in the innermost cell, and their own table tags are dropped.
  LO_PageState* page = state->page;
  if (page->tablesAsText > 0) {
    if (type == P_TABLE) page->tablesAsText += end ? -1 : 1;
    return;
  }
  if (type == P_TABLE && !end && OpenTables(page) >= kMaxNesting) {
    page->tablesAsText = 1;
    return;
  }
  switch (type) {
    case P_TABLE:
      if (!end) {
        LO_CloseOpenParagraph(context, state, tag);
        if (t) {
          // A table where no cell is open: begin a cell for it, as other
          // browsers do not; it is kept out (discarded with the outer one).
        }
        LO_StartTable(context, state, tag);
        return;
      }
      if (!t) {
        if (!InSubdoc(state)) return;
        state = EndSubdoc(context, state);
        if (!state || !(t = state->currentTable)) return;
      }
      FinishOpenRow(context, state, t);
      LO_FinishTable(context, state, t);
      return;
    case P_TABLE_ROW:
      if (!t) {
        if (state->kind == 2) {
          state = EndSubdoc(context, state);
          if (end) return;
        } else if (state->kind == 3) {
          if (end) return;
          state = EndSubdoc(context, state);
        } else {
          return;
        }
        if (!state || !(t = state->currentTable)) return;
      }
      FinishOpenRow(context, state, t);
      if (!end) LO_StartTableRow(context, state, tag);
      return;
    case P_TABLE_HEADER:
    case P_TABLE_DATA:
      if (!t) {
        if (state->kind != 2) return;
        state = EndSubdoc(context, state);
        if (end || !state || !(t = state->currentTable)) return;
        if (!t->lastRow || t->lastRow->closed) return;
        LO_StartTableCell(context, state, t, tag, type == P_TABLE_HEADER);
        return;
      }
      if (end) return;
      if (!t->lastRow || t->lastRow->closed) LO_StartTableRow(context, state, nullptr);
      LO_StartTableCell(context, state, t, tag, type == P_TABLE_HEADER);
      return;
    case P_CAPTION:
    case P_CELL:
      if (!t) {
        if (state->kind == 3 && end) {
          LO_FinishTableCaption(context, state);
        } else if (state->kind == 2 && !end) {
          state = EndSubdoc(context, state);
          if (!state || !(t = state->currentTable) || t->caption) return;
          FinishOpenRow(context, state, t);
          LO_StartTableCaption(context, state, tag);
        }
        return;
      }
      if (end || t->caption) return;
      FinishOpenRow(context, state, t);
      LO_StartTableCaption(context, state, tag);
      return;
    default: return;
  }
}

void LO_FileTableTag(LO_PageState* page, PARSE_Tag* tag, int32_t lastSerialBefore) {
  if (page->stateSerial > 0) FileTag(page, tag, lastSerialBefore);
}

// ---- Ending a table ----

namespace {

void FinishOpenRow(ViewContext* context, LO_DocState* state, LO_TablePlan* t);
LO_DocState* EndSubdoc(ViewContext* context, LO_DocState* state);

// Lays a cell's or caption's tags out again in root, its new content state,
// as a relayout: scripts do not run again and what the replay opens and
// closes is not counted anew. The replay files into a log of its own, so
// the runs of the states still open outside it stay whole.
void ReplayTags(ViewContext* context, LO_PageState* page, LO_DocState* root, const LO_TagRange& range) {
  root->replayRoot = 1;
  int32_t floor = page->fileFloor;
  page->fileFloor = root->serial;
  LO_DocState* from = page->fileFrom;
  page->fileFrom = root;
  LO_TagLog* outerLog = page->tagLog;
  page->tagLog = nullptr;
  ++page->relayoutDepth;
  int32_t opened = page->cellsOpened, closed = page->cellsClosed;
  int32_t asText = page->tablesAsText;
  page->tablesAsText = 0;
  for (uint32_t i = range.begin; range.log && i < range.end && !page->errorFlag; ++i) {
    PARSE_Tag* tag = range.log->tags[i];
    LO_DocState* current = LO_CurrentDocState(page);
    uint8_t flag = current->relayout;
    current->relayout = 1;
    PARSE_Tag* next = tag->next;
    Replaying outer = gReplaying;
    gReplaying = {tag, i < range.log->origins.size() ? range.log->origins[i] : 0};
    LO_LayoutTag(context, current, tag);
    gReplaying = outer;
    tag->next = next;
    // The tag may have ended the state it went to (a cell's end).
    if (LO_CurrentDocState(page) == current) current->relayout = flag;
    else
      for (LO_DocState* k = page->head; k; k = k->next)
        if (k == current) current->relayout = flag;
  }
  page->cellsOpened = opened;
  page->cellsClosed = closed;
  page->tablesAsText = asText;
  --page->relayoutDepth;
  LO_DropTagLog(page->tagLog);
  page->tagLog = outerLog;
  page->fileFloor = floor;
  page->fileFrom = from;
}

// Cells, captions, tables and positioned blocks a replay left open end
// with its root, as at the end of the data: each inner cell with the table
// that holds it. A block left open would keep the replay's state, which
// goes, as the one it stands in.
void EndReplayLeftovers(ViewContext* context, LO_PageState* page, LO_DocState* root, LO_DocState* state) {
  for (int round = 0; round < 100000 && !page->errorFlag; ++round) {
    LO_DocState* inner = LO_CurrentDocState(page);
    if (inner == root || inner == state) break;
    if (LO_EndBlockOfState(context, inner)) continue;
    if (!InSubdoc(inner)) break;
    LO_DocState* holder = inner;
    LO_TablePlan* open = inner->currentTable;
    if (!open) {
      holder = EndSubdoc(context, inner);
      if (!holder || holder == state) break;
      open = holder->currentTable;
    }
    if (!open) continue;
    FinishOpenRow(context, holder, open);
    LO_FinishTable(context, holder, open);
    if (holder->currentTable == open) LO_DiscardTable(context, holder, open);
  }
  while (LO_TablePlan* open = root->currentTable) {
    FinishOpenRow(context, root, open);
    LO_FinishTable(context, root, open);
    if (root->currentTable == open) LO_DiscardTable(context, root, open);
  }
}

// A cell laid out again at a width it was laid out at before, from the same
// tags in the same surroundings, comes out the same. Relayouts nest (every
// outer one rebuilds the tables inside it, whose cells settle at the widths
// they had the time before, and that again for each level further out), so
// the page keeps the first result of each, unplaced, and later ones get a
// copy of it. Only content of text, breaks, rules, bullets and tables is
// kept: it owns nothing but cell colours, and numbers nothing (images,
// forms, embeds and links are the page's, counted as they are laid out).
struct RedoKey {
  uint32_t first, last, count;
  uint64_t origins;  // a hash of every tag's number
  int32_t width, height, hAlign, border, hSpace, vSpace;
  uint8_t isTH, discarding, inForm, hasOld;
  uint32_t snapshot[9];
  uint8_t colors[sizeof(LO_DocState::colors)];
  LO_TextStyle style;
};

struct KeptRedo {
  RedoKey key;
  LO_Item* cell;  // not in any list
  int32_t contentMin, widest, contentHeight, baseline, dx, dy;
};

}  // namespace

// What a page's relayouts kept, found by a cell's first tag and its width.
struct LO_TableMemo {
  std::vector<KeptRedo> kept;
  std::unordered_multimap<uint64_t, size_t> byStart;
  std::vector<uint8_t*> colors;  // of the kept copies
  std::vector<char*> texts;      // of the kept copies' images
  size_t elements = 0;
};

void LO_ForgetTableMemo(LO_PageState* page) {
  LO_TableMemo* m = page ? page->tableMemo : nullptr;
  if (!m) return;
  for (uint8_t* c : m->colors) free(c);
  for (char* t : m->texts) free(t);
  delete m;
  page->tableMemo = nullptr;
}

namespace {

// Copies kept for one page, at most: enough for the deepest nesting the
// tables take, bounded where a page relays out great amounts of content.
constexpr size_t kMaxKeptElements = 1000000;

uint64_t StartOf(const RedoKey& k) { return (static_cast<uint64_t>(k.first) << 32) ^ static_cast<uint32_t>(k.width); }

bool SameStyle(const LO_TextStyle& a, const LO_TextStyle& b) {
  return a.size == b.size && a.fontMask == b.fontMask && memcmp(a.fgColor, b.fgColor, 3) == 0 &&
         memcmp(a.bgColor, b.bgColor, 3) == 0 && a.noBackground == b.noBackground && a.attrFlags == b.attrFlags &&
         a.overlayFlags == b.overlayFlags &&
         (a.fontFace == b.fontFace || (a.fontFace && b.fontFace && strcmp(a.fontFace, b.fontFace) == 0)) &&
         a.pointSize == b.pointSize && a.fontWeight == b.fontWeight && a.charset == b.charset;
}

bool SameKey(const RedoKey& a, const RedoKey& b) {
  return a.first == b.first && a.last == b.last && a.count == b.count && a.origins == b.origins && a.width == b.width &&
         a.height == b.height && a.hAlign == b.hAlign && a.border == b.border && a.hSpace == b.hSpace &&
         a.vSpace == b.vSpace && a.isTH == b.isTH && a.discarding == b.discarding && a.inForm == b.inForm &&
         a.hasOld == b.hasOld && memcmp(a.snapshot, b.snapshot, sizeof a.snapshot) == 0 &&
         memcmp(a.colors, b.colors, sizeof a.colors) == 0 && SameStyle(a.style, b.style);
}

// An image whose size the tag gives, in no link, map or script: its copy
// is laid out as the tag would be, and asks for its picture again.
bool PlainImageTag(ViewContext* context, PARSE_Tag* tag) {
  if (PARSE_TagHasScriptAttributes(tag) || (tag->text && strstr(tag->text, "&{"))) return false;
  for (const char* name : {"usemap", "style", "class", "id"})
    if (char* v = Param(context, tag, name)) {
      free(v);
      return false;
    }
  for (const char* name : {"width", "height"}) {
    char* v = Param(context, tag, name);
    bool given = v && *v;
    free(v);
    if (!given) return false;
  }
  return true;
}

// Tags whose layout makes only kept kinds of elements and touches no page
// list but the images'; a tag with a style, class or id may bring a box or
// a layer.
bool PlainTag(ViewContext* context, PARSE_Tag* tag) {
  int type = tag->type;
  if ((type == P_IMAGE || type == P_NEW_IMAGE) && !tag->isEnd) return PlainImageTag(context, tag);
  bool plain = type == P_TEXT || (type >= P_HEADER_1 && type <= P_HEADER_6) || type == P_PARAGRAPH ||
               type == P_ADDRESS || (type >= P_UNUM_LIST && type <= P_DESC_TEXT) ||
               (type >= P_STRIKE && type <= P_CITATION) || type == P_BLOCKQUOTE || type == P_HRULE ||
               type == P_LINEBREAK || type == P_WORDBREAK || type == P_NOBREAK || type == P_FONT || type == P_BLINK ||
               type == P_CENTER || type == P_CELL || (type >= P_TABLE && type <= P_TABLE_DATA) ||
               (type >= P_BIG && type <= P_SUB) || type == P_STRIKEOUT || type == P_UNDERLINE;
  if (!plain) return false;
  if (type == P_TEXT || tag->isEnd) return true;
  for (const char* name : {"style", "class", "id"})
    if (char* v = Param(context, tag, name)) {
      free(v);
      return false;
    }
  return true;
}

bool KeyOfRedo(ViewContext* context, LO_DocState* state, LO_PlanCell* c, int32_t width, RedoKey* key) {
  LO_PageState* page = state->page;
  const LO_TagRange& r = c->tags;
  if (!page->pool || !r.log || r.end <= r.begin || r.end > r.log->origins.size()) return false;
  if (page->styleStack && page->styleStack->HasStyleInformation()) return false;
  // Images in a positioned block are numbered and layered by the block.
  bool images = false;
  uint64_t hash = 1469598103934665603ull;
  // Every enclosing cell's range holds this one's tags: each is judged once,
  // unless script entities may still change its text (and a held image's
  // element is looked at every time).
  std::vector<int8_t>& plain = r.log->plain;
  if (plain.size() != r.log->tags.size()) try {
      plain.assign(r.log->tags.size(), -1);
    } catch (...) {
      return false;
    }
  for (uint32_t i = r.begin; i < r.end; ++i) {
    PARSE_Tag* tag = r.log->tags[i];
    if (tag->type != P_TEXT && tag->text && strstr(tag->text, "&{")) {
      if (!PlainTag(context, tag)) return false;
    } else {
      if (plain[i] < 0) plain[i] = PlainTag(context, tag) ? 1 : 0;
      if (!plain[i]) return false;
    }
    bool image = (tag->type == P_IMAGE || tag->type == P_NEW_IMAGE) && !tag->isEnd;
    if (image && tag->layoutLink) return false;
    images |= tag->type == P_IMAGE || tag->type == P_NEW_IMAGE;
    hash = (hash ^ r.log->origins[i]) * 1099511628211ull;
  }
  if (images && page->layerStack) return false;
  memset(key, 0, sizeof *key);
  key->origins = hash;
  key->first = r.log->origins[r.begin];
  key->last = r.log->origins[r.end - 1];
  key->count = r.end - r.begin;
  key->width = width;
  key->height = c->height;
  key->hAlign = c->hAlign;
  key->isTH = c->isTH;
  if (LO_Item* old = c->cell) {
    key->hasOld = 1;
    key->border = old->cell.borderWidth;
    key->hSpace = old->cell.hSpace;
    key->vSpace = old->cell.vSpace;
  }
  key->discarding = state->discarding;
  key->inForm = c->inForm;
  memcpy(key->snapshot, c->snapshot, sizeof key->snapshot);
  memcpy(key->colors, state->colors, sizeof key->colors);
  if (LO_TextStyle* top = LO_TopTextStyle(state)) key->style = *top;
  key->style.feFont = nullptr;
  key->style.next = nullptr;
  return true;
}

bool KeptKinds(LO_Item* e) {
  for (; e; e = e->any.next) {
    if (e->any.editorElement) return false;
    switch (e->type) {
      case LO_TEXT:
      case LO_LINEFEED:
      case LO_HRULE:
      case LO_BULLET:
      case LO_TABLE: break;
      case LO_IMAGE: {
        const LO_ImageElement& im = e->image;
        if ((im.layoutFlags & LO_IMG_FLOATS) || im.anchor || im.mapName || im.formName ||
            (im.dataFlags & (LO_IMG_BACKGROUND | LO_IMG_FORM_BUTTON | LO_IMG_ISMAP)))
          return false;
        break;
      }
      case LO_CELL:
        if (e->cell.backdropLayer || !KeptKinds(e->cell.cellList) || !KeptKinds(e->cell.floatList)) return false;
        break;
      default: return false;
    }
  }
  return true;
}

// An image copied from a kept one. The memo's own holds texts and sizes
// only; one made for the page is numbered as the kept one was (the same
// snapshot), takes the list place the relayout's provisional image of that
// number has, and gets its layer and request as the tag would give them.
void CopyImage(ViewContext* context, LO_DocState* state, LO_Item* n, bool forMemo) {
  LO_PageState* page = state->page;
  LO_ImageElement& im = n->image;
  im.request = im.lowRequest = nullptr;
  im.observers = nullptr;
  im.layer = nullptr;
  im.scriptObject = nullptr;
  im.nextImage = nullptr;
  im.status = 0;
  im.loadState = im.loadFlags = im.isIcon = 0;
  im.validTop = im.validLeft = im.validBottom = im.validRight = 0;
  im.requestWidth = im.requestHeight = 0;
  im.attrFlags &= static_cast<uint16_t>(~LO_ELE_SHOWN_IN_LAYER);
  im.dataFlags &= ~LO_IMG_LISTED;
  for (char** text : {&im.address, &im.lowAddress, &im.altText}) {
    *text = *text ? strdup(*text) : nullptr;
    if (forMemo && *text) page->tableMemo->texts.push_back(*text);
  }
  im.ownsTexts = forMemo ? 0 : 1;
  if (forMemo) return;
  im.any.elementId = page->nextElementId++;
  if (!LO_TakeImagePlace(page, n)) LO_AppendImage(page, n);
  lk_PostImageEvent(context, n, 0);
  // Cells' content states lie in no block (none is open, as kept).
  if (context->compositor && page->bodyLayer) LO_MakeImageLayer(context, n, page->bodyLayer);
  if (im.address || im.lowAddress)
    LO_RequestElementImage(context, static_cast<IMG_DisplayGroup*>(context->imageGroup), n, page->loadMethod);
}

// A copy of a chain of kept kinds in the page's pool; cells made for the
// page join its list of made cells, the memo's own keep their colours in it.
LO_Item* CopyChain(ViewContext* context, LO_DocState* state, LO_Item* first, bool forMemo, LO_Item** lastOut) {
  LO_Item* head = nullptr;
  LO_Item* prev = nullptr;
  for (LO_Item* e = first; e; e = e->any.next) {
    LO_Item* n = LO_AllocElement(context, state, e->type, nullptr, 0);
    if (!n) break;
    // Pooled records take only their kind's bytes.
    memcpy(static_cast<void*>(n), e, static_cast<size_t>(LO_ElementBytes(e->type)));
    n->any.prev = prev;
    n->any.next = nullptr;
    if (prev) prev->any.next = n;
    else head = n;
    prev = n;
    if (n->type == LO_IMAGE) CopyImage(context, state, n, forMemo);
    if (n->type == LO_CELL) {
      LO_Cell& k = n->cell;
      k.bgColor = e->cell.bgColor ? NewColor(e->cell.bgColor) : nullptr;
      if (forMemo) {
        if (k.bgColor) state->page->tableMemo->colors.push_back(k.bgColor);
        k.nextMade = nullptr;
      } else {
        k.nextMade = state->page->madeCells;
        state->page->madeCells = n;
      }
      LO_Item* last = nullptr;
      k.cellList = CopyChain(context, state, e->cell.cellList, forMemo, &last);
      k.cellListEnd = last;
      k.floatList = CopyChain(context, state, e->cell.floatList, forMemo, nullptr);
    }
  }
  if (lastOut) *lastOut = prev;
  return head;
}

LO_Item* CopyCell(ViewContext* context, LO_DocState* state, LO_Item* cell, bool forMemo) {
  LO_Item* keep = cell->any.next;
  cell->any.next = nullptr;
  LO_Item* copy = CopyChain(context, state, cell, forMemo, nullptr);
  cell->any.next = keep;
  return copy;
}

size_t CountElements(LO_Item* e) {
  size_t n = 0;
  for (; e; e = e->any.next) {
    ++n;
    if (e->type == LO_CELL) n += CountElements(e->cell.cellList) + CountElements(e->cell.floatList);
  }
  return n;
}

void KeepRedo(ViewContext* context, LO_DocState* state, LO_PlanCell* c, const RedoKey& key, LO_Item* cell, int32_t dx,
              int32_t dy) {
  LO_PageState* page = state->page;
  if (!KeptKinds(cell->cell.cellList) || !KeptKinds(cell->cell.floatList)) return;
  size_t size = 1 + CountElements(cell->cell.cellList) + CountElements(cell->cell.floatList);
  if (!page->tableMemo && !(page->tableMemo = new (std::nothrow) LO_TableMemo{})) return;
  LO_TableMemo* m = page->tableMemo;
  if (m->elements + size > kMaxKeptElements) return;
  LO_Item* copy = CopyCell(context, state, cell, true);
  if (!copy) return;
  m->elements += size;
  try {
    m->kept.push_back(KeptRedo{key, copy, c->contentMin, c->widest, c->contentHeight, c->baseline, dx, dy});
    m->byStart.emplace(StartOf(key), m->kept.size() - 1);
  } catch (...) {
    if (m->kept.size() > m->byStart.size()) m->kept.pop_back();
  }
}

// Counts the work of a cell or caption laid out again, its nested ones
// included once.
struct RelayoutWork {
  LO_PageState* page;
  explicit RelayoutWork(LO_PageState* p) : page(p) {
    if (page->relayoutNesting++ == 0) page->relayoutFrom = page->layoutWork;
  }
  ~RelayoutWork() {
    if (--page->relayoutNesting == 0) page->relayoutWork += page->layoutWork - page->relayoutFrom;
  }
  RelayoutWork(const RelayoutWork&) = delete;
  RelayoutWork& operator=(const RelayoutWork&) = delete;
};

int64_t gRelayoutFloor = kRelayoutFloor;

bool RelayoutAllowed(const LO_PageState* page) {
  int64_t spent = page->relayoutWork + (page->relayoutNesting > 0 ? page->layoutWork - page->relayoutFrom : 0);
  int64_t own = page->layoutWork - spent;
  int64_t budget = own * kRelayoutShare > gRelayoutFloor ? own * kRelayoutShare : gRelayoutFloor;
  return spent < budget;
}

// Lays a cell's content out again at a new width, from the tags it kept;
// the new cell element, or null when the content state cannot be made.
LO_Item* RedoCellAtWidth(ViewContext* context, LO_DocState* state, LO_TablePlan* t, LO_PlanCell* c, int32_t width) {
  LO_PageState* page = state->page;
  RelayoutWork work(page);
  LO_Item* old = c->cell;
  RedoKey key{};
  bool keyed = KeyOfRedo(context, state, c, width, &key);
  const KeptRedo* found = nullptr;
  if (keyed && page->tableMemo) {
    auto range = page->tableMemo->byStart.equal_range(StartOf(key));
    for (auto it = range.first; it != range.second && !found; ++it)
      if (SameKey(page->tableMemo->kept[it->second].key, key)) found = &page->tableMemo->kept[it->second];
  }
  if (found) {
    const KeptRedo& k = *found;
    int32_t savedMethod = page->loadMethod;
    page->loadMethod = 4;  // as for a relayout: pictures from the caches
    LO_Item* cell = CopyCell(context, state, k.cell, false);
    page->loadMethod = savedMethod;
    if (!cell) return nullptr;
    LO_Cell& n = cell->cell;
    n.any.x = old ? old->any.x : state->x;
    n.any.y = old ? old->any.y : state->y;
    n.any.elementId = page->nextElementId++;
    free(n.bgColor);
    n.bgColor = nullptr;
    if (old) {
      n.bgColor = old->cell.bgColor;
      old->cell.bgColor = nullptr;
      n.backdrop = old->cell.backdrop;
      n.tileMode = old->cell.tileMode;
      LO_FreeElementData(context, old);
    }
    c->contentMin = k.contentMin;
    c->widest = k.widest;
    c->contentHeight = k.contentHeight;
    c->baseline = k.baseline;
    c->xOffset = k.dx;
    c->yOffset = k.dy;
    return cell;
  }
  int32_t savedMethod = page->loadMethod;
  page->loadMethod = 4;  // what the first layout asked for comes from the caches
  LO_DocState* s = NewContentState(context, state, width, true, 10000 * ScaleY(context), false, 2, c->hAlign, c->isTH);
  if (!s) {
    page->loadMethod = savedMethod;
    return nullptr;
  }
  LO_Item* sub = t->subdoc;
  memset(reinterpret_cast<char*>(sub) + sizeof(LO_Any), 0, sizeof(LO_Item) - sizeof(LO_Any));
  LO_SubDoc& d = sub->subdoc;
  d.any.x = old ? old->any.x : state->x;
  d.any.y = old ? old->any.y : state->y;
  d.any.width = width;
  d.any.height = c->height;
  d.any.xOffset = 0;
  d.any.yOffset = 0;
  d.selStart = d.selEnd = -1;
  d.hAlign = c->hAlign;
  d.vAlign = c->vAlign;
  d.state = s;
  if (old) {
    d.bgColor = old->cell.bgColor;
    old->cell.bgColor = nullptr;
    d.backdrop = old->cell.backdrop ? strdup(old->cell.backdrop) : nullptr;
    d.tileMode = old->cell.tileMode;
    d.borderWidth = old->cell.borderWidth;
    d.vSpace = old->cell.vSpace;
    d.hSpace = old->cell.hSpace;
  }
  LO_TagRange tags = c->tags;
  c->tags = LO_TagRange{};
  // The cell's forms and fields take their numbers and values again; what
  // came after the cell stays counted.
  uint8_t inFormAfter = 0;
  uint32_t formsAfter[9];
  LO_SaveFormSnapshot(page, &inFormAfter, formsAfter);
  LO_RestoreFormSnapshot(page, c->inForm, c->snapshot);
  LO_BeginAppletHandover(old);
  ReplayTags(context, page, s, tags);
  LO_EndAppletHandover();
  LO_RestoreFormSnapshot(page, inFormAfter, formsAfter);
  LO_DropTagRange(&tags);
  // The old content goes once the new one could learn its images' sizes.
  if (old) LO_FreeElementData(context, old);
  EndReplayLeftovers(context, page, s, state);
  bool dependent = false;
  FinishCellDocument(context, s, sub, true, &dependent);
  LO_PopDocState(page, s);
  c->contentMin = s->minContentWidth;
  c->widest = s->maxContentWidth;
  c->contentHeight = d.any.height - 2 * d.borderWidth;
  c->baseline = LO_FirstLineBaseline(sub);
  c->tags = s->savedTags;
  s->savedTags = LO_TagRange{};
  int32_t dx = 0, dy = 0;
  LO_Item* cell = ContentToCell(context, state, sub, s, &dx, &dy);
  c->xOffset = dx;
  c->yOffset = dy;
  LO_FreeDocState(context, s);
  page->loadMethod = savedMethod;
  if (keyed && cell && !page->errorFlag) KeepRedo(context, state, c, key, cell, dx, dy);
  return cell;
}

// A caption wider than its table is laid out again at the table's width,
// from the tags it kept.
void RedoCaptionAtWidth(ViewContext* context, LO_DocState* state, LO_TablePlan* t, int32_t width) {
  LO_PageState* page = state->page;
  LO_PlanCaption* cap = t->caption;
  RelayoutWork work(page);
  if (width < 1) width = 1;
  int32_t savedMethod = page->loadMethod;
  page->loadMethod = 4;
  LO_DocState* fresh =
      NewContentState(context, state, width, true, 10000 * ScaleY(context), false, 3, LO_ALIGN_CENTER, false);
  if (!fresh) {
    page->loadMethod = savedMethod;
    return;
  }
  LO_TagRange tags = cap->tags;
  cap->tags = LO_TagRange{};
  // As for a cell: its images and fields take their numbers again.
  uint8_t inFormAfter = 0;
  uint32_t formsAfter[9];
  LO_SaveFormSnapshot(page, &inFormAfter, formsAfter);
  LO_RestoreFormSnapshot(page, cap->inForm, cap->snapshot);
  ReplayTags(context, page, fresh, tags);
  LO_DropTagRange(&tags);
  EndReplayLeftovers(context, page, fresh, state);
  LO_RestoreFormSnapshot(page, inFormAfter, formsAfter);
  // The first layout's content goes; its images with it.
  LO_DocState* old = cap->content;
  LO_FreeElementChain(context, FirstElement(old));
  LO_FreeElementChain(context, old->floats);
  old->floats = nullptr;
  LO_FreeDocState(context, old);
  LO_Item* sub = cap->subdoc;
  sub->subdoc.any.width = 0;
  sub->subdoc.any.height = 0;
  bool dependent = false;
  FinishCellDocument(context, fresh, sub, false, &dependent);
  LO_PopDocState(page, fresh);
  cap->height = (t->padTop + t->padBottom) * ScaleY(context) + 2 * sub->subdoc.vSpace + sub->subdoc.any.height;
  cap->content = fresh;
  cap->tags = fresh->savedTags;
  fresh->savedTags = LO_TagRange{};
  page->loadMethod = savedMethod;
}

bool CellHasContent(const LO_PlanCell* c) { return c->cell && (c->cell->cell.cellList || c->cell->cell.floatList); }

// Lines laid out centred or right-aligned in a cell move once its width is
// known: each line runs up to its line feed, whose x is where it ends.
void AlignDeferredLines(LO_Item* cell, int32_t room) {
  LO_Item* lineStart = cell->cell.cellList;
  for (LO_Item* e = cell->cell.cellList; e; e = e->any.next) {
    if (e->type != LO_LINEFEED) continue;
    uint16_t f = e->lineFeed.attrFlags;
    int32_t space = room - e->any.x;
    if ((f & (0x40 | 0x80)) && space > 0) {
      int32_t shift = (f & 0x40) ? space / 2 : space;
      for (LO_Item* m = lineStart; m && m != e->any.next; m = m->any.next) {
        m->any.x += shift;
        if (m->type == LO_CELL) LO_MoveCellContents(m, shift, 0);
      }
      e->any.width = e->any.width > shift ? e->any.width - shift : 0;
    }
    lineStart = e->any.next;
  }
}

// Moves a cell's content (laid out from (0, 0) of its own state) into its
// final box, aligned as the cell asks.
void PlaceCellContents(ViewContext* context, LO_TablePlan* t, LO_PlanCell* c, int32_t rowBaseline) {
  LO_Item* cell = c->cell;
  LO_Cell& k = cell->cell;
  int32_t sx = ScaleX(context), sy = ScaleY(context);
  int32_t extra = k.any.height - 2 * k.borderWidth - (t->padTop + t->padBottom) * sy - c->contentHeight;
  int32_t down = 0;
  switch (c->vAlign) {
    case 0: down = extra / 2; break;
    case 4: down = extra; break;
    case 5:
      down = rowBaseline - c->baseline;
      if (down > extra) down = extra;
      break;
    default: break;
  }
  if (down < 0) down = 0;
  AlignDeferredLines(cell, k.any.width - 2 * k.borderWidth - (t->padLeft + t->padRight) * sx);
  LO_MoveCellContents(cell, t->padLeft * sx + k.any.x + k.any.xOffset + k.borderWidth,
                      down + t->padTop * sy + k.any.y + k.any.yOffset + k.borderWidth);
}

}  // namespace

void LO_DiscardTable(ViewContext* context, LO_DocState* state, LO_TablePlan* t) {
  if (!t) return;
  // Nothing of a discarded table stands on a line: its cells and its own
  // element go (an editor page frees the records too).
  for (LO_PlanRow* r = t->firstRow; r; r = r->next)
    for (LO_PlanCell* c = r->firstCell; c; c = c->next)
      if (c->cell) LO_FreeElement(context, c->cell, true);
  if (t->subdoc) {
    free(t->subdoc->subdoc.bgColor);
    free(t->subdoc->subdoc.backdrop);
    t->subdoc->subdoc.bgColor = nullptr;
    t->subdoc->subdoc.backdrop = nullptr;
  }
  if (t->caption && t->caption->subdoc) {
    free(t->caption->subdoc->subdoc.bgColor);
    free(t->caption->subdoc->subdoc.backdrop);
  }
  if (state && state->currentTable == t) {
    state->currentTable = t->outerTable;
    if (!(t->table->table.flags & 0x10) && state->alignStack && state->alignStack->tagType == kTableTagType)
      free(LO_AlignStackPop(state));
  }
  LO_FreeElement(context, t->table, true);
  FreePlan(context, t);
}

namespace {

// Lays out again the cells whose width changed, or whose content depends on
// its width; which rows had one.
std::vector<bool> RelayoutCells(ViewContext* context, LO_DocState* state, LO_TablePlan* t, const LO_TableGrid& g,
                                const std::vector<LO_PlacedCell>& placed, int32_t s, bool relayout) {
  int32_t pads = (t->padLeft + t->padRight) * ScaleX(context);
  std::vector<bool> rowRedone(static_cast<size_t>(g.rows), false);
  for (const LO_PlacedCell& p : placed) {
    LO_PlanCell* c = p.cell;
    int32_t spanned = LO_ColumnsMax(t, p.column, c->colspan) + (c->colspan - 1) * s;
    if (!(relayout || c->mustRelayout) || (spanned == c->maxWidth && !c->mustRelayout) || !c->cell) continue;
    int32_t border = c->cell->cell.borderWidth, hs = c->cell->cell.hSpace;
    int32_t width = spanned - 2 * border - 2 * hs - pads;
    if (width < 1) width = 1;
    // Past the page's budget the cell keeps the content it has.
    if (CellHasContent(c) && c->tags.log && c->tags.end > c->tags.begin && RelayoutAllowed(state->page)) {
      LO_Item* fresh = RedoCellAtWidth(context, state, t, c, width);
      if (!fresh) continue;
      c->cell = fresh;
      rowRedone[static_cast<size_t>(p.row)] = true;
      if (c->rowspan == 1) {
        LO_PlanRowSize& rs = t->rowSizes[static_cast<size_t>(p.row)];
        if (c->baseline > rs.baseline) rs.baseline = c->baseline;
      }
    } else {
      c->cell->any.width = width + 2 * border;
    }
  }
  return rowRedone;
}

// Row heights once cells were laid out again, then the table's height
// (grown to its HEIGHT, the rows in proportion).
int64_t SettleRowHeights(ViewContext* context, LO_TablePlan* t, const LO_TableGrid& g,
                         const std::vector<LO_PlacedCell>& placed, const std::vector<bool>& rowRedone, int32_t s) {
  int32_t sy = ScaleY(context);
  const LO_Table& te = t->table->table;
  std::vector<std::vector<const LO_PlacedCell*>> placedByRow(static_cast<size_t>(g.rows));
  for (const LO_PlacedCell& p : placed) placedByRow[static_cast<size_t>(p.row)].push_back(&p);
  for (int32_t r = 0; r < g.rows; ++r) {
    if (!rowRedone[static_cast<size_t>(r)]) continue;
    LO_PlanRowSize& rs = t->rowSizes[static_cast<size_t>(r)];
    int32_t h = 0;
    for (const LO_PlacedCell* pp : placedByRow[static_cast<size_t>(r)]) {
      const LO_PlacedCell& p = *pp;
      if (p.cell->rowspan != 1 || !p.cell->cell) continue;
      const LO_Cell& k = p.cell->cell->cell;
      int32_t need = (t->padTop + t->padBottom) * sy + p.cell->contentHeight + 2 * k.borderWidth + 2 * k.vSpace;
      if (p.cell->height > 0 && p.cell->height + 2 * k.vSpace > need) need = p.cell->height + 2 * k.vSpace;
      if (need > h) h = need;
    }
    if (h < rs.baseline) h = rs.baseline;
    rs.height = h;
  }
  // Rows spanned by a cell laid out again grow to hold its content.
  for (const LO_PlacedCell& p : placed) {
    LO_PlanCell* c = p.cell;
    if (c->rowspan <= 1 || !c->cell) continue;
    const LO_Cell& k = c->cell->cell;
    int64_t need = (t->padTop + t->padBottom) * sy + c->contentHeight + 2 * k.borderWidth + 2 * k.vSpace;
    int64_t S = static_cast<int64_t>(c->rowspan - 1) * s;
    for (int32_t i = 0; i < c->rowspan; ++i) S += t->rowSizes[static_cast<size_t>(p.row + i)].height;
    if (S >= need || S <= 0) continue;
    int64_t diff = need - S, given = 0;
    for (int32_t i = 0; i < c->rowspan - 1; ++i) {
      LO_PlanRowSize& k2 = t->rowSizes[static_cast<size_t>(p.row + i)];
      int64_t share = diff * k2.height / S;
      k2.height += static_cast<int32_t>(share);
      given += share;
    }
    t->rowSizes[static_cast<size_t>(p.row + c->rowspan - 1)].height += static_cast<int32_t>(diff - given);
  }

  for (LO_PlanRowSize& rs : t->rowSizes) {
    rs.height = Clamped(rs.height);
    rs.baseline = Clamped(rs.baseline);
  }
  // Heights.
  int64_t R = 0, Rb = 0;
  for (int32_t r = 0; r < g.rows; ++r) {
    R += t->rowSizes[static_cast<size_t>(r)].height + s;
    Rb += t->rowSizes[static_cast<size_t>(r)].baseline + s;
  }
  R += s + te.borderTop + te.borderBottom;
  Rb += s + te.borderTop + te.borderBottom;
  if (t->borderMode == 0) {
    R += 2 * sy;
    Rb += 2 * sy;
  }
  if (t->height > Rb && R > 0) {
    int64_t dH = t->height - R > 0 ? t->height - R : 0, dB = t->height - Rb;
    int64_t gH = 0, gB = 0;
    for (int32_t r = 0; r < g.rows - 1; ++r) {
      LO_PlanRowSize& rs = t->rowSizes[static_cast<size_t>(r)];
      int64_t a = dH * rs.height / R, b = dB * rs.baseline / R;
      rs.height += static_cast<int32_t>(a);
      rs.baseline += static_cast<int32_t>(b);
      gH += a;
      gB += b;
    }
    LO_PlanRowSize& last = t->rowSizes[static_cast<size_t>(g.rows - 1)];
    last.height += static_cast<int32_t>(dH - gH);
    last.baseline += static_cast<int32_t>(dB - gB);
    R = 0;
    for (int32_t r = 0; r < g.rows; ++r) R += t->rowSizes[static_cast<size_t>(r)].height + s;
    R += s + te.borderTop + te.borderBottom + (t->borderMode == 0 ? 2 * sy : 0);
    if (R < t->height) R = t->height;
  }
  return R;
}

// Places the table, its caption and its cells in the state: a float is
// built aside and joins the float list; otherwise the line ends and the
// table starts the next one.
void PlaceTable(ViewContext* context, LO_DocState* state, LO_TablePlan* t, LO_TableGrid& g, int32_t s, int32_t N) {
  LO_PageState* page = state->page;
  int32_t sx = ScaleX(context), sy = ScaleY(context);
  int32_t pads = (t->padLeft + t->padRight) * sx;
  LO_Table& te = t->table->table;
  bool floating = te.flags & 0x10;
  LO_Item* savedHead = state->lineHead;
  LO_Item* savedTail = state->lineTail;
  int32_t savedX = state->x, savedY = state->y;
  bool wasLineStart = state->lineIsEmpty;
  if (floating) {
    state->lineHead = state->lineTail = nullptr;
    state->x = state->leftMargin;
    state->y += state->lineHeight;
  } else {
    LO_SeparateBlock(context, state, 0, 1);
  }
  LO_Item* tableElement = t->table;
  te.any.x = state->x;
  te.any.y = state->y;
  te.any.elementId = page->nextElementId++;
  LO_AppendToLine(context, state, tableElement, 0);
  int32_t one = t->borderMode == 0 ? 1 : 0;
  int32_t contentX = state->x + s + te.borderLeft + one * sx;
  int32_t contentY = state->y + s + te.borderTop + one * sy;

  // The caption.
  int32_t u = LO_ColumnsMax(t, 0, g.columns) + (g.columns - 1) * s;
  LO_PlanCaption* cap = t->caption;
  LO_Item* captionCell = nullptr;
  if (cap && cap->subdoc && !t->inCaption && cap->content) {
    LO_Item* sub = cap->subdoc;
    if (cap->maxWidth > u && cap->tags.end > cap->tags.begin && RelayoutAllowed(page))
      RedoCaptionAtWidth(context, state, t, u - 2 * sub->subdoc.hSpace - pads);
    LO_DocState* content = cap->content;
    if (cap->maxWidth > u) cap->maxWidth = u;
    sub->subdoc.any.width = u;
    int32_t dx = 0, dy = 0;
    if (FirstElement(content)) {
      captionCell = ContentToCell(context, state, sub, content, &dx, &dy);
      if (captionCell) AlignDeferredLines(captionCell, u - 2 * sub->subdoc.hSpace - pads);
    }
    LO_FreeDocState(context, content);
    cap->content = nullptr;
    if (captionCell && cap->placement == 3) {
      captionCell->any.x = contentX;
      captionCell->any.y = te.any.y;
      captionCell->any.width = u;
      captionCell->any.height = cap->height;
      LO_MoveCellContents(captionCell, contentX + t->padLeft * sx + sub->subdoc.hSpace,
                          te.any.y + t->padTop * sy + sub->subdoc.vSpace);
      captionCell->any.elementId = page->nextElementId++;
      LO_AppendToLine(context, state, captionCell, 0);
      te.any.yOffset = contentY + cap->height + s - te.any.y;
      contentY = te.any.y + te.any.yOffset + te.borderTop + s + one * sy;
    }
  }

  // Cells.
  int64_t y64 = contentY;
  for (int32_t r = 0; r < g.rows; ++r) {
    int32_t y = static_cast<int32_t>(y64 > kMaxPosition ? kMaxPosition : y64);
    int64_t x64 = contentX;
    for (int32_t col = 0; col < g.columns; ++col) {
      int32_t x = static_cast<int32_t>(x64 > kMaxPosition ? kMaxPosition : x64);
      LO_TableSlot& slot = g.at(r, col);
      if (slot.cell && slot.cell->cell) {
        LO_PlanCell* c = slot.cell;
        LO_Item* cell = c->cell;
        LO_Cell& k = cell->cell;
        k.any.x = x;
        k.any.y = y;
        k.any.xOffset = static_cast<int16_t>(k.hSpace);
        k.any.yOffset = k.vSpace;
        k.any.width = LO_ColumnsMax(t, col, c->colspan) + (c->colspan - 1) * s - 2 * k.hSpace;
        int64_t h = static_cast<int64_t>(c->rowspan - 1) * s;
        for (int32_t i = 0; i < c->rowspan; ++i) h += t->rowSizes[static_cast<size_t>(r + i)].height;
        k.any.height = static_cast<int32_t>((h > kMaxPosition ? kMaxPosition : h) - 2 * k.vSpace);
        if (!CellHasContent(c)) {
          LO_FreeElementData(context, cell);
          c->cell = nullptr;
        } else {
          PlaceCellContents(context, t, c, t->rowSizes[static_cast<size_t>(r)].baseline);
          cell->any.elementId = page->nextElementId++;
          LO_ApplyCellBackground(state, cell);
          LO_AppendToLine(context, state, cell, 0);
          if (context->compositor && (k.bgColor || k.backdrop) && page->bodyLayer)
            LO_MakeCellBackdropLayer(context, cell, page->bodyLayer);
        }
      }
      x64 += t->columnList[static_cast<size_t>(col)].maxWidth + s;
    }
    y64 += t->rowSizes[static_cast<size_t>(r)].height + s;
  }
  int32_t y = static_cast<int32_t>(y64 > kMaxPosition ? kMaxPosition : y64);
  int32_t endX = contentX + LO_ColumnsMax(t, 0, g.columns) + g.columns * s + te.borderRight + one * sx;
  int32_t endY = y + te.borderBottom + one * sy;
  if (captionCell && cap->placement == 4) {
    captionCell->any.x = contentX;
    captionCell->any.y = endY;
    captionCell->any.width = u;
    captionCell->any.height = cap->height;
    LO_MoveCellContents(captionCell, contentX + t->padLeft * sx + cap->subdoc->subdoc.hSpace,
                        endY + t->padTop * sy + cap->subdoc->subdoc.vSpace);
    captionCell->any.elementId = page->nextElementId++;
    LO_AppendToLine(context, state, captionCell, 0);
    endY += cap->height + s;
  }
  int32_t totalHeight = endY - te.any.y;
  if (state == page->head) LO_UpdateNamedAnchors(context, state, te.any.elementId);

  if (floating) {
    int32_t shift = te.alignment == 2 ? state->rightMargin - (te.any.x + te.any.width + 2 * te.hSpace) : 0;
    if (shift < 0) shift = 0;
    LO_Item* first = state->lineHead;
    for (LO_Item* e = first; e; e = e->any.next) {
      e->any.x += shift;
      e->any.lineHeight = totalHeight;
      if (e->type == LO_CELL) {
        e->any.x += te.hSpace;
        e->any.y += te.vSpace;
        LO_MoveCellContents(e, shift + te.hSpace, te.vSpace);
      }
    }
    te.any.xOffset = static_cast<int16_t>(te.any.xOffset + te.hSpace);
    te.any.yOffset += te.vSpace;
    te.savedY = te.any.y;
    te.any.y = -1;
    LO_PushFloatMargin(state, -1, te.any.width, totalHeight, 0, te.vSpace, te.hSpace, te.alignment);
    // The table and its cells join the float list, table first.
    LO_Item* last = state->lineTail;
    if (last) {
      last->any.next = state->floats;
      state->floats = first;
    }
    state->lineHead = savedHead;
    state->lineTail = savedTail;
    state->x = savedX;
    state->y = savedY;
    if (wasLineStart) {
      LO_PlaceFloats(context, state);
      state->x = state->leftMargin;
    }
    if (N > state->minContentWidth) state->minContentWidth = N;
  } else {
    state->x = endX;
    state->lineHeight = totalHeight;
    state->baseline = 0;
    LO_WrapLine(context, state, 0);
    if (N > state->minContentWidth) state->minContentWidth = N;
    if (state->alignStack && state->alignStack->tagType == kTableTagType) free(LO_AlignStackPop(state));
  }
  if (endX + state->rightInset > state->maxContentWidth) state->maxContentWidth = endX + state->rightInset;
}

}  // namespace

int64_t LO_SetRelayoutFloor(int64_t floor) {
  int64_t old = gRelayoutFloor;
  gRelayoutFloor = floor;
  return old;
}

void LO_FinishTable(ViewContext* context, LO_DocState* state, LO_TablePlan* t) {
  if (!t) return;
  std::vector<LO_TablePlan*>& endings = Endings();
  if (!endings.empty() && endings.back() == t) return;
  if (static_cast<int>(endings.size()) >= kMaxEndings) {
    // Too deep: the table is not placed, and nothing of it stays behind.
    LO_DiscardTable(context, state, t);
    return;
  }
  // Relayouts run scripts' blocks and image answers: a completion they
  // bring waits until the table is placed.
  LO_LayoutHold hold;
  endings.push_back(t);
  int32_t s = t->spacing * ScaleX(context);
  LO_Table& te = t->table->table;
  bool floating = te.flags & 0x10;

  LO_TableGrid g;
  g.rows = t->rows;
  if (static_cast<size_t>(g.rows) > t->rowSizes.size()) g.rows = static_cast<int32_t>(t->rowSizes.size());
  g.columns = t->columns;
  if (static_cast<size_t>(g.columns) > t->columnList.size()) g.columns = static_cast<int32_t>(t->columnList.size());
  if (g.rows <= 0 || g.columns <= 0) {
    state->currentTable = t->outerTable;
    if (!floating && state->alignStack && state->alignStack->tagType == kTableTagType) free(LO_AlignStackPop(state));
    for (LO_PlanRow* r = t->firstRow; r; r = r->next)
      for (LO_PlanCell* c = r->firstCell; c; c = c->next)
        if (c->cell) LO_FreeElement(context, c->cell, true);
    LO_FreeElement(context, t->table, true);
    FreePlan(context, t);
    endings.pop_back();
    return;
  }
  t->columnList.resize(static_cast<size_t>(g.columns));
  try {
    g.slots.assign(static_cast<size_t>(g.rows) * static_cast<size_t>(g.columns), LO_TableSlot{nullptr, false});
  } catch (...) {
    LO_SetError(state);
    LO_DiscardTable(context, state, t);
    endings.pop_back();
    return;
  }
  std::vector<LO_PlacedCell> placed;
  bool roomUsed = false;
  bool relayout = LO_SettleColumnWidths(context, state, t, g, placed, s, &roomUsed);
  for (const LO_PlacedCell& p : placed)
    if (p.cell->mustRelayout) roomUsed = true;
  if (!roomUsed && !floating) te.flags |= LO_TABLE_ANY_ROOM;
  std::vector<bool> rowRedone = RelayoutCells(context, state, t, g, placed, s, relayout);
  int64_t R = SettleRowHeights(context, t, g, placed, rowRedone, s);
  int32_t M, N;
  LO_TableTotals(context, t, s, &M, &N);
  te.any.width = M;
  te.any.height = static_cast<int32_t>(R > kMaxPosition ? kMaxPosition : R);
  PlaceTable(context, state, t, g, s, N);
  state->currentTable = t->outerTable;
  // The cell elements now belong to the state's lists.
  for (LO_PlanRow* r = t->firstRow; r; r = r->next)
    for (LO_PlanCell* c = r->firstCell; c; c = c->next) c->cell = nullptr;
  FreePlan(context, t);
  endings.pop_back();
}

bool LO_TableNestingFull(LO_PageState* page) { return OpenTables(page) >= kMaxNesting; }
