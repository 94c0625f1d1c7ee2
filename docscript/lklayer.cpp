// Layer objects: a positioned block of the document as scripts see it, the
// LayerArray of a block's (or the document's) child layers and the Rect of
// a layer's clip. Their records are element records (lkelement.h), so the
// document's end forgets them with the others; layout keeps each block's
// object in its layer record. Every read and change of a block goes through
// layout's table under "layout-lock" (lklayout.h). Script thread, under the
// script lock.
#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "docscript/lkelement.h"
#include "docscript/lkint.h"
#include "docscript/lklayout.h"
#include "docscript/lkorigin.h"
#include "layout/loblock.h"
#include "layout/loscriptlayer.h"
#include "runtime/rthash.h"
#include "runtime/viewcontext.h"

using namespace lk;

namespace {

// Tiny ids tie the property table to the switches in LayerGet and LayerSet. They are negative, so
// they can't collide with the non-negative integers a script may use as indexes, and both
// accessors let integers they don't know pass without effect.
enum : int8_t {
  kWindow = -1,
  kName = -2,
  kLeft = -3,
  kTop = -4,
  kPageX = -5,
  kPageY = -6,
  kHidden = -7,
  kSiblingAbove = -8,
  kSiblingBelow = -9,
  kParentLayer = -10,
  kLayers = -11,
  kSrc = -12,
  kVisibility = -13,
  kAbove = -14,
  kBelow = -15,
  kZIndex = -16,
  kBgColor = -17,
};

// A separate id space for Rect: kRectLeft and kWindow are both -1, but each class has its own
// getter and setter, so the values are not mixed.
enum : int8_t { kRectLeft = -1, kRectTop = -2, kRectRight = -3, kRectBottom = -4, kRectWidth = -5, kRectHeight = -6 };

// Declared ahead because the class records below need the addresses of these functions, while the
// functions need the addresses of the class records to recognise their own objects.
bool LayerGet(ScriptContext* cx, ScriptObject* object, ScriptValue id, ScriptValue* vp);
bool LayerSet(ScriptContext* cx, ScriptObject* object, ScriptValue id, ScriptValue* vp);
bool ArrayGet(ScriptContext* cx, ScriptObject* object, ScriptValue id, ScriptValue* vp);
bool ArrayResolve(ScriptContext* cx, ScriptObject* object, ScriptValue id);
bool RectGet(ScriptContext* cx, ScriptObject* object, ScriptValue id, ScriptValue* vp);
bool RectSet(ScriptContext* cx, ScriptObject* object, ScriptValue id, ScriptValue* vp);

bool LayerResolve(ScriptContext* cx, ScriptObject* object, ScriptValue id);
// Class identity is the address of these records: lk_ElementOf, js_PrivateIfInstance and the
// js_ObjClassRecord comparisons are all given &kLayerClass and its siblings. A copy of a record
// would count as a different class.
const ScriptClass kLayerClass = lk_HostClass("Layer", LayerGet, LayerSet, lk_FreeElement, LayerResolve);
// ArrayGet stands in as the setter too, so an assignment such as layers[0] = x changes no block:
// the value is overwritten with the real child, or the assignment fails when the slot has none.
const ScriptClass kLayerArrayClass = lk_HostClass("LayerArray", ArrayGet, ArrayGet, lk_FreeElement, ArrayResolve);
const ScriptClass kRectClass = lk_HostClass("Rect", RectGet, RectSet, lk_FreeElement);

constexpr unsigned kE = SCRIPT_PROP_ENUMERATE;
// Used for properties that scripts can see in a for-in loop but not assign.
constexpr unsigned kER = SCRIPT_PROP_ENUMERATE | SCRIPT_PROP_READONLY;
// Several names share one id and so one piece of state: id and name, left and x, top and y. The id
// name is read-only while name is not, yet LayerSet ignores kName, so neither renames the layer.
const ScriptPropertySpec kLayerProperties[] = {
    {"window", kWindow, kER, nullptr, nullptr},
    {"id", kName, kER, nullptr, nullptr},
    {"name", kName, kE, nullptr, nullptr},
    {"left", kLeft, kE, nullptr, nullptr},
    {"x", kLeft, kE, nullptr, nullptr},
    {"top", kTop, kE, nullptr, nullptr},
    {"y", kTop, kE, nullptr, nullptr},
    {"pageX", kPageX, kE, nullptr, nullptr},
    {"pageY", kPageY, kE, nullptr, nullptr},
    {"hidden", kHidden, kE, nullptr, nullptr},
    {"siblingAbove", kSiblingAbove, kER, nullptr, nullptr},
    {"siblingBelow", kSiblingBelow, kER, nullptr, nullptr},
    {"parentLayer", kParentLayer, kER, nullptr, nullptr},
    {"layers", kLayers, kER, nullptr, nullptr},
    {"src", kSrc, kE, nullptr, nullptr},
    {"visibility", kVisibility, kE, nullptr, nullptr},
    {"above", kAbove, kER, nullptr, nullptr},
    {"below", kBelow, kER, nullptr, nullptr},
    {"zIndex", kZIndex, kE, nullptr, nullptr},
    {"bgColor", kBgColor, kE, nullptr, nullptr},
    {nullptr, 0, 0, nullptr, nullptr},
};

// The -1 here is the value ArrayGet tests for to answer with the count; slots start at 0.
// ResetLayerContent adds this table again after clearing an array.
const ScriptPropertySpec kArrayProperties[] = {
    {"length", -1, SCRIPT_PROP_ENUMERATE | SCRIPT_PROP_READONLY | SCRIPT_PROP_PERMANENT, nullptr, nullptr},
    {nullptr, 0, 0, nullptr, nullptr},
};

// The block stores four clip edges. Width and height are worked out from them on reading and
// turned back into a right or bottom edge on writing.
const ScriptPropertySpec kRectProperties[] = {
    {"left", kRectLeft, kE, nullptr, nullptr},   {"top", kRectTop, kE, nullptr, nullptr},
    {"right", kRectRight, kE, nullptr, nullptr}, {"bottom", kRectBottom, kE, nullptr, nullptr},
    {"width", kRectWidth, kE, nullptr, nullptr}, {"height", kRectHeight, kE, nullptr, nullptr},
    {nullptr, 0, 0, nullptr, nullptr},
};

// What scripts changed on a layer, so that a rebuilt block can get it back.
enum : uint32_t {
  // These bits collect in the layer record's modified field, and lk_LayerRestoreAttributes hands
  // back just the values whose bit is set; the rest is left as the new layout has it. A new
  // scriptable attribute needs a bit here, a place that sets it and a branch there.
  kChangedLeft = 0x1,
  kChangedTop = 0x2,
  kChangedVisibility = 0x4,
  kChangedSource = 0x8,
  kChangedZIndex = 0x10,
  kChangedBgColor = 0x20,
  // Stacking by neighbour and stacking by number exclude each other: setting zIndex clears both
  // placed bits, and Restack clears kChangedZIndex and the opposite placed bit, so the latest
  // request is what a rebuild sees.
  kPlacedBelow = 0x100,
  kPlacedAbove = 0x200,
  kChangedClipLeft = 0x400,
  kChangedClipRight = 0x800,
  kChangedClipTop = 0x1000,
  kChangedClipBottom = 0x2000,
  kChangedLoadWidth = 0x4000,
};

// Off while reflection looks a new layer's name up in its array, so that
// the look-up reflects nothing itself.
bool gResolveArrayNames = true;
// Made-up names and renamed duplicates, process-wide.
int32_t gLayerCounter = 0;

LkElement* LayerOf(ScriptContext* cx, ScriptObject* object) { return lk_ElementOf(cx, object, &kLayerClass); }

// The window of a layer object while its document is still the window's.
// A window gone answers nothing (live false, true returned by the caller);
// a replaced document fails.
struct Live {
  // Three outcomes: a context means go on; no context with windowGone set means the callers return
  // true quietly; no context with windowGone clear means the document was replaced and they return
  // false. This is why methods write "return live.windowGone" when context is null.
  ViewContext* context = nullptr;
  bool windowGone = false;
};
// A missing element, a missing decoder and a decoder without a context all count as a window gone,
// so callers can pass the record on without testing its decoder first.
Live LiveOf(LkElement* e) {
  Live live;
  live.windowGone = !e || !e->decoder || !e->decoder->context;
  if (!live.windowGone) live.context = lk_LiveContext(e);
  return live;
}

// Under the layout lock: the block's object, reflected when it has none.
ScriptObject* LayerObject(ViewContext* c, int32_t id) {
  // Layout's neighbour ids are passed in unchecked; zero or less means there is no such layer and
  // becomes null in the script.
  if (id <= 0) return nullptr;
  // The object layout already holds comes first, so a block keeps one script identity and
  // comparisons such as a.above == b work.
  if (auto* o = static_cast<ScriptObject*>(lk_Layout().scriptObjectOfLayerId(c, id))) return o;
  LO_ScriptLayerView view{};
  // The view supplies the parent id that reflection needs to pick the right layers array. It fails
  // for a block that is gone, and then no object is made.
  if (!lk_Layout().viewScriptLayer(c, id, &view)) return nullptr;
  return static_cast<ScriptObject*>(lk_ReflectLayer(c, nullptr, nullptr, view.parentId > 0 ? view.parentId : 0, id));
}

ScriptValue ObjectOrNull(ScriptObject* o) { return o ? js_ObjectValue(o) : SCRIPT_NULL; }

// Works for layer and Rect records alike, since a Rect is created with the layerId of the block
// whose clip it shows.
bool ViewOf(ViewContext* c, LkElement* e, LO_ScriptLayerView* view) {
  return lk_Layout().viewScriptLayer(c, e->layerId, view);
}

// The layers array of a layer object, made and defined on first use.
ScriptObject* LayerArrayOf(ScriptContext* cx, LkElement* e) {
  // Only the layer's own "layers": the prototype's would come back here.
  ScriptValue v = SCRIPT_VOID;
  unsigned attrs = 0;
  bool own = false;
  // Besides being the layer's own, the value must be an object of the array class. Anything else
  // stored under that name is not handed out, and a new array is made instead.
  if (js_NamedAttributes(cx, e->object, "layers", &attrs, &own) && own && js_LookupNamed(cx, e->object, "layers", &v) &&
      js_IsObject(v) && !js_IsNull(v) && js_ObjClassRecord(js_ValueToObject(v)) == &kLayerArrayClass)
    return js_ValueToObject(v);
  // The array carries the layer's own layerId, which ArrayGet and ArrayResolve use as the parent
  // when asking layout for children. Once it is defined on the object, the test above finds it, so
  // later calls return the same array.
  ScriptObject* array = lk_NewLayerArray(e->decoder, e->object, e->layerId);
  if (!array || !js_DefineByName(cx, e->object, "layers", js_ObjectValue(array), nullptr, nullptr,
                                 SCRIPT_PROP_ENUMERATE | SCRIPT_PROP_READONLY | SCRIPT_PROP_PERMANENT, nullptr))
    return nullptr;
  return array;
}

bool VisibilityValue(ScriptContext* cx, const LO_ScriptLayerView& v, ScriptValue* vp) {
  // Hidden wins over the rest. A shown block says "show" if it has a visibility of its own and
  // "inherit" otherwise. lk_LayerRestoreAttributes uses the same mapping, so the two must change
  // together.
  return lk_NewStringValue(cx, v.hidden ? "hide" : v.ownVisibility ? "show" : "inherit", vp);
}

// Answers in two stages: what the record holds (window, name, source address) first, then what
// layout must be asked for. Returning true without touching *vp leaves the engine's value
// standing, which is what happens for foreign objects, non-integer ids and a window that is gone.
bool LayerGet(ScriptContext* cx, ScriptObject* object, ScriptValue id, ScriptValue* vp) {
  LkElement* e = LayerOf(cx, object);
  if (!e || !js_IsInt(id)) return true;
  Live live = LiveOf(e);
  if (live.windowGone) return true;
  // The access check comes before any value is produced, including those from the record. Readers
  // pass 0 here; LayerSet passes 1.
  if (!lk_CheckWindowAccess(cx, e->decoder, 0)) return false;
  int32_t tiny = js_ValueToInt(id);
  // These three need no block, so they are still answered after the document has been replaced;
  // everything past this switch fails in that case.
  switch (tiny) {
    case kWindow: *vp = js_ObjectValue(e->decoder->window); return true;
    case kName:
      if (!e->name) *vp = SCRIPT_NULL;
      else return lk_NewStringValue(cx, e->name, vp);
      return true;
    case kSrc:
      if (!e->text) *vp = SCRIPT_NULL;
      else return lk_NewStringValue(cx, e->text, vp);
      return true;
    default: break;
  }
  if (!live.context) return false;
  ViewContext* c = live.context;
  // Handled apart from the others because it may create the array and define it on the layer, and
  // needs no view of the block.
  if (tiny == kLayers) {
    lk_Layout().acquireLayoutLock();
    ScriptObject* array = LayerArrayOf(cx, e);
    lk_Layout().releaseLayoutLock();
    if (!array) return false;
    *vp = js_ObjectValue(array);
    return true;
  }
  // One view, taken under one hold of the lock, serves the value. LayerObject must also run inside
  // it, as it reads and may fill layout's record of the block's object.
  lk_Layout().acquireLayoutLock();
  LO_ScriptLayerView v{};
  bool ok = ViewOf(c, e, &v);
  if (ok) {
    switch (tiny) {
      // Packed as 0xRRGGBB, the form ColorValue takes back: red 255, green 128, blue 0 reads as
      // 16744448 (0xff8000). A block without a colour reads as null, which on assignment removes
      // the colour again.
      case kBgColor:
        *vp = v.hasBgColor ? js_IntValue((v.bgColor[0] << 16) | (v.bgColor[1] << 8) | v.bgColor[2]) : SCRIPT_NULL;
        break;
      case kZIndex: *vp = js_IntValue(v.zIndex); break;
      case kBelow: *vp = ObjectOrNull(LayerObject(c, v.below)); break;
      case kAbove: *vp = ObjectOrNull(LayerObject(c, v.above)); break;
      case kVisibility: ok = VisibilityValue(cx, v, vp); break;
      // Parent id 0 is the top level of the document, whose parent in script terms is the window
      // itself and not null.
      case kParentLayer:
        *vp = v.parentId == 0 ? js_ObjectValue(e->decoder->window) : ObjectOrNull(LayerObject(c, v.parentId));
        break;
      case kSiblingAbove: *vp = ObjectOrNull(LayerObject(c, v.siblingAbove)); break;
      case kSiblingBelow: *vp = ObjectOrNull(LayerObject(c, v.siblingBelow)); break;
      case kHidden: *vp = js_BoolValue(v.hidden); break;
      case kPageX: *vp = js_IntValue(v.pageX); break;
      case kPageY: *vp = js_IntValue(v.pageY); break;
      case kLeft: *vp = js_IntValue(v.left); break;
      case kTop: *vp = js_IntValue(v.top); break;
      default: break;
    }
  }
  lk_Layout().releaseLayoutLock();
  return ok;
}

// An integer, a double or null as a colour; a string through layout's
// colour names. False after a report for anything else.
bool ColorValue(ScriptContext* cx, ScriptValue value, bool* none, uint8_t rgb[3]) {
  *none = false;
  if (js_IsNull(value)) {
    *none = true;
    return true;
  }
  if (js_IsNumber(value)) {
    int32_t n = 0;
    if (!js_ValueAsInt32(cx, value, &n)) return false;
    // Bounds the number to 24 bits before it is split, so no higher bits are silently dropped by
    // the casts. For example 0xff8000 gives 255, 128, 0.
    if (n < 0 || n > 0xffffff) return false;
    rgb[0] = uint8_t(n >> 16);
    rgb[1] = uint8_t(n >> 8);
    rgb[2] = uint8_t(n);
    return true;
  }
  ScriptString* s = js_ValueAsString(cx, value);
  const char* text = s ? js_StringBytes(s) : nullptr;
  if (!text) return false;
  if (lk_Layout().parseColorString(text, &rgb[0], &rgb[1], &rgb[2])) return true;
  js_ReportFailure(cx, "Invalid color specification %s", text);
  return false;
}

bool StartsWithNoCase(const char* text, const char* prefix) { return strncasecmp(text, prefix, strlen(prefix)) == 0; }

// Under the layout lock: the layer's block as it is now, for a rebuild.
void Remember(ViewContext* c, LkElement* e) {
  LO_ScriptLayerView v{};
  // If the block is gone, the earlier snapshot stays, so a later rebuild still has the last values
  // that were seen.
  if (!e || !lk_Layout().viewScriptLayer(c, e->layerId, &v)) return;
  auto& r = e->remembered;
  // The whole geometry is copied, not just what changed; the modified bits decide later which of
  // these values count. Reading back from the block also records what layout made of a request,
  // which need not be the number that was asked for.
  r.left = v.left, r.top = v.top, r.zIndex = v.zIndex;
  r.clipLeft = v.clipLeft, r.clipTop = v.clipTop, r.clipRight = v.clipRight, r.clipBottom = v.clipBottom;
  r.hidden = v.hidden, r.ownVisibility = v.ownVisibility, r.hasBgColor = v.hasBgColor;
  memcpy(r.bgColor, v.bgColor, sizeof r.bgColor);
}

// Under the layout lock: one change to the block; false when it is gone.
bool Change(ViewContext* c, LkElement* e, int change, int32_t a, int32_t b = 0) {
  bool ok = lk_Layout().changeScriptLayer(c, e->layerId, change, a, b);
  // Rect records pass through here too, but restoring reads the layer's record, so a snapshot on
  // the Rect would be of no use. RectSet calls Remember for the layer itself.
  if (ok && e->kind == LK_KIND_LAYER) Remember(c, e);
  return ok;
}

// ---- Requests to the browser thread -------------------------------------------------------

// What a request carries; made on the script thread's stack (the requests
// wait for their answer).
struct LayerRequest {
  ViewContext* context;
  // The document the request was made for. The Run functions compare it with the context's current
  // one on the browser thread, since the window may have moved to another document in between.
  int32_t documentId;
  int32_t layerId, parentId, width;
  // Borrowed from the caller: LoadIntoLayer frees or keeps address and destroys the referrer's
  // string after the call returns, so layout must not be left holding these pointers by the
  // request itself.
  const char* address;
  const char* referrer;
};

// Runs on the browser thread and returns the new block's id. Zero stands for failure, which the
// constructor detects with its id <= 0 test.
intptr_t RunNewLayer(void* argument) {
  auto* r = static_cast<LayerRequest*>(argument);
  if (r->context->documentId != r->documentId) return 0;
  return lk_Layout().newScriptLayer(r->context, r->width, r->parentId);
}

// Runs on the browser thread. The bool is turned into 1 or 0 because the thread call carries an
// integer; a stale document gives the same 0 as a load that layout refused.
intptr_t RunLoadLayer(void* argument) {
  auto* r = static_cast<LayerRequest*>(argument);
  if (r->context->documentId != r->documentId) return 0;
  return lk_Layout().loadLayerSource(r->context, r->layerId, r->address, r->referrer, r->width) ? 1 : 0;
}

// The layer's content is being replaced: its children's objects go from
// its layers array, which keeps only its length.
void ResetLayerContent(ScriptContext* cx, LkElement* e) {
  // The mark set by compromisePrincipals belongs to the content, so it ends with it.
  e->compromised = 0;
  // The old content's elements leave the layer's document with it.
  if (e->document) lk_ResetDocumentObject(e->decoder, e->document);
  unsigned attrs = 0;
  bool own = false;
  ScriptValue v = SCRIPT_VOID;
  if (js_NamedAttributes(cx, e->object, "layers", &attrs, &own) && own && js_LookupNamed(cx, e->object, "layers", &v) &&
      js_IsObject(v) && !js_IsNull(v) && lk_ElementOf(cx, js_ValueToObject(v), &kLayerArrayClass)) {
    // Clearing takes the length property along with the children's names, which is why the table
    // is added again at once. The array object itself survives, so a script that kept a reference
    // to layer.layers sees the new children through it.
    js_ClearProperties(cx, js_ValueToObject(v));
    js_AddPropertyTable(cx, js_ValueToObject(v), kArrayProperties);
  }
}

// Loads the address into the layer's block at the width, as the running
// script may: true when layout took it. False with a report when the
// address may not be loaded or the script has no origin.
bool LoadIntoLayer(ScriptContext* cx, ViewContext* c, LkElement* e, const char* text, int32_t width, bool* loaded) {
  *loaded = false;
  // The returned string belongs to this function. Each early exit frees it, and on success it
  // moves into e->text.
  char* absolute = lk_CheckURLForLoad(cx, text, true);
  if (!absolute) return false;
  std::string origin = lk_CallerOrigin(cx);
  if (origin.empty()) {
    free(absolute);
    return false;
  }
  LayerRequest r{c, e->documentId, e->layerId, 0, width, absolute, origin.c_str()};
  *loaded = lk_RunOnBrowserThread(RunLoadLayer, &r) != 0;
  // A refusal by layout is not a script error. The old content, address and children stay as they
  // were, because nothing is reset until the load has been taken.
  if (!*loaded) {
    free(absolute);
    return true;
  }
  ResetLayerContent(cx, e);
  // The old address is released only now, after every step that could still leave the layer with
  // it.
  free(e->text);
  e->text = absolute;
  e->modified |= kChangedSource;
  return true;
}

// Converts the value, makes the change under the layout lock, marks it in modified and then reads
// the property back through LayerGet, so the assignment's value is the block's real state. A layer
// that is locked ignores changes of source and position here, while colour, visibility and z-index
// still go through.
bool LayerSet(ScriptContext* cx, ScriptObject* object, ScriptValue id, ScriptValue* vp) {
  LkElement* e = LayerOf(cx, object);
  if (!e || !js_IsInt(id)) return true;
  Live live = LiveOf(e);
  if (live.windowGone) return true;
  if (!lk_CheckWindowAccess(cx, e->decoder, 1)) return false;
  int32_t tiny = js_ValueToInt(id);
  switch (tiny) {
    // Assignments to these end in success with the record and the block untouched; the next read
    // is answered from them again.
    case kWindow:
    case kName:
    case kLayers:
    case kParentLayer:
    case kSiblingAbove:
    case kSiblingBelow:
    case kAbove:
    case kBelow: return true;
    default: break;
  }
  ViewContext* c = live.context;
  if (!c) return false;
  bool ok = true;
  switch (tiny) {
    case kBgColor: {
      bool none = false;
      uint8_t rgb[3] = {};
      // Converted before the lock is taken, so a bad colour can return at once with nothing to
      // release.
      if (!ColorValue(cx, *vp, &none, rgb)) return false;
      lk_Layout().acquireLayoutLock();
      // A packed colour lies between 0 and 0xffffff, so -1 is free to mean no colour.
      ok = Change(c, e, LO_LAYER_BG_COLOR, none ? -1 : (rgb[0] << 16) | (rgb[1] << 8) | rgb[2]);
      lk_Layout().releaseLayoutLock();
      e->modified |= kChangedBgColor;
      break;
    }
    case kZIndex: {
      int32_t z = 0;
      if (!js_ValueAsInt32(cx, *vp, &z)) return false;
      lk_Layout().acquireLayoutLock();
      ok = Change(c, e, LO_LAYER_Z_INDEX, z);
      lk_Layout().releaseLayoutLock();
      // An explicit number replaces an earlier moveAbove or moveBelow; with a placed bit left on,
      // a rebuild would ask for both.
      e->modified = (e->modified | kChangedZIndex) & ~(kPlacedBelow | kPlacedAbove);
      break;
    }
    case kVisibility: {
      lk_Layout().acquireLayoutLock();
      if (js_IsBoolean(*vp)) {
        // The boolean is read as "visible", the reverse of the hidden property: visibility = true
        // clears the hidden state, while hidden = true sets it.
        ok = Change(c, e, LO_LAYER_HIDDEN, js_ValueToBool(*vp) ? 0 : 1);
      } else {
        ScriptString* s = js_ValueAsString(cx, *vp);
        const char* text = s ? js_StringBytes(s) : nullptr;
        if (!text) {
          // This return skips the release further down, so it must give the lock back itself.
          lk_Layout().releaseLayoutLock();
          return false;
        }
        // A prefix test, so "hide" and "hidden" both match, in any letter case.
        bool hidden = StartsWithNoCase(text, "hid");
        bool inherit = strcasecmp(text, "inherit") == 0;
        if (!hidden && !inherit && strcasecmp(text, "show") != 0 && strcasecmp(text, "visible") != 0)
          js_ReportFailure(cx, "Layer visibility property must be set to one of 'hide', 'show' or 'inherit'");
        ok = Change(c, e, LO_LAYER_VISIBILITY, hidden ? 1 : 0, inherit ? 0 : 1);
      }
      lk_Layout().releaseLayoutLock();
      e->modified |= kChangedVisibility;
      break;
    }
    case kSrc: {
      // Success with no effect: a script on a page with LOCKED layers carries on and does not stop
      // with an error.
      if (e->locked) return true;
      ScriptString* s = js_ValueAsString(cx, *vp);
      const char* text = s ? js_StringBytes(s) : nullptr;
      if (!text) return false;
      lk_Layout().acquireLayoutLock();
      LO_ScriptLayerView v{};
      // The view is needed just for the width. The new content is laid out to the current clip
      // width: edges 20 and 320 give 300. The lock is released before LoadIntoLayer, which waits
      // for the browser thread.
      bool known = ViewOf(c, e, &v);
      lk_Layout().releaseLayoutLock();
      if (!known) return false;
      bool loaded = false;
      // A refused load ends with success and nothing changed.
      return LoadIntoLayer(cx, c, e, text, v.clipRight - v.clipLeft, &loaded);
    }
    case kHidden: {
      lk_Layout().acquireLayoutLock();
      ok = Change(c, e, LO_LAYER_HIDDEN, js_ValueToBool(*vp) ? 1 : 0);
      lk_Layout().releaseLayoutLock();
      // Shares the visibility bit, as both properties describe one state. The restored word is
      // chosen from the snapshot and not from which property was assigned.
      e->modified |= kChangedVisibility;
      break;
    }
    case kPageX:
    case kPageY:
    case kLeft:
    case kTop: {
      // A locked layer doesn't move, and the read replaces the assigned number with the position
      // it still has.
      if (e->locked) return LayerGet(cx, object, id, vp);
      int32_t n = 0;
      if (!js_ValueAsInt32(cx, *vp, &n)) return false;
      lk_Layout().acquireLayoutLock();
      LO_ScriptLayerView v{};
      ok = ViewOf(c, e, &v);
      if (ok && (tiny == kPageX || tiny == kPageY)) {
        // The parent's own place in the document: the layer's page
        // offset less its offset in the parent.
        n -= tiny == kPageX ? v.pageX - v.left : v.pageY - v.top;
        // After the conversion this is an ordinary left or top change, so the move and the
        // modified bit need no page variant. With pageX 150 and left 50 the parent starts at 100,
        // so pageX = 120 becomes left = 20.
        tiny = tiny == kPageX ? kLeft : kTop;
      }
      // The move takes both coordinates, so the one not assigned is passed as it stands; both come
      // from the view read under this same lock.
      if (ok) ok = Change(c, e, LO_LAYER_MOVE_TO, tiny == kLeft ? n : v.left, tiny == kTop ? n : v.top);
      lk_Layout().releaseLayoutLock();
      e->modified |= tiny == kLeft ? kChangedLeft : kChangedTop;
      id = js_IntValue(tiny);
      break;
    }
    default: return true;
  }
  if (!ok) return false;
  return LayerGet(cx, object, id, vp);
}

// "background" is the block's background picture as an Image; other names
// are the window's lazy ones.
bool LayerResolve(ScriptContext* cx, ScriptObject* object, ScriptValue id) {
  LkElement* e = LayerOf(cx, object);
  // Integer ids are left to LayerGet. Returning true without defining anything tells the engine
  // that the name was not found here and lets the lookup go on.
  if (!e || !e->decoder || js_IsInt(id)) return true;
  ScriptString* s = js_ValueAsString(cx, id);
  const char* name = s ? js_StringBytes(s) : nullptr;
  if (!name) return true;
  if (strcmp(name, "background") == 0) {
    ScriptObject* image = lk_NewLayerBackground(e->decoder, object, e->layerId);
    // Defining the image on the layer means the next look-up finds the property and does not build
    // another one. A failed image makes the look-up fail.
    return image && js_DefineByName(cx, object, "background", js_ObjectValue(image), nullptr, nullptr, kER, nullptr);
  }
  // The name is resolved for the window's decoder but on this object, so the window's classes and
  // the like can be reached from code whose scope is the layer.
  return lk_ResolveWindowName(cx, e->decoder, object, name);
}

// ---- Methods -----------------------------------------------------------------------------

// The layer the method runs on and its live window; false (with a report
// for a wrong this) when there is none to act on.
LkElement* ThisLayer(ScriptContext* cx, ScriptObject* object, ScriptValue* argv) {
  return static_cast<LkElement*>(js_PrivateIfInstance(cx, object, &kLayerClass, argv));
}

// Demands exactly two arguments and reports any other number. Numbers that can't be converted also
// give false, with *a possibly already set.
bool TwoIntegers(ScriptContext* cx, unsigned argc, ScriptValue* argv, int32_t* a, int32_t* b) {
  if (argc != 2) {
    js_ReportFailure(cx, "incorrect number of arguments");
    return false;
  }
  return js_ValueAsInt32(cx, argv[0], a) && js_ValueAsInt32(cx, argv[1], b);
}

// moveTo, moveToAbsolute, offset and moveBy: which one by kind 0, 1, 2.
bool Move(ScriptContext* cx, ScriptObject* object, unsigned argc, ScriptValue* argv, int kind) {
  LkElement* e = ThisLayer(cx, object, argv);
  if (!e) return false;
  // Tested before the arguments, so on a locked layer even a call with the wrong number of them
  // succeeds quietly.
  if (e->locked) return true;
  int32_t x = 0, y = 0;
  if (!TwoIntegers(cx, argc, argv, &x, &y)) return false;
  Live live = LiveOf(e);
  // True for a window that is gone, false for a document that was replaced.
  if (!live.context) return live.windowGone;
  lk_Layout().acquireLayoutLock();
  LO_ScriptLayerView v{};
  bool ok = ViewOf(live.context, e, &v);
  // The page position becomes one relative to the parent, as in LayerSet: with the parent at 100,
  // moveToAbsolute(130, y) asks for left 30.
  if (ok && kind == 1) {
    x -= v.pageX - v.left;
    y -= v.pageY - v.top;
  }
  // Kind 2 passes the distances on for layout to add; the other kinds pass a finished position.
  if (ok) ok = Change(live.context, e, kind == 2 ? LO_LAYER_MOVE_BY : LO_LAYER_MOVE_TO, x, y);
  lk_Layout().releaseLayoutLock();
  e->modified |= kChangedLeft | kChangedTop;
  return ok;
}

bool MoveTo(ScriptContext* cx, ScriptObject* object, unsigned argc, ScriptValue* argv, ScriptValue*) {
  return Move(cx, object, argc, argv, 0);
}
bool MoveToAbsolute(ScriptContext* cx, ScriptObject* object, unsigned argc, ScriptValue* argv, ScriptValue*) {
  return Move(cx, object, argc, argv, 1);
}
bool MoveBy(ScriptContext* cx, ScriptObject* object, unsigned argc, ScriptValue* argv, ScriptValue*) {
  return Move(cx, object, argc, argv, 2);
}

// resize and resizeTo (by false), resizeBy (by true).
bool Resize(ScriptContext* cx, ScriptObject* object, unsigned argc, ScriptValue* argv, bool by) {
  LkElement* e = ThisLayer(cx, object, argv);
  if (!e) return false;
  if (e->locked) return true;
  int32_t w = 0, h = 0;
  if (!TwoIntegers(cx, argc, argv, &w, &h)) return false;
  Live live = LiveOf(e);
  if (!live.context) return live.windowGone;
  lk_Layout().acquireLayoutLock();
  LO_ScriptLayerView v{};
  bool ok = ViewOf(live.context, e, &v);
  // The size is that of the clip, not of the content, and resizing by an amount is worked out here
  // from it: edges 10 and 110 make 100, so resizeBy(20, 0) asks for a width of 120.
  if (ok && by) {
    w += v.clipRight - v.clipLeft;
    h += v.clipBottom - v.clipTop;
  }
  if (ok) ok = Change(live.context, e, LO_LAYER_RESIZE, w, h);
  lk_Layout().releaseLayoutLock();
  // Left and top clip edges are not marked, since a resize is remembered as a new right and bottom
  // edge.
  e->modified |= kChangedClipRight | kChangedClipBottom;
  return ok;
}

bool ResizeTo(ScriptContext* cx, ScriptObject* object, unsigned argc, ScriptValue* argv, ScriptValue*) {
  return Resize(cx, object, argc, argv, false);
}
bool ResizeBy(ScriptContext* cx, ScriptObject* object, unsigned argc, ScriptValue* argv, ScriptValue*) {
  return Resize(cx, object, argc, argv, true);
}

// Puts this layer directly above or below another through layout, then remembers the other one by
// name for a rebuild.
bool Restack(ScriptContext* cx, ScriptObject* object, unsigned argc, ScriptValue* argv, bool above) {
  LkElement* e = ThisLayer(cx, object, argv);
  if (!e) return false;
  if (argc != 1) {
    js_ReportFailure(cx, "incorrect number of arguments");
    return false;
  }
  ScriptObject* target = nullptr;
  if (!js_ValueAsObject(cx, argv[0], &target)) return false;
  // A null argument is accepted and does nothing.
  if (!target) return true;
  auto* other = static_cast<LkElement*>(js_PrivateIfInstance(cx, target, &kLayerClass, argv));
  if (!other) return false;
  Live live = LiveOf(e);
  // Both layers must live in the same current window. The result is true just when this layer's
  // own window is gone; a replaced document or a target in another window gives false.
  if (!live.context || lk_LiveContext(other) != live.context) return live.windowGone && !live.context;
  ViewContext* c = live.context;
  if (other == e) {
    js_ReportFailure(cx, "Cannot stack a Layer above or beneath itself");
    return false;
  }
  lk_Layout().acquireLayoutLock();
  LO_ScriptLayerView mine{}, theirs{};
  // Both views are taken under the lock that also covers the change, so neither parent can alter
  // between the tests and the move.
  bool ok = ViewOf(c, e, &mine) && ViewOf(c, other, &theirs);
  // The test is on the target's parent: in windows of these types a layer may not be stacked next
  // to a top-level one, though stacking within a parent layer is allowed. The lock goes back
  // before the report.
  if (ok && c->type >= 1 && c->type <= 4 && theirs.parentId == 0) {
    lk_Layout().releaseLayoutLock();
    js_ReportFailure(cx, "Disallowed attempt to manipulate top-level layer in a message window");
    return false;
  }
  if (ok) ok = mine.parentId >= 0 && theirs.parentId >= 0;
  if (ok) ok = Change(c, e, above ? LO_LAYER_ABOVE : LO_LAYER_BELOW, other->layerId);
  lk_Layout().releaseLayoutLock();
  if (!ok) return false;
  // The bit for the same direction is not cleared here. It is set again below when the target has
  // a name, and restoring also checks that the name itself is there.
  e->modified &= ~(kChangedZIndex | (above ? kPlacedBelow : kPlacedAbove));
  char*& placed = above ? e->placedAbove : e->placedBelow;
  free(placed);
  // A private copy of the name, because the other layer's name may be freed when DefineInArray
  // renames it, or with its record. Without a name nothing can be restored, so the bit isn't set.
  placed = other->name ? strdup(other->name) : nullptr;
  if (placed) e->modified |= above ? kPlacedAbove : kPlacedBelow;
  return true;
}

bool MoveAbove(ScriptContext* cx, ScriptObject* object, unsigned argc, ScriptValue* argv, ScriptValue*) {
  return Restack(cx, object, argc, argv, true);
}
bool MoveBelow(ScriptContext* cx, ScriptObject* object, unsigned argc, ScriptValue* argv, ScriptValue*) {
  return Restack(cx, object, argc, argv, false);
}

// The window's capture mask again from the window's, the documents' and
// every layer's.
void RebuildCaptureMask(LkDecoder* d) {
  uint32_t mask = d->windowCaptureMask | lk_DocumentCaptureMask(d);
  for (LkElement* k = d->elements; k; k = k->next)
    if (k->kind == LK_KIND_LAYER) mask |= k->captureMask;
  d->captureMask = mask;
}

bool Capture(ScriptContext* cx, ScriptObject* object, unsigned argc, ScriptValue* argv, bool on) {
  LkElement* e = ThisLayer(cx, object, argv);
  if (!e) return false;
  // A wrong number of arguments is ignored without a report, unlike in the moving and sizing
  // methods.
  if (argc != 1 || !e->decoder) return true;
  uint32_t mask = 0;
  if (!js_ValueAsUint32(cx, argv[0], &mask)) return false;
  if (on) {
    e->captureMask |= mask;
    // Adding bits can be done directly on the window's mask; taking them away can't, hence the
    // full rebuild in the other branch.
    e->decoder->captureMask |= mask;
  } else {
    e->captureMask &= ~mask;
    RebuildCaptureMask(e->decoder);
  }
  return true;
}

bool CaptureEvents(ScriptContext* cx, ScriptObject* object, unsigned argc, ScriptValue* argv, ScriptValue*) {
  return Capture(cx, object, argc, argv, true);
}
bool ReleaseEvents(ScriptContext* cx, ScriptObject* object, unsigned argc, ScriptValue* argv, ScriptValue*) {
  return Capture(cx, object, argc, argv, false);
}

bool CompromisePrincipals(ScriptContext* cx, ScriptObject* object, unsigned, ScriptValue* argv, ScriptValue*) {
  LkElement* e = ThisLayer(cx, object, argv);
  if (!e) return false;
  // Stays set until ResetLayerContent replaces the layer's content.
  e->compromised = 1;
  return true;
}

// Layers have no principals of their own: their container's are the
// window's.
bool ExternalCapture(ScriptContext* cx, ScriptObject* object, unsigned argc, ScriptValue* argv, bool on) {
  LkElement* e = ThisLayer(cx, object, argv);
  if (!e) return false;
  // Without the right to write to the browser the call still succeeds, but has no effect; the
  // script can't tell from the result.
  if (argc != 0 || !lk_RunningMayWriteBrowser(cx)) return true;
  LkPrincipals* container = e->decoder ? e->decoder->principals : nullptr;
  // No principals on the window's decoder is a failure, since there is nothing the setting could
  // be attached to.
  if (!container) return false;
  lk_SetExternalCapture(cx, container, on);
  return true;
}
bool EnableExternalCapture(ScriptContext* cx, ScriptObject* object, unsigned argc, ScriptValue* argv, ScriptValue*) {
  return ExternalCapture(cx, object, argc, argv, true);
}
bool DisableExternalCapture(ScriptContext* cx, ScriptObject* object, unsigned argc, ScriptValue* argv, ScriptValue*) {
  return ExternalCapture(cx, object, argc, argv, false);
}

// A layer holds no principals to downgrade: the window's stay as they are.
bool DowngradePrincipals(ScriptContext* cx, ScriptObject* object, unsigned, ScriptValue* argv, ScriptValue*) {
  return ThisLayer(cx, object, argv) != nullptr;
}

// The standard classes on the layer, and the window's classes again.
bool InitStandardObjects(ScriptContext* cx, ScriptObject* object, unsigned, ScriptValue* argv, ScriptValue*) {
  LkElement* e = ThisLayer(cx, object, argv);
  if (!e) return false;
  // The engine's classes go on the layer object itself, while the two calls after it work on the
  // window's decoder.
  if (!js_InstallStandardClasses(cx, object)) return false;
  return !e->decoder || (lk_InitEventClasses(e->decoder) && lk_InitElementClasses(e->decoder));
}

// load(address, width): whether layout took the load.
bool Load(ScriptContext* cx, ScriptObject* object, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
  LkElement* e = ThisLayer(cx, object, argv);
  if (!e) return false;
  if (e->locked) return true;
  if (argc != 2) {
    js_ReportFailure(cx, "incorrect number of arguments");
    return false;
  }
  ScriptString* s = js_ValueAsString(cx, argv[0]);
  const char* text = s ? js_StringBytes(s) : nullptr;
  double width = 0;
  if (!text || !js_ValueAsNumber(cx, argv[1], &width)) return false;
  Live live = LiveOf(e);
  if (!live.context) return live.windowGone;
  // The range test comes before the cast because converting a double that doesn't fit an int32_t
  // is undefined. 250.7 becomes 250; zero, negative numbers, NaN and anything from 1e9 up become
  // 0.
  int32_t w = width > 0 && width < 1e9 ? int32_t(width) : 0;
  bool loaded = false;
  if (!LoadIntoLayer(cx, live.context, e, text, w, &loaded)) return false;
  if (loaded) {
    // On a layer record, known holds the width of the last load that was taken, and
    // lk_LayerRestoreAttributes gives it back as the width. On an array record the same field
    // holds a child count.
    e->known = w;
    e->modified |= kChangedLoadWidth;
  }
  *rval = js_BoolValue(loaded);
  return true;
}

// offset and moveBy are one function, as are resize and resizeTo. The argument counts are declared
// as 0 throughout; the methods check argc themselves.
const ScriptFunctionSpec kLayerFunctions[] = {
    {"offset", MoveBy, 0, 0, 0},
    {"moveBy", MoveBy, 0, 0, 0},
    {"moveTo", MoveTo, 0, 0, 0},
    {"moveToAbsolute", MoveToAbsolute, 0, 0, 0},
    {"resize", ResizeTo, 0, 0, 0},
    {"resizeTo", ResizeTo, 0, 0, 0},
    {"resizeBy", ResizeBy, 0, 0, 0},
    {"moveAbove", MoveAbove, 0, 0, 0},
    {"moveBelow", MoveBelow, 0, 0, 0},
    {"load", Load, 0, 0, 0},
    {"captureEvents", CaptureEvents, 0, 0, 0},
    {"releaseEvents", ReleaseEvents, 0, 0, 0},
    {"enableExternalCapture", EnableExternalCapture, 0, 0, 0},
    {"disableExternalCapture", DisableExternalCapture, 0, 0, 0},
    {"compromisePrincipals", CompromisePrincipals, 0, 0, 0},
    {"downgradePrincipals", DowngradePrincipals, 0, 0, 0},
    {"initStandardObjects", InitStandardObjects, 0, 0, 0},
    {nullptr, nullptr, 0, 0, 0},
};

// ---- LayerArray --------------------------------------------------------------------------

LkElement* ArrayOf(ScriptContext* cx, ScriptObject* object) { return lk_ElementOf(cx, object, &kLayerArrayClass); }

// Reads slots straight from layout: -1 is the length and 0 upwards are children, whose objects are
// made on demand. It is also the class's setter.
bool ArrayGet(ScriptContext* cx, ScriptObject* object, ScriptValue id, ScriptValue* vp) {
  LkElement* a = nullptr;
  // The object asked may merely inherit from a layers array, so the prototype chain is walked
  // until a record of the array class turns up.
  for (ScriptObject* o = object; o && !a; o = js_ObjPrototype(cx, o)) a = ArrayOf(cx, o);
  if (!a || !js_IsInt(id)) return true;
  Live live = LiveOf(a);
  if (live.windowGone) return true;
  if (!lk_CheckWindowAccess(cx, a->decoder, 0)) return false;
  if (!live.context) return false;
  int32_t i = js_ValueToInt(id);
  if (i < -1) return true;
  lk_Layout().acquireLayoutLock();
  bool ok = true;
  if (i == -1) {
    int32_t n = lk_Layout().scriptLayerCount(live.context, a->layerId);
    // Keeps the largest count seen, so known does not shrink when children go.
    if (n > a->known) a->known = n;
    *vp = js_IntValue(n);
  } else if (int32_t child = lk_Layout().scriptLayerAt(live.context, a->layerId, i); child > 0) {
    auto* o = static_cast<ScriptObject*>(lk_ReflectLayer(live.context, nullptr, nullptr, a->layerId, child));
    ok = o != nullptr;
    if (ok) *vp = js_ObjectValue(o);
  } else {
    // Layout gave no child for this index. The report waits until the lock has been released.
    ok = false;
  }
  lk_Layout().releaseLayoutLock();
  if (!ok && i >= 0) js_ReportFailure(cx, "Attempt to access nonexistent slot %d of layers[] array", i);
  return ok;
}

// Makes layers["name"] work for a child that has no object yet. Nothing is defined here:
// reflecting the child puts it in the array under its name through DefineInArray, and the engine
// finds it there. An unknown name is no error.
bool ArrayResolve(ScriptContext* cx, ScriptObject* object, ScriptValue id) {
  LkElement* a = ArrayOf(cx, object);
  if (!a || !gResolveArrayNames || js_IsInt(id)) return true;
  ScriptString* s = js_ValueAsString(cx, id);
  const char* name = s ? js_StringBytes(s) : nullptr;
  ViewContext* c = lk_LiveContext(a);
  if (!name || !c) return true;
  lk_Layout().acquireLayoutLock();
  if (int32_t child = lk_Layout().scriptLayerNamed(c, a->layerId, name); child > 0)
    lk_ReflectLayer(c, nullptr, nullptr, a->layerId, child);
  lk_Layout().releaseLayoutLock();
  return true;
}

// ---- Rect --------------------------------------------------------------------------------

LkElement* RectOf(ScriptContext* cx, ScriptObject* object) { return lk_ElementOf(cx, object, &kRectClass); }

// The Rect keeps no numbers of its own; each read takes the block's present clip, so a Rect held
// by a script follows later resizes.
bool RectGet(ScriptContext* cx, ScriptObject* object, ScriptValue id, ScriptValue* vp) {
  LkElement* r = RectOf(cx, object);
  if (!r || !js_IsInt(id)) return true;
  ViewContext* c = lk_LiveContext(r);
  if (!c) return false;
  lk_Layout().acquireLayoutLock();
  LO_ScriptLayerView v{};
  bool ok = ViewOf(c, r, &v);
  if (ok) {
    switch (js_ValueToInt(id)) {
      case kRectLeft: *vp = js_IntValue(v.clipLeft); break;
      case kRectTop: *vp = js_IntValue(v.clipTop); break;
      case kRectRight: *vp = js_IntValue(v.clipRight); break;
      case kRectBottom: *vp = js_IntValue(v.clipBottom); break;
      case kRectWidth: *vp = js_IntValue(v.clipRight - v.clipLeft); break;
      case kRectHeight: *vp = js_IntValue(v.clipBottom - v.clipTop); break;
      default: break;
    }
  }
  lk_Layout().releaseLayoutLock();
  return ok;
}

bool RectSet(ScriptContext* cx, ScriptObject* object, ScriptValue id, ScriptValue* vp) {
  LkElement* r = RectOf(cx, object);
  // The Rect was created with its layer as parent object, and the locked flag and the modified
  // bits live on the layer's record. Without such a parent the assignment does nothing.
  LkElement* layer = r ? LayerOf(cx, js_ObjParent(cx, object)) : nullptr;
  if (!layer || layer->locked || !js_IsInt(id)) return true;
  int32_t n = 0;
  if (!js_ValueAsInt32(cx, *vp, &n)) return false;
  ViewContext* c = lk_LiveContext(r);
  if (!c) return false;
  int32_t tiny = js_ValueToInt(id);
  lk_Layout().acquireLayoutLock();
  LO_ScriptLayerView v{};
  // Viewed before the switch because width and height need the present left and top edges to
  // become a right or bottom edge.
  bool ok = ViewOf(c, r, &v);
  int change = -1;
  switch (tiny) {
    case kRectLeft: change = LO_LAYER_CLIP_LEFT, layer->modified |= kChangedClipLeft; break;
    case kRectTop: change = LO_LAYER_CLIP_TOP, layer->modified |= kChangedClipTop; break;
    case kRectRight: change = LO_LAYER_CLIP_RIGHT, layer->modified |= kChangedClipRight; break;
    case kRectBottom: change = LO_LAYER_CLIP_BOTTOM, layer->modified |= kChangedClipBottom; break;
    // With left at 10, width = 50 becomes right = 60, and RectGet then reads 60 - 10 = 50. The
    // left edge stays in place.
    case kRectWidth: change = LO_LAYER_CLIP_RIGHT, n += v.clipLeft, layer->modified |= kChangedClipRight; break;
    case kRectHeight: change = LO_LAYER_CLIP_BOTTOM, n += v.clipTop, layer->modified |= kChangedClipBottom; break;
    default: break;
  }
  if (ok && change >= 0) ok = Change(c, r, change, n);
  // Change took no snapshot, as it was given the Rect's record, so the layer's is refreshed here
  // while the lock is still held.
  if (ok) Remember(c, layer);
  lk_Layout().releaseLayoutLock();
  if (!ok) return false;
  return RectGet(cx, object, id, vp);
}

// The constructor registered for Rect, and it has no effect; the useful ones are made by
// lk_MakeLayerObject.
bool Nothing(ScriptContext*, ScriptObject*, unsigned, ScriptValue*, ScriptValue*) { return true; }

// new Layer() does nothing; new Layer(width [, parent]) has layout make a
// hidden block under the parent layer (or at the top of the window's
// document) and makes this object the block's.
bool LayerConstructor(ScriptContext* cx, ScriptObject* object, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
  if (argc == 0) return true;
  int32_t width = 0;
  if (!js_ValueAsInt32(cx, argv[0], &width)) return false;
  auto* d = static_cast<LkDecoder*>(js_ContextData(cx));
  ViewContext* c = d ? d->context : nullptr;
  int32_t parentId = 0;
  if (argc > 1) {
    ScriptObject* parent = nullptr;
    if (!js_ValueAsObject(cx, argv[1], &parent) || !parent) return false;
    if (LkElement* p = LayerOf(cx, parent)) {
      parentId = p->layerId;
      // The parent's window takes over from that of the running script, so the block is created in
      // the document its parent belongs to.
      c = lk_LiveContext(p);
    } else if (!d || parent != d->window) {
      return false;
    }
  }
  // Called without new, the object is not a Layer and can't become the block's, so this fails
  // before layout is asked for a block.
  if (!c || js_ObjClassRecord(object) != &kLayerClass) return false;
  if (c->type >= 1 && c->type <= 4 && parentId == 0) {
    js_ReportFailure(cx, "Disallowed attempt to create new top-level layer in a message window");
    return false;
  }
  LayerRequest r{c, c->documentId, 0, parentId, width, nullptr, nullptr};
  auto id = int32_t(lk_RunOnBrowserThread(RunNewLayer, &r));
  // Passing the object as the given one makes lk_MakeLayerObject fill it in instead of creating a
  // second object for the block.
  if (id <= 0 || !lk_MakeLayerObject(c, nullptr, parentId, id, object)) return false;
  *rval = js_ObjectValue(object);
  return true;
}

// Under the layout lock: the tag's handlers, LOCKED and SRC go to the layer.
bool TakeTag(LkDecoder* d, LkElement* e, const PARSE_Tag* tag) {
  static const char* const kHandlers[] = {"onload", "onunload", "onmouseover", "onmouseout",
                                          "onblur", "onfocus",  nullptr};
  if (!tag) return true;
  // Being present is what counts: the attribute's text is freed unread. The string from
  // tagAttribute is owned by this function.
  if (char* locked = lk_Layout().tagAttribute(tag, "locked")) {
    e->locked = 1;
    free(locked);
  }
  if (char* src = lk_Layout().tagAttribute(tag, "src")) {
    free(e->text);
    // Takes over the string without setting kChangedSource, since an address from the tag is not a
    // change made by a script.
    e->text = src;
  }
  return lk_CompileTagHandlers(d, e->object, tag, kHandlers, nullptr);
}

// Under the layout lock: defines the new layer in its array under its name;
// an older layer of that name in the array takes "<name>_<n>".
bool DefineInArray(ScriptContext* cx, ScriptObject* array, LkElement* e, const char* name, bool madeUp) {
  ScriptValue old = SCRIPT_VOID;
  // With ArrayResolve active, this look-up would ask layout for the name, find the very block
  // being reflected and start reflecting it again.
  gResolveArrayNames = false;
  bool looked = js_LookupNamed(cx, array, name, &old);
  gResolveArrayNames = true;
  if (!looked) return false;
  if (js_IsObject(old)) {
    LkElement* older = js_IsNull(old) ? nullptr : LayerOf(cx, js_ValueToObject(old));
    if (!older) return false;
    char renamed[256];
    // The name is cut to fit the buffer if it is very long. For a layer "menu" with the counter at
    // 3, the older one becomes "menu_4".
    snprintf(renamed, sizeof renamed, "%s_%d", name, ++gLayerCounter);
    char* copy = strdup(renamed);
    if (!copy) return false;
    free(older->name);
    older->name = copy;
    // Defined under the new name before the old one is deleted, so the older layer stays reachable
    // from the array if this step fails.
    if (!js_DefineByName(cx, array, copy, old, nullptr, nullptr, kER, nullptr)) return false;
    js_DeleteNamed(cx, array, name);
  }
  return js_DefineByName(cx, array, name, js_ObjectValue(e->object), nullptr, nullptr,
                         madeUp ? SCRIPT_PROP_READONLY : kER, nullptr);
}

}  // namespace

