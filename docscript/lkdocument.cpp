// The Document class: the window's `document`. Its metadata comes from the
// window's current session-history entry, its colours and size from layout
// (under "layout-lock"), its cookie from the network library's store; open,
// write and close feed new text to the parser through the nested write
// request. Every read and write passes the same-origin check first, and a
// document the window has left (another document id) answers nothing.
// Script thread, under the script lock.
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "charset/csid.h"
#include "charset/csunicode.h"
#include "docscript/jssobjects.h"
#include "docscript/lkelement.h"
#include "docscript/lkint.h"
#include "docscript/lklayout.h"
#include "docscript/lkorigin.h"
#include "layout/layout.h"
#include "net/netstream.h"
#include "net/neturl.h"
#include "net/neturlutil.h"
#include "runtime/rttime.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_list.h"
#include "script/jsjava.h"

using namespace lk;

namespace {

enum : int8_t {
  kLength = -1,
  kElements = -2,
  kForms = -3,
  kLinks = -4,
  kAnchors = -5,
  kApplets = -6,
  kEmbeds = -7,
  kTitle = -8,
  kURL = -9,
  kReferrer = -10,
  kLastModified = -11,
  kCookie = -12,
  kDomain = -13,
  kImages = -14,
  kLayers = -15,
  kLoadedDate = -16,
  kBgColor = -17,
  kFgColor = -18,
  kLinkColor = -19,
  kVlinkColor = -20,
  kAlinkColor = -21,
  kWidth = -22,
  kHeight = -23,
};

// The seven cached element arrays, in the order of their tiny ids' table.
enum { kArrayForms, kArrayLinks, kArrayAnchors, kArrayApplets, kArrayEmbeds, kArrayImages, kArrayLayers, kArrays };

struct DocumentData {
  int32_t reserved;
  uint32_t inProgressMask;
  uint32_t captureMask;
  LkDecoder* decoder;  // none once the window has another document
  ScriptObject* object;
  int32_t layerId;
  ScriptObject* arrays[kArrays];
  bool styleDefined;
  JSS_StyleRules rules;
  LkElement* layer;  // a layer's document: the layer object's record
};

LkDecoder* RunningDecoder(ScriptContext* cx) { return static_cast<LkDecoder*>(js_ContextData(cx)); }

DocumentData* DataOf(ScriptContext* cx, ScriptObject* object);

// The document's array of a kind, made (and pinned) on first use.
ScriptObject* ElementArray(ScriptContext* cx, DocumentData* dd, int which) {
  if (dd->arrays[which]) return dd->arrays[which];
  // A layer's document lists the layer's own children: the layer's array.
  ScriptObject* array = !dd->decoder                                ? nullptr
                        : which == kArrayLayers && dd->layerId != 0 ? lk_LayerArrayOfBlock(dd->decoder, dd->layerId)
                        : which == kArrayLayers ? lk_NewLayerArray(dd->decoder, dd->object, dd->layerId)
                                                : lk_NewElementArray(dd->decoder, dd->object, which, dd->layerId);
  if (!array) return nullptr;
  dd->arrays[which] = array;
  if (!js_PinRoot(cx, &dd->arrays[which])) {
    dd->arrays[which] = nullptr;
    return nullptr;
  }
  return array;
}

bool NewString(ScriptContext* cx, const char* text, ScriptValue* vp) {
  ScriptString* s = js_NewCopiedString(cx, text ? text : "");
  if (!s) return false;
  *vp = js_StringValue(s);
  return true;
}

// Document text (bytes of the window's document charset) as a string.
bool DocTextToString(ScriptContext* cx, LkDecoder* d, const char* text, ScriptValue* vp) {
  if (!text) text = "";
  int charset = d->context ? d->context->charset.docCharset & ~0x800 : int{CS_LATIN1};
  if (charset == 0 || charset == 1 || charset == 255 || charset == CS_LATIN1) return NewString(cx, text, vp);
  auto n = static_cast<int32_t>(strlen(text));
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  int32_t units = I18N_UnicodeLenForText(charset, bytes, n);
  std::u16string buffer(static_cast<size_t>(units > 0 ? units : 0) + 1, u'\0');
  int32_t got = I18N_TextToUnicodeN(charset, bytes, n, reinterpret_cast<uint16_t*>(buffer.data()), units + 1);
  ScriptString* s =
      js_NewCopiedChars(cx, reinterpret_cast<const ScriptChar*>(buffer.data()), static_cast<size_t>(got > 0 ? got : 0));
  if (!s) return false;
  *vp = js_StringValue(s);
  return true;
}

// UCS-2 text in the charset the window displays (0 and 255 mean Latin-1).
std::string DisplayText(LkDecoder* d, const std::u16string& text) {
  int charset = d->context ? d->context->charset.displayCharset : int{CS_LATIN1};
  if (charset == 0 || charset == 255) charset = CS_LATIN1;
  const auto* units = reinterpret_cast<const uint16_t*>(text.data());
  auto n = static_cast<int32_t>(text.size());
  int32_t size = I18N_TextLenForUnicode(charset, units, n);
  std::string out(static_cast<size_t>(size > 0 ? size : 0) + 1, '\0');
  int32_t got = I18N_UnicodeToText(charset, units, n, reinterpret_cast<unsigned char*>(out.data()),
                                   static_cast<int32_t>(out.size()));
  out.resize(got > 0 ? static_cast<size_t>(got) : strlen(out.c_str()));
  return out;
}

// Under the layout lock: whether the window still shows the document the
// decoder's scripts belong to.
bool StillCurrent(LkDecoder* d) { return d->context && d->context->documentId == d->currentDocumentId; }

// ---- Properties ----------------------------------------------------------------------

// The current session-history entry's texts, copied on the browser thread.
bool EntryProperty(ScriptContext* cx, LkDecoder* d, int8_t id, ScriptValue* vp) {
  LkEntryCopy* e = lk_CurrentHistoryEntry(d->context);
  bool ok = true;
  if (!e) {
    ok = NewString(cx, "", vp);
  } else if (id == kTitle) {
    ok = DocTextToString(cx, d, e->title, vp);
  } else if (id == kURL) {
    ok = NewString(cx, e->address, vp);
  } else if (id == kReferrer) {
    ok = NewString(cx, e->referrer, vp);
  } else {
    // Seconds become the runtime's microseconds before they are exploded.
    RtExplodedTime when{};
    PR_TimeExplode(&when, static_cast<RtTime>(e->lastModified) * 1000000);
    char text[100];
    if (PR_TimeStrftime(text, sizeof text, "%c", &when) == 0) text[0] = 0;
    ok = NewString(cx, text, vp);
  }
  lk_FreeEntryCopy(e);
  return ok;
}

bool ColourValue(ScriptContext* cx, LkDecoder* d, int kind, ScriptValue* vp) {
  uint8_t rgb[3];
  if (!lk_Layout().getDocumentColor(d->context, kind, rgb)) {
    *vp = SCRIPT_NULL;
    return true;
  }
  char text[8];
  snprintf(text, sizeof text, "#%02x%02x%02x", rgb[0], rgb[1], rgb[2]);
  return NewString(cx, text, vp);
}

// The array a collection of the document answers with, after layout has
// reflected every element of the kind in the document's layer into it
// (under the layout lock; the reflection finds the document's layer as the
// decoder's current one).
bool ArrayValue(ScriptContext* cx, DocumentData* dd, int which, ScriptValue* vp) {
  using ReflectAll = int32_t (*LkLayoutOps::*)(ViewContext*, int32_t);
  static const ReflectAll kReflectAll[kArrays] = {&LkLayoutOps::reflectAllForms,
                                                  &LkLayoutOps::reflectAllLinks,
                                                  &LkLayoutOps::reflectAllNamedAnchors,
                                                  &LkLayoutOps::reflectAllApplets,
                                                  &LkLayoutOps::reflectAllEmbeds,
                                                  &LkLayoutOps::reflectAllImages,
                                                  nullptr};
  ScriptObject* array = ElementArray(cx, dd, which);
  if (!array) return false;
  if (LkDecoder* d = dd->decoder; d && d->context && kReflectAll[which]) {
    int32_t layer = d->currentLayer;
    d->currentLayer = dd->layerId;
    (lk_Layout().*kReflectAll[which])(d->context, dd->layerId);
    d->currentLayer = layer;
  }
  *vp = js_ObjectValue(array);
  return true;
}

bool DomainValue(ScriptContext* cx, LkDecoder* d, ScriptValue* vp) {
  const char* origin = lk_DecoderOrigin(d);
  char* host = origin ? NET_CopyURLParts(origin, URL_PART_HOST) : nullptr;
  bool ok = NewString(cx, host ? host : "", vp);
  free(host);
  return ok;
}

bool CookieValue(ScriptContext* cx, LkDecoder* d, ScriptValue* vp) {
  char* text = lk_GetCookie(d->context, d->currentDocumentId);
  bool ok = NewString(cx, text ? text : "", vp);
  free(text);
  return ok;
}

bool DocumentGet(ScriptContext* cx, ScriptObject* object, ScriptValue id, ScriptValue* vp) {
  DocumentData* dd = DataOf(cx, object);
  if (!dd || !dd->decoder) return true;
  LkDecoder* d = dd->decoder;
  int32_t tiny = js_IsInt(id) ? js_ValueToInt(id) : 0;
  if (js_IsInt(id) && tiny <= kLength && tiny >= kDomain && !lk_CheckWindowAccess(cx, d, 0)) return false;
  if (!js_IsInt(id) || !d->context) return true;
  ViewContext* context = d->context;
  if (tiny == kURL || tiny == kReferrer) {
    LkPrincipals* running = lk_WindowPrincipals(RunningDecoder(cx), nullptr);
    bool allowed = lk_CheckNonBrowserAccess(cx, context, running, LK_BROWSER_READ, true);
    lk_DropScriptPrincipals(running);
    if (!allowed) return false;
  }
  lk_Layout().acquireLayoutLock();
  if (!StillCurrent(d)) {
    lk_Layout().releaseLayoutLock();
    return false;
  }
  bool ok = true;
  switch (tiny) {
    case kForms: ok = ArrayValue(cx, dd, kArrayForms, vp); break;
    case kLinks: ok = ArrayValue(cx, dd, kArrayLinks, vp); break;
    case kAnchors: ok = ArrayValue(cx, dd, kArrayAnchors, vp); break;
    case kImages: ok = ArrayValue(cx, dd, kArrayImages, vp); break;
    case kLayers: ok = ArrayValue(cx, dd, kArrayLayers, vp); break;
    case kBgColor: ok = ColourValue(cx, d, 0, vp); break;
    case kFgColor: ok = ColourValue(cx, d, 1, vp); break;
    case kLinkColor: ok = ColourValue(cx, d, 2, vp); break;
    case kVlinkColor: ok = ColourValue(cx, d, 3, vp); break;
    case kAlinkColor: ok = ColourValue(cx, d, 4, vp); break;
    case kWidth: *vp = js_IntValue(lk_Layout().documentWidth(lk_Layout().lookupPageState(context->documentId))); break;
    case kHeight:
      *vp = js_IntValue(lk_Layout().documentHeight(lk_Layout().lookupPageState(context->documentId)));
      break;
    case kLoadedDate: ok = NewString(cx, "", vp); break;
    case kDomain: ok = DomainValue(cx, d, vp); break;
    default: break;
  }
  lk_Layout().releaseLayoutLock();
  if (!ok) return false;
  // Whatever waits for the browser thread runs without the layout lock.
  switch (tiny) {
    case kTitle:
    case kURL:
    case kReferrer:
    case kLastModified: return EntryProperty(cx, d, static_cast<int8_t>(tiny), vp);
    case kCookie: return CookieValue(cx, d, vp);
    case kApplets:
    case kEmbeds:
      // Applets and embeds need Java on the script thread.
      if (lk_StartJava(context) != 1) return false;
      lk_Layout().acquireLayoutLock();
      ok = ArrayValue(cx, dd, tiny == kApplets ? kArrayApplets : kArrayEmbeds, vp);
      lk_Layout().releaseLayoutLock();
      return ok;
    default: return true;
  }
}

bool SetDomain(ScriptContext* cx, LkDecoder* d, ScriptValue v) {
  const char* origin = lk_DecoderOrigin(d);
  if (!origin || strcmp(origin, kLkUnknownOrigin) == 0) return false;
  ScriptString* s = js_ValueAsString(cx, v);
  const char* value = s ? js_StringBytes(s) : nullptr;
  if (!value) return false;
  bool refused = false;
  char* narrowed = lk_NarrowedOrigin(origin, value, &refused);
  if (!narrowed) {
    if (refused) js_ReportFailure(cx, "illegal document.domain value %s", value);
    else js_ReportNoMemory(cx);
    return false;
  }
  // The window's principals carry the narrowed origin from now on, and so
  // does the origin every check reads.
  if (!d->principals) d->principals = lk_NewScriptPrincipals(nullptr, nullptr, origin);
  bool ok = d->principals && lk_SetPrincipalsOrigin(cx, d->principals, narrowed);
  if (ok) {
    free(d->originText);
    d->originText = narrowed;
    narrowed = nullptr;
    free(d->cachedOrigin);
    d->cachedOrigin = nullptr;
  }
  free(narrowed);
  return ok;
}

intptr_t SetBackground(void* argument) {
  auto* r = static_cast<std::pair<ViewContext*, uint8_t*>*>(argument);
  lk_Layout().acquireLayoutLock();
  lk_Layout().setDocumentColor(r->first, 0, r->second);
  lk_Layout().releaseLayoutLock();
  return 1;
}

bool SetColour(ScriptContext* cx, LkDecoder* d, int kind, ScriptValue v) {
  ScriptString* s = js_ValueAsString(cx, v);
  const char* text = s ? js_StringBytes(s) : nullptr;
  uint8_t rgb[3];
  if (!text || !lk_Layout().parseColorString(text, &rgb[0], &rgb[1], &rgb[2])) return false;
  if (kind == 0) {
    // The background is changed by the browser thread, which draws it.
    lk_Layout().releaseLayoutLock();
    std::pair<ViewContext*, uint8_t*> r{d->context, rgb};
    lk_RunOnBrowserThread(SetBackground, &r);
    lk_Layout().acquireLayoutLock();
    return true;
  }
  lk_Layout().setDocumentColor(d->context, kind, rgb);
  return true;
}

bool SetSize(ScriptContext* cx, LkDecoder* d, bool width, ScriptValue v) {
  int32_t size = 0;
  if (!js_ValueAsInt32(cx, v, &size)) return false;
  if (size < 1) size = 1;
  LO_PageState* page = lk_Layout().lookupPageState(d->context->documentId);
  int32_t w = width ? size : lk_Layout().documentWidth(page);
  int32_t h = width ? lk_Layout().documentHeight(page) : size;
  lk_Layout().setDocumentSize(d->context, w < 1 ? 1 : w, h < 1 ? 1 : h);
  return true;
}

bool DocumentSet(ScriptContext* cx, ScriptObject* object, ScriptValue id, ScriptValue* vp) {
  DocumentData* dd = DataOf(cx, object);
  if (!dd || !dd->decoder) return true;
  LkDecoder* d = dd->decoder;
  if (!lk_CheckWindowAccess(cx, d, 1)) return false;
  if (!js_IsInt(id)) {
    ScriptString* name = js_ValueAsString(cx, id);
    const char* text = name ? js_StringBytes(name) : nullptr;
    if (text && d->context && js_ValueKind(cx, *vp) == SCRIPT_TYPE_FUNCTION &&
        (strcmp(text, "onmousemove") == 0 || strcmp(text, "onMouseMove") == 0))
      d->context->scriptFlags |= LK_CONTEXT_WANTS_MOUSE_MOVE;
    return true;
  }
  if (!d->context) return true;
  int32_t tiny = js_ValueToInt(id);
  if (tiny == kCookie) {
    ScriptString* s = js_ValueAsString(cx, *vp);
    if (!s || !js_StringBytes(s)) return false;
    lk_SetCookie(d->context, js_StringBytes(s), d->currentDocumentId);
    return DocumentGet(cx, object, id, vp);
  }
  if (tiny == kDomain) return SetDomain(cx, d, *vp) && DocumentGet(cx, object, id, vp);
  lk_Layout().acquireLayoutLock();
  if (!StillCurrent(d)) {
    lk_Layout().releaseLayoutLock();
    return false;
  }
  bool ok = true, stored = true;
  switch (tiny) {
    case kWidth:
    case kHeight: ok = SetSize(cx, d, tiny == kWidth, *vp); break;
    case kBgColor: ok = SetColour(cx, d, 0, *vp); break;
    case kFgColor: ok = SetColour(cx, d, 1, *vp); break;
    case kLinkColor: ok = SetColour(cx, d, 2, *vp); break;
    case kVlinkColor: ok = SetColour(cx, d, 3, *vp); break;
    case kAlinkColor: ok = SetColour(cx, d, 4, *vp); break;
    default: stored = false; break;
  }
  lk_Layout().releaseLayoutLock();
  if (!ok) return false;
  // The script sees what layout holds now.
  return !stored || DocumentGet(cx, object, id, vp);
}

// Named applets and embeds become the document's properties: its layer's
// Java elements that have no object yet are reflected. Java is started only
// when there is such an element.
bool ReflectJavaElements(DocumentData* dd) {
  LkDecoder* d = dd->decoder;
  ViewContext* c = d ? d->context : nullptr;
  if (!c || !js_HostJavaEnabled()) return true;
  const LkLayoutOps& layout = lk_Layout();
  layout.acquireLayoutLock();
  bool pending = false;
  for (int32_t i = 0; !pending; ++i) {
    LO_Item* a = layout.appletByIndex(c, dd->layerId, i);
    if (!a) break;
    pending = !a->java.scriptObject;
  }
  for (int32_t i = 0; !pending; ++i) {
    LO_Item* e = layout.embedByIndex(c, dd->layerId, i);
    if (!e) break;
    pending = !e->embed.scriptObject && lk_EmbedIsReflectable(e);
  }
  layout.releaseLayoutLock();
  // Reflecting defines names on this document; nothing here reflects twice.
  static bool running = false;
  if (!pending || running) return true;
  if (lk_StartJava(c) != 1) return false;
  running = true;
  layout.acquireLayoutLock();
  int32_t current = d->currentLayer;
  d->currentLayer = dd->layerId;
  layout.reflectAllApplets(c, dd->layerId);
  layout.reflectAllEmbeds(c, dd->layerId);
  d->currentLayer = current;
  layout.releaseLayoutLock();
  running = false;
  return true;
}

// A child layer of the document's layer by its name becomes the
// document's property.
bool DefineNamedLayer(ScriptContext* cx, DocumentData* dd, ScriptObject* object, const char* name) {
  LkDecoder* d = dd->decoder;
  if (!d || !d->context) return true;
  lk_Layout().acquireLayoutLock();
  ScriptObject* layer = nullptr;
  if (int32_t child = StillCurrent(d) ? lk_Layout().scriptLayerNamed(d->context, dd->layerId, name) : 0; child > 0)
    layer = lk_MakeLayerObject(d->context, nullptr, dd->layerId, child);
  lk_Layout().releaseLayoutLock();
  return !layer || js_DefineByName(cx, object, name, js_ObjectValue(layer), nullptr, nullptr,
                                   SCRIPT_PROP_ENUMERATE | SCRIPT_PROP_READONLY, nullptr);
}

bool DocumentResolve(ScriptContext* cx, ScriptObject* object, ScriptValue id) {
  DocumentData* dd = DataOf(cx, object);
  if (!dd || js_IsInt(id)) return true;
  ScriptString* name = js_ValueAsString(cx, id);
  const char* text = name ? js_StringBytes(name) : nullptr;
  if (!text) return true;
  if (!DefineNamedLayer(cx, dd, object, text)) return false;
  // The style objects are made on first use; layout's style stack then
  // follows their rules.
  if (dd->styleDefined || (strcmp(text, "tags") != 0 && strcmp(text, "classes") != 0 && strcmp(text, "ids") != 0 &&
                           strcmp(text, "contextual") != 0))
    return ReflectJavaElements(dd);
  dd->styleDefined = true;
  if (!lk_DefineStyleObjects(cx, object, &dd->rules)) return false;
  if (dd->decoder && dd->decoder->context) {
    lk_Layout().acquireLayoutLock();
    lk_Layout().bindStyleRules(dd->decoder->context, dd->rules.tags, dd->rules.classes, dd->rules.ids);
    lk_Layout().releaseLayoutLock();
  }
  return true;
}

void UnrootArrays(ScriptContext* cx, DocumentData* dd) {
  for (ScriptObject*& a : dd->arrays) {
    js_UnpinRoot(cx, &a);
    a = nullptr;
  }
}

void DocumentFinalize(ScriptContext* cx, ScriptObject* object) {
  auto* dd = static_cast<DocumentData*>(js_PrivateOf(cx, object));
  if (!dd) return;
  UnrootArrays(cx, dd);
  if (dd->layer && dd->layer->document == object) dd->layer->document = nullptr;
  if (LkDecoder* d = dd->decoder)
    if (d->document == object) d->document = nullptr;
  free(dd);
}

const ScriptPropertySpec kDocumentProperties[] = {
    {"length", kLength, SCRIPT_PROP_READONLY, nullptr, nullptr},
    {"elements", kElements, SCRIPT_PROP_READONLY, nullptr, nullptr},
    {"forms", kForms, SCRIPT_PROP_READONLY | SCRIPT_PROP_ENUMERATE, nullptr, nullptr},
    {"links", kLinks, SCRIPT_PROP_READONLY | SCRIPT_PROP_ENUMERATE, nullptr, nullptr},
    {"anchors", kAnchors, SCRIPT_PROP_READONLY | SCRIPT_PROP_ENUMERATE, nullptr, nullptr},
    {"applets", kApplets, SCRIPT_PROP_READONLY | SCRIPT_PROP_ENUMERATE, nullptr, nullptr},
    {"embeds", kEmbeds, SCRIPT_PROP_READONLY | SCRIPT_PROP_ENUMERATE, nullptr, nullptr},
    {"plugins", kEmbeds, SCRIPT_PROP_READONLY, nullptr, nullptr},
    {"images", kImages, SCRIPT_PROP_READONLY | SCRIPT_PROP_ENUMERATE, nullptr, nullptr},
    {"layers", kLayers, SCRIPT_PROP_READONLY, nullptr, nullptr},
    {"title", kTitle, SCRIPT_PROP_READONLY | SCRIPT_PROP_ENUMERATE, nullptr, nullptr},
    {"URL", kURL, SCRIPT_PROP_READONLY | SCRIPT_PROP_ENUMERATE, nullptr, nullptr},
    {"referrer", kReferrer, SCRIPT_PROP_READONLY | SCRIPT_PROP_ENUMERATE, nullptr, nullptr},
    {"lastModified", kLastModified, SCRIPT_PROP_READONLY | SCRIPT_PROP_ENUMERATE, nullptr, nullptr},
    {"loadedDate", kLoadedDate, SCRIPT_PROP_READONLY, nullptr, nullptr},
    {"cookie", kCookie, SCRIPT_PROP_ENUMERATE, nullptr, nullptr},
    {"domain", kDomain, SCRIPT_PROP_ENUMERATE, nullptr, nullptr},
    {"bgColor", kBgColor, SCRIPT_PROP_ENUMERATE, nullptr, nullptr},
    {"fgColor", kFgColor, SCRIPT_PROP_ENUMERATE, nullptr, nullptr},
    {"linkColor", kLinkColor, SCRIPT_PROP_ENUMERATE, nullptr, nullptr},
    {"vlinkColor", kVlinkColor, SCRIPT_PROP_ENUMERATE, nullptr, nullptr},
    {"alinkColor", kAlinkColor, SCRIPT_PROP_ENUMERATE, nullptr, nullptr},
    {"width", kWidth, SCRIPT_PROP_ENUMERATE, nullptr, nullptr},
    {"height", kHeight, SCRIPT_PROP_ENUMERATE, nullptr, nullptr},
    {nullptr, 0, 0, nullptr, nullptr},
};

// ---- Methods -------------------------------------------------------------------------

DocumentData* ThisDocument(ScriptContext* cx, ScriptObject* object, ScriptValue* argv);

// The write-depth bookkeeping of the writing script: the outermost write
// names the script context whose origin the written content gets.
struct WriteScope {
  explicit WriteScope(ScriptContext* cx) {
    State& s = S();
    outer = s.writingScript == nullptr;
    if (outer) s.writingScript = cx;
    ++s.writeDepth;
  }
  ~WriteScope() {
    State& s = S();
    --s.writeDepth;
    if (outer) s.writingScript = nullptr;
  }
  bool outer;
};

int32_t ExpectedDocument(LkDecoder* d) { return d->currentDocumentId ? d->currentDocumentId : -2; }

int32_t WriteText(ScriptContext* cx, LkDecoder* d, const char* text, size_t length) {
  WriteScope scope(cx);
  return lk_WriteToDocument(d->context, ExpectedDocument(d), d->stream, text, static_cast<int32_t>(length),
                            RunningDecoder(cx) == d);
}

// A script of the page that runs while the page is still being laid out
// writes into the page where it stands: through a stream that feeds the
// document's own parser, completed once the text is in. Null when none can
// be made.
NetStream* OpenLoadingDocumentStream(LkDecoder* d, URLRecord** recordp) {
  const char* address = lk_DecoderOrigin(d);
  URLRecord* record = NET_AllocURLRecord(address ? address : kLkUnknownOrigin, 0);
  if (!record) return nullptr;
  free(record->contentType);
  record->contentType = strdup("text/html");
  record->contentTypeFixed = 1;
  NetStream* stream = record->contentType ? lk_OpenDocumentStream(23, record, d->context) : nullptr;
  if (!stream) {
    NET_ReleaseURLRecord(record);
    return nullptr;
  }
  *recordp = record;
  return stream;
}

intptr_t CompleteLoadingStream(void* stream) {
  auto* s = static_cast<NetStream*>(stream);
  s->complete(s->data);
  return 0;
}

bool WritesIntoLoadingPage(ScriptContext* cx, LkDecoder* d) {
  if (d->stream || d->loaded || d->scriptOpened || RunningDecoder(cx) != d || d->context->documentId == -1)
    return false;
  lk_Layout().acquireLayoutLock();
  bool parsing = lk_Layout().pageBeingParsed(d->context);
  lk_Layout().releaseLayoutLock();
  return parsing;
}

bool Write(ScriptContext* cx, ScriptObject* object, unsigned argc, ScriptValue* argv, ScriptValue* rval, bool newline) {
  DocumentData* dd = ThisDocument(cx, object, argv);
  if (!dd) return false;
  LkDecoder* d = dd->decoder;
  if (OnBrowserThread() || !d || !d->context) return false;
  // Another layer's document writes only once the page is loaded.
  const bool otherLayer = dd->layerId != 0 && dd->layerId != d->currentLayer;
  if (otherLayer && !d->loaded) return false;
  const bool intoLoadingPage = !otherLayer && WritesIntoLoadingPage(cx, d);
  if (!d->stream && !intoLoadingPage) {
    if (!lk_OpenDocument(cx, d, object, "text/html", false)) return false;
  } else if (dd->layerId != d->currentLayer && !d->loaded) {
    return false;
  }
  std::u16string text;
  for (unsigned i = 0; i < argc; ++i) {
    ScriptString* s = js_ValueAsString(cx, argv[i]);
    if (!s) return false;
    argv[i] = js_StringValue(s);
    text.append(reinterpret_cast<const char16_t*>(js_StringChars(s)), js_StringCharCount(s));
  }
  if (newline) text += u'\n';
  std::string bytes = DisplayText(d, text);
  int32_t result;
  if (intoLoadingPage) {
    URLRecord* loadingRecord = nullptr;
    NetStream* loading = OpenLoadingDocumentStream(d, &loadingRecord);
    if (!loading) {
      js_ReportNoMemory(cx);
      return false;
    }
    WriteScope scope(cx);
    result = lk_WriteToDocument(d->context, ExpectedDocument(d), loading, bytes.data(),
                                static_cast<int32_t>(bytes.size()), true);
    lk_RunOnBrowserThread(CompleteLoadingStream, loading);
    free(loading);
    NET_ReleaseURLRecord(loadingRecord);
  } else {
    result = WriteText(cx, d, bytes.data(), bytes.size());
  }
  if (result < 0) {
    *rval = SCRIPT_FALSE;
    return true;
  }
  if (!d->document && !lk_InitWindowObject(d)) return false;
  *rval = SCRIPT_TRUE;
  return true;
}

bool DocWrite(ScriptContext* cx, ScriptObject* object, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
  return Write(cx, object, argc, argv, rval, false);
}
bool DocWriteln(ScriptContext* cx, ScriptObject* object, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
  return Write(cx, object, argc, argv, rval, true);
}

// A script-opened document's stream closes; false when there is none to
// close (a page being loaded, or text being written right now).
bool CloseOpened(LkDecoder* d) {
  if (!d->stream || !d->scriptOpened || d->writeNesting > 0) return false;
  // A layer's written content ends its block; the document is current again.
  if (d->streamLayer != 0 && d->currentLayer == d->streamLayer) d->currentLayer = 0;
  lk_CloseDocumentStream(d, false);
  if (d->streamURL) NET_ReleaseURLRecord(d->streamURL);
  d->streamURL = nullptr;
  return true;
}

bool DocClose(ScriptContext* cx, ScriptObject* object, unsigned, ScriptValue* argv, ScriptValue* rval) {
  DocumentData* dd = ThisDocument(cx, object, argv);
  if (!dd) return false;
  *rval = js_BoolValue(dd->decoder && CloseOpened(dd->decoder));
  return true;
}

bool DocClear(ScriptContext* cx, ScriptObject* object, unsigned, ScriptValue* argv, ScriptValue* rval) {
  DocumentData* dd = ThisDocument(cx, object, argv);
  if (!dd) return false;
  *rval = js_BoolValue(dd->decoder && CloseOpened(dd->decoder));
  if (dd->decoder && dd->decoder->context) lk_ClearView(dd->decoder->context);
  return true;
}

bool DocOpen(ScriptContext* cx, ScriptObject* object, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
  DocumentData* dd = ThisDocument(cx, object, argv);
  if (!dd) return false;
  LkDecoder* d = dd->decoder;
  std::string type = "text/html";
  if (argc > 0) {
    ScriptString* s = js_ValueAsString(cx, argv[0]);
    if (!s || !js_StringBytes(s)) return false;
    type = js_StringBytes(s);
  }
  // More arguments, or an empty first one, ask for a window instead.
  if (argc > 2 || (argc > 0 && type.empty())) {
    ScriptValue open = SCRIPT_VOID;
    if (!d || !d->window || !js_GetNamed(cx, d->window, "open", &open)) return false;
    if (js_ValueKind(cx, open) != SCRIPT_TYPE_FUNCTION) {
      js_ReportFailure(cx, "window.open is not available");
      return false;
    }
    return js_InvokeFunctionValue(cx, d->window, open, argc, argv, rval);
  }
  bool replace = false;
  if (argc > 1) {
    ScriptString* s = js_ValueAsString(cx, argv[1]);
    replace = s && js_StringBytes(s) && strcasecmp(js_StringBytes(s), "replace") == 0;
  }
  *rval = SCRIPT_NULL;
  if (!d) return true;
  if (d->stream) {
    if (!d->scriptOpened || d->writeNesting > 0) return true;
    CloseOpened(d);
  }
  if (!lk_OpenDocument(cx, d, object, type.c_str(), replace)) return false;
  *rval = js_ObjectValue(object);
  return true;
}

bool DocToString(ScriptContext* cx, ScriptObject*, unsigned, ScriptValue*, ScriptValue* rval) {
  return NewString(cx, "", rval);
}

// The capture masks of every layer join the window's own; with layers not
// reflected yet, that is the window's and its main document's.
void RecomputeCapture(LkDecoder* d) {
  if (!d->context) return;
  d->captureMask = d->windowCaptureMask | lk_DocumentCaptureMask(d);
}

bool Capture(ScriptContext* cx, ScriptObject* object, unsigned argc, ScriptValue* argv, bool capture) {
  DocumentData* dd = ThisDocument(cx, object, argv);
  if (!dd) return false;
  LkDecoder* d = dd->decoder;
  if (!d || !d->context || argc != 1) return true;
  double number = 0;
  if (!js_ValueAsNumber(cx, argv[0], &number)) return false;
  auto mask = static_cast<uint32_t>(static_cast<int64_t>(number));
  if (capture) {
    dd->captureMask |= mask;
    d->captureMask |= mask;
  } else {
    dd->captureMask &= ~mask;
    d->captureMask &= ~mask;
    RecomputeCapture(d);
  }
  return true;
}

bool CaptureEvents(ScriptContext* cx, ScriptObject* object, unsigned argc, ScriptValue* argv, ScriptValue*) {
  return Capture(cx, object, argc, argv, true);
}
bool ReleaseEvents(ScriptContext* cx, ScriptObject* object, unsigned argc, ScriptValue* argv, ScriptValue*) {
  return Capture(cx, object, argc, argv, false);
}

bool GetSelection(ScriptContext* cx, ScriptObject* object, unsigned, ScriptValue* argv, ScriptValue* rval) {
  DocumentData* dd = ThisDocument(cx, object, argv);
  if (!dd) return false;
  LkDecoder* d = dd->decoder;
  if (!d || !d->context) return NewString(cx, "", rval);
  char* text = lk_GetSelection(d->context);
  bool ok = DocTextToString(cx, d, text, rval);
  free(text);
  return ok;
}

bool GetObjectAt(ScriptContext* cx, ScriptObject* object, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
  DocumentData* dd = ThisDocument(cx, object, argv);
  if (!dd) return false;
  if (argc != 2) {
    js_ReportFailure(cx, "incorrect number of arguments");
    return false;
  }
  LkDecoder* d = dd->decoder;
  if (!d || !d->context) return true;
  int32_t x = 0, y = 0;
  if (!js_ValueAsInt32(cx, argv[0], &x) || !js_ValueAsInt32(cx, argv[1], &y)) return false;
  lk_Layout().acquireLayoutLock();
  LO_Item* hit = lk_Layout().hitTestElement(d->context, x, y, nullptr);
  *rval = js_ObjectValue(object);
  if (hit && (hit->type == LO_TEXT || hit->type == LO_IMAGE)) {
    // Text answers its link (none when it is not in one); so does an image
    // in a link. Element objects come from reflection; until an element has
    // one, the document answers for it.
    LO_LinkRecord* link = lk_Layout().elementAnchor(hit);
    if (link && link->scriptObject) *rval = js_ObjectValue(static_cast<ScriptObject*>(link->scriptObject));
    else if (hit->type == LO_TEXT) *rval = SCRIPT_VOID;
  }
  lk_Layout().releaseLayoutLock();
  return true;
}

const ScriptFunctionSpec kDocumentFunctions[] = {
    {"clear", DocClear, 0, 0, 0},
    {"close", DocClose, 0, 0, 0},
    {"open", DocOpen, 1, 0, 0},
    {"toString", DocToString, 0, 0, 0},
    {"write", DocWrite, 0, 0, 0},
    {"writeln", DocWriteln, 0, 0, 0},
    {"captureEvents", CaptureEvents, 1, 0, 0},
    {"releaseEvents", ReleaseEvents, 1, 0, 0},
    {"getSelection", GetSelection, 0, 0, 0},
    {"getObjectAt", GetObjectAt, 0, 0, 0},
    {nullptr, nullptr, 0, 0, 0},
};

const ScriptClass kDocumentClass =
    lk_HostClass("Document", DocumentGet, DocumentSet, DocumentFinalize, DocumentResolve);

DocumentData* DataOf(ScriptContext* cx, ScriptObject* object) {
  if (!object || js_ObjClassRecord(object) != &kDocumentClass) return nullptr;
  return static_cast<DocumentData*>(js_PrivateOf(cx, object));
}

DocumentData* ThisDocument(ScriptContext* cx, ScriptObject* object, ScriptValue* argv) {
  return static_cast<DocumentData*>(js_PrivateIfInstance(cx, object, &kDocumentClass, argv));
}

// Text builders write into a std::string; "%2f" and "%22" as the formats
// of the addresses they make.
std::string Replace(const std::string& text, char what, const char* with) {
  std::string out;
  for (char c : text) {
    if (c == what) out += with;
    else out += c;
  }
  return out;
}

void AbortOpened(LkDecoder* d, NetStream* stream, URLRecord* record) {
  d->scriptOpened = 0;
  d->streamOwned = 0;
  d->stream = nullptr;
  d->streamLayer = 0;
  d->streamURL = nullptr;
  if (stream) {
    lk_CallOnBrowserThread2(
        [](void* s, void*) -> intptr_t {
          auto* ns = static_cast<NetStream*>(s);
          ns->abort(ns->data, -208);
          return 0;
        },
        stream, nullptr);
    free(stream);
  }
  if (record) NET_ReleaseURLRecord(record);
}

}  // namespace

