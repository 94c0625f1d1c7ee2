// OBJECT: a frame per start tag decides what the object becomes. A CLASSID
// of "clsid:" (with a plug-in for "application/oleobject") or a TYPE that a
// plug-in takes makes an embed, laid out at the end tag from the object's
// attributes and its PARAMs; everything else shows the alternative content.
// A Java CLASSID makes an applet while Java runs; without Java the content
// shows. Frames live until the page goes.
#include <strings.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <map>

#include "layout/lointernal.h"
#include "layout/pa_parse.h"
#include "net/netload.h"
#include "net/netstream.h"
#include "net/neturl.h"
#include "net/neturlutil.h"
#include "runtime/frontend/feplugins.h"

namespace {

constexpr char kOleType[] = "application/oleobject";
// DATA is asked for under the object-data format, cached on the way; a
// plug-in takes the rest of the load under the embed-stream format.
constexpr OutputFormat kDataFormat = 24;
constexpr OutputFormat kPluginFormat = 76;

std::map<URLRecord*, LO_ObjectFrame*>& InFlight();
void LayoutAsEmbed(ViewContext* context, LO_DocState* state, LO_ObjectFrame* f);

char* Param(ViewContext* context, PARSE_Tag* tag, const char* name) { return LO_TagParamValue(context, tag, name); }

bool HasPrefix(const char* text, const char* prefix) { return text && strncasecmp(text, prefix, strlen(prefix)) == 0; }

bool PluginFor(const char* type) {
  char* name = type ? NPH_PluginNameForType(type) : nullptr;
  free(name);
  return name != nullptr;
}

void FreeStrings(char** list, int32_t count) {
  for (int32_t i = 0; list && i < count; ++i) free(list[i]);
  free(list);
}

void FreeFrame(LO_ObjectFrame* f) {
  if (URLRecord* url = f->request) {
    InFlight().erase(url);
    f->request = nullptr;
    NET_StopRecordLoad(url);
  }
  FreeStrings(f->paramNames, f->paramCount);
  FreeStrings(f->paramValues, f->paramCount);
  free(f->data);
  if (f->tag) PARSE_FreeTagRecord(f->tag);
  free(f);
}

// Surrounding white space goes, and inner white space other than blanks.
void Trim(char* s) {
  if (!s) return;
  char* out = s;
  const char* in = s;
  while (*in && isspace(static_cast<unsigned char>(*in))) ++in;
  for (; *in; ++in)
    if (*in == ' ' || !isspace(static_cast<unsigned char>(*in))) *out++ = *in;
  while (out > s && out[-1] == ' ') --out;
  *out = 0;
}

// What DATA's answer made of an object with the same start tag laid out
// before: an embed, or its content.
int16_t EarlierDecision(LO_PageState* page, const PARSE_Tag* tag) {
  for (LO_ObjectFrame* list : {page->openObjects, page->finishedObjects})
    for (LO_ObjectFrame* f = list; f; f = f->next)
      if (f->started && f->data && f->decision == LO_OBJECT_EMBED && f->tag->textLength == tag->textLength &&
          memcmp(f->tag->text, tag->text, static_cast<size_t>(tag->textLength)) == 0)
        return LO_OBJECT_EMBED;
  return LO_OBJECT_NOT_HANDLED;
}

int16_t Decide(ViewContext* context, PARSE_Tag* tag, LO_ObjectFrame* f) {
  int16_t d = LO_OBJECT_UNDECIDED;
  char* classid = Param(context, tag, "classid");
  if (HasPrefix(classid, "clsid:")) d = PluginFor(kOleType) ? LO_OBJECT_EMBED : LO_OBJECT_UNDECIDED;
  int32_t kind = HasPrefix(classid, "java:")          ? 1
                 : HasPrefix(classid, "javaprogram:") ? 2
                 : HasPrefix(classid, "javabean:")    ? 3
                                                      : 0;
  if (kind) d = LO_OBJECT_APPLET;
  free(classid);
  if (char* type = Param(context, tag, "type")) {
    if (PluginFor(type)) d = d == LO_OBJECT_UNDECIDED ? LO_OBJECT_EMBED : d == LO_OBJECT_APPLET ? -1 : d;
    free(type);
  }
  if (d == LO_OBJECT_EMBED) return d;
  // Without Java nothing is made and the content shows.
  if (d == LO_OBJECT_APPLET) {
    if (!LO_JavaAllowed()) return LO_OBJECT_UNDECIDED;
    f->applet = LO_StartObjectApplet(context, f->state, tag, kind);
    return f->applet ? LO_OBJECT_APPLET : LO_OBJECT_UNDECIDED;
  }
  char* data = Param(context, tag, "data");
  if (!data) return LO_OBJECT_NOT_HANDLED;
  if (HasPrefix(data, "data:")) {
    free(data);
    return LO_OBJECT_UNDECIDED;
  }
  // A cell laid out again asks for nothing and waits for nothing (its state
  // goes when the replay ends): the object becomes what the answer made of
  // it the first time.
  if (f->state->relayout) {
    free(data);
    return EarlierDecision(f->state->page, tag);
  }
  // Layout waits until DATA's content type says whether a plug-in takes it.
  f->data = data;
  f->element = LO_AllocElement(context, f->state, LO_OBJECT, tag->editorLink, 0);
  if (!f->element) return LO_OBJECT_NOT_HANDLED;
  f->state->page->blockingElement = f->element;
  return LO_OBJECT_UNDECIDED;
}

// Requests for OBJECT DATA in flight, each with its frame: a page that goes
// first takes its entries out, so a late answer finds nothing.
std::map<URLRecord*, LO_ObjectFrame*>& InFlight() {
  static std::map<URLRecord*, LO_ObjectFrame*> loads;
  return loads;
}

LO_ObjectFrame* TakeInFlight(URLRecord* url) {
  auto it = InFlight().find(url);
  if (it == InFlight().end()) return nullptr;
  LO_ObjectFrame* f = it->second;
  InFlight().erase(it);
  f->request = nullptr;
  return f;
}

// An answer that comes while held tags are laid out again (the load was
// refused at once) finds the replay running: it goes on once the element
// no longer blocks.
void ResumeIfWaiting(LO_ObjectFrame* f) {
  if (!f->state) return;
  LO_PageState* page = f->state->page;
  if (!f->element || page->blockingElement != f->element) return;
  page->blockingElement = nullptr;
  LO_ResumeLayout(f->context, f->state, page->head);
}

// Whatever became of the load but a hand-over, the object shows its content.
// The record is the exit's to release, but for a load handed over (the new
// owner's then).
void DataLoadDone(URLRecord* url, int32_t status, ViewContext*) {
  LO_NoteLoadExit(url);
  if (status == 4) return;
  if (LO_ObjectFrame* f = TakeInFlight(url)) {
    f->decision = LO_OBJECT_NOT_HANDLED;
    ResumeIfWaiting(f);
  }
  NET_ReleaseURLRecord(url);
}

NetStream* ObjectDataConverter(OutputFormat, void*, URLRecord* url, ViewContext* context) {
  auto it = InFlight().find(url);
  if (it == InFlight().end() || !it->second->state || !PluginFor(url->contentType)) return nullptr;
  LO_ObjectFrame* f = it->second;
  LayoutAsEmbed(f->context, f->state, f);
  f->decision = LO_OBJECT_EMBED;
  f->finished = 1;
  TakeInFlight(url);
  NET_HandOverLoad(url, context, nullptr);
  NetStream* stream = NET_ConverterStreamFor(kPluginFormat, url, context);
  ResumeIfWaiting(f);
  return stream;
}

// With the end of an object waiting on its DATA known, the address is
// fetched to learn its type; true when the fetch started.
bool EndCheck(ViewContext* context, LO_ObjectFrame* f) {
  if (!f->state) return false;
  LO_PageState* page = f->state->page;
  if (!f->element || page->blockingElement != f->element || f->request) return false;
  if (!f->data) {
    f->decision = LO_OBJECT_NOT_HANDLED;
    return false;
  }
  static bool registered = false;
  if (!registered) registered = NET_AddContentConverter("*", kDataFormat, nullptr, ObjectDataConverter) == 0;
  const char* base = page->baseAddress ? page->baseAddress : page->documentAddress;
  char* address = base ? NET_ResolveAgainstBase(base, f->data) : strdup(f->data);
  URLRecord* url = address ? NET_AllocURLRecord(address, 0) : nullptr;
  free(address);
  if (!url) {
    page->errorFlag = 1;
    return false;
  }
  f->request = url;
  InFlight()[url] = f;
  LO_BeginOwnLoad(url, kDataFormat | FO_CACHE_AND, context, DataLoadDone);
  return true;
}

LO_ObjectFrame* TakeFromStack(LO_PageState* page, LO_ObjectFrame* f) {
  for (LO_ObjectFrame** at = &page->openObjects; *at; at = &(*at)->next)
    if (*at == f) {
      *at = f->next;
      f->next = nullptr;
      return f;
    }
  return nullptr;
}

// The embed of an OBJECT: its attributes ("id" as "name", "data" as "src",
// the type made "application/oleobject" for a CLASSID), then "param" and
// the PARAM pairs.
void LayoutAsEmbed(ViewContext* context, LO_DocState* state, LO_ObjectFrame* f) {
  LO_Item* e = LO_AllocElement(context, state, LO_EMBED, f->tag->editorLink, 0);
  if (!e) return;
  LO_PageState* page = state->page;
  e->any.elementId = page->nextElementId++;
  e->any.x = state->x;
  e->any.y = state->y;
  LO_EmbedElement& em = e->embed;
  int charset = context->charset.docCharset & 0x7FF;
  em.attributeCount = PARSE_AllAttributes(f->tag, &em.attributeNames, &em.attributeValues, charset);
  if (em.attributeCount < 0) em.attributeCount = 0;
  bool classid = false;
  int32_t typeAt = -1;
  for (int32_t i = 0; i < em.attributeCount; ++i) {
    char*& name = em.attributeNames[i];
    char*& value = em.attributeValues[i];
    if (strcasecmp(name, "id") == 0) {
      free(name);
      name = strdup("name");
    } else if (strcasecmp(name, "data") == 0) {
      free(name);
      name = strdup("src");
    } else if (strcasecmp(name, "classid") == 0) {
      classid = true;
      if (HasPrefix(value, "clsid:")) memmove(value, value + 6, strlen(value + 6) + 1);
    } else if (strcasecmp(name, "type") == 0) {
      typeAt = i;
    }
    if (!name) page->errorFlag = 1;
  }
  if (classid) {
    if (typeAt >= 0) {
      if (!em.attributeValues[typeAt] || strcasecmp(em.attributeValues[typeAt], kOleType) != 0) {
        free(em.attributeValues[typeAt]);
        em.attributeValues[typeAt] = strdup(kOleType);
      }
    } else {
      char* n[1] = {strdup("type")};
      char* v[1] = {strdup(kOleType)};
      if (!LO_MergeParamArrays(&em.attributeCount, &em.attributeNames, &em.attributeValues, 1, n, v)) {
        free(n[0]);
        free(v[0]);
        page->errorFlag = 1;
      }
    }
  }
  if (f->paramCount > 0) {
    char* n[1] = {strdup("param")};
    char* v[1] = {nullptr};
    if (!LO_MergeParamArrays(&em.attributeCount, &em.attributeNames, &em.attributeValues, 1, n, v)) {
      free(n[0]);
      page->errorFlag = 1;
    }
    if (LO_MergeParamArrays(&em.attributeCount, &em.attributeNames, &em.attributeValues, f->paramCount, f->paramNames,
                            f->paramValues)) {
      free(f->paramNames);
      free(f->paramValues);
    } else {
      FreeStrings(f->paramNames, f->paramCount);
      FreeStrings(f->paramValues, f->paramCount);
      page->errorFlag = 1;
    }
    f->paramNames = f->paramValues = nullptr;
    f->paramCount = 0;
  }
  LO_SetupEmbed(context, state, f->tag, e, true, true);
}

}  // namespace