// The record ties the array to the block whose children it lists. On failure the array object is
// just dropped, and the caller gets null.
ScriptObject* lk_NewLayerArray(LkDecoder* decoder, ScriptObject* parent, int32_t layerId) {
  if (!decoder || !decoder->cx) return nullptr;
  ScriptObject* array = js_CreateObject(decoder->cx, &kLayerArrayClass, nullptr, parent);
  LkElement* a = array ? lk_NewElement(decoder, array, LK_KIND_LAYER_ARRAY, layerId, 0) : nullptr;
  if (!a || !js_AddPropertyTable(decoder->cx, array, kArrayProperties)) return nullptr;
  return array;
}

// Gives a block its script object: an existing one is reused, one from before a relayout is taken
// back, and otherwise the layer, its clip, its document and its name are built. Whoever takes this
// path needs lk_InitLayerClasses to have run, as it supplies the prototypes.
ScriptObject* lk_MakeLayerObject(ViewContext* context, const PARSE_Tag* tag, int32_t parentId, int32_t layerId,
                                 ScriptObject* given) {
  if (!context || layerId <= 0) return nullptr;
  LkDecoder* d = GetDecoder(context);
  if (!d || !d->cx || !d->layerPrototype) {
    PutDecoder(d);
    return nullptr;
  }
  ScriptContext* cx = d->cx;
  lk_Layout().acquireLayoutLock();
  // Asked for under the lock, so that a block which has an object already does not get a second
  // one.
  ScriptObject* o = static_cast<ScriptObject*>(lk_Layout().scriptObjectOfLayerId(context, layerId));
  LO_ScriptLayerView view{};
  const uint32_t key = lk_ReflectionKey(LK_KEY_LAYER, 0, layerId);
  if (o) {
    // The object may have been made earlier without the tag, so the tag's handlers, LOCKED and SRC
    // are added now.
    if (LkElement* e = LayerOf(cx, o)) TakeTag(d, e, tag);
  } else if (!given && !d->loaded && (o = lk_RebuiltObject(d, context, LK_KEY_LAYER, 0, layerId))) {
    // The document laid out again for a resize keeps its layer objects.
    lk_Layout().setScriptObjectOfLayerId(context, layerId, o);
  } else if (lk_Layout().viewScriptLayer(context, layerId, &view)) {
    // The array first: a child's is its parent layer's, which may need
    // reflecting itself.
    ScriptObject* array = nullptr;
    if (parentId > 0) {
      LkElement* parent = LayerOf(cx, LayerObject(context, parentId));
      array = parent ? LayerArrayOf(cx, parent) : nullptr;
    } else {
      array = lk_DocumentLayers(d);
    }
    // A given object was created by the engine with another parent; it is moved under the array so
    // that it sits where a reflected one would.
    if (given && array && !js_SetObjParent(cx, given, array)) array = nullptr;
    o = !array ? nullptr : given ? given : js_CreateObject(cx, &kLayerClass, d->layerPrototype, array);
    LkElement* e = o ? lk_NewElement(d, o, LK_KIND_LAYER, layerId, parentId) : nullptr;
    // Given the layer as parent object, which RectSet relies on to find the layer, and below the
    // same layerId, which lets ViewOf read the clip.
    ScriptObject* clip = e ? js_CreateObject(cx, &kRectClass, d->rectPrototype, o) : nullptr;
    bool made = clip && lk_NewElement(d, clip, LK_KIND_RECT, layerId, 0) &&
                js_DefineByName(cx, o, "clip", js_ObjectValue(clip), nullptr, nullptr, kER, nullptr) &&
                lk_NewLayerDocument(d, e) != nullptr;
    char madeUp[32];
    const char* name = view.name;
    if (made && !name) {
      // The counter is shared with the renaming in DefineInArray, so its numbers don't repeat:
      // after "_js_layer_1" the next renamed duplicate gets _2.
      snprintf(madeUp, sizeof madeUp, "_js_layer_%d", ++gLayerCounter);
      name = madeUp;
    }
    if (made) e->name = strdup(name);
    // Comparing pointers tells whether the name is the local buffer, that is, made up. Such names
    // are defined without the enumerate flag and so stay out of for-in loops.
    if (!made || !e->name || !DefineInArray(cx, array, e, name, name == madeUp)) {
      o = nullptr;  // the collector takes what was made
    } else {
      // Layout and the reflection table learn of the object only after every part exists, so
      // neither hands out a half-built layer. The table entry is what lk_LayerRestoreAttributes
      // searches.
      lk_Layout().setScriptObjectOfLayerId(context, layerId, o);
      lk_EnterReflected(d, key, o);
      // A first snapshot, so that the remembered values are valid before any script changes the
      // layer.
      Remember(context, e);
      TakeTag(d, e, tag);
    }
  }
  lk_Layout().releaseLayoutLock();
  PutDecoder(d);
  return o;
}

