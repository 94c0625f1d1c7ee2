// The window-level objects that describe the program and the window rather
// than the document: navigator (with plugins and mimeTypes), history,
// screen, the six bar objects and components. One navigator and one
// components object serve every window (made in the shared decoder); each
// window makes its own history, screen and bars. Every value that lives on
// the browser thread is fetched by a synchronous request.
// Script thread, under the script lock.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "docscript/lkint.h"
#include "docscript/lkorigin.h"
#include "history/shentry.h"
#include "net/netfiletypes.h"
#include "net/protocols/httpreq.h"
#include "prefs/prefapi.h"
#include "runtime/frontend/fedocview.h"
#include "runtime/frontend/fescreen.h"
#include "runtime/frontend/fewindows.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_list.h"

namespace {

// Copied into a navigator when it is made, so a change shows only in navigators made afterwards.
std::string g_language = "en";

// The value is written only on success; on failure the caller's value stays as it was.
bool NewString(ScriptContext* cx, const std::string& text, ScriptValue* vp) {
  ScriptString* s = js_NewCopiedString(cx, text.c_str());
  if (!s) return false;
  *vp = js_StringValue(s);
  return true;
}

// ---- navigator ---------------------------------------------------------------------------

struct NavigatorData {
  std::string texts[7];  // in property order
};

// Each id maps to a place in NavigatorData::texts by -id - 1, so kUserAgent is texts[0] and
// kAppName, -4, is texts[3]. Changing an id means changing the matching line in MakeNavigator.
enum : int8_t {
  kUserAgent = -1,
  kAppCodeName = -2,
  kAppVersion = -3,
  kAppName = -4,
  kLanguage = -5,
  kPlatform = -6,
  kSecurityPolicy = -7
};

bool NavigatorGet(ScriptContext* cx, ScriptObject* object, ScriptValue id, ScriptValue* vp) {
  auto* n = static_cast<NavigatorData*>(js_PrivateOf(cx, object));
  if (!n || !js_IsInt(id)) return true;
  int tiny = js_ValueToInt(id);
  // Keeps the index within the seven texts. Other numbers pass through untouched.
  if (tiny > -1 || tiny < -7) return true;
  return NewString(cx, n->texts[-tiny - 1], vp);
}

void FinalizeNavigator(ScriptContext* cx, ScriptObject* object) {
  delete static_cast<NavigatorData*>(js_PrivateOf(cx, object));
}

// The same function serves reading and writing, so a write to one of these ids puts the stored
// text back in place of the assigned value.
const ScriptClass kNavigatorClass = lk_HostClass("Navigator", NavigatorGet, NavigatorGet, FinalizeNavigator);

const ScriptPropertySpec kNavigatorProperties[] = {
    {"userAgent", kUserAgent, SCRIPT_PROP_ENUMERATE | SCRIPT_PROP_READONLY, nullptr, nullptr},
    {"appCodeName", kAppCodeName, SCRIPT_PROP_ENUMERATE | SCRIPT_PROP_READONLY, nullptr, nullptr},
    {"appVersion", kAppVersion, SCRIPT_PROP_ENUMERATE | SCRIPT_PROP_READONLY, nullptr, nullptr},
    {"appName", kAppName, SCRIPT_PROP_ENUMERATE | SCRIPT_PROP_READONLY, nullptr, nullptr},
    {"language", kLanguage, SCRIPT_PROP_ENUMERATE | SCRIPT_PROP_READONLY, nullptr, nullptr},
    {"platform", kPlatform, SCRIPT_PROP_ENUMERATE | SCRIPT_PROP_READONLY, nullptr, nullptr},
    {"securityPolicy", kSecurityPolicy, SCRIPT_PROP_ENUMERATE | SCRIPT_PROP_READONLY, nullptr, nullptr},
    {nullptr, 0, 0, nullptr, nullptr},
};

bool ReturnBool(ScriptValue* rval, bool value) {
  *rval = js_BoolValue(value);
  return true;
}

bool JavaEnabled(ScriptContext*, ScriptObject*, unsigned, ScriptValue*, ScriptValue* rval) {
  return ReturnBool(rval, js_HostJavaEnabled());
}
bool JavaStarted(ScriptContext*, ScriptObject*, unsigned, ScriptValue*, ScriptValue* rval) {
  return ReturnBool(rval, lk::S().javaStatus == 1);
}
bool TaintEnabled(ScriptContext*, ScriptObject*, unsigned, ScriptValue*, ScriptValue* rval) {
  return ReturnBool(rval, false);
}
// Does nothing and leaves the return value alone. It stands behind the two default-browser methods
// and also serves as the constructor of the Bar class.
bool Succeed(ScriptContext*, ScriptObject*, unsigned, ScriptValue*, ScriptValue*) { return true; }
bool NavigatorToString(ScriptContext* cx, ScriptObject*, unsigned, ScriptValue*, ScriptValue* rval) {
  return NewString(cx, "[object Navigator]", rval);
}

// One request and its answer, shared by both threads while the script thread waits. The name is
// borrowed from the caller's string, and answerKind tells which value field was filled.
struct PrefCall {
  const char* name;
  int kind;  // 0 read; 1 bool, 2 number, 3 string written
  bool boolValue;
  int32_t intValue;
  std::string text;
  int answerKind;  // 0 none, 1 bool, 2 int, 3 string
};

intptr_t RunPref(void* argument) {
  auto* p = static_cast<PrefCall*>(argument);
  // Writes return at once, so answerKind stays 0 and the script gets no value back.
  switch (p->kind) {
    case 1: return PREF_WriteBool(p->name, p->boolValue);
    case 2: return PREF_WriteInt(p->name, p->intValue);
    case 3: return PREF_WriteString(p->name, p->text.c_str());
    default: break;
  }
  // The caller does not know a preference's type, so the readers are tried in turn, boolean,
  // number, then string, and the first that answers 0 settles it.
  if (PREF_ReadBool(p->name, &p->boolValue) == 0) p->answerKind = 1;
  else if (PREF_ReadInt(p->name, &p->intValue) == 0) p->answerKind = 2;
  else {
    char* text = nullptr;
    if (PREF_ReadStringCopy(p->name, &text) == 0 && text) {
      p->text = text;
      p->answerKind = 3;
    }
    // Runs whether or not a string was read; freeing null does nothing.
    free(text);
  }
  return 0;
}

bool Preference(ScriptContext* cx, ScriptObject*, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
  // Any other number of arguments does nothing and gives no value.
  if (argc != 1 && argc != 2) return true;
  ScriptString* name = js_ValueAsString(cx, argv[0]);
  if (!name) return false;
  // A copy of the name that lasts until the function returns, since the request holds only a
  // pointer into it.
  std::string key = js_StringBytesOrEmpty(name);
  PrefCall call{key.c_str(), 0, false, 0, {}, 0};
  // One argument reads and two write, each with its own privilege. The check comes before the
  // value is converted and before the browser thread is asked.
  if (!lk_CallerHolds(cx, argc == 1 ? LK_PREFERENCES_READ : LK_PREFERENCES_WRITE)) {
    js_ReportFailure(cx, "access disallowed to preference %s", key.c_str());
    return false;
  }
  if (argc == 2) {
    if (js_IsBoolean(argv[1])) {
      call.kind = 1;
      call.boolValue = js_ValueToBool(argv[1]);
    } else if (js_IsNumber(argv[1])) {
      // Numbers are stored as 32-bit integers. A value that cannot be converted ends the call
      // before anything is written.
      call.kind = 2;
      if (!js_ValueAsInt32(cx, argv[1], &call.intValue)) return false;
    } else {
      // Whatever is neither a boolean nor a number is written as its text.
      ScriptString* s = js_ValueAsString(cx, argv[1]);
      if (!s) return false;
      call.kind = 3;
      call.text = js_StringBytesOrEmpty(s);
    }
  }
  // Must be the waiting kind of request: it lives on this stack and its answer is read right
  // below.
  lk_RunOnBrowserThread(RunPref, &call);
  switch (call.answerKind) {
    case 1: *rval = js_BoolValue(call.boolValue); break;
    case 2: *rval = js_IntValue(call.intValue); break;
    case 3: return NewString(cx, call.text, rval);
    // After a write, or for a preference that none of the readers found, the return value is left
    // as it was.
    default: break;
  }
  return true;
}

bool SavePreferences(ScriptContext* cx, ScriptObject*, unsigned, ScriptValue*, ScriptValue*) {
  if (!lk_CallerHolds(cx, LK_PREFERENCES_WRITE)) {
    js_ReportFailure(cx, "access disallowed to preferences");
    return false;
  }
  // Does not wait. The function captures nothing and gets a null argument, so it needs nothing
  // from this call once it returns. Whether the file was saved is not reported to the script.
  lk_RunOnBrowserThreadAsync([](void*) -> intptr_t { return PREF_SaveUserFile(); }, nullptr);
  return true;
}

// ---- plugins and mimeTypes ----------------------------------------------------------------

struct ArrayData {
  int32_t count;
};

enum : int8_t { kArrayLength = -1 };

bool ArrayGet(ScriptContext* cx, ScriptObject* object, ScriptValue id, ScriptValue* vp) {
  auto* a = static_cast<ArrayData*>(js_PrivateOf(cx, object));
  // Only the length comes from here; the elements are ordinary properties put there by PutEntry.
  // As this is the write hook too, an assigned length is replaced by the real count.
  if (a && js_IsInt(id) && js_ValueToInt(id) == kArrayLength) *vp = js_IntValue(a->count);
  return true;
}

void FinalizeArray(ScriptContext* cx, ScriptObject* object) {
  delete static_cast<ArrayData*>(js_PrivateOf(cx, object));
}

const ScriptClass kPluginArrayClass = lk_HostClass("PluginArray", ArrayGet, ArrayGet, FinalizeArray);

const ScriptClass kMimeTypeArrayClass = lk_HostClass("MimeTypeArray", ArrayGet, ArrayGet, FinalizeArray);

const ScriptClass kMimeTypeClass =
    lk_HostClass("MimeType", js_StubPropertyHook, js_StubPropertyHook, js_StubFinalizeHook, js_StubResolveHook, 0);

const ScriptPropertySpec kArrayProperties[] = {
    {"length", kArrayLength, SCRIPT_PROP_READONLY, nullptr, nullptr},
    {nullptr, 0, 0, nullptr, nullptr},
};

// Holds its own strings, so the script thread can build objects from it without touching the
// browser's type records.
struct TypeCopy {
  std::string type, description, suffixes, enabledPlugin;
};

// The file types that name a MIME type, in registry order.
intptr_t CopyTypes(void* argument) {
  auto* out = static_cast<std::vector<TypeCopy>*>(argument);
  XPObjectList* cursor = NET_TypeRecordList();
  while (auto* t = static_cast<TypeRecord*>(XP_ListStepObject(&cursor))) {
    // Records without a MIME type are left out, so positions in mimeTypes can differ from those in
    // the registry.
    if (!t->info.contentType || !*t->info.contentType) continue;
    TypeCopy c{t->info.contentType, t->info.description ? t->info.description : "", "",
               lk_EnabledPluginForType(t->info.contentType)};
    // Joins the extensions with a comma and a space: "htm" and "html" become "htm, html".
    for (int32_t i = 0; i < t->extensionCount; ++i) {
      if (i) c.suffixes += ", ";
      c.suffixes += t->extensions[i] ? t->extensions[i] : "";
    }
    out->push_back(std::move(c));
  }
  return 0;
}

const ScriptClass kPluginClass =
    lk_HostClass("Plugin", js_StubPropertyHook, js_StubPropertyHook, js_StubFinalizeHook, js_StubResolveHook, 0);

bool ReadOnlyText(ScriptContext* cx, ScriptObject* o, const char* name, const std::string& text) {
  ScriptValue v = SCRIPT_VOID;
  return NewString(cx, text, &v) &&
         js_PutNamedProperty(cx, o, name, v, nullptr, nullptr, SCRIPT_PROP_ENUMERATE | SCRIPT_PROP_READONLY);
}

// An element by index and, unless a property has that name already, by
// its name.
bool PutEntry(ScriptContext* cx, ScriptObject* array, int32_t i, const std::string& name, ScriptObject* entry) {
  ScriptValue v = js_ObjectValue(entry), found = SCRIPT_VOID;
  // The index is always set, even when the name turns out to be taken.
  if (!js_PutElement(cx, array, i, v, nullptr, nullptr, SCRIPT_PROP_READONLY)) return false;
  // The first holder of a name keeps it: if entries 2 and 5 share a name, the name leads to 2, and
  // 5 is reached by index only. An entry without a name gets an index only.
  if (name.empty() || (js_LookupNamed(cx, array, name.c_str(), &found) && !js_IsVoid(found))) return true;
  return js_PutNamedProperty(cx, array, name.c_str(), v, nullptr, nullptr, SCRIPT_PROP_READONLY);
}

// The plug-in's entry of the plugins array, or null.
ScriptValue PluginNamed(ScriptContext* cx, ScriptObject* plugins, const std::string& name) {
  // Relies on the names PutEntry gave the plugins array, so that array has to be finished first.
  // An empty or unknown name yields null, which becomes the type's enabledPlugin.
  ScriptValue v = SCRIPT_NULL;
  if (!plugins || name.empty() || !js_LookupNamed(cx, plugins, name.c_str(), &v) || js_IsVoid(v)) return SCRIPT_NULL;
  return v;
}

// The last argument is either a plug-in object or null. If a property cannot be set, null is
// returned and the unfinished object is left to the collector.
ScriptObject* NewMimeType(ScriptContext* cx, ScriptObject* parent, const std::string& type,
                          const std::string& description, const std::string& suffixes, ScriptValue enabled) {
  ScriptObject* m = js_CreateObject(cx, &kMimeTypeClass, nullptr, parent);
  if (!m || !ReadOnlyText(cx, m, "type", type) || !ReadOnlyText(cx, m, "description", description) ||
      !ReadOnlyText(cx, m, "suffixes", suffixes) ||
      !js_PutNamedProperty(cx, m, "enabledPlugin", enabled, nullptr, nullptr,
                           SCRIPT_PROP_ENUMERATE | SCRIPT_PROP_READONLY))
    return nullptr;
  return m;
}

ScriptObject* NewMimeTypes(ScriptContext* cx, ScriptObject* parent, ScriptObject* plugins) {
  std::vector<TypeCopy> types;
  // The whole list is copied in one request before any object is made, so count and entries come
  // from the same moment.
  lk_RunOnBrowserThread(CopyTypes, &types);
  ScriptObject* array = js_CreateObject(cx, &kMimeTypeArrayClass, nullptr, parent);
  if (!array) return nullptr;
  auto* a = new (std::nothrow) ArrayData{static_cast<int32_t>(types.size())};
  // The count belongs to the object once attached, and FinalizeArray deletes it. Only when
  // attaching fails must it be deleted here.
  if (!a || !js_AttachPrivate(cx, array, a)) {
    delete a;
    return nullptr;
  }
  if (!js_AddPropertyTable(cx, array, kArrayProperties)) return nullptr;
  // Each type is reachable by index and by its name.
  for (size_t i = 0; i < types.size(); ++i) {
    const TypeCopy& t = types[i];
    // The plug-in is found by the name in the copied record, so enabledPlugin is the same object
    // that the plugins array holds.
    ScriptObject* m =
        NewMimeType(cx, array, t.type, t.description, t.suffixes, PluginNamed(cx, plugins, t.enabledPlugin));
    if (!m || !PutEntry(cx, array, static_cast<int32_t>(i), t.type, m)) return nullptr;
  }
  return array;
}

bool ArrayToString(ScriptContext* cx, ScriptObject* object, unsigned, ScriptValue*, ScriptValue* rval) {
  // One function serves both arrays, and the object's class decides which name it prints.
  return NewString(
      cx, js_ObjClassRecord(object) == &kPluginArrayClass ? "[object PluginArray]" : "[object MimeTypeArray]", rval);
}

// Declared ahead because the table below names it, while its body needs MakeNavigator, which in
// turn needs that table.
bool RefreshPlugins(ScriptContext* cx, ScriptObject* object, unsigned, ScriptValue* argv, ScriptValue*);

const ScriptFunctionSpec kPluginArrayFunctions[] = {
    {"refresh", RefreshPlugins, 0, 0, 0},
    {"toString", ArrayToString, 0, 0, 0},
    {nullptr, nullptr, 0, 0, 0},
};

const ScriptFunctionSpec kMimeTypeArrayFunctions[] = {
    {"toString", ArrayToString, 0, 0, 0},
    {nullptr, nullptr, 0, 0, 0},
};

intptr_t CopyPlugins(void* argument) {
  *static_cast<std::vector<LkPluginCopy>*>(argument) = lk_CopyPluginList();
  return 0;
}

// The plug-ins the host lists, each with its own MIME types by index and
// by type.
ScriptObject* NewPlugins(ScriptContext* cx, ScriptObject* parent) {
  std::vector<LkPluginCopy> list;
  // Waits for the browser thread, so the local list is complete when the loops below read it.
  lk_RunOnBrowserThread(CopyPlugins, &list);
  ScriptObject* array = js_CreateObject(cx, &kPluginArrayClass, nullptr, parent);
  if (!array) return nullptr;
  auto* a = new (std::nothrow) ArrayData{static_cast<int32_t>(list.size())};
  if (!a || !js_AttachPrivate(cx, array, a)) {
    delete a;
    return nullptr;
  }
  if (!js_AddPropertyTable(cx, array, kArrayProperties) || !js_AddFunctionTable(cx, array, kPluginArrayFunctions))
    return nullptr;
  for (size_t i = 0; i < list.size(); ++i) {
    const LkPluginCopy& p = list[i];
    ScriptObject* plugin = js_CreateObject(cx, &kPluginClass, nullptr, array);
    // The plug-in's own length is the number of its MIME types. It is set along with the texts,
    // before the plug-in enters the array.
    if (!plugin || !ReadOnlyText(cx, plugin, "name", p.name) || !ReadOnlyText(cx, plugin, "filename", p.fileName) ||
        !ReadOnlyText(cx, plugin, "description", p.description) ||
        !js_PutNamedProperty(cx, plugin, "length", js_IntValue(static_cast<int32_t>(p.types.size())), nullptr, nullptr,
                             SCRIPT_PROP_READONLY) ||
        !PutEntry(cx, array, static_cast<int32_t>(i), p.name, plugin))
      return nullptr;
    for (size_t k = 0; k < p.types.size(); ++k) {
      const LkPluginCopy::Type& t = p.types[k];
      // These are separate objects from the ones in mimeTypes. Their enabledPlugin is the plug-in
      // that contains them, not the result of a lookup by name.
      ScriptObject* m = NewMimeType(cx, plugin, t.type, t.description, t.suffixes, js_ObjectValue(plugin));
      if (!m || !PutEntry(cx, plugin, static_cast<int32_t>(k), t.type, m)) return nullptr;
    }
  }
  return array;
}

const ScriptFunctionSpec kNavigatorFunctions[] = {
    {"javaEnabled", JavaEnabled, 0, 0, 0},
    {"taintEnabled", TaintEnabled, 0, 0, 0},
    {"preference", Preference, 1, 0, 0},
    {"savePreferences", SavePreferences, 0, 0, 0},
    {"isCorvanisDefault", Succeed, 0, 0, 0},
    {"makeCorvanisDefault", Succeed, 0, 0, 0},
    {"toString", NavigatorToString, 0, 0, 0},
    {"javaStarted", JavaStarted, 0, 0, 0},
    {nullptr, nullptr, 0, 0, 0},
};

// Builds a complete navigator, including plugins and mimeTypes, from the browser's state at that
// moment. The result is not pinned; both callers store it in the decoder's navigator field and pin
// that.
ScriptObject* MakeNavigator(LkDecoder* shared) {
  ScriptContext* cx = shared->cx;
  ScriptObject* nav = js_CreateObject(cx, &kNavigatorClass, nullptr, shared->window);
  if (!nav) return nullptr;
  auto* n = new (std::nothrow) NavigatorData;
  if (!n || !js_AttachPrivate(cx, nav, n)) {
    delete n;
    return nullptr;
  }
  const char* version = NET_UserAgentVersion();
  // The name and version are filled in first because the user agent in texts[0] is joined from
  // them with a slash: a version of "4.0" gives the name followed by "/4.0".
  n->texts[1] = kUserAgentName;
  n->texts[2] = version ? version : "";
  n->texts[0] = n->texts[1] + "/" + n->texts[2];
  n->texts[3] = "Corvanis";
  n->texts[4] = g_language;
  n->texts[5] = "LinuxELF2.2";
  n->texts[6] = "";
  if (!js_AddPropertyTable(cx, nav, kNavigatorProperties) || !js_AddFunctionTable(cx, nav, kNavigatorFunctions))
    return nullptr;
  // The order matters: NewMimeTypes looks up each type's plug-in in the finished plugins array.
  ScriptObject* plugins = NewPlugins(cx, nav);
  ScriptObject* types = plugins ? NewMimeTypes(cx, nav, plugins) : nullptr;
  // Unlike the plugins array, mimeTypes gets its methods here and not in its maker. Both arrays
  // are hung on the navigator only once they are complete.
  if (!types || !js_AddFunctionTable(cx, types, kMimeTypeArrayFunctions) ||
      !js_PutNamedProperty(cx, nav, "plugins", js_ObjectValue(plugins), nullptr, nullptr,
                           SCRIPT_PROP_ENUMERATE | SCRIPT_PROP_READONLY) ||
      !js_PutNamedProperty(cx, nav, "mimeTypes", js_ObjectValue(types), nullptr, nullptr,
                           SCRIPT_PROP_ENUMERATE | SCRIPT_PROP_READONLY))
    return nullptr;
  return nav;
}

intptr_t Rescan(void* reload) {
  // The argument is a flag in pointer form: it is compared with null and never followed.
  lk_RefreshPluginList(reload != nullptr);
  return 0;
}

bool RefreshPlugins(ScriptContext* cx, ScriptObject* object, unsigned argc, ScriptValue* argv, ScriptValue*) {
  // Can be called only on a real plugins array; on any other object the method fails.
  if (!js_PrivateIfInstance(cx, object, &kPluginArrayClass, argv)) return false;
  bool reload = false;
  if (argc > 0 && !js_ValueTruth(cx, argv[0], &reload)) return false;
  // The array object serves merely as a non-null pointer for "reload". The call waits, so
  // MakeNavigator below copies the list as it stands after the rescan.
  lk_RunOnBrowserThread(Rescan, reload ? object : nullptr);
  LkDecoder* shared = lk::S().shared;
  // Without a shared decoder there is no navigator to renew, and the rescan alone counts as
  // success.
  if (!shared) return true;
  // Windows that resolve the name from now on get the new navigator.
  ScriptObject* fresh = MakeNavigator(shared);
  // On failure the old navigator stays in place, still pinned.
  if (!fresh) return false;
  // The pin is on the field, so it comes off before the field changes and goes on again for the
  // new object. A field that was never set has no pin to remove.
  if (shared->navigator) js_UnpinRoot(shared->cx, &shared->navigator);
  shared->navigator = fresh;
  js_PinRoot(shared->cx, &shared->navigator);
  return true;
}

// ---- history -----------------------------------------------------------------------------

enum : int8_t { kHistLength = -1, kCurrent = -2, kPrevious = -3, kNext = -4 };

// A snapshot of the window's history. Addresses and titles run in step, so the same index in both
// belongs to the same entry.
struct HistoryCopy {
  ViewContext* context;
  std::vector<std::string> addresses, titles;
  int32_t current = 0;  // 1-based; 0 none
};

intptr_t CopyHistory(void* argument) {
  auto* h = static_cast<HistoryCopy*>(argument);
  ViewHistory& list = h->context->history;
  XPObjectList* cursor = list.list;
  while (auto* e = static_cast<HistoryEntry*>(XP_ListStepObject(&cursor))) {
    // A missing address or title still adds an empty string; skipping it would shift the two lists
    // against each other and against the current position.
    h->addresses.emplace_back(e->address ? e->address : "");
    h->titles.emplace_back(e->title ? e->title : "");
  }
  h->current = list.currentIndex;
  return 0;
}

// Declared ahead: HistoryGet uses it, but its body tests for kHistoryClass, which is built from
// HistoryGet.
LkDecoder* HistoryDecoder(ScriptContext* cx, ScriptObject* object);

bool HistoryGet(ScriptContext* cx, ScriptObject* object, ScriptValue id, ScriptValue* vp) {
  LkDecoder* d = HistoryDecoder(cx, object);
  if (!d || !d->context || !js_IsInt(id)) return true;
  int tiny = js_ValueToInt(id);
  if (tiny < kNext) return true;
  // The object outlives the document that handed it out: a script of that
  // document's site must not learn about the next one's.
  if (!lk_CheckWindowAccess(cx, d, 0)) return false;
  HistoryCopy h{d->context, {}, {}, 0};
  // The list is copied anew at each read, so the object shows the history as it is now and keeps
  // nothing itself.
  lk_RunOnBrowserThread(CopyHistory, &h);
  auto count = static_cast<int32_t>(h.addresses.size());
  // The length needs only the access check above, not the browser-read privilege that the
  // addresses need.
  if (tiny == kHistLength) {
    *vp = js_IntValue(count);
    return true;
  }
  // Scripts count from 0 and the history from 1, so history[0] is entry 1. With the current entry
  // at 3, previous is 2 and next is 4.
  int32_t index = tiny >= 0           ? tiny + 1
                  : tiny == kCurrent  ? h.current
                  : tiny == kPrevious ? h.current - 1
                                      : h.current + 1;
  // Stays empty when the index is outside the list or the privilege is missing. The script gets an
  // empty string in both cases and no error.
  std::string text;
  // Where a window has been is the user's business.
  if (index >= 1 && index <= count && lk_CallerHolds(cx, LK_BROWSER_READ)) text = h.addresses[index - 1];
  return NewString(cx, text, vp);
}

// A non-null text asks for a search, and the delta is then ignored. The text is borrowed from Go,
// which waits for the answer.
struct GoRequest {
  ViewContext* context;
  int32_t delta;
  const char* text;
};

intptr_t RunGo(void* argument) {
  auto* g = static_cast<GoRequest*>(argument);
  ViewHistory& list = g->context->history;
  HistoryEntry* target = nullptr;
  if (g->text) {
    // Searches from the last entry back to the first and takes the first whose address or title
    // contains the text, with case respected.
    for (int32_t i = list.entryCount; i >= 1 && !target; --i) {
      auto* e = static_cast<HistoryEntry*>(XP_ListNth(list.list, i));
      if (e && ((e->address && strstr(e->address, g->text)) || (e->title && strstr(e->title, g->text)))) target = e;
    }
  } else {
    // Moves relative to the current entry. At entry 3 of 5, -1 leads to 2, while +3 would be 6 and
    // does nothing; 0 loads the current entry again.
    int32_t index = list.currentIndex + g->delta;
    if (index >= 1 && index <= list.entryCount) target = static_cast<HistoryEntry*>(XP_ListNth(list.list, index));
  }
  // When nothing was found the window stays where it is, and the script is not told.
  if (target) FE_LoadHistoryEntry(g->context, target, 0);
  return 0;
}

// A null argument pointer means back or forward, which use the given delta. Otherwise the script's
// value decides: a number replaces the delta, anything else is searched for as text, and undefined
// does nothing.
bool Go(ScriptContext* cx, LkDecoder* d, ScriptValue* arg, int32_t delta) {
  if (!d || !d->context) return true;
  GoRequest g{d->context, delta, nullptr};
  // Declared outside the branch because the request keeps a pointer into it until the browser
  // thread is done.
  std::string text;
  if (arg && !js_IsVoid(*arg)) {
    if (js_IsNumber(*arg)) {
      if (!js_ValueAsInt32(cx, *arg, &g.delta)) return false;
    } else {
      // A search of the entries tells whether the window went there.
      if (!lk_CheckWindowAccess(cx, d, 0)) return false;
      ScriptString* s = js_ValueAsString(cx, *arg);
      if (!s) return false;
      text = js_StringBytesOrEmpty(s);
      g.text = text.c_str();
    }
  } else if (arg) {
    return true;
  }
  lk_RunOnBrowserThread(RunGo, &g);
  return true;
}

bool HistoryGo(ScriptContext* cx, ScriptObject* object, unsigned argc, ScriptValue* argv, ScriptValue*) {
  // Stands in for a missing argument, so go() without one is told apart from back and forward and
  // does nothing.
  ScriptValue none = SCRIPT_VOID;
  return Go(cx, HistoryDecoder(cx, object), argc > 0 ? &argv[0] : &none, 0);
}
bool HistoryBack(ScriptContext* cx, ScriptObject* object, unsigned, ScriptValue*, ScriptValue*) {
  // The null argument skips the handling of script values and leaves just the delta.
  return Go(cx, HistoryDecoder(cx, object), nullptr, -1);
}
bool HistoryForward(ScriptContext* cx, ScriptObject* object, unsigned, ScriptValue*, ScriptValue*) {
  return Go(cx, HistoryDecoder(cx, object), nullptr, 1);
}

bool HistoryToString(ScriptContext* cx, ScriptObject* object, unsigned, ScriptValue*, ScriptValue* rval) {
  LkDecoder* d = HistoryDecoder(cx, object);
  // Without the privilege, or once the window is gone, the return value stays untouched and no
  // error is raised.
  if (!d || !d->context || !lk_CallerHolds(cx, LK_BROWSER_READ)) return true;
  HistoryCopy h{d->context, {}, {}, 0};
  lk_RunOnBrowserThread(CopyHistory, &h);
  std::string out = "<TITLE>Window History</TITLE><TABLE BORDER=0 ALIGN=center VALIGN=top HSPACE=8>";
  // Indexing the titles by the count of addresses works because CopyHistory adds one of each for
  // every entry.
  for (size_t i = 0; i < h.addresses.size(); ++i)
    out += "<TR><TD VALIGN=top><STRONG>" + h.titles[i] + "</STRONG></TD><TD>&nbsp;</TD><TD VALIGN=top><A HREF=\"" +
           h.addresses[i] + "\">" + h.addresses[i] + "</A></TD></TR>";
  out += "</TABLE>";
  return NewString(cx, out, rval);
}

// The private data of the per-window objects: their decoder, taken back
// by the decoder (lk_ForgetWindowObjects) before it goes.
struct WindowPart {
  LkDecoder* decoder;
  // For a bar, its place in the decoder's bars array, which BarByte turns into a setting. History
  // and screen pass 0 and do not use it.
  int32_t bar;
};

// The collector may take an object before its decoder lets go of it.
void FinalizePart(ScriptContext* cx, ScriptObject* object) {
  auto* p = static_cast<WindowPart*>(js_PrivateOf(cx, object));
  // Null once Forget has detached the data, or if attaching failed while the object was being
  // made.
  if (!p) return;
  if (LkDecoder* d = p->decoder) {
    // The decoder's fields do not keep these objects alive, so the one that names this object is
    // cleared. Otherwise the next request for it would hand out a dead object.
    if (d->history == object) d->history = nullptr;
    if (d->screen == object) d->screen = nullptr;
    for (ScriptObject*& bar : d->bars)
      if (bar == object) bar = nullptr;
  }
  delete p;
}

// Reading and writing share one hook, so a value assigned to a history entry is replaced by what
// HistoryGet answers.
const ScriptClass kHistoryClass = lk_HostClass("History", HistoryGet, HistoryGet, FinalizePart);

LkDecoder* HistoryDecoder(ScriptContext* cx, ScriptObject* object) {
  // Checks the class before the private pointer is read, since other classes keep other types
  // there. A null result makes the callers do nothing.
  if (js_ObjClassRecord(object) != &kHistoryClass) return nullptr;
  auto* p = static_cast<WindowPart*>(js_PrivateOf(cx, object));
  return p ? p->decoder : nullptr;
}

const ScriptPropertySpec kHistoryProperties[] = {
    {"length", kHistLength, SCRIPT_PROP_ENUMERATE | SCRIPT_PROP_READONLY, nullptr, nullptr},
    {"current", kCurrent, SCRIPT_PROP_ENUMERATE | SCRIPT_PROP_READONLY, nullptr, nullptr},
    {"previous", kPrevious, SCRIPT_PROP_ENUMERATE | SCRIPT_PROP_READONLY, nullptr, nullptr},
    {"next", kNext, SCRIPT_PROP_ENUMERATE | SCRIPT_PROP_READONLY, nullptr, nullptr},
    {nullptr, 0, 0, nullptr, nullptr},
};

const ScriptFunctionSpec kHistoryFunctions[] = {
    {"go", HistoryGo, 1, 0, 0},           {"back", HistoryBack, 0, 0, 0},
    {"forward", HistoryForward, 0, 0, 0}, {"toString", HistoryToString, 1, 0, 0},
    {nullptr, nullptr, 0, 0, 0},
};

// ---- screen ------------------------------------------------------------------------------

enum : int8_t {
  kWidth = -1,
  kHeight = -2,
  kPixelDepth = -3,
  kColorDepth = -4,
  kAvailWidth = -5,
  kAvailHeight = -6,
  kAvailLeft = -7,
  kAvailTop = -8
};

LkDecoder* PartDecoder(ScriptContext* cx, ScriptObject* object, const ScriptClass* cls) {
  // The same guard as in HistoryDecoder, with the class as a parameter. It gives null for a
  // foreign object and for one whose decoder has let go of it.
  if (js_ObjClassRecord(object) != cls) return nullptr;
  auto* p = static_cast<WindowPart*>(js_PrivateOf(cx, object));
  return p ? p->decoder : nullptr;
}

// Declared ahead because the class needs the hook, and the hook tests for the class.
bool ScreenGet(ScriptContext* cx, ScriptObject* object, ScriptValue id, ScriptValue* vp);

const ScriptClass kScreenClass = lk_HostClass("Screen", ScreenGet, ScreenGet, FinalizePart);

bool ScreenGet(ScriptContext* cx, ScriptObject* object, ScriptValue id, ScriptValue* vp) {
  LkDecoder* d = PartDecoder(cx, object, &kScreenClass);
  if (!d || !d->context || !js_IsInt(id)) return true;
  // Start at 0, so a value that a query leaves unfilled reads as 0 and not as garbage.
  int32_t a = 0, b = 0, c = 0, e = 0;
  switch (js_ValueToInt(id)) {
    case kWidth:
    case kHeight:
      lk_ScreenSize(d->context, &a, &b);
      *vp = js_IntValue(js_ValueToInt(id) == kWidth ? a : b);
      return true;
    case kPixelDepth:
    case kColorDepth:
      lk_ScreenDepth(d->context, &a, &b);
      *vp = js_IntValue(js_ValueToInt(id) == kPixelDepth ? a : b);
      return true;
    case kAvailWidth:
    case kAvailHeight:
    case kAvailLeft:
    case kAvailTop: {
      lk_ScreenAvailArea(d->context, &a, &b, &c, &e);
      // The array follows the order of the ids, which run down from -5, so kAvailWidth minus the
      // id gives 0 to 3. For kAvailLeft that is -5 minus -7, or 2, which picks c. The enum and
      // this list must keep the same order.
      int32_t values[] = {a, b, c, e};
      *vp = js_IntValue(values[kAvailWidth - js_ValueToInt(id)]);
      return true;
    }
    default: return true;
  }
}

const ScriptPropertySpec kScreenProperties[] = {
    {"width", kWidth, SCRIPT_PROP_ENUMERATE | SCRIPT_PROP_READONLY, nullptr, nullptr},
    {"height", kHeight, SCRIPT_PROP_ENUMERATE | SCRIPT_PROP_READONLY, nullptr, nullptr},
    {"pixelDepth", kPixelDepth, SCRIPT_PROP_ENUMERATE | SCRIPT_PROP_READONLY, nullptr, nullptr},
    {"colorDepth", kColorDepth, SCRIPT_PROP_ENUMERATE | SCRIPT_PROP_READONLY, nullptr, nullptr},
    {"availWidth", kAvailWidth, SCRIPT_PROP_ENUMERATE | SCRIPT_PROP_READONLY, nullptr, nullptr},
    {"availHeight", kAvailHeight, SCRIPT_PROP_ENUMERATE | SCRIPT_PROP_READONLY, nullptr, nullptr},
    {"availLeft", kAvailLeft, SCRIPT_PROP_ENUMERATE | SCRIPT_PROP_READONLY, nullptr, nullptr},
    {"availTop", kAvailTop, SCRIPT_PROP_ENUMERATE | SCRIPT_PROP_READONLY, nullptr, nullptr},
    {nullptr, 0, 0, nullptr, nullptr},
};

// ---- bars --------------------------------------------------------------------------------

bool BarGet(ScriptContext* cx, ScriptObject* object, ScriptValue id, ScriptValue* vp);
bool BarSet(ScriptContext* cx, ScriptObject* object, ScriptValue id, ScriptValue* vp);

const ScriptClass kBarClass = lk_HostClass("Bar", BarGet, BarSet, FinalizePart);

// The numbers match the order of kNames in lk_BarObject, and 5 falls to the scroll bars. The
// pointer leads into the chrome record passed in, so the same mapping serves for reading and for
// writing.
uint8_t* BarByte(WindowChrome* c, int32_t bar) {
  switch (bar) {
    case 0: return &c->showMenubar;
    case 1: return &c->showToolbar;
    case 2: return &c->showLocationBar;
    case 3: return &c->showPersonalToolbar;
    case 4: return &c->showDashboard;
    default: return &c->scrollBars;
  }
}

bool BarGet(ScriptContext* cx, ScriptObject* object, ScriptValue id, ScriptValue* vp) {
  auto* p = js_ObjClassRecord(object) == &kBarClass ? static_cast<WindowPart*>(js_PrivateOf(cx, object)) : nullptr;
  // Id -1 is "visible", the only property served here. A bar whose window is gone leaves the value
  // alone.
  if (!p || !p->decoder || !p->decoder->context || !js_IsInt(id) || js_ValueToInt(id) != -1) return true;
  // Read from the window at each access, so changes made by the user show up as well.
  WindowChrome chrome{};
  lk_ReadChrome(p->decoder->context, &chrome);
  *vp = js_BoolValue(*BarByte(&chrome, p->bar) != 0);
  return true;
}

// A caller without the write privilege gets no error. The hook answers with BarGet, which replaces
// the assigned value by the bar's real state.
bool BarSet(ScriptContext* cx, ScriptObject* object, ScriptValue id, ScriptValue* vp) {
  auto* p = js_ObjClassRecord(object) == &kBarClass ? static_cast<WindowPart*>(js_PrivateOf(cx, object)) : nullptr;
  if (!p || !p->decoder || !p->decoder->context || !js_IsInt(id) || js_ValueToInt(id) != -1) return true;
  // The window's bars are the user's: only the write privilege moves them.
  if (!lk_CallerHolds(cx, LK_BROWSER_WRITE)) return BarGet(cx, object, id, vp);
  WindowChrome chrome{};
  // The whole chrome is read, one byte changed and the whole applied again, so the window's other
  // settings keep their values.
  lk_ReadChrome(p->decoder->context, &chrome);
  bool on = false;
  // If the value cannot be converted, the call ends before anything is applied.
  if (!js_ValueTruth(cx, *vp, &on)) return false;
  *BarByte(&chrome, p->bar) = on;
  // Showing the menu bar also turns the hot keys back on; hiding it does not turn them off.
  if (p->bar == 0 && on) chrome.hotKeysDisabled = 0;
  lk_ApplyChrome(p->decoder->context, &chrome);
  // Reads the window again, so the script sees what actually took effect and not what it asked
  // for.
  return BarGet(cx, object, id, vp);
}

const ScriptPropertySpec kBarProperties[] = {
    {"visible", -1, SCRIPT_PROP_ENUMERATE, nullptr, nullptr},
    {nullptr, 0, 0, nullptr, nullptr},
};

// ---- components --------------------------------------------------------------------------

bool ComponentsGet(ScriptContext* cx, ScriptObject* object, ScriptValue id, ScriptValue* vp);

const ScriptClass kComponentArrayClass = lk_HostClass("ComponentArray", ComponentsGet, ComponentsGet, FinalizeArray);

bool ComponentsGet(ScriptContext* cx, ScriptObject* object, ScriptValue id, ScriptValue* vp) {
  return ArrayGet(cx, object, id, vp);
}

// Makes an object that belongs to one window, with that window as parent and a WindowPart as its
// private data. It is not stored in the decoder here; each caller does that once its own setup has
// worked.
template <typename Spec>
ScriptObject* NewPart(LkDecoder* d, const ScriptClass* cls, const Spec* properties, int32_t bar,
                      ScriptObject* proto = nullptr) {
  ScriptObject* o = js_CreateObject(d->cx, cls, proto, d->window);
  if (!o) return nullptr;
  auto* p = new (std::nothrow) WindowPart{d, bar};
  // The data belongs to the object only after attaching succeeds. Failures after that leave it to
  // FinalizePart.
  if (!p || !js_AttachPrivate(d->cx, o, p)) {
    delete p;
    return nullptr;
  }
  if (properties && !js_AddPropertyTable(d->cx, o, properties)) return nullptr;
  return o;
}

void Forget(LkDecoder* d, ScriptObject** field) {
  if (!*field) return;
  if (auto* p = static_cast<WindowPart*>(js_PrivateOf(d->cx, *field))) {
    // Detached before it is deleted, so a script that still holds the object, and the finalizer
    // later, find null. The object lives on but no longer answers for a window.
    js_AttachPrivate(d->cx, *field, nullptr);
    delete p;
  }
  *field = nullptr;
}

}  // namespace

