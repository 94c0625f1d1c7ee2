// Instances, embeds and full-page plug-ins. An embed app belongs to one
// element and its context's embed list; its embed data belongs to the host
// and may outlive the element (a re-layout, a reload, printing, history), so
// that the instance survives. Embed data the host has freed may still be
// named by a saved list of layout: only records in the live set are touched.
#include <strings.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <unordered_map>

#include "docscript/lkevent.h"
#include "docscript/lkscript.h"
#include "java/bjapplet.h"
#include "java/bjava.h"
#include "layout/layout.h"
#include "layout/lolayers.h"
#include "net/diskcache.h"
#include "net/netload.h"
#include "net/netstream.h"
#include "net/neturl.h"
#include "plugins/npint.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/fewindows.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_list.h"

namespace {

// NPH_EmbedSetWindow casts the view's window record to NPWindow and passes it to the plug-in. A
// field added to one of the two types must be added to the other in the same place.
static_assert(sizeof(NPWindow) == sizeof(NPH_Window), "the view's window record is the published one");
static_assert(offsetof(NPWindow, ws_info) == offsetof(NPH_Window, info));
static_assert(offsetof(NPWindow, type) == offsetof(NPH_Window, type));

// Carries a full-page load across the page written for it: NPH_FullPageConverter fills in the
// entry and type, NPH_EmbedStart reads them when the page's one embed starts, and the app comes
// back the other way.
struct FullPageHandoff {
  // Belongs to the plug-in and is not freed here. It is null in a handoff that NPH_EmbedCreate
  // makes for printing, and NPH_EmbedStart drops an embed that finds no entry.
  NPH_MimeType* entry;
  char* type;
  // Still null after the page was written when no instance could be started.
  NPH_EmbedApp* app;
};

// Contexts()[context] makes this record on first use, and RemoveApp erases it once it has neither
// embeds nor a handoff.
struct ContextState {
  NPH_EmbedApp* embeds = nullptr;  // appended at the tail
  FullPageHandoff* handoff = nullptr;
};

// The [] operator adds an entry for an unknown context, so code that only looks something up uses
// find.
std::unordered_map<ViewContext*, ContextState>& Contexts() {
  static std::unordered_map<ViewContext*, ContextState> map;
  return map;
}

// Holds the address of each record from NewData until FreeData. A pointer of doubtful age is
// looked up here by its value before anything behind it is read.
std::set<NPH_EmbedData*>& LiveData() {
  static std::set<NPH_EmbedData*> live;
  return live;
}

// Head of a circular list: with a sentinel, inserting and removing need no special case for the
// first or last instance.
NPH_Instance g_liveSentinel = [] {
  NPH_Instance s{};
  return s;
}();
// Until the first insertion the sentinel's links are null, not circular, so anything that walks
// the list must test this flag first.
bool g_liveMade = false;

// New instances go to the front, so NPH_FirstLiveInstance returns the newest and NPH_ResetEmbeds
// destroys them in reverse order of creation.
void LiveInsert(NPH_Instance* i) {
  if (!g_liveMade) {
    g_liveSentinel.livePrev = g_liveSentinel.liveNext = &g_liveSentinel;
    g_liveMade = true;
  }
  i->liveNext = g_liveSentinel.liveNext;
  i->livePrev = &g_liveSentinel;
  g_liveSentinel.liveNext->livePrev = i;
  g_liveSentinel.liveNext = i;
}

void LiveRemove(NPH_Instance* i) {
  // A null link means the instance is not in the list. Clearing both links below keeps a second
  // removal harmless.
  if (!i->liveNext) return;
  i->livePrev->liveNext = i->liveNext;
  i->liveNext->livePrev = i->livePrev;
  i->livePrev = i->liveNext = nullptr;
}

// A print context borrows embeds that belong to the page: NPH_EmbedCreate does not move them to it
// and NPH_FreeSavedEmbed ignores its releases. A null context does not count as printing.
bool IsPrintContext(ViewContext* context) {
  return context && (context->type == 8 || context->type == 14 || context->type == 16);
}

void AppendApp(ViewContext* context, NPH_EmbedApp* app) {
  if (!context) return;
  NPH_EmbedApp** at = &Contexts()[context].embeds;
  while (*at) at = &(*at)->next;
  // An app taken over from an earlier layout is appended again, so its old link must not bring
  // other apps along.
  app->next = nullptr;
  *at = app;
}

// An app that is not in the context's list is simply not found, so callers need not know whether
// it was unlinked before.
void RemoveApp(ViewContext* context, NPH_EmbedApp* app) {
  auto it = context ? Contexts().find(context) : Contexts().end();
  if (it == Contexts().end()) return;
  for (NPH_EmbedApp** at = &it->second.embeds; *at; at = &(*at)->next)
    if (*at == app) {
      *at = app->next;
      app->next = nullptr;
      break;
    }
  // A pending handoff keeps the record even without embeds, because the converter still has to
  // collect it.
  if (!it->second.embeds && !it->second.handoff) Contexts().erase(it);
}

// Loads the host started for an embed (its source, the plug-in's requests)
// name its app and may end after the app went: only apps in this set are
// read.
std::set<NPH_EmbedApp*>& LiveApps() {
  static std::set<NPH_EmbedApp*> live;
  return live;
}

// Frees just the app: the caller unlinks it from its context with RemoveApp and deals with its
// embed data first.
void FreeApp(NPH_EmbedApp* app) {
  LiveApps().erase(app);
  free(app);
}

// Looks the app up before reading hostData, and the data before returning it. A stale app, a stale
// record and an embed without data all give null, so callers need a single test.
NPH_EmbedData* DataOf(NPH_EmbedApp* app) {
  auto* data = app && LiveApps().count(app) ? static_cast<NPH_EmbedData*>(app->hostData) : nullptr;
  return data && LiveData().count(data) ? data : nullptr;
}

NPH_EmbedData* NewData() {
  auto* data = static_cast<NPH_EmbedData*>(calloc(1, sizeof(NPH_EmbedData)));
  if (data) LiveData().insert(data);
  return data;
}

// Both the buffer and the record around it go to free, so what a plug-in hands over in its destroy
// call must come from the matching allocator.
void FreeSavedData(NPSavedData* saved) {
  if (!saved) return;
  free(saved->buf);
  free(saved);
}

// Does not end an instance the record may still name; callers do that first, since destroying an
// instance stores its saved data in this record.
void FreeData(NPH_EmbedData* data) {
  if (!data) return;
  LiveData().erase(data);
  FreeSavedData(data->saved);
  free(data);
}

// Names compare without regard to case and the first match wins. An attribute without a value
// gives null, just like a missing one.
const char* Attribute(LO_Item* element, const char* name) {
  const LO_EmbedElement& em = element->embed;
  for (int32_t i = 0; i < em.attributeCount && em.attributeNames; ++i)
    if (em.attributeNames[i] && strcasecmp(em.attributeNames[i], name) == 0)
      return em.attributeValues ? em.attributeValues[i] : nullptr;
  return nullptr;
}

// The first plug-in with an enabled entry for the type, else the first with
// an enabled "*".
NPH_PluginFile* PluginForType(const char* type, NPH_MimeType** entry) {
  // The pass is the outer loop, so an exact type in the last plug-in is preferred to a "*" in the
  // first.
  for (int pass = 0; pass < 2; ++pass)
    for (NPH_PluginFile* p = NPH_RegistryHead(); p; p = p->next)
      if (NPH_MimeType* m = NPH_FindMimeType(p, pass == 0 ? type : "*", true, false)) {
        *entry = m;
        return p;
      }
  return nullptr;
}

// Drops an embed that could not start: nothing of it stays linked.
int DropEmbed(ViewContext* context, LO_Item* element, NPH_EmbedApp* app) {
  // Must be fetched before FreeApp, because DataOf answers only for a live app.
  NPH_EmbedData* data = DataOf(app);
  RemoveApp(context, app);
  if (element && element->embed.feData == app) element->embed.feData = nullptr;
  if (element && element->embed.savedData == data) element->embed.savedData = nullptr;
  FreeData(data);
  FreeApp(app);
  // NPH_EmbedStart passes this 1 on to its caller to say that the app is gone; its other returns
  // give 0.
  return 1;
}

// Layout gives a windowed instance's element a hole for its window and a
// windowless one a painted layer.
void TellLayout(LO_Item* element, NPH_Instance* instance) {
  if (element && instance) LO_SetEmbedWindowed(element, instance->windowed);
}

// Fits the release callback of layout's saved lists, which has no context to offer. The null
// context is not a print context, so the release takes effect.
void FreeSavedNoContext(void* data) { NPH_FreeSavedEmbed(nullptr, data); }

void FreeRequests(NPH_Instance* instance) {
  while (NPH_URLRequest* r = instance->requests) {
    instance->requests = r->next;
    // The pin is lifted while the record is still held, since the release may end the record.
    if (r->holdsPin && r->url) {
      NET_PinCachedCopy(r->url, false);
      NET_ReleaseURLRecord(r->url);
    }
    free(r->rangeText);
    free(r);
  }
}

// Shows an HTML page of the host's own in the context, under the record of
// the load it stands for.
void WritePage(URLRecord* record, ViewContext* context, const char* text) {
  // The record's own type is only set aside here and put back at the end, also when copying the
  // replacement fails.
  char* type = record->contentType;
  // The converters replace the type they are given, freeing it: a copy.
  record->contentType = strdup("text/html");
  uint8_t internal = record->internalLoad;
  record->internalLoad = 1;
  if (!record->contentType) {
    record->contentType = type;
    record->internalLoad = internal;
    return;
  }
  if (NetStream* page = NET_ConverterStreamFor(FO_PRESENT, record, context)) {
    page->putBlock(page->data, text, static_cast<int32_t>(strlen(text)));
    page->complete(page->data);
    free(page);
  }
  // Frees whatever the record names by now: the copy made above, or the type a converter put in
  // its place.
  free(record->contentType);
  record->contentType = type;
  record->internalLoad = internal;
}

// ---- Java peers ------------------------------------------------------------------------

template <class R, class... A>
R Jri(JRIEnv* env, int32_t slot, A... args) {
  using Entry = R (*)(JRIEnv*, int32_t, A...);
  // The slot number both selects the function and is passed to it. The cast checks nothing, so the
  // template's result and argument types must match the entry exactly; hence typed arguments such
  // as int32_t{0} and the const JRIValue* null pointer.
  return JRI_SLOT(env, slot, Entry)(env, slot, args...);
}

// The plug-in's Java class: a global reference of the native interface to
// Java (cast to the table's pointer word), or 0.
JRIGlobalRef PluginJavaClass(NPH_PluginFile* plugin) {
  // The function table exists only while the library is loaded, so an unloaded plug-in has no
  // class.
  NPPluginFuncs* f = plugin ? plugin->functions : nullptr;
  return f ? static_cast<JRIGlobalRef>(reinterpret_cast<intptr_t>(f->javaClass)) : 0;
}

// The calling thread's Java environment while Java runs; peers never
// start Java.
JRIEnv* PeerEnv() { return BJ_GetJavaState() == BJ_JAVA_RUNNING ? BJ_EnsureJavaEnv(nullptr) : nullptr; }

// Reports and clears a pending exception, so that it does not carry over into the next call made
// to Java.
void DropException(JRIEnv* env) {
  if (!JRI_PendingException(env)) return;
  Jri<void>(env, JRI_ExceptionDescribe);
  JRI_ClearException(env);
}

JRIGlobalRef g_pluginClass = 0;  // corvanis/plugin/Plugin, looked up once

JRIClass PluginClass(JRIEnv* env) {
  // A failed lookup leaves the reference at 0, so the next call tries again.
  if (!g_pluginClass) {
    if (JRIClass c = JRI_FindClassOf(env, "corvanis/plugin/Plugin"))
      g_pluginClass = Jri<JRIGlobalRef>(env, JRI_NewGlobalRef, c);
  }
  // Each call gives a new local reference made from the global one; the callers here have a native
  // scope open that ends it.
  return g_pluginClass ? Jri<JRIRef>(env, JRI_GetGlobalRef, g_pluginClass) : nullptr;
}

// Peers hold a handle from this table, never an instance's address.
std::unordered_map<int32_t, NPH_Instance*>& PeerHandles() {
  static std::unordered_map<int32_t, NPH_Instance*> handles;
  return handles;
}
int32_t NewPeerHandle(NPH_Instance* instance) {
  // Handles run from 1 to INT32_MAX, then start at 1 again, skipping those still in use. 0 is
  // never given out, because it means that an instance has no handle.
  static int32_t next = 0;
  do next = next == INT32_MAX ? 1 : next + 1;
  while (PeerHandles().count(next));
  PeerHandles()[next] = instance;
  return next;
}

// Compares addresses while walking the list and never reads through the argument, so a pointer to
// an instance that has ended may be passed.
bool IsLive(NPH_Instance* instance) {
  if (!instance || !g_liveMade) return false;
  for (NPH_Instance* i = g_liveSentinel.liveNext; i != &g_liveSentinel; i = i->liveNext)
    if (i == instance) return true;
  return false;
}

// The peer's window field gets the instance's window object (both kept).
void StoreWindow(JRIEnv* env, NPH_Instance* instance) {
  // The peer and the window may arrive in either order: MakePeer and NPH_SetInstanceWindowObject
  // both call this, and nothing happens until both are there. The caller must have a native scope
  // open.
  if (instance->javaPeer <= 0 || !instance->windowObject) return;
  JRIClass base = PluginClass(env);
  JRIFieldID window =
      base ? Jri<JRIFieldID>(env, JRI_GetFieldID, base, "window", "Lcorvanis/javascript/JSObject;") : -1;
  JRIRef peer = Jri<JRIRef>(env, JRI_GetGlobalRef, static_cast<JRIGlobalRef>(instance->javaPeer));
  JRIRef object = Jri<JRIRef>(env, JRI_GetGlobalRef, static_cast<JRIGlobalRef>(instance->windowObject));
  if (window >= 0 && peer && object) Jri<void>(env, JRI_SetField + JRI_T_OBJECT, peer, window, object);
  DropException(env);
}

// An object of the plug-in's Java class (which must be a Plugin) made with
// its no-argument constructor, given its handle and window, then init.
bool MakePeer(JRIEnv* env, NPH_Instance* instance) {
  JRIGlobalRef own = PluginJavaClass(instance->plugin);
  if (!env || !own) return false;
  jri_BeginNativeScope(env);
  bool made = false;
  JRIClass base = PluginClass(env);
  JRIClass cls = Jri<JRIRef>(env, JRI_GetGlobalRef, own);
  // The field and method IDs used on the new object come from the base class and are valid only
  // for its subclasses, so any other class gets no peer.
  if (base && cls && Jri<uint8_t>(env, JRI_IsSubclassOf, cls, base)) {
    const JRIValue* none = nullptr;
    JRIMethodID make = JRI_MethodID(env, cls, "<init>", "()V");
    JRIRef object = make >= 0 ? Jri<JRIRef>(env, JRI_NewObject + JRI_F_ARRAY, cls, make, none) : nullptr;
    // The object's local reference ends with the scope, so the instance keeps a global one. A
    // constructor that threw gives no peer.
    JRIGlobalRef peer = object && !JRI_PendingException(env) ? Jri<JRIGlobalRef>(env, JRI_NewGlobalRef, object) : 0;
    JRIFieldID handle = Jri<JRIFieldID>(env, JRI_GetFieldID, base, "peer", "I");
    JRIMethodID init = JRI_MethodID(env, base, "init", "()V");
    if (peer && handle >= 0 && init >= 0) {
      instance->javaPeer = peer;
      // The handle and window are set before init runs, so the plug-in's init can already use
      // both.
      instance->peerHandle = NewPeerHandle(instance);
      StoreWindow(env, instance);
      Jri<void>(env, JRI_SetField + JRI_T_INT, object, handle, instance->peerHandle);
      // The slot sum picks the result type, with three call forms for each type, and then the form
      // that takes an argument array. init has no arguments, so the array is null.
      Jri<JRIRef>(env, JRI_CallMethod + 3 * JRI_T_OBJECT + JRI_F_ARRAY, object, init, none);
      // An exception thrown by init is cleared below and does not undo the peer.
      made = true;
    } else if (peer) {
      // Without the base class's field or method the object is of no use; disposing of the
      // reference lets Java collect it.
      Jri<void>(env, JRI_DisposeGlobalRef, peer);
    }
  }
  DropException(env);
  jri_EndNativeScope(env);
  return made;
}

// The instance ends: its peer's destroy runs, its handle is cleared, and
// the references go.
void EndJavaPeer(NPH_Instance* instance) {
  // The handle leaves the table first, so a call back from the peer's destroy no longer finds the
  // ending instance.
  if (instance->peerHandle) PeerHandles().erase(instance->peerHandle);
  instance->peerHandle = 0;
  // Without running Java there is no environment, and the references are then just forgotten.
  JRIEnv* env = (instance->javaPeer > 0 || instance->windowObject) ? PeerEnv() : nullptr;
  if (env) {
    jri_BeginNativeScope(env);
    if (instance->javaPeer > 0) {
      auto peerRef = static_cast<JRIGlobalRef>(instance->javaPeer);
      JRIRef peer = Jri<JRIRef>(env, JRI_GetGlobalRef, peerRef);
      JRIClass base = PluginClass(env);
      JRIMethodID destroy = base ? JRI_MethodID(env, base, "destroy", "()V") : -1;
      JRIFieldID handle = base ? Jri<JRIFieldID>(env, JRI_GetFieldID, base, "peer", "I") : -1;
      const JRIValue* none = nullptr;
      if (peer && destroy >= 0) Jri<JRIRef>(env, JRI_CallMethod + 3 * JRI_T_OBJECT + JRI_F_ARRAY, peer, destroy, none);
      // Cleared right away, so that a destroy that throws does not keep the handle field from
      // being reset.
      DropException(env);
      if (peer && handle >= 0) Jri<void>(env, JRI_SetField + JRI_T_INT, peer, handle, int32_t{0});
      DropException(env);
      Jri<void>(env, JRI_DisposeGlobalRef, peerRef);
    }
    if (instance->windowObject) Jri<void>(env, JRI_DisposeGlobalRef, static_cast<JRIGlobalRef>(instance->windowObject));
    jri_EndNativeScope(env);
  }
  // -1, the mark that no peer could be made, is kept on purpose. 0 means not tried yet and a
  // positive value is a global reference.
  if (instance->javaPeer > 0) instance->javaPeer = 0;
  instance->windowObject = 0;
}

// The library goes with its last instance; the host drops the plug-in's
// Java class reference first.
void UnloadLibrary(NPH_PluginFile* plugin) {
  // The class reference is stored in the plug-in's function table, so it must be read and cleared
  // before the library goes. Afterwards functions is null, which the other code here takes as not
  // loaded.
  if (JRIGlobalRef cls = PluginJavaClass(plugin)) {
    if (JRIEnv* env = PeerEnv()) Jri<void>(env, JRI_DisposeGlobalRef, cls);
    plugin->functions->javaClass = nullptr;
  }
  FE_UnloadPluginLibrary(plugin->library);
  plugin->functions = nullptr;
}

}  // namespace