bool LO_MergeParamArrays(int32_t* count, char*** names, char*** values, int32_t addedCount, char** addedNames,
                         char** addedValues) {
  if (addedCount <= 0) return true;
  size_t total = static_cast<size_t>(*count) + static_cast<size_t>(addedCount);
  auto* n = static_cast<char**>(realloc(*names, sizeof(char*) * total));
  if (!n) return false;
  *names = n;
  auto* v = static_cast<char**>(realloc(*values, sizeof(char*) * total));
  if (!v) return false;
  *values = v;
  for (int32_t i = 0; i < addedCount; ++i) {
    n[*count + i] = addedNames[i];
    v[*count + i] = addedValues ? addedValues[i] : nullptr;
  }
  *count = static_cast<int32_t>(total);
  return true;
}

void LO_StartObject(ViewContext* context, LO_DocState* state, PARSE_Tag* tag, bool lookAhead) {
  LO_PageState* page = state->page;
  if (tag->isEnd) {
    if (lookAhead) {
      for (LO_ObjectFrame* f = page->openObjects; f; f = f->next)
        if (!f->endSeen) {
          f->endSeen = 1;
          if (f->started) EndCheck(context, f);
          return;
        }
      return;
    }
    // The innermost object whose start was laid out ends, even with held
    // objects looked at ahead of it. One opened in another state (outside
    // the cell this end is in) is not its to end: a cell laid out again
    // would otherwise end objects that start after it and place them in it.
    LO_ObjectFrame* f = page->openObjects;
    while (f && !f->started) f = f->next;
    if (!f || f->state != state) return;
    if (f->decision == LO_OBJECT_EMBED && !f->finished) {
      LayoutAsEmbed(context, state, f);
      f->finished = 1;
    } else if (f->decision == LO_OBJECT_APPLET && !f->finished) {
      LO_FinishApplet(context, state, f->applet);
      f->finished = 1;
    }
    TakeFromStack(page, f);
    f->next = page->finishedObjects;
    page->finishedObjects = f;
    return;
  }
  if (!lookAhead) LO_ContentStarts(state);
  LO_ObjectFrame* f = nullptr;
  for (LO_ObjectFrame* o = page->openObjects; o; o = o->next)
    if (o->madeFor == tag && !o->started) f = o;
  if (!f) {
    f = static_cast<LO_ObjectFrame*>(calloc(1, sizeof(LO_ObjectFrame)));
    PARSE_Tag* copy = f ? PARSE_CopyTagRecord(tag) : nullptr;
    if (!copy) {
      free(f);
      page->errorFlag = 1;
      return;
    }
    f->tag = copy;
    f->madeFor = tag;
    f->next = page->openObjects;
    page->openObjects = f;
  }
  f->context = context;
  f->state = state;
  if (lookAhead) return;
  f->started = 1;
  // Inside an object that was handled, an inner one is ignored.
  LO_ObjectFrame* outer = f->next;
  while (outer && !outer->started) outer = outer->next;
  if (outer && outer->decision != LO_OBJECT_NOT_HANDLED && outer->decision != LO_OBJECT_UNDECIDED) {
    f->decision = LO_OBJECT_UNDECIDED;
    f->finished = 1;
    return;
  }
  f->decision = Decide(context, tag, f);
  if (f->endSeen) EndCheck(context, f);
}