// Passes load and unload on to the layer's handlers; other types and a non-zero flag are dropped.
void lk_LayerEvent(LkDecoder* decoder, uint32_t type, int32_t layerId, int flag) {
  if (!decoder || !decoder->context || flag || (type != LK_LOAD && type != LK_UNLOAD)) return;
  lk_Layout().acquireLayoutLock();
  // Asks for an existing object and does not reflect one: a layer without an object has no
  // handlers to run. The lock is released before the dispatch, so handlers don't run under it.
  auto* o = static_cast<ScriptObject*>(lk_Layout().scriptObjectOfLayerId(decoder->context, layerId));
  lk_Layout().releaseLayoutLock();
  if (!o || !LayerOf(decoder->cx, o)) return;
  lk_Event event{};
  event.type = type;
  ScriptValue result = SCRIPT_VOID;
  lk_DispatchEvent(decoder->context, o, &event, &result);
}

const ScriptClass* lk_LayerClass() { return &kLayerClass; }

namespace {

// Finds the record by block id for the functions below, making the layer's object first when there
// is none.
LkElement* BlockElement(LkDecoder* d, int32_t layerId) {
  if (!d || !d->cx || !d->context) return nullptr;
  return LayerOf(d->cx, LayerObject(d->context, layerId));
}

}  // namespace