bool NPH_IsLiveApp(NPH_EmbedApp* app) { return app && LiveApps().count(app); }

// ndata points back at the record that contains the npp. It is set before newp is called, so
// requests the plug-in makes from inside newp already find their instance.
NPH_Instance* NPH_InstanceOf(NPP npp) { return npp ? static_cast<NPH_Instance*>(npp->ndata) : nullptr; }

NPH_Instance* NPH_FirstLiveInstance() {
  return g_liveMade && g_liveSentinel.liveNext != &g_liveSentinel ? g_liveSentinel.liveNext : nullptr;
}

int32_t NPH_LiveInstanceCount() {
  int32_t n = 0;
  if (g_liveMade)
    for (NPH_Instance* i = g_liveSentinel.liveNext; i != &g_liveSentinel; i = i->liveNext) ++n;
  return n;
}

// The result points into the instance record and is valid only as long as the instance.
NPP NPH_EmbedInstance(NPH_EmbedApp* app) {
  NPH_EmbedData* data = DataOf(app);
  return data && data->instance ? &data->instance->npp : nullptr;
}

void NPH_TellLayoutWindowed(NPH_EmbedApp* app) {
  if (NPH_EmbedData* data = DataOf(app)) TellLayout(data->element, data->instance);
}

NPH_EmbedApp* NPH_ContextEmbeds(ViewContext* context) {
  auto it = Contexts().find(context);
  return it == Contexts().end() ? nullptr : it->second.embeds;
}