// Gives an empty string when there is no running decoder, or neither an origin nor a usable
// address.
std::string lk_CallerOrigin(ScriptContext* cx) {
  auto* running = static_cast<LkDecoder*>(js_ContextData(cx));
  if (!running) return "";
  // An origin already known to the decoder wins; the address is used only in its absence.
  if (const char* origin = lk_DecoderOrigin(running)) return origin;
  // A page's own scripts run before its window learns an origin: theirs is
  // the document's address.
  char* address = lk_LocationAddress(cx, running);
  char* origin = address ? lk_NormalizeOrigin(address) : nullptr;
  std::string out = origin ? origin : "";
  free(address);
  free(origin);
  return out;
}

bool lk_CallerHolds(ScriptContext* cx, int target) {
  auto* running = static_cast<LkDecoder*>(js_ContextData(cx));
  // The principals are made for this question alone and dropped below. No running decoder means no
  // principals, and then no privilege is granted.
  LkPrincipals* p = running ? lk_NewScriptPrincipals(nullptr, nullptr, lk_CallerOrigin(cx).c_str()) : nullptr;
  bool granted = p && lk_HasPrivilege(cx, p, target);
  lk_DropScriptPrincipals(p);
  return granted;
}

// Null and empty both fall back to "en". Navigators that already exist keep the language they were
// made with.
void lk_SetNavigatorLanguage(const char* language) { g_language = language && *language ? language : "en"; }