ScriptObject* lk_LayerDocument(LkDecoder* decoder, int32_t layerId) {
  LkElement* e = BlockElement(decoder, layerId);
  return e ? e->document : nullptr;
}

ScriptObject* lk_LayerArrayOfBlock(LkDecoder* decoder, int32_t layerId) {
  LkElement* e = BlockElement(decoder, layerId);
  return e ? LayerArrayOf(decoder->cx, e) : nullptr;
}

// Lets layout's side reset a layer as LoadIntoLayer does after a load. False means that the block
// has no layer record.
bool lk_ResetLayerContent(LkDecoder* decoder, int32_t layerId) {
  lk_Layout().acquireLayoutLock();
  LkElement* e = BlockElement(decoder, layerId);
  if (e) ResetLayerContent(decoder->cx, e);
  lk_Layout().releaseLayoutLock();
  return e != nullptr;
}

bool lk_SetLayerSourceText(LkDecoder* decoder, int32_t layerId, const char* address) {
  lk_Layout().acquireLayoutLock();
  LkElement* e = BlockElement(decoder, layerId);
  // Copied before the old text is freed, so a null address or a failed copy leaves the old one in
  // place and returns false.
  char* copy = e && address ? strdup(address) : nullptr;
  if (copy) {
    free(e->text);
    e->text = copy;
    // Marked like a script's own change, so a rebuilt block gets this address back.
    e->modified |= kChangedSource;
  }
  lk_Layout().releaseLayoutLock();
  return copy != nullptr;
}