const ScriptClass* lk_DocumentClass() { return &kDocumentClass; }

ScriptObject* lk_NewDocumentObject(LkDecoder* decoder, int32_t layerId) {
  if (!decoder || !decoder->cx || !decoder->window) return nullptr;
  if (layerId == 0 && decoder->document) return decoder->document;
  if (layerId != 0) return nullptr;  // layer documents come with the layer objects
  ScriptContext* cx = decoder->cx;
  auto* dd = static_cast<DocumentData*>(calloc(1, sizeof(DocumentData)));
  if (!dd) {
    js_ReportNoMemory(cx);
    return nullptr;
  }
  ScriptObject* object = js_CreateObject(cx, &kDocumentClass, nullptr, decoder->window);
  if (!object || !js_AttachPrivate(cx, object, dd)) {
    free(dd);
    return nullptr;
  }
  dd->object = object;
  dd->decoder = decoder;
  for (ScriptObject*& a : dd->arrays) js_PinRoot(cx, &a);
  if (!js_AddPropertyTable(cx, object, kDocumentProperties) || !js_AddFunctionTable(cx, object, kDocumentFunctions) ||
      !js_DefineByName(cx, decoder->window, "document", js_ObjectValue(object), nullptr, nullptr,
                       SCRIPT_PROP_READONLY | SCRIPT_PROP_PERMANENT | SCRIPT_PROP_ENUMERATE, nullptr))
    return nullptr;  // the collector finalizes the object
  decoder->document = object;
  if (decoder->context) decoder->currentDocumentId = decoder->context->documentId;
  return object;
}

