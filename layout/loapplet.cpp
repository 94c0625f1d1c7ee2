// APPLET and Java OBJECT elements: their attributes and PARAMs, the size
// they are given when the page names none, and their placement like an
// inline image or a float. Whether Java runs is not layout's to know: the
// program hands it a query (LO_SetJavaAllowedQuery), and without one Java is
// off. The Java side's session is the glue's; an applet laid out here keeps
// the one its number saved in history, else none.
#include <strings.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "layout/lointernal.h"
#include "layout/lolayers.h"

namespace {

constexpr int32_t kAlignBaseline = 5;
constexpr int32_t kNoLength = -1;

LO_JavaAllowedQuery gJavaAllowed = nullptr;
LO_AppletMaker gAppletMaker = nullptr;

char* Param(ViewContext* context, PARSE_Tag* tag, const char* name) { return LO_TagParamValue(context, tag, name); }

int32_t ScaleOf(int32_t v) { return v > 0 ? v : 1; }

// WIDTH or HEIGHT in pixels: scaled pixels, or a percentage of the room
// when the state's size is fixed (else 0); at least 1 once resolved.
int32_t Length(char* text, int32_t scale, int32_t room, bool fixed) {
  if (!text) return kNoLength;
  bool percent = false;
  int64_t v = LO_ParseLength(text, &percent);
  free(text);
  if (percent) {
    if (!fixed) return 0;
    v = static_cast<int64_t>(room) * v / 100;
  } else {
    v *= scale;
  }
  return static_cast<int32_t>(v < 1 ? 1 : v > 100000 ? 100000 : v);
}

int32_t Spacing(char* text, int32_t scale) {
  if (!text) return 0;
  long n = strtol(text, nullptr, 10);
  free(text);
  return static_cast<int32_t>(n < 0 ? 0 : n > 10000 ? 10000 : n) * scale;
}

void TrimInPlace(char* s) {
  if (!s) return;
  char* start = s;
  while (*start == ' ' || *start == '\t' || *start == '\n' || *start == '\r') ++start;
  size_t n = strlen(start);
  while (n > 0 && (start[n - 1] == ' ' || start[n - 1] == '\t' || start[n - 1] == '\n' || start[n - 1] == '\r')) --n;
  memmove(s, start, n);
  s[n] = 0;
}

bool HiddenValue(char* value) {
  if (!value) return false;
  bool hidden = strcasecmp(value, "no") != 0 && strcasecmp(value, "false") != 0 && strcasecmp(value, "off") != 0;
  free(value);
  return hidden;
}

LO_Item* MakeApplet(ViewContext* context, LO_DocState* state, PARSE_Tag* tag, int32_t kind) {
  LO_PageState* page = state->page;
  LO_Item* e = LO_AllocElement(context, state, LO_JAVA, tag->editorLink, 0);
  if (!e) return nullptr;
  LO_JavaElement& j = e->java;
  j.kind = kind;
  e->any.elementId = page->nextElementId++;
  e->any.x = state->x;
  e->any.y = state->y;
  e->any.lineHeight = state->lineHeight;
  if (page->documentAddress) j.documentBase = strdup(page->documentAddress);
  bool hidden = kind == 2 || (kind != 0 && HiddenValue(Param(context, tag, "hidden")));
  if (hidden) j.flags |= 0x02;
  j.alignment = kAlignBaseline;
  if (char* align = Param(context, tag, "align")) {
    bool floats = false;
    j.alignment = LO_ParseImageAlign(align, &floats);
    if (floats) j.floatFlags |= 0x10;
    free(align);
  }
  if (kind == 0) {
    j.code = Param(context, tag, "code");
  } else if (char* classid = Param(context, tag, "classid")) {
    static constexpr size_t kPrefix[] = {0, 5, 12, 9};  // "java:", "javaprogram:", "javabean:"
    size_t skip = kPrefix[kind];
    j.code = strdup(strlen(classid) >= skip ? classid + skip : "");
    free(classid);
  }
  j.codeBase = Param(context, tag, "codebase");
  j.archive = Param(context, tag, "archive");
  if (char* may = Param(context, tag, "mayscript")) {
    j.mayScript = 1;
    free(may);
  }
  j.name = Param(context, tag, kind == 0 ? "name" : "id");
  TrimInPlace(j.name);

  int32_t sx = ScaleOf(context->convertPixX), sy = ScaleOf(context->convertPixY);
  bool widthFixed = state->percentWidthOk, heightFixed = state->percentHeightOk;
  int32_t width = Length(Param(context, tag, "width"), sx, state->rightMargin - state->leftMargin, widthFixed);
  int32_t height = Length(Param(context, tag, "height"), sy, state->height, heightFixed);
  if (int32_t styled = LO_StyleWidth(context, state); styled > 0) width = styled;
  if (int32_t styled = LO_StyleHeight(context, state); styled > 0) height = styled;
  // A missing size follows the other one, else a share of a fixed state,
  // else a size big enough to show something.
  bool hasWidth = width != kNoLength, hasHeight = height != kNoLength;
  if (!hasWidth) {
    width = hasHeight ? height : widthFixed ? static_cast<int32_t>(static_cast<int64_t>(state->width) * 9 / 10) : 0;
    if (width <= 0) width = 600;
  }
  if (!hasHeight) {
    height = hasWidth ? width : heightFixed ? state->height / 2 : 0;
    if (height <= 0) height = 400;
  }
  if (hidden) width = height = 0;
  e->any.width = width;
  e->any.height = height;
  if (char* border = Param(context, tag, "border")) {
    long b = strtol(border, nullptr, 10);
    free(border);
    j.borderWidth = static_cast<int32_t>(b < 0 ? 0 : b > 10000 ? 10000 : b) * sx;
  }
  j.vSpace = Spacing(Param(context, tag, "vspace"), sy);
  j.hSpace = Spacing(Param(context, tag, "hspace"), sx);

  j.appletIndex = page->embedCounter++;
  if (void* saved = LO_SavedEmbedData(context, j.appletIndex)) j.session = saved;
  j.nextApplet = page->applets;
  page->applets = e;
  state->currentApplet = e;
  return e;
}

void PlaceApplet(ViewContext* context, LO_DocState* state, LO_Item* e) {
  LO_JavaElement& j = e->java;
  if (context->compositor && !j.layer) j.layer = LO_MakeEmbedLayer(context, state, e);
  // A program without a window ("javaprogram:") may stay empty.
  if (j.kind != 2) {
    if (e->any.width == 0) e->any.width = 50;
    if (e->any.height == 0) e->any.height = 50;
  }
  LO_PlaceObject(context, state, e, j.alignment, e->any.width, e->any.height, j.borderWidth, j.vSpace, j.hSpace);
  state->buildingKind = LO_JAVA;
}

}  // namespace

