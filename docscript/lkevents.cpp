// Event objects: the `Event` class over an event record, its constants, and
// the two prototypes through which windows, documents, layers, links,
// anchors and images receive events (`EventReceiver`: handleEvent) and
// capture them (`EventCapturer`: routeEvent, captureEvents, releaseEvents).
// An Event object owns a copy of the record it shows: the thread that posted
// the record keeps and frees its own, however long a script keeps the
// object. Script thread, under the script lock.
#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "docscript/lkint.h"
#include "docscript/lkorigin.h"
#include "runtime/viewcontext.h"

namespace {

// Turns event records into script objects and sets up the prototypes that handle and route them.
// lk_InitEventClasses builds the three classes in a decoder's window and pins their prototypes in
// the decoder's fields, and lk_ForgetPrototypes releases those pins. lk_NewEventObject wraps a
// copy of a record using the kept Event prototype. Scripts then read and change that copy through
// EventGet and EventSet, which map negative property ids to record fields. HandleEvent and
// RouteEvent take the record back out of their argument and pass it to the shared handler and
// routing calls.
enum : int8_t {
  kType = -1,
  kX = -2,
  kY = -3,
  kLayerX = -4,
  kLayerY = -5,
  kWhich = -6,
  kModifiers = -7,
  kData = -8,
  kPageX = -9,
  kPageY = -10,
  kScreenX = -11,
  kScreenY = -12,
  kTarget = -13,
};

bool EventGet(ScriptContext* cx, ScriptObject* object, ScriptValue id, ScriptValue* vp);
bool EventSet(ScriptContext* cx, ScriptObject* object, ScriptValue id, ScriptValue* vp);
void EventFinalize(ScriptContext* cx, ScriptObject* object);

// The address of this object is the class's identity: RecordOf, EventConstructor and EventArgument
// all compare against it before treating an object's private pointer as an lk_Event.
const ScriptClass kEventClass = lk_HostClass("Event", EventGet, EventSet, EventFinalize);
const ScriptClass kReceiverClass =
    lk_HostClass("EventReceiver", js_StubPropertyHook, js_StubPropertyHook, js_StubFinalizeHook, js_StubResolveHook, 0);
const ScriptClass kCapturerClass =
    lk_HostClass("EventCapturer", js_StubPropertyHook, js_StubPropertyHook, js_StubFinalizeHook, js_StubResolveHook, 0);

// No entry is marked read-only, not even data and target; EventSet simply ignores writes to those
// two.
constexpr unsigned kRW = SCRIPT_PROP_ENUMERATE;
// Several names share one record field. width has the id of x, and layerX has its own id but
// Coordinate sends it to the same field, so after width = 300 both x and layerX read 300. height,
// y and layerY are tied together the same way.
const ScriptPropertySpec kEventProperties[] = {
    {"type", kType, kRW, nullptr, nullptr},
    {"x", kX, kRW, nullptr, nullptr},
    {"width", kX, kRW, nullptr, nullptr},
    {"layerX", kLayerX, kRW, nullptr, nullptr},
    {"y", kY, kRW, nullptr, nullptr},
    {"height", kY, kRW, nullptr, nullptr},
    {"layerY", kLayerY, kRW, nullptr, nullptr},
    {"which", kWhich, kRW, nullptr, nullptr},
    {"modifiers", kModifiers, kRW, nullptr, nullptr},
    {"data", kData, kRW, nullptr, nullptr},
    {"pageX", kPageX, kRW, nullptr, nullptr},
    {"pageY", kPageY, kRW, nullptr, nullptr},
    {"screenX", kScreenX, kRW, nullptr, nullptr},
    {"screenY", kScreenY, kRW, nullptr, nullptr},
    {"target", kTarget, kRW, nullptr, nullptr},
    {nullptr, 0, 0, nullptr, nullptr},
};

// Null for an object of another class or one with no record attached; the property hooks then
// succeed and leave the value alone.
lk_Event* RecordOf(ScriptContext* cx, ScriptObject* object) {
  return js_ObjClassRecord(object) == &kEventClass ? static_cast<lk_Event*>(js_PrivateOf(cx, object)) : nullptr;
}

// Points into the record itself, so the getter and the setter share one mapping. Null means the id
// is not a coordinate and the caller must go on to its other cases.
int32_t* Coordinate(lk_Event* e, int32_t tiny) {
  switch (tiny) {
    case kX:
    case kLayerX: return &e->x;
    case kY:
    case kLayerY: return &e->y;
    case kPageX: return &e->pageX;
    case kPageY: return &e->pageY;
    case kScreenX: return &e->screenX;
    case kScreenY: return &e->screenY;
    default: return nullptr;
  }
}

// A null text becomes the empty string. On failure *vp is left as it was.
bool NewString(ScriptContext* cx, const char* text, ScriptValue* vp) {
  ScriptString* s = js_NewCopiedString(cx, text ? text : "");
  if (!s) return false;
  *vp = js_StringValue(s);
  return true;
}

bool DataValue(ScriptContext* cx, lk_Event* e, ScriptValue* vp) {
  // Not an error: for other event types, for a drop without data, or for a caller lacking the
  // browser-read privilege, *vp keeps the value it came with and the script runs on.
  if (e->type != LK_DRAGDROP || !e->data || !lk_CallerHolds(cx, LK_BROWSER_READ)) return true;
  ScriptObject* array = js_MakeArray(cx, 0, nullptr);
  if (!array) return false;
  *vp = js_ObjectValue(array);
  for (uint32_t i = 0; i < e->dataCount; ++i) {
    // Each entry becomes its own string at the same index; a null entry turns into an empty
    // string, so the indexes never shift.
    ScriptValue text = SCRIPT_VOID;
    if (!NewString(cx, e->data[i], &text) || !js_PutElement(cx, array, int32_t(i), text, nullptr, nullptr, kRW))
      return false;
  }
  return true;
}

bool EventGet(ScriptContext* cx, ScriptObject* object, ScriptValue id, ScriptValue* vp) {
  lk_Event* e = RecordOf(cx, object);
  // Ids that are not integers belong to properties outside the table, such as ones a script added;
  // they pass through untouched.
  if (!e || !js_IsInt(id)) return true;
  int32_t tiny = js_ValueToInt(id);
  if (int32_t* c = Coordinate(e, tiny)) {
    *vp = js_IntValue(*c);
    return true;
  }
  switch (tiny) {
    case kType: return NewString(cx, lk_EventTypeName(e->type), vp);
    case kTarget:
      // An event without a target, such as one from new Event(), leaves *vp unchanged rather than
      // storing a null object.
      if (e->target) *vp = js_ObjectValue(e->target);
      return true;
    case kModifiers: return js_TaggedNumber(cx, e->modifiers, vp);
    case kWhich:
      // For a help event, which is a string, not a number: the help address of the context whose
      // script is running, or about:blank when there is none.
      if (e->type == LK_HELP) {
        auto* d = static_cast<LkDecoder*>(js_ContextData(cx));
        const char* topic = d && d->context ? d->context->helpAddress : nullptr;
        return NewString(cx, topic ? topic : "about:blank", vp);
      }
      return js_TaggedNumber(cx, e->which, vp);
    case kData: return DataValue(cx, e, vp);
    default: return true;
  }
}

bool EventSet(ScriptContext* cx, ScriptObject* object, ScriptValue id, ScriptValue* vp) {
  lk_Event* e = RecordOf(cx, object);
  if (!e || !js_IsInt(id)) return true;
  int32_t tiny = js_ValueToInt(id);
  if (int32_t* c = Coordinate(e, tiny)) {
    // The converted number goes straight into the record through the pointer from Coordinate.
    if (!js_ValueAsInt32(cx, *vp, c)) return false;
  } else if (tiny == kType) {
    if (!js_IsString(*vp)) return false;
    const char* name = js_StringBytes(js_ValueToString(*vp));
    // Tries the 30 event bits, ignoring case: "Click" matches at i = 6 and stores 0x40. A name
    // that matches nothing leaves the type as it was and raises no error.
    for (int i = 0; name && i < 30; ++i)
      if (strcasecmp(name, lk_EventName(1u << i)) == 0) e->type = 1u << i;
  } else if (tiny == kWhich || tiny == kModifiers) {
    double number = 0;
    if (!js_ValueAsNumber(cx, *vp, &number)) return false;
    // NaN is tested first, as it has no integer value, and becomes 0. Going through int64_t drops
    // the fraction and wraps negative numbers: 3.9 gives 3 and -1 gives 4294967295.
    auto truncated = number != number ? 0u : static_cast<uint32_t>(static_cast<int64_t>(number));
    (tiny == kWhich ? e->which : e->modifiers) = truncated;
  } else {
    return true;  // data and target are the event's own
  }
  // Reads the property back, so *vp ends up with what the record now holds; after an unknown type
  // name that is the old type's name.
  return EventGet(cx, object, id, vp);
}

void EventFinalize(ScriptContext* cx, ScriptObject* object) {
  // The record is this object's own allocation, made by EventConstructor or lk_NewEventObject.
  // There is none when attaching it failed, and those functions have then freed it themselves.
  if (auto* e = static_cast<lk_Event*>(js_PrivateOf(cx, object))) free(e);
}

// new Event(): an event of no type yet.
bool EventConstructor(ScriptContext* cx, ScriptObject* object, unsigned, ScriptValue* argv, ScriptValue* rval) {
  if (js_ObjClassRecord(object) != &kEventClass) {
    js_PrivateIfInstance(cx, object, &kEventClass, argv);  // reports the mismatch
    return false;
  }
  auto* e = static_cast<lk_Event*>(calloc(1, sizeof(lk_Event)));
  // Covers both failures: free accepts null when calloc failed, and a record that could not be
  // attached has no other owner.
  if (!e || !js_AttachPrivate(cx, object, e)) {
    free(e);
    js_ReportNoMemory(cx);
    return false;
  }
  // Marks the record as owned by a script object, as lk_NewEventObject does for its copies.
  e->taken = 1;
  *rval = js_ObjectValue(object);
  return true;
}

// The Event of a method's one argument, or none (incompatible reported).
lk_Event* EventArgument(ScriptContext* cx, ScriptValue* argv, ScriptObject** eventObject) {
  if (!js_ValueAsObject(cx, argv[0], eventObject) || !*eventObject) return nullptr;
  return static_cast<lk_Event*>(js_PrivateIfInstance(cx, *eventObject, &kEventClass, argv));
}

bool HandleEvent(ScriptContext* cx, ScriptObject* object, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
  // A wrong number of arguments is ignored without an error, and *rval is not set.
  if (argc != 1) return true;
  ScriptObject* eventObject = nullptr;
  lk_Event* e = EventArgument(cx, argv, &eventObject);
  if (!e) return false;
  // The handler is chosen by the record's current type, so a script that sets type to "blur"
  // before calling handleEvent reaches the blur handler.
  return lk_CallHandler(cx, object, eventObject, SCRIPT_VOID, e->type, rval);
}

// Passes the event on toward its target unless `this` lies between: the
// first ancestor of the target that has a handler for it gets it.
bool RouteEvent(ScriptContext* cx, ScriptObject* object, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
  if (argc != 1) return true;
  ScriptObject* eventObject = nullptr;
  lk_Event* e = EventArgument(cx, argv, &eventObject);
  if (!e) return false;
  // Without a target there is nowhere to route to, and an event already at its target has no
  // further to go.
  if (!e->target || e->target == object) return true;
  // Climbs from the target's parent. The handler found here only ends the search and is not passed
  // on. Each object is checked for a handler before it is compared with `this`, so the early
  // return needs `this` and everything below it, down to the target's parent, to have none.
  for (ScriptObject* o = js_ObjParent(cx, e->target); o; o = js_ObjParent(cx, o)) {
    ScriptValue handler = SCRIPT_VOID;
    if (!lk_LookupHandler(cx, o, e->type, &handler)) return false;
    if (!js_IsVoid(handler)) break;
    if (o == object) return true;
  }
  auto* d = static_cast<LkDecoder*>(js_ContextData(cx));
  if (!d || !d->context) return true;
  ScriptValue handler = SCRIPT_VOID;
  // Looks up the target's own handler, which may be void; lk_RouteEvent receives it together with
  // the target.
  if (!lk_LookupHandler(cx, e->target, e->type, &handler)) return false;
  return lk_RouteEvent(d->context, e->target, eventObject, handler, e, rval);
}

// Does nothing and leaves *rval alone. It serves as the constructor of the receiver and capturer
// classes and as captureEvents and releaseEvents.
bool Succeed(ScriptContext*, ScriptObject*, unsigned, ScriptValue*, ScriptValue*) { return true; }

const ScriptFunctionSpec kReceiverFunctions[] = {{"handleEvent", HandleEvent, 1, 0, 0}, {nullptr, nullptr, 0, 0, 0}};
const ScriptFunctionSpec kCapturerFunctions[] = {{"routeEvent", RouteEvent, 1, 0, 0},
                                                 {"captureEvents", Succeed, 1, 0, 0},
                                                 {"releaseEvents", Succeed, 1, 0, 0},
                                                 {nullptr, nullptr, 0, 0, 0}};

// ALT_MASK ... META_MASK, then the event types bit 0 upward.
const ScriptConstantSpec kEventConstants[] = {
    {1, "ALT_MASK", 0, {}},       {2, "CONTROL_MASK", 0, {}},
    {4, "SHIFT_MASK", 0, {}},     {8, "META_MASK", 0, {}},
    {0x1, "MOUSEDOWN", 0, {}},    {0x2, "MOUSEUP", 0, {}},
    {0x4, "MOUSEOVER", 0, {}},    {0x8, "MOUSEOUT", 0, {}},
    {0x10, "MOUSEMOVE", 0, {}},   {0x20, "MOUSEDRAG", 0, {}},
    {0x40, "CLICK", 0, {}},       {0x80, "DBLCLICK", 0, {}},
    {0x100, "KEYDOWN", 0, {}},    {0x200, "KEYUP", 0, {}},
    {0x400, "KEYPRESS", 0, {}},   {0x800, "DRAGDROP", 0, {}},
    {0x1000, "FOCUS", 0, {}},     {0x2000, "BLUR", 0, {}},
    {0x4000, "SELECT", 0, {}},    {0x8000, "CHANGE", 0, {}},
    {0x10000, "RESET", 0, {}},    {0x20000, "SUBMIT", 0, {}},
    {0x40000, "SCROLL", 0, {}},   {0x80000, "LOAD", 0, {}},
    {0x100000, "UNLOAD", 0, {}},  {0x200000, "XFER_DONE", 0, {}},
    {0x400000, "ABORT", 0, {}},   {0x800000, "ERROR", 0, {}},
    {0x1000000, "LOCATE", 0, {}}, {0x2000000, "MOVE", 0, {}},
    {0x4000000, "RESIZE", 0, {}}, {0x8000000, "FORWARD", 0, {}},
    {0x10000000, "HELP", 0, {}},  {0x20000000, "BACK", 0, {}},
    {0, nullptr, 0, {}},
};

}  // namespace