ScriptObject* lk_DocumentOfLayer(LkDecoder* decoder, int32_t layerId) {
  if (!decoder || layerId < 0) return nullptr;
  if (layerId == 0) return decoder->document;
  lk_Layout().acquireLayoutLock();
  ScriptObject* document = lk_LayerDocument(decoder, layerId);
  lk_Layout().releaseLayoutLock();
  return document;
}

ScriptObject* lk_NewLayerDocument(LkDecoder* decoder, LkElement* layer) {
  if (!decoder || !decoder->cx || !layer || !layer->object) return nullptr;
  if (layer->document) return layer->document;
  ScriptContext* cx = decoder->cx;
  auto* dd = static_cast<DocumentData*>(calloc(1, sizeof(DocumentData)));
  if (!dd) {
    js_ReportNoMemory(cx);
    return nullptr;
  }
  ScriptObject* object = js_CreateObject(cx, &kDocumentClass, nullptr, layer->object);
  if (!object || !js_AttachPrivate(cx, object, dd)) {
    free(dd);
    return nullptr;
  }
  dd->object = object;
  dd->decoder = decoder;
  dd->layerId = layer->layerId;
  dd->layer = layer;
  for (ScriptObject*& a : dd->arrays) js_PinRoot(cx, &a);
  if (!js_AddPropertyTable(cx, object, kDocumentProperties) || !js_AddFunctionTable(cx, object, kDocumentFunctions) ||
      !js_DefineByName(cx, layer->object, "document", js_ObjectValue(object), nullptr, nullptr,
                       SCRIPT_PROP_READONLY | SCRIPT_PROP_PERMANENT | SCRIPT_PROP_ENUMERATE, nullptr))
    return nullptr;  // the collector finalizes the object
  layer->document = object;
  return object;
}