bool lk_InitLayerClasses(LkDecoder* decoder) {
  if (!decoder || !decoder->window || !decoder->receiverPrototype) return false;
  // The kept prototype doubles as the sign that the classes exist, which makes repeated calls
  // harmless.
  if (decoder->layerPrototype) return true;
  ScriptContext* cx = decoder->cx;
  ScriptObject* layer = js_SetUpClass(cx, decoder->window, decoder->receiverPrototype, &kLayerClass, LayerConstructor,
                                      1, kLayerProperties, kLayerFunctions, nullptr, nullptr);
  ScriptObject* rect = layer ? js_SetUpClass(cx, decoder->window, nullptr, &kRectClass, Nothing, 0, kRectProperties,
                                             nullptr, nullptr, nullptr)
                             : nullptr;
  return lk_KeepPrototype(decoder, &decoder->layerPrototype, layer) &&
         lk_KeepPrototype(decoder, &decoder->rectPrototype, rect);
}

// Writes the script's changes over the attributes of a block that is about to be rebuilt. It reads
// just the records, and the strings it stores are fresh copies that the receiver of the attributes
// has to free.
void lk_LayerRestoreAttributes(ViewContext* context, int32_t layerId, LO_LayerAttributes* a) {
  LkDecoder* d = context && a ? GetDecoder(context) : nullptr;
  ScriptObject* o =
      d && d->reflection
          ? static_cast<ScriptObject*>(PR_HashTableFind(
                d->reflection, reinterpret_cast<const void*>(uintptr_t{lk_ReflectionKey(LK_KEY_LAYER, 0, layerId)})))
          : nullptr;
  LkElement* e = o ? LayerOf(d->cx, o) : nullptr;
  if (e && e->layerId == layerId) {
    const uint32_t m = e->modified;
    const auto& r = e->remembered;
    if (m & kChangedLeft) a->leftGiven = 1, a->left = r.left;
    if (m & kChangedTop) a->topGiven = 1, a->top = r.top;
    if (m & kChangedLoadWidth) a->widthGiven = 1, a->width = e->known;
    // The bit alone is not enough, as the name may be missing when the other layer had none.
    if ((m & kPlacedBelow) && e->placedBelow) a->belowName = strdup(e->placedBelow);
    if ((m & kPlacedAbove) && e->placedAbove) a->aboveName = strdup(e->placedAbove);
    if (m & kChangedZIndex) a->zIndexGiven = 1, a->zIndex = r.zIndex;
    if (m & kChangedVisibility) a->visibility = strdup(r.hidden ? "hide" : r.ownVisibility ? "show" : "inherit");
    if (m & kChangedBgColor) {
      if (r.hasBgColor)
        snprintf(a->bgColor, sizeof a->bgColor, "%x",
                 unsigned(r.bgColor[0]) << 16 | unsigned(r.bgColor[1]) << 8 | unsigned(r.bgColor[2]));
      else a->bgColorNone = 1;
    }
    if ((m & kChangedSource) && e->text) a->source = strdup(e->text);
    // Has no modified bit: a stored backdrop is itself the sign that there is something to
    // restore.
    if (e->backdrop) a->backdrop = strdup(e->backdrop);
    const struct {
      uint32_t flag;
      uint8_t edge;
      int32_t value;
      int32_t* field;
    } clips[] = {{kChangedClipLeft, LO_CLIP_AUTO_LEFT, r.clipLeft, &a->clipLeft},
                 {kChangedClipRight, LO_CLIP_AUTO_RIGHT, r.clipRight, &a->clipRight},
                 {kChangedClipTop, LO_CLIP_AUTO_TOP, r.clipTop, &a->clipTop},
                 {kChangedClipBottom, LO_CLIP_AUTO_BOTTOM, r.clipBottom, &a->clipBottom}};
    // Each edge is restored on its own. Clearing its bit in clipAuto makes that edge explicit, so
    // if a script changed just the right edge, the other three stay as automatic as they were.
    for (const auto& c : clips)
      if (m & c.flag) {
        a->hasClip = 1;
        *c.field = c.value;
        a->clipAuto &= uint8_t(~c.edge);
      }
  }
  PutDecoder(d);
}