// Loads the library for the first instance, then builds the record and calls the plug-in's newp.
// Any failure returns null with everything undone. The caller stores the result in the embed data;
// this method reads that data but does not link the instance to it.
NPH_Instance* NPH_NewInstance(NPH_PluginFile* plugin, ViewContext* context, NPH_EmbedApp* app, NPH_MimeType* mimeType,
                              const char* type) {
  if (!plugin || !type) return nullptr;
  // The count rises only after newp succeeded, so this also tells the failure paths whether this
  // call loaded the library. If other instances run, the library must stay.
  bool first = plugin->instanceCount == 0;
  if (first) {
    if (context && context->ops && context->ops->showProgressText)
      context->ops->showProgressText(context, "Loading plug-in");
    plugin->functions = FE_LoadPluginLibrary(plugin->library, &NPH_BrowserFuncTable);
    if (!plugin->functions) {
      char text[1024];
      snprintf(text, sizeof text, kLoadFailedAlert, plugin->name ? plugin->name : "", type);
      FE_ShowAlert(context, text);
      return nullptr;
    }
  }
  auto unload = [&] {
    if (first) UnloadLibrary(plugin);
  };
  auto* instance = static_cast<NPH_Instance*>(calloc(1, sizeof(NPH_Instance)));
  char* typeCopy = strdup(type);
  if (!instance || !typeCopy) {
    free(instance);
    free(typeCopy);
    unload();
    return nullptr;
  }
  NPH_EmbedData* data = DataOf(app);
  instance->plugin = plugin;
  instance->context = context;
  instance->app = app;
  instance->mimeType = mimeType;
  // Callers must set the app's displayType before they come here, since it decides between full
  // page and embed.
  instance->mode = app && app->displayType == 1 ? NP_FULL : NP_EMBED;
  instance->type = typeCopy;
  // Windowed is the starting value. Callers tell layout only after newp has returned, when the
  // flag is final for the start.
  instance->windowed = 1;
  instance->npp.ndata = instance;
  instance->layer = data && data->element ? data->element->embed.layer : nullptr;
  if (app) app->feState = 2;
  // Must come before newp, so that IsLive already accepts the instance in calls made from there.
  LiveInsert(instance);
  NPError rc = NPERR_NO_ERROR;
  if (NPPluginFuncs* f = plugin->functions; f && f->newp) {
    // The embed data stays the owner of what an earlier instance saved; the plug-in is lent it for
    // the start.
    NPSavedData* saved = data ? data->saved : nullptr;
    // A full-page instance has no attributes of its own and gets one fixed pair. The strings are
    // writable local arrays because the interface takes char*, and they last only for the call.
    if (instance->mode == NP_FULL) {
      char name[] = "PALETTE";
      char value[] = "foreground";
      char* names[] = {name};
      char* values[] = {value};
      rc = f->newp(instance->type, &instance->npp, NP_FULL, 1, names, values, saved);
    } else {
      LO_Item* element = data ? data->element : nullptr;
      int16_t argc = element ? static_cast<int16_t>(element->embed.attributeCount) : 0;
      rc = f->newp(instance->type, &instance->npp, NP_EMBED, argc, element ? element->embed.attributeNames : nullptr,
                   element ? element->embed.attributeValues : nullptr, saved);
    }
  }
  // destroy is not called for an instance that never started. It is not yet in the plug-in's list
  // or count either, so only the live list and the memory are undone.
  if (rc != NPERR_NO_ERROR) {
    LiveRemove(instance);
    free(instance->type);
    free(instance);
    unload();
    return nullptr;
  }
  instance->next = plugin->instances;
  plugin->instances = instance;
  ++plugin->instanceCount;
  // Scripting makes the peer and hands it the window's object, before the
  // page's load handler may reach the embed.
  if (context && PluginJavaClass(plugin)) lk_PluginInstanceNotice(context, instance);
  // Scripting may wait for the page's embeds before it calls the document
  // loaded.
  if (context && LO_TakeStartingEmbed(context)) lk_PostDocumentEvent(context, LK_XFER_DONE, nullptr, nullptr, 0, 0);
  return instance;
}