void LO_SetJavaAllowedQuery(LO_JavaAllowedQuery query) { gJavaAllowed = query; }

void LO_SetAppletMaker(LO_AppletMaker maker) { gAppletMaker = maker; }

bool LO_JavaAllowed() { return gJavaAllowed && gJavaAllowed(); }

void LO_StartApplet(ViewContext* context, LO_DocState* state, PARSE_Tag* tag) {
  if (!MakeApplet(context, state, tag, 0)) return;
  if (!state->relayout) ++state->page->embedTotal;
}

LO_Item* LO_StartObjectApplet(ViewContext* context, LO_DocState* state, PARSE_Tag* tag, int32_t kind) {
  if (state->currentApplet) LO_FinishApplet(context, state, state->currentApplet);
  return MakeApplet(context, state, tag, kind);
}

void LO_FinishApplet(ViewContext* context, LO_DocState* state, LO_Item* applet) {
  if (state->currentApplet == applet) state->currentApplet = nullptr;
  if (!applet || applet->type != LO_JAVA) return;
  LO_PageState* page = state->page;
  // A kept session (back in history, or a cell's relayout) goes on running.
  if (!applet->java.session && gAppletMaker && LO_JavaAllowed()) gAppletMaker(applet, context, page->loadMethod);
  if (context->ops && context->ops->sizeJavaApp)
    context->ops->sizeJavaApp(context, applet, reinterpret_cast<void*>(static_cast<intptr_t>(page->loadMethod)));
  PlaceApplet(context, state, applet);
}

bool LO_AddAppletParam(LO_DocState* state, char* name, char* value) {
  LO_Item* e = state->currentApplet;
  if (!e) return false;
  LO_JavaElement& j = e->java;
  if (!LO_MergeParamArrays(&j.paramCount, &j.paramNames, &j.paramValues, 1, &name, &value)) {
    free(name);
    free(value);
    state->page->errorFlag = 1;
  }
  return true;
}
