// APPLET and Java OBJECT elements: their attributes and PARAMs, the size
// they are given when the page names none, and their placement like an
// inline image or a float. Whether Java runs is not layout's to know: the
// program hands it a query (LO_SetJavaAllowedQuery), and without one Java is
// off. The Java side's session is the glue's, kept in the page's embed
// data list under the applet's number: an applet laid out again takes
// over the one its number saved in history, and a cell's relayout hands
// the running one to the element that replaces its old one.
#include <strings.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

#include "layout/lointernal.h"
#include "layout/lolayers.h"

namespace {

constexpr int32_t kAlignBaseline = 5;
constexpr int32_t kNoLength = -1;

LO_JavaAllowedQuery gJavaAllowed = nullptr;
LO_AppletMaker gAppletMaker = nullptr;
LO_SessionFreer gSessionFreer = nullptr;

// The applets of cells being laid out again, oldest first, per nesting
// level of relayout.
std::vector<std::deque<LO_Item*>>& Handovers() {
  static std::vector<std::deque<LO_Item*>>& h = *new std::vector<std::deque<LO_Item*>>;
  return h;
}

void CollectApplets(LO_Item* chain, std::deque<LO_Item*>* out) {
  for (LO_Item* e = chain; e; e = e->any.next) {
    if (e->type == LO_JAVA && e->java.session) {
      out->push_back(e);
    } else if (e->type == LO_CELL) {
      CollectApplets(e->cell.cellList, out);
      CollectApplets(e->cell.floatList, out);
    }
  }
}

bool SameText(const char* a, const char* b) { return (!a && !b) || (a && b && std::strcmp(a, b) == 0); }

// The code each kept session was made for, to match it on relayout.
std::unordered_map<void*, std::string>& SessionCodes() {
  static std::unordered_map<void*, std::string>& m = *new std::unordered_map<void*, std::string>;
  return m;
}

// The old element whose running applet the new one takes over, if any.
LO_Item* HandedOver(const LO_Item* fresh) {
  if (Handovers().empty()) return nullptr;
  std::deque<LO_Item*>& q = Handovers().back();
  while (!q.empty()) {
    LO_Item* old = q.front();
    q.pop_front();
    if (old->java.session && SameText(old->java.code, fresh->java.code)) return old;
  }
  return nullptr;
}

// A kept session of the page whose element a relayout already freed: the
// oldest one made for the same code that no applet element holds.
int32_t DetachedSession(LO_PageState* page, const LO_Item* fresh) {
  LO_SavedObjectList* list = page->savedObjects;
  for (int32_t i = 0; list && i < list->count; ++i) {
    void* data = list->entries[i].data;
    if (!data || list->entries[i].cleanup != gSessionFreer) continue;
    auto code = SessionCodes().find(data);
    if (code == SessionCodes().end() || code->second != (fresh->java.code ? fresh->java.code : "")) continue;
    bool held = false;
    for (LO_Item* e = page->applets; e && !held; e = e->java.nextApplet) held = e->java.session == data;
    if (!held) return i;
  }
  return -1;
}

// The old number's entry goes: the session is kept under its new one.
void ForgetSavedSession(LO_PageState* page, int32_t from, void* session) {
  LO_SavedObjectList* list = page->savedObjects;
  if (list && from >= 0 && from < list->count && list->entries[from].data == session)
    list->entries[from] = LO_EmbedData{};
}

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
  int32_t detached = -1;
  if (LO_Item* old = state->relayout ? HandedOver(e) : nullptr) {
    j.session = old->java.session;
    j.scriptObject = old->java.scriptObject;
    old->java.session = nullptr;
    old->java.scriptObject = nullptr;
    ForgetSavedSession(page, old->java.appletIndex, j.session);
    if (gSessionFreer) LO_SaveEmbedData(context, j.session, gSessionFreer, j.appletIndex);
  } else if (state->relayout && gSessionFreer && (detached = DetachedSession(page, e)) >= 0) {
    j.session = page->savedObjects->entries[detached].data;
    page->savedObjects->entries[detached] = LO_EmbedData{};
    LO_SaveEmbedData(context, j.session, gSessionFreer, j.appletIndex);
  } else if (void* saved = LO_SavedEmbedData(context, j.appletIndex)) {
    j.session = saved;
  }
  // As an embed: one laid out again takes its first layout's place.
  LO_Item** at = nullptr;
  if (state->relayout)
    for (LO_Item** p = &page->applets; *p && !at; p = &(*p)->java.nextApplet)
      if (*p != e && (*p)->java.appletIndex == j.appletIndex) at = p;
  if (at) {
    LO_Item* old = *at;
    j.nextApplet = old->java.nextApplet;
    if (!j.scriptObject) {
      j.scriptObject = old->java.scriptObject;
      old->java.scriptObject = nullptr;
    }
    old->java.nextApplet = nullptr;
    *at = e;
    // Off the list, an applet that never came to run (its OBJECT never
    // ended, so it stands on no line) would keep its texts for ever; one
    // on a line gives them up here as well, and its line later finds
    // nothing more to free.
    if (!old->java.session) LO_FreeElementData(context, old);
  } else {
    j.nextApplet = page->applets;
    page->applets = e;
  }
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

void LO_SetAppletSessionFreer(LO_SessionFreer freer) { gSessionFreer = freer; }

void LO_BeginAppletHandover(LO_Item* oldCell) {
  Handovers().emplace_back();
  if (oldCell && oldCell->type == LO_CELL) {
    CollectApplets(oldCell->cell.cellList, &Handovers().back());
    CollectApplets(oldCell->cell.floatList, &Handovers().back());
  }
}

void LO_EndAppletHandover() {
  if (!Handovers().empty()) Handovers().pop_back();
}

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
  if (!applet->java.session && gAppletMaker && LO_JavaAllowed()) {
    gAppletMaker(applet, context, page->loadMethod);
    // History keeps the session with the page, to give it back on return.
    if (applet->java.session && gSessionFreer &&
        LO_SaveEmbedData(context, applet->java.session, gSessionFreer, applet->java.appletIndex))
      SessionCodes()[applet->java.session] = applet->java.code ? applet->java.code : "";
  }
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