// Order matters here: streams end while the plug-in can still be told, its destroy runs next, then
// the Java peer ends, and only then may the library go. The record itself is freed last.
void NPH_DestroyInstance(NPH_Instance* instance) {
  if (!instance) return;
  NPH_PluginFile* plugin = instance->plugin;
  while (NPH_Stream* s = instance->streams) {
    // Lets a stream held open for seeks end as well. The loop relies on NPH_EndStream taking the
    // stream off the instance's list.
    s->keepOpen = 0;
    if (s->url) s->url->ownerData = nullptr;
    NPH_EndStream(s, NPRES_USER_BREAK);
  }
  NPPluginFuncs* f = plugin ? plugin->functions : nullptr;
  if (f && f->destroy) {
    NPSavedData* save = nullptr;
    f->destroy(&instance->npp, &save);
    if (NPH_EmbedData* data = DataOf(instance->app)) {
      // A plug-in may hand back the very record it was given at its start; freeing that would
      // leave data->saved pointing at freed memory.
      if (data->saved != save) FreeSavedData(data->saved);
      data->saved = save;
    } else {
      // No live embed record can keep the data for a later instance, so it ends here.
      FreeSavedData(save);
    }
  }
  EndJavaPeer(instance);
  if (plugin) {
    for (NPH_Instance** at = &plugin->instances; *at; at = &(*at)->next)
      if (*at == instance) {
        *at = instance->next;
        break;
      }
    // The library is unloaded with the last instance; the next NPH_NewInstance finds a count of 0
    // and loads it again.
    if (--plugin->instanceCount <= 0) {
      plugin->instanceCount = 0;
      UnloadLibrary(plugin);
      plugin->instances = nullptr;
    }
  }
  // The embed's record must not name the instance any more (an exit
  // destroys instances whose elements go later).
  if (NPH_EmbedData* data = DataOf(instance->app); data && data->instance == instance) data->instance = nullptr;
  FreeRequests(instance);
  if (instance->heldRequest) NET_ReleaseURLRecord(instance->heldRequest);
  free(instance->type);
  LiveRemove(instance);
  free(instance);
}