void lk_DetachLayerDocument(ScriptContext* cx, ScriptObject* document) {
  DocumentData* dd = DataOf(cx, document);
  if (!dd) return;
  UnrootArrays(cx, dd);
  dd->decoder = nullptr;
  dd->layer = nullptr;
}

ScriptObject* lk_DocumentLayers(LkDecoder* decoder) {
  DocumentData* dd = decoder ? DataOf(decoder->cx, decoder->document) : nullptr;
  return dd && dd->decoder ? ElementArray(decoder->cx, dd, kArrayLayers) : nullptr;
}

ScriptObject* lk_DocumentArray(LkDecoder* decoder, int32_t layerId, int which) {
  ScriptObject* document = lk_DocumentOfLayer(decoder, layerId);
  DocumentData* dd = document ? DataOf(decoder->cx, document) : nullptr;
  if (!dd || !dd->decoder || which < 0 || which >= kArrays) return nullptr;
  return ElementArray(decoder->cx, dd, which);
}

void lk_ResetDocumentObject(LkDecoder* decoder, ScriptObject* document) {
  DocumentData* dd = decoder ? DataOf(decoder->cx, document) : nullptr;
  if (!dd) return;
  UnrootArrays(decoder->cx, dd);
}

uint32_t lk_DocumentCaptureMask(LkDecoder* decoder) {
  DocumentData* dd = decoder ? DataOf(decoder->cx, decoder->document) : nullptr;
  return dd ? dd->captureMask : 0;
}