void LO_AddParam(ViewContext* context, LO_DocState* state, PARSE_Tag* tag, bool lookAhead) {
  if (tag->isEnd) return;
  LO_ObjectFrame* f = state->page->openObjects;
  bool toApplet = !lookAhead && state->currentApplet != nullptr;
  if (!toApplet && (!f || f->endSeen || f->finished)) return;
  char* name = Param(context, tag, "name");
  if (!name) return;
  char* value = Param(context, tag, "value");
  Trim(name);
  Trim(value);
  if (toApplet) {
    LO_AddAppletParam(state, name, value);
    return;
  }
  if (!LO_MergeParamArrays(&f->paramCount, &f->paramNames, &f->paramValues, 1, &name, &value)) {
    free(name);
    free(value);
    state->page->errorFlag = 1;
  }
}

bool LO_InsideHandledObject(LO_PageState* page) {
  for (LO_ObjectFrame* f = page ? page->openObjects : nullptr; f; f = f->next)
    if (f->decision == LO_OBJECT_EMBED || f->decision == LO_OBJECT_APPLET) return true;
  return false;
}

void LO_EndAwaitedObjects(ViewContext* context, LO_PageState* page) {
  LO_ObjectFrame* waiting = nullptr;
  for (LO_ObjectFrame* f = page->openObjects; f; f = f->next) {
    if (f->endSeen) continue;
    f->endSeen = 1;
    if (f->started && f->element && page->blockingElement == f->element) waiting = f;
  }
  // Last: an answer that comes at once lays the held tags out again.
  if (waiting) EndCheck(context, waiting);
}

void LO_ObjectStateGone(LO_PageState* page, LO_DocState* state) {
  for (LO_ObjectFrame** at = &page->openObjects; *at;) {
    LO_ObjectFrame* f = *at;
    if (f->state != state || !f->started) {
      if (f->state == state) f->state = nullptr;  // a held tag's: its layout gives it one
      at = &f->next;
      continue;
    }
    // Its end tag, should it come, belongs to no object open now.
    *at = f->next;
    f->next = page->finishedObjects;
    page->finishedObjects = f;
    f->endSeen = f->finished = 1;
  }
  for (LO_ObjectFrame* f = page->finishedObjects; f; f = f->next) {
    if (f->state != state) continue;
    f->state = nullptr;
    if (URLRecord* url = f->request) {
      // An answer would have nowhere to go.
      InFlight().erase(url);
      f->request = nullptr;
      NET_StopRecordLoad(url);
    }
  }
}

void LO_FreePageObjects(LO_PageState* page) {
  for (LO_ObjectFrame** list : {&page->openObjects, &page->finishedObjects}) {
    for (LO_ObjectFrame* f = *list; f;) {
      LO_ObjectFrame* next = f->next;
      FreeFrame(f);
      f = next;
    }
    *list = nullptr;
  }
}