// Gives an element its app in one of three ways: a saved embed lends it to a print context, a
// saved embed moves to the new element, or a new app is made, possibly with the data an ended
// instance left behind.
NPH_EmbedApp* NPH_EmbedCreate(ViewContext* context, LO_Item* element) {
  if (!context || !element) return nullptr;
  LO_EmbedElement& em = element->embed;
  auto* taken = static_cast<NPH_EmbedData*>(em.savedData);
  // The element may carry a pointer from an old saved list; one that is no longer live counts as
  // none.
  if (taken && !LiveData().count(taken)) taken = nullptr;
  em.savedData = nullptr;
  if (taken && taken->state == kEmbedSaved && taken->app) {
    NPH_EmbedApp* app = taken->app;
    // For printing, the data keeps naming the page's own element and context. A full-page app is
    // also noted in the print context's handoff.
    if (IsPrintContext(context)) {
      if (app->displayType == 1) {
        ContextState& cs = Contexts()[context];
        if (!cs.handoff) cs.handoff = static_cast<FullPageHandoff*>(calloc(1, sizeof(FullPageHandoff)));
        if (cs.handoff) cs.handoff->app = app;
      }
      if (context->compositor) TellLayout(element, taken->instance);
    } else {
      // The embed was detached when its old element went, so element, context, list place and
      // layer are all set anew while the instance runs on.
      taken->element = element;
      taken->context = context;
      AppendApp(context, app);
      if (taken->instance) {
        taken->instance->context = context;
        taken->instance->layer = em.layer;
      }
      taken->state = kEmbedActive;
      TellLayout(element, taken->instance);
    }
    // Counts the elements that share the app. A page's embed has 1; printing makes it 2, and
    // deleting the print copy brings it back to 1, so NPH_EmbedDelete leaves the instance alone.
    // After a re-layout it goes from 0 to 1.
    ++taken->references;
    return app;
  }
  // Data left by an ended instance has no app but may hold the plug-in's saved data, which the
  // next instance then receives.
  NPH_EmbedData* data = taken ? taken : NewData();
  auto* app = static_cast<NPH_EmbedApp*>(calloc(1, sizeof(NPH_EmbedApp)));
  if (!data || !app) {
    free(app);
    // Data that was taken over is not freed here, as it was not made by this call.
    if (!taken) FreeData(data);
    return nullptr;
  }
  LiveApps().insert(app);
  data->state = kEmbedActive;
  data->element = element;
  data->references = 1;
  data->app = app;
  data->context = context;
  app->hostData = data;
  AppendApp(context, app);
  return app;
}