char* lk_FramePath(ViewContext* context, int32_t layerId) {
  if (!context) return nullptr;
  std::string path;
  ViewContext* c = context;
  for (; c->gridParent; c = c->gridParent) {
    if (c->name && *c->name) {
      path += std::string(c->name) + ".";
      continue;
    }
    int32_t count = c->gridParent->gridChildren ? XP_ListLength(c->gridParent->gridChildren) : 0;
    int32_t position = 0;
    for (int32_t i = 1; i <= count; ++i)
      if (XP_ListNth(c->gridParent->gridChildren, i) == c) position = i;
    path += std::to_string(static_cast<uint32_t>(count - position)) + ".";
  }
  path += std::to_string(static_cast<long>(c->documentId));
  if (layerId != 0) path += "." + std::to_string(static_cast<long>(layerId));
  return strdup(path.c_str());
}

char* lk_WysiwygAddress(LkDecoder* decoder, int32_t layerId, const char* origin) {
  char* path = decoder ? lk_FramePath(decoder->context, layerId) : nullptr;
  if (!path) return nullptr;
  std::string address = "wysiwyg://" + Replace(path, '/', "%2f") + "/" + (origin ? origin : kLkUnknownOrigin);
  free(path);
  return strdup(address.c_str());
}

char* lk_BaseHrefText(const char* origin) {
  std::string text = Replace(origin ? origin : kLkUnknownOrigin, '"', "%22");
  size_t slash = text.rfind('/');
  std::string out = slash != std::string::npos ? "<BASE HREF=\"" + text.substr(0, slash) + "/\">\n"
                                               : "<BASE HREF=\"" + text + "\">\n";
  return strdup(out.c_str());
}