const char* lk_EventTypeName(uint32_t type) {
  // lk_EventName names the lowest set bit, so a mask needs the power-of-two test below: 0x41 would
  // otherwise read as "mousedown", but 0x41 & 0x40 is not 0 and gives "unknown event".
  const char* name = type ? lk_EventName(type) : nullptr;
  // Only exact bits name a type.
  return name && (type & (type - 1)) == 0 ? name : "unknown event";
}

bool lk_InitEventClasses(LkDecoder* decoder) {
  if (!decoder || !decoder->window) return false;
  // eventPrototype is the last field filled, so when it is set the whole setup has succeeded and
  // repeated calls cost nothing.
  if (decoder->eventPrototype) return true;
  ScriptContext* cx = decoder->cx;
  ScriptObject* receiver = js_SetUpClass(cx, decoder->window, nullptr, &kReceiverClass, Succeed, 0, nullptr,
                                         kReceiverFunctions, nullptr, nullptr);
  // The receiver prototype is the parent prototype here, so capturing objects inherit handleEvent
  // too. It must therefore be built first; each later step is skipped once one has failed.
  ScriptObject* capturer = receiver ? js_SetUpClass(cx, decoder->window, receiver, &kCapturerClass, Succeed, 0, nullptr,
                                                    kCapturerFunctions, nullptr, nullptr)
                                    : nullptr;
  ScriptObject* event = capturer ? js_SetUpClass(cx, decoder->window, nullptr, &kEventClass, EventConstructor, 0,
                                                 kEventProperties, nullptr, nullptr, nullptr)
                                 : nullptr;
  ScriptObject* constructor = event ? js_ObjConstructor(cx, event) : nullptr;
  // The constants go on the constructor, so scripts write Event.CLICK rather than reading them
  // from an event.
  if (!constructor || !js_AddConstantTable(cx, constructor, kEventConstants)) return false;
  return lk_KeepPrototype(decoder, &decoder->receiverPrototype, receiver) &&
         lk_KeepPrototype(decoder, &decoder->capturerPrototype, capturer) &&
         lk_KeepPrototype(decoder, &decoder->eventPrototype, event);
}