ScriptObject* lk_NavigatorObject(LkDecoder* decoder) {
  if (!decoder || !decoder->window) return nullptr;
  if (decoder->navigator) return decoder->navigator;
  ScriptObject* nav = MakeNavigator(decoder);
  if (!nav) return nullptr;
  // Stored and pinned only when complete, so a failed attempt is tried again at the next call.
  // Nothing here makes it a property of the window, so the pin is what keeps it alive;
  // RefreshPlugins later swaps the object under the same field.
  decoder->navigator = nav;
  js_PinRoot(decoder->cx, &decoder->navigator);
  return nav;
}

ScriptObject* lk_ComponentsObject(LkDecoder* decoder) {
  if (!decoder || !decoder->window) return nullptr;
  if (decoder->components) return decoder->components;
  ScriptObject* c = js_CreateObject(decoder->cx, &kComponentArrayClass, nullptr, decoder->window);
  if (!c) return nullptr;
  // The push-channel component never runs here: the count stays 0.
  auto* a = new (std::nothrow) ArrayData{0};
  if (!a || !js_AttachPrivate(decoder->cx, c, a)) {
    delete a;
    return nullptr;
  }
  // A failure here returns before the field is set, and the count already attached goes with the
  // object.
  if (!js_AddPropertyTable(decoder->cx, c, kArrayProperties)) return nullptr;
  decoder->components = c;
  js_PinRoot(decoder->cx, &decoder->components);
  return c;
}