namespace {

struct LayerOpen {
  ViewContext* context;
  int32_t documentId;
  int32_t layerId, width;
  const char* source;
};

intptr_t RunPrepareLayer(void* argument) {
  auto* r = static_cast<LayerOpen*>(argument);
  if (r->documentId != -2 && r->context->documentId != r->documentId) return 0;
  return lk_Layout().prepareLayerLoad(r->context, r->layerId, r->source, r->width) ? 1 : 0;
}

// The block of a layer's document takes the content written next, at its
// present width; false when layout cannot reopen it (a page still being
// laid out, another block open, the document gone).
bool PrepareLayer(LkDecoder* d, int32_t layerId, const char* source) {
  ViewContext* c = d->context;
  lk_Layout().acquireLayoutLock();
  LO_ScriptLayerView view{};
  bool known = lk_Layout().viewScriptLayer(c, layerId, &view);
  lk_Layout().releaseLayoutLock();
  if (!known) return false;
  LayerOpen r{c, ExpectedDocument(d), layerId, view.clipRight - view.clipLeft, source};
  return lk_RunOnBrowserThread(RunPrepareLayer, &r) != 0;
}

}  // namespace

NetStream* lk_OpenDocument(ScriptContext* caller, LkDecoder* d, ScriptObject* document, const char* type,
                           bool replace) {
  ViewContext* context = d ? d->context : nullptr;
  if (!context) return nullptr;
  DocumentData* dd = DataOf(d->cx, document);
  const int32_t layerId = dd ? dd->layerId : 0;
  // The main document of a mail or news window is never reopened.
  if (layerId == 0 && context->type >= 1 && context->type <= 4) return nullptr;
  ScriptContext* cx = d->cx;
  // The writer is the calling script's window, which another window's
  // script is not: the written document is the writer's.
  LkDecoder* running = caller ? RunningDecoder(caller) : nullptr;
  LkPrincipals* principals = lk_WindowPrincipals(running ? running : d, nullptr);
  const char* origin = lk_PrincipalsOrigin(principals);
  // A layer's content is the calling script's: it needs an origin.
  const std::string layerOrigin = layerId != 0 ? lk_CallerOrigin(caller ? caller : cx) : std::string();
  if (layerId != 0 && layerOrigin.empty()) {
    lk_DropScriptPrincipals(principals);
    return nullptr;
  }
  char* address = lk_WysiwygAddress(d, layerId, origin);
  URLRecord* record = address ? NET_AllocURLRecord(address, 0) : nullptr;
  if (!record) {
    js_ReportNoMemory(cx);
    free(address);
    lk_DropScriptPrincipals(principals);
    return nullptr;
  }
  free(record->contentType);
  record->contentType = strdup(type);
  record->contentTypeFixed = 1;
  record->mustCache = 1;
  record->charset = CS_LATIN1;
  // The written document keeps the security state of the writer's page.
  if (LkEntryCopy* e = lk_CurrentHistoryEntry(running && running->context ? running->context : context)) {
    record->securityStatus = e->securityStatus;
    lk_FreeEntryCopy(e);
  }
  int format = 1;
  if (layerId != 0) {
    if (!PrepareLayer(d, layerId, layerOrigin.c_str())) {
      js_ReportFailure(cx, "cannot open document for %s", type);
      AbortOpened(d, nullptr, record);
      free(address);
      lk_DropScriptPrincipals(principals);
      return nullptr;
    }
    lk_ResetLayerContent(d, layerId);
    d->currentLayer = layerId;
    format = 23;
  } else {
    // The old document goes first; its unload runs meanwhile.
    lk_DestroyDocumentLayout(context);
  }
  (void)replace;  // replacing the history entry belongs to the location object
  NetStream* stream = lk_OpenDocumentStream(format, record, context);
  if (!stream) {
    js_ReportFailure(cx, "cannot open document for %s", type);
    AbortOpened(d, nullptr, record);
    free(address);
    lk_DropScriptPrincipals(principals);
    return nullptr;
  }
  if (layerId == 0 && !d->document && !lk_InitWindowObject(d)) {
    AbortOpened(d, stream, record);
    free(address);
    lk_DropScriptPrincipals(principals);
    return nullptr;
  }
  if (layerId == 0) d->currentDocumentId = 0;  // none is current until the first write lands
  d->scriptOpened = 1;
  d->stream = stream;
  d->streamOwned = 1;
  d->streamLayer = layerId;
  if (d->streamURL) NET_ReleaseURLRecord(d->streamURL);  // a quietly closed document's
  d->streamURL = record;
  const bool registered = strcmp(type, "text/html") == 0 || strcmp(type, "text/plain") == 0;
  if (layerId != 0) {
    // A layer's content is the writer's; the window keeps its origin. Its
    // written source is cached under the address, which a rebuilt layer
    // loads again.
    if (lk_SetLayerSourceText(d, layerId, address) && registered) lk_LoadWithAddress(context, record, address, true);
    free(address);
    lk_DropScriptPrincipals(principals);
    return stream;
  }
  // The writer's origin is the document's.
  if (origin) {
    free(d->originText);
    d->originText = strdup(origin);
    free(d->cachedOrigin);
    d->cachedOrigin = nullptr;
  }
  if (strcmp(type, "text/html") == 0) {
    static const char kMarker[] = "<zqrx_open>";
    WriteScope scope(cx);
    lk_WriteToDocument(context, -2, stream, kMarker, 11, true);
  }
  // The marker started the written document's layout: what is written from
  // here on is cached under the address, which the window's history names.
  if (registered) lk_LoadWithAddress(context, record, address, false);
  if (strcmp(type, "text/html") == 0) {
    char* base = lk_BaseHrefText(origin);
    if (base) {
      WriteScope scope(cx);
      lk_WriteToDocument(context, ExpectedDocument(d), stream, base, static_cast<int32_t>(strlen(base)), true);
    }
    free(base);
  }
  free(address);
  lk_DropScriptPrincipals(principals);
  return stream;
}