// Also releases prototypes that other classes keep in the decoder. Null fields are skipped and
// every field ends up null, so a second call is harmless and lk_InitEventClasses would build its
// classes anew.
void lk_ForgetPrototypes(LkDecoder* decoder) {
  if (!decoder) return;
  for (ScriptObject** p :
       {&decoder->receiverPrototype, &decoder->capturerPrototype, &decoder->eventPrototype, &decoder->imagePrototype,
        &decoder->anchorPrototype, &decoder->formPrototype, &decoder->inputPrototype, &decoder->optionPrototype,
        &decoder->layerPrototype, &decoder->rectPrototype}) {
    // Unpins by the field's address, the same one lk_KeepPrototype pinned, and must come before
    // the field is cleared. Without a script context the fields are only cleared.
    if (*p && decoder->cx) js_UnpinRoot(decoder->cx, p);
    *p = nullptr;
  }
}

bool lk_KeepPrototype(LkDecoder* decoder, ScriptObject** field, ScriptObject* prototype) {
  if (!prototype) return false;
  *field = prototype;
  // The root is the field's address, not the object, so the decoder must stay in place until
  // lk_ForgetPrototypes has run. If pinning fails the field is cleared, so that nothing later
  // unpins a root that was never added.
  if (js_PinRoot(decoder->cx, field)) return true;
  *field = nullptr;
  return false;
}

ScriptObject* lk_NewEventObject(ScriptContext* cx, LkDecoder* decoder, lk_Event* event) {
  if (!event) return nullptr;
  auto* copy = static_cast<lk_Event*>(malloc(sizeof(lk_Event)));
  if (!copy) {
    js_ReportNoMemory(cx);
    return nullptr;
  }
  *copy = *event;
  // Set on the copy only; the poster's record keeps its own flag, so lk_FreeEventRecord treats
  // that one as before.
  copy->taken = 1;
  ScriptObject* proto = decoder ? decoder->eventPrototype : nullptr;
  ScriptObject* o = js_CreateObject(cx, &kEventClass, proto, decoder ? decoder->window : nullptr);
  if (!o || !js_AttachPrivate(cx, o, copy)) {
    // Until js_AttachPrivate succeeds the copy belongs to this function. Afterwards EventFinalize
    // frees it, which is why the later failure path returns without a free.
    free(copy);
    return nullptr;
  }
  // The shared decoder has no Event prototype: the object carries its own
  // properties then.
  if (!proto && !js_AddPropertyTable(cx, o, kEventProperties)) return nullptr;
  return o;
}