ScriptObject* lk_HistoryObject(LkDecoder* decoder) {
  if (!decoder || !decoder->window) return nullptr;
  if (decoder->history) return decoder->history;
  ScriptObject* h = NewPart(decoder, &kHistoryClass, kHistoryProperties, 0);
  if (!h || !js_AddFunctionTable(decoder->cx, h, kHistoryFunctions) ||
      !js_PutNamedProperty(decoder->cx, decoder->window, "history", js_ObjectValue(h), nullptr, nullptr,
                           SCRIPT_PROP_ENUMERATE | SCRIPT_PROP_READONLY))
    return nullptr;
  // Not pinned, unlike the navigator: the window's read-only property keeps the object reachable,
  // and FinalizePart clears this field if it is collected.
  decoder->history = h;
  return h;
}

ScriptObject* lk_ScreenObject(LkDecoder* decoder, ScriptObject* owner) {
  if (!decoder || !decoder->window) return nullptr;
  // Only the window's own screen is remembered. Any other owner gets a new object at each call,
  // defined as a property on that owner.
  if (owner == decoder->window && decoder->screen) return decoder->screen;
  ScriptObject* s = NewPart(decoder, &kScreenClass, kScreenProperties, 0);
  if (!s || !js_PutNamedProperty(decoder->cx, owner, "screen", js_ObjectValue(s), nullptr, nullptr,
                                 SCRIPT_PROP_ENUMERATE | SCRIPT_PROP_READONLY))
    return nullptr;
  if (owner == decoder->window) decoder->screen = s;
  return s;
}