namespace {

// The window's document's origin as its document gave it, not the SCRIPT
// SRC it may be running.
const char* OwnOrigin(LkDecoder* d) {
  if (!d) return nullptr;
  return d->originText ? d->originText : lk_PrincipalsOrigin(d->principals);
}

bool IsBlank(const char* address) {
  if (!address || !*address) return true;
  if (strncasecmp(address, "about:blank", 11) != 0) return false;
  return address[11] == 0 || address[11] == '#' || address[11] == '?';
}

// The origin text (new) a new document served from the address gives its
// window; none leaves the window without one, open to every script until
// it gets principals. The referrer is the origin the load named for a
// data: or javascript: document: the page that asked, the script that
// made it, or the server that redirected to it.
char* DocumentOriginText(LkDecoder* d, ViewContext* context, const char* address, const char* referrer) {
  // A written document's wysiwyg address names its writer's origin.
  const char* served = address ? lk_StripWysiwygIfAny(address) : nullptr;
  if (served && strncasecmp(served, "data:", 5) == 0) return lk_NormalizeOrigin(referrer ? referrer : "");
  const bool blank = IsBlank(served);
  const bool made = !blank && strncasecmp(served, "javascript:", 11) == 0;
  if (!blank && !made) return lk_NormalizeOrigin(served);
  // A javascript: URL's document is its script's, never the one the window
  // showed before: that may be another site's.
  if (made && referrer) return lk_NormalizeOrigin(referrer);
  // A blank or made document of a window a script opened is the opener's;
  // in a frame, the parent's.
  if (d->openerOrigin) return strdup(d->openerOrigin);
  ViewContext* parent = context->gridParent;
  const char* inherited = parent ? OwnOrigin(static_cast<LkDecoder*>(parent->scriptWindow)) : nullptr;
  return inherited ? strdup(inherited) : nullptr;
}

void TakeDocumentOrigin(LkDecoder* d, char* origin) {
  free(d->originText);
  d->originText = origin;
  free(d->cachedOrigin);
  d->cachedOrigin = nullptr;
}

}  // namespace