// Returns 1 when the embed was dropped and app is no longer valid, otherwise 0, also when there
// was nothing to start.
int NPH_EmbedStart(ViewContext* context, LO_Item* element, NPH_EmbedApp* app) {
  NPH_EmbedData* data = DataOf(app);
  if (!context || !element || !data) return 0;
  // An embed taken over by a new element still has this set, so its instance is not started a
  // second time.
  if (data->started) return 0;
  data->started = 1;
  // With a type attribute the instance is made at once, without waiting for the source to load.
  if (const char* type = Attribute(element, "type")) {
    app->displayType = 2;
    NPH_MimeType* entry = nullptr;
    if (NPH_PluginFile* p = PluginForType(type, &entry)) {
      data->instance = NPH_NewInstance(p, context, app, entry, type);
      if (!data->instance) return DropEmbed(context, element, app);
      data->plugin = p;
      TellLayout(element, data->instance);
    }
  }
  const char* src = Attribute(element, "src");
  if (!src) return 0;
  // This src marks the page that NPH_FullPageConverter writes; any other value is an ordinary
  // source to fetch.
  if (strcmp(src, "internal-external-plugin") != 0) {
    app->displayType = 2;
    if (!element->embed.source) return 0;
    URLRecord* url = NET_AllocURLRecord(element->embed.source, 0);
    if (!url) return 0;
    // The load may outlast the app, so whoever reads this pointer later must check it with
    // NPH_IsLiveApp or DataOf first.
    url->ownerData = app;
    // The plug-ins' exit routine: a stream kept open for seeks forgets the
    // record before it goes.
    NET_BeginURLLoad(url, 76, context, NPH_PluginExit);
    return 0;
  }
  // Set before NPH_NewInstance, which derives the full-page mode from it.
  app->displayType = 1;
  auto it = Contexts().find(context);
  FullPageHandoff* handoff = it == Contexts().end() ? nullptr : it->second.handoff;
  // Without a waiting converter there is no entry to start from, for example when another page
  // uses the same src.
  if (!handoff || !handoff->entry) return DropEmbed(context, element, app);
  NPH_PluginFile* plugin = handoff->entry->plugin;
  NPH_Instance* instance = NPH_NewInstance(plugin, context, app, handoff->entry, handoff->type);
  if (!instance) return DropEmbed(context, element, app);
  // Tells the waiting converter which app, and through it which instance, gets the stream.
  handoff->app = app;
  data->plugin = plugin;
  data->instance = instance;
  TellLayout(element, instance);
  return 0;
}

void NPH_EmbedSetWindow(NPH_EmbedApp* app) {
  NPH_EmbedData* data = DataOf(app);
  // The window may arrive before the instance or after it; the plug-in is told only when both
  // exist.
  if (!data || !data->instance || !app->window) return;
  if (data->element && (data->element->embed.attrFlags & LO_ELE_EMBED_HIDDEN)) return;
  NPH_Instance* instance = data->instance;
  if (NPPluginFuncs* f = instance->plugin->functions; f && f->setwindow)
    f->setwindow(&instance->npp, reinterpret_cast<NPWindow*>(app->window));
}

// Returns 1 when the app was freed. With 0 the element had none, or the app lives on for another
// element or for the next layout.
int NPH_EmbedDelete(ViewContext* context, LO_Item* element) {
  auto* app = element ? static_cast<NPH_EmbedApp*>(element->embed.feData) : nullptr;
  if (!app) return 0;
  element->embed.feData = nullptr;
  if (NPH_EmbedData* data = DataOf(app)) {
    // Leaves the data with the element, so that layout can hand it to the element that follows.
    element->embed.savedData = data;
    if (--data->references > 0) {
      data->state = kEmbedSaved;
      return 0;
    }
    // The element goes but the instance stays: it is cut off from element and context and waits
    // for NPH_EmbedCreate to attach it again.
    if (data->state == kEmbedRelayout) {
      data->state = kEmbedSaved;
      data->element = nullptr;
      RemoveApp(context, app);
      if (data->instance) data->instance->context = nullptr;
      return 0;
    }
    if (data->instance) {
      // Must run while the app is live and still linked to its data, because that is how the
      // plug-in's saved data finds its place. The record then stays behind as the carrier of that
      // data.
      NPH_DestroyInstance(data->instance);
      data->app = nullptr;
      data->instance = nullptr;
      data->element = nullptr;
      data->plugin = nullptr;
      data->started = 0;
      data->state = kEmbedGone;
    } else {
      // Nothing ran, so there is nothing to save, and neither the element nor the app may go on
      // naming the freed record.
      element->embed.savedData = nullptr;
      app->hostData = nullptr;
      FreeData(data);
    }
  }
  RemoveApp(context, app);
  FreeApp(app);
  return 1;
}