// Sets up the prototype that the window's bars share, once per window until lk_ForgetWindowParts
// clears it. lk_BarObject does not call this itself; it passes on whatever prototype is there.
bool lk_InitBarClass(LkDecoder* decoder) {
  if (!decoder || !decoder->window) return false;
  if (decoder->barPrototype) return true;
  decoder->barPrototype =
      js_SetUpClass(decoder->cx, decoder->window, nullptr, &kBarClass, Succeed, 0, nullptr, nullptr, nullptr, nullptr);
  return decoder->barPrototype != nullptr;
}

ScriptObject* lk_BarObject(LkDecoder* decoder, const char* name) {
  // The position of a name here is the bar's number, used both in the decoder's bars array and in
  // BarByte, so the two must change together.
  static const char* const kNames[] = {"menubar", "toolbar", "locationbar", "personalbar", "statusbar", "scrollbars"};
  if (!decoder || !decoder->window || !name) return nullptr;
  int32_t bar = -1;
  for (int32_t i = 0; i < 6; ++i)
    if (strcmp(name, kNames[i]) == 0) bar = i;
  // A second name for the personal bar: it shares number 3, and so the same object, with
  // "personalbar".
  if (strcmp(name, "directories") == 0) bar = 3;
  // A name that matched nothing gives null, which also keeps -1 from being used as an index below.
  if (bar < 0) return nullptr;
  if (decoder->bars[bar]) return decoder->bars[bar];
  ScriptObject* b = NewPart(decoder, &kBarClass, kBarProperties, bar, decoder->barPrototype);
  if (!b || !js_PutNamedProperty(decoder->cx, decoder->window, name, js_ObjectValue(b), nullptr, nullptr,
                                 SCRIPT_PROP_ENUMERATE | SCRIPT_PROP_READONLY))
    return nullptr;
  decoder->bars[bar] = b;
  return b;
}

// Must run while the decoder and its context still exist, since detaching goes through that
// context. Objects that scripts still hold afterwards find no data and leave values alone. The
// navigator and components are not touched here.
void lk_ForgetWindowParts(LkDecoder* decoder) {
  if (!decoder) return;
  Forget(decoder, &decoder->history);
  Forget(decoder, &decoder->screen);
  for (ScriptObject*& bar : decoder->bars) Forget(decoder, &bar);
  // The prototype was not made by NewPart and has no WindowPart to take back, so clearing the
  // pointer is enough.
  decoder->barPrototype = nullptr;
}