void lk_ResetWindowForDocument(ViewContext* context, int value, const char* address, const char* referrer) {
  if (value != 0 || !context) return;
  auto* d = static_cast<LkDecoder*>(context->scriptWindow);
  if (!d) {
    // A window's first document: its decoder is made now, so that scripts
    // of other windows find the window's origin before any script of its
    // own runs.
    d = GetDecoder(context);
    if (!d) return;
    TakeDocumentOrigin(d, DocumentOriginText(d, context, address, referrer));
    PutDecoder(d);
    return;
  }
  if (!d->cx) return;
  ++d->useCount;
  d->captureMask = d->windowCaptureMask = 0;
  d->version = -1;
  char* origin = DocumentOriginText(d, context, address, referrer);
  lk_DropScriptPrincipals(d->principals);
  d->principals = nullptr;
  // The old document's origin (its address, its principals', what
  // document.domain made of it) goes: kept, it let the old origin's scripts
  // into the new document. So do the scripts that touched the old one
  // before it had an origin.
  TakeDocumentOrigin(d, origin);
  lk_ForgetAccessors(d);
  lk_ResetWindowObject(d, 0);
  js_RunCollector(d->cx);
  // The next document's scripts find the window's standard objects.
  lk_InitWindowObject(d);
  PutDecoder(d);
}

void lk_ForgetDocumentDecoder(LkDecoder* decoder) {
  DocumentData* dd = decoder && decoder->document ? DataOf(decoder->cx, decoder->document) : nullptr;
  if (dd) {
    UnrootArrays(decoder->cx, dd);
    dd->decoder = nullptr;
  }
  if (decoder) decoder->document = nullptr;
}