// False means that the plug-in was not asked to print: there was no instance, no print record or
// no print function.
bool NPH_EmbedPrint(NPH_EmbedApp* app, NPPrint* print) {
  NPH_EmbedData* data = DataOf(app);
  NPH_Instance* instance = data ? data->instance : nullptr;
  if (!instance || !print) return false;
  NPPluginFuncs* f = instance->plugin->functions;
  if (!f || !f->print) return false;
  f->print(&instance->npp, print);
  return true;
}

void NPH_MarkEmbedRelayout(LO_Item* element) {
  auto* app = element ? static_cast<NPH_EmbedApp*>(element->embed.feData) : nullptr;
  // Makes the next NPH_EmbedDelete keep the instance. Data whose instance has already ended stays
  // as it is.
  if (NPH_EmbedData* data = DataOf(app); data && data->state != kEmbedGone) data->state = kEmbedRelayout;
}

void NPH_MarkEmbedsReloading(ViewContext* context) {
  if (!context) return;
  for (NPH_EmbedApp* app = NPH_ContextEmbeds(context); app; app = app->next)
    if (NPH_EmbedData* data = DataOf(app); data && data->state != kEmbedGone) data->state = kEmbedRelayout;
  // The step function moves the pointer it is given, so the walk uses a copy and leaves the
  // context's child list alone.
  XPObjectList* cursor = context->gridChildren;
  if (cursor)
    while (void* child = XP_ListStepObject(&cursor)) NPH_MarkEmbedsReloading(static_cast<ViewContext*>(child));
}

// Returns 0, or -1 on failure. The list is made for the first embed found, so a page without
// embeds leaves *block as it was.
int32_t NPH_SaveEmbedsForPrint(ViewContext* context, LO_SavedObjectList** block) {
  if (!block) return -1;
  for (NPH_EmbedApp* app = NPH_ContextEmbeds(context); app; app = app->next) {
    NPH_EmbedData* data = DataOf(app);
    if (!data || !data->element) continue;
    if (!*block && !(*block = LO_MakeSavedObjectList())) return -1;
    // The saved state is what makes NPH_EmbedCreate lend this app to the print copy. The element
    // stays set, so releasing the list later just makes the embed active again.
    data->state = kEmbedSaved;
    if (!LO_RecordSavedEmbed(*block, data, FreeSavedNoContext, data->element->embed.embedNumber)) return -1;
  }
  return 0;
}

void NPH_FreeSavedEmbed(ViewContext* context, void* embedData) {
  auto* data = static_cast<NPH_EmbedData*>(embedData);
  if (!data || !LiveData().count(data) || IsPrintContext(context)) return;
  // Still shown by an element: the element owns it (a print list or an
  // old entry let go of it); a saved mark goes back to active.
  if (data->element) {
    if (data->state == kEmbedSaved) data->state = kEmbedActive;
    return;
  }
  // Data of an ended instance has no app, and then only the record and its saved data go.
  if (NPH_EmbedApp* app = data->app) {
    // Comes before FreeApp and FreeData: the plug-in's destroy may still store saved data in the
    // record, which FreeData then frees.
    if (data->instance) NPH_DestroyInstance(data->instance);
    RemoveApp(data->context, app);
    FreeApp(app);
  }
  FreeData(data);
}

bool NPH_HasJavaClass(LO_Item* element) {
  auto* app = element ? static_cast<NPH_EmbedApp*>(element->embed.feData) : nullptr;
  NPH_EmbedData* data = DataOf(app);
  NPH_Instance* instance = data ? data->instance : nullptr;
  return instance && instance->plugin->functions && instance->plugin->functions->javaClass;
}

void* NPN_GetJavaEnv() {
  NPH_AssertBrowserThread();
  // Asks for the environment whatever state Java is in, while PeerEnv asks only when Java already
  // runs.
  return BJ_EnsureJavaEnv(nullptr);
}

void* NPN_GetJavaPeer(NPP npp) {
  NPH_AssertBrowserThread();
  NPH_Instance* instance = NPH_InstanceOf(npp);
  if (!instance || instance->javaPeer == -1) return nullptr;
  return NPH_MakeJavaPeer(instance);
}

// Makes the peer on the first call and later refreshes its window. Gives null for an instance that
// has ended or whose peer failed.
void* NPH_MakeJavaPeer(NPH_Instance* instance) {
  if (!IsLive(instance) || instance->javaPeer == -1) return nullptr;
  JRIEnv* env = PeerEnv();
  if (instance->javaPeer == 0) {
    if (!MakePeer(env, instance)) {
      // The failure is remembered, so no later call tries the class or its constructor again. This
      // includes a first call made while Java was not running.
      instance->javaPeer = -1;
      return nullptr;
    }
  } else if (env) {
    jri_BeginNativeScope(env);
    StoreWindow(env, instance);
    jri_EndNativeScope(env);
  }
  // A handle of the caller's own, outside the scope the work ran in.
  return env ? Jri<JRIRef>(env, JRI_GetGlobalRef, static_cast<JRIGlobalRef>(instance->javaPeer)) : nullptr;
}

void NPH_SetInstanceWindowObject(NPH_Instance* instance) {
  if (!IsLive(instance) || !instance->context) return;
  JRIEnv* env = PeerEnv();
  if (!env) return;
  jri_BeginNativeScope(env);
  if (auto window = static_cast<JRIRef>(BJ_WindowJavaObject(instance->context))) {
    // The new reference is secured before the old one is dropped, so a failure keeps the previous
    // window.
    if (JRIGlobalRef kept = Jri<JRIGlobalRef>(env, JRI_NewGlobalRef, window)) {
      if (instance->windowObject)
        Jri<void>(env, JRI_DisposeGlobalRef, static_cast<JRIGlobalRef>(instance->windowObject));
      instance->windowObject = kept;
      StoreWindow(env, instance);
    }
  }
  DropException(env);
  jri_EndNativeScope(env);
}

// Returns the global reference itself in a pointer, not a local handle as NPH_MakeJavaPeer does.
// It makes no peer; 0 and -1 both give null.
void* NPH_InstanceJavaPeer(NPH_Instance* instance) {
  if (!IsLive(instance) || instance->javaPeer <= 0) return nullptr;
  return reinterpret_cast<void*>(instance->javaPeer);
}

void* NPH_EmbedJavaPeer(LO_Item* element) {
  // The type is checked first, because the embed fields mean something only in an embed element.
  auto* app = element && element->type == LO_EMBED ? static_cast<NPH_EmbedApp*>(element->embed.feData) : nullptr;
  NPH_EmbedData* data = DataOf(app);
  return NPH_InstanceJavaPeer(data ? data->instance : nullptr);
}

// EndJavaPeer removes the handle, so a Java object that outlives its instance gets null here.
NPH_Instance* NPH_InstanceOfPeerHandle(int32_t handle) {
  auto found = PeerHandles().find(handle);
  return found == PeerHandles().end() ? nullptr : found->second;
}

// Starts a full-page instance by way of a small page: it leaves a handoff with the context, writes
// the page so that its embed starts, collects the app, and returns a stream that feeds the load to
// the new instance.
NetStream* NPH_FullPageConverter(int32_t, void* closure, URLRecord* record, ViewContext* context) {
  auto* plugin = static_cast<NPH_PluginFile*>(closure);
  if (!plugin || !record || !context || !record->contentType) return nullptr;
  NPH_MimeType* entry = NPH_FindMimeType(plugin, record->contentType, true, true);
  if (!entry) return nullptr;
  // The audio player plays in a small window of its own, so the page the
  // link was followed from stays.
  if (plugin->name && strcasecmp(plugin->name, "Tunewick") == 0 && context->history.current) {
    WindowChrome chrome{};
    chrome.innerWidth = 145;
    chrome.innerHeight = 61;
    chrome.closable = 1;
    ViewContext* player = FE_NewWindowContext(context, nullptr, nullptr, &chrome);
    if (!player) return nullptr;
    if (BJ_GetJavaState() == BJ_JAVA_NOT_STARTED) {
      char page[200];
      snprintf(page, sizeof page, "<HTML><p><CENTER>%s</CENTER></HTML>", "Starting Java...");
      WritePage(record, player, page);
    }
    // The load moves to the new window, and from here on context means that window, so the handoff
    // and the embed belong to it.
    NET_HandOverLoad(record, player, nullptr);
    context = player;
  }
  auto* handoff = static_cast<FullPageHandoff*>(calloc(1, sizeof(FullPageHandoff)));
  if (!handoff || !(handoff->type = strdup(record->contentType))) {
    free(handoff);
    return nullptr;
  }
  handoff->entry = entry;
  // Must be in place before the page is written, because the embed starts while WritePage runs.
  Contexts()[context].handoff = handoff;
  // The page whose one embed becomes the full-page instance.
  WritePage(record, context, "<embed src=internal-external-plugin width=1 height=1>");
  NPH_EmbedApp* app = handoff->app;
  // Looked up afresh, since creating or dropping the embed can change the table. The pointer is
  // cleared before the handoff is freed.
  if (auto it = Contexts().find(context); it != Contexts().end()) {
    it->second.handoff = nullptr;
    if (!it->second.embeds) Contexts().erase(it);
  }
  free(handoff->type);
  free(handoff);
  NPH_EmbedData* data = DataOf(app);
  // The embed was not created or its plug-in would not start, so there is no one to receive the
  // data.
  if (!data || !data->instance) return nullptr;
  record->ownerData = app;
  return NPH_NewPluginStream(record, plugin, data->instance);
}

// Instances go first, while their apps and data are still live, so that each ends in the normal
// way. Apps and handoffs follow, and last the data that no context lists any more.
void NPH_ResetEmbeds() {
  while (NPH_Instance* i = NPH_FirstLiveInstance()) NPH_DestroyInstance(i);
  for (auto& [context, cs] : Contexts()) {
    while (NPH_EmbedApp* app = cs.embeds) {
      cs.embeds = app->next;
      FreeData(DataOf(app));
      FreeApp(app);
    }
    if (cs.handoff) {
      free(cs.handoff->type);
      free(cs.handoff);
    }
  }
  Contexts().clear();
  LiveApps().clear();
  // FreeData erases from the live set, so the loop runs over a copy.
  for (NPH_EmbedData* data : std::set<NPH_EmbedData*>(LiveData())) FreeData(data);
}
