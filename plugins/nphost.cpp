// Start-up and exit of the plug-in host, and the browser function table
// every plug-in library receives: filled once at start-up and never changed,
// so a library loaded by a later rescan sees the same table.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "docscript/lkscript.h"
#include "layout/lyrcomp.h"
#include "net/netload.h"
#include "net/netmultipart.h"
#include "net/netstream.h"
#include "net/protocols/httpreq.h"
#include "plugins/npint.h"
#include "prefs/prefapi.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/feevents.h"
#include "runtime/rterror.h"
#include "runtime/rtthread.h"
#include "runtime/viewcontext.h"

// Runs the plug-in host's side of the browser: it answers calls from plug-ins, hands the embed and
// scripting operations to the front end and the script engine, and starts and stops the host.
// Plug-ins call in through this table, whose entries turn an NPP into its NPH_Instance and then
// act on the instance's context, layer or compositor. Calls the other way go through two operation
// tables, partly by way of small adapters that fit the host's functions to the signatures wanted.
// NPH_StartPluginHost sets all this up before it scans for plug-ins, and NPH_ShutdownPluginHost
// destroys the remaining instances.
NPBrowserFuncs NPH_BrowserFuncTable;

void NPH_AssertBrowserThread() {
  // Every host record is the browser thread's; a plug-in calling in from a
  // thread of its own would race with it.
  RtThread* browser = FE_BrowserThread();
  // With no browser thread known yet the check passes, so calls made early in start-up don't trip
  // it.
  PR_ASSERT(!browser || PR_ThreadSelf() == browser);
}

namespace {

// Alerts and builds nothing: no plug-in takes the embed's type.
NetStream* NoPluginConverter(int32_t, void*, URLRecord* record, ViewContext* context) {
  // A content type too long for the buffer is cut off by snprintf, and a missing record or type
  // shows as empty text.
  char text[512];
  snprintf(text, sizeof text, kNoPluginAlert, record && record->contentType ? record->contentType : "");
  FE_ShowAlert(context, text);
  return nullptr;
}

// The message is dropped quietly if the NPP has no instance, or if its context has no way to show
// progress text.
void NPN_Status(NPP npp, const char* message) {
  NPH_AssertBrowserThread();
  NPH_Instance* instance = NPH_InstanceOf(npp);
  ViewContext* context = instance ? instance->context : nullptr;
  if (context && context->ops && context->ops->showProgressText) context->ops->showProgressText(context, message);
}

const char* NPN_UserAgent(NPP) {
  NPH_AssertBrowserThread();
  // Built on the first call and then kept, so the plug-in may hold the pointer and must not free
  // it. A version that changes later isn't picked up. If strdup fails the caller gets null, and
  // the next call tries again.
  static char* text = nullptr;
  if (!text) {
    char buffer[200];
    const char* version = NET_UserAgentVersion();
    // The precisions bound the result at 100 + 1 + 90 = 191 characters plus the terminator, which
    // fits the 200 bytes, so a long name can't push the version out.
    snprintf(buffer, sizeof buffer, "%.100s/%.90s", kUserAgentName, version ? version : "");
    text = strdup(buffer);
  }
  return text;
}

// Plain malloc, matched by the free in NPN_MemFree: a block obtained here must go back through
// there, and both must stay on the same allocator.
void* NPN_MemAlloc(uint32_t size) {
  NPH_AssertBrowserThread();
  return malloc(size);
}
void NPN_MemFree(void* pointer) {
  NPH_AssertBrowserThread();
  free(pointer);
}
// Zero tells the plug-in that no memory was released; the host keeps no cache to flush.
uint32_t NPN_MemFlush(uint32_t) {
  NPH_AssertBrowserThread();
  return 0;
}

// Preferences and the offline state are answered here and everything else is passed to the front
// end. The npp isn't checked, so the cases handled here also work without an instance.
NPError NPN_GetValue(NPP npp, int variable, void* value) {
  NPH_AssertBrowserThread();
  if (!value) return NPERR_INVALID_PARAM;
  switch (variable) {
    case NPNVjavascriptEnabledBool:
    case NPNVasdEnabledBool: {
      bool on = false;
      int rc = PREF_ReadBool(variable == NPNVjavascriptEnabledBool ? "javascript.enabled" : "autoupdate.enabled", &on);
      // The plug-in's variable is written only when the preference was read; on failure it keeps
      // its old contents and the error code is the only signal.
      if (rc == 0) *static_cast<NPBool*>(value) = on;
      return rc == 0 ? NPERR_NO_ERROR : NPERR_GENERIC_ERROR;
    }
    case NPNVisOfflineBool: *static_cast<NPBool*>(value) = NET_WorkingOffline(); return NPERR_NO_ERROR;
    default: return FE_PluginGetValue(npp, variable, value);
  }
}

NPError NPN_SetValue(NPP npp, int variable, void* value) {
  NPH_AssertBrowserThread();
  NPH_Instance* instance = NPH_InstanceOf(npp);
  if (!instance) return NPERR_INVALID_INSTANCE_ERROR;
  switch (variable) {
    // The boolean travels in the pointer itself: null means false and anything else true, and it
    // is never dereferenced. The choice between windowed and windowless is refused once the embed
    // has a real window.
    case NPPVpluginWindowBool: {
      NPH_EmbedApp* app = instance->app;
      if (app && app->window && app->window->window) return NPERR_INVALID_PARAM;
      instance->windowed = value != nullptr;
      return NPERR_NO_ERROR;
    }
    case NPPVpluginTransparentBool: {
      instance->transparent = value != nullptr;
      auto* layer = static_cast<LYR_Layer*>(instance->layer);
      bool solid = layer && (LYR_FlagWord(layer) & LYR_F_SOLID);
      // Solid and transparent are opposites, so equality here means the layer already matches. A
      // solid layer asked to become transparent gives true == false and goes on to the update;
      // asked to be opaque it gives true == true and returns without a repaint. With no layer,
      // only the instance's flag is recorded.
      if (!layer || solid == !instance->transparent) return NPERR_NO_ERROR;
      // What shows through a transparent instance must be painted again.
      LYR_Rect box{};
      LYR_FetchBox(layer, &box);
      // The two flags move in opposite directions: a transparent instance loses the solid flag and
      // gains buffered painting, an opaque one the reverse. Change them together, since the early
      // return above tests only the solid flag.
      LYR_UpdateLayerFlags(layer, LYR_F_SOLID, instance->transparent ? 0 : 1);
      LYR_UpdateLayerFlags(layer, LYR_F_BUFFERED_PAINT, instance->transparent ? 1 : 0);
      if (LYR_Compositor* compositor = LYR_CompositorOf(layer)) LYR_DamageLayerRect(compositor, layer, &box, 0);
      return NPERR_NO_ERROR;
    }
    // An unknown variable is ignored but reported as success.
    default: return NPERR_NO_ERROR;
  }
}

// Windowless instances draw through the compositor; windowed ones repaint
// their own windows.
LYR_Layer* WindowlessLayer(NPP npp, LYR_Compositor** compositor) {
  NPH_Instance* instance = NPH_InstanceOf(npp);
  auto* layer = instance && !instance->windowed ? static_cast<LYR_Layer*>(instance->layer) : nullptr;
  *compositor = layer ? LYR_CompositorOf(layer) : nullptr;
  // A non-null result guarantees that *compositor is set too, so callers need to test only the
  // layer. A layer without a compositor counts as none.
  return *compositor ? layer : nullptr;
}

// A null rectangle is ignored; it doesn't stand for the whole area.
void NPN_InvalidateRect(NPP npp, NPRect* rect) {
  NPH_AssertBrowserThread();
  LYR_Compositor* compositor = nullptr;
  LYR_Layer* layer = WindowlessLayer(npp, &compositor);
  if (!layer || !rect) return;
  LYR_Rect r{rect->top, rect->left, rect->bottom, rect->right};
  LYR_DamageLayerRect(compositor, layer, &r, 0);
}

void NPN_InvalidateRegion(NPP npp, void* region) {
  NPH_AssertBrowserThread();
  LYR_Compositor* compositor = nullptr;
  LYR_Layer* layer = WindowlessLayer(npp, &compositor);
  if (layer && region) LYR_DamageLayerRegion(compositor, layer, static_cast<LYR_Region>(region), 0);
}

// The layer serves only as the test for a windowless instance; the paint request goes to the whole
// compositor, not to that one layer.
void NPN_ForceRedraw(NPP npp) {
  NPH_AssertBrowserThread();
  LYR_Compositor* compositor = nullptr;
  if (WindowlessLayer(npp, &compositor)) LYR_PaintNow(compositor);
}

void ReloadPlugins(NPBool reloadPages) {
  NPH_AssertBrowserThread();
  NPN_ReloadPlugins(reloadPages);
}

void EmbedWindowChanged(ViewContext*, NPH_EmbedApp* app) { NPH_EmbedSetWindow(app); }
bool StartEmbed(ViewContext* context, LO_Item* element, NPH_EmbedApp* app) {
  // NPH_EmbedStart reports success as 0, while the front end's table expects true.
  return NPH_EmbedStart(context, element, app) == 0;
}
void DestroyEmbed(ViewContext* context, LO_Item* element) { NPH_EmbedDelete(context, element); }
int EnableType(const char* type, const char* name, bool enable) { return NPH_EnablePluginType(type, name, enable); }
// Saved data is freed with no context to go with it, hence the null first argument.
void FreeSaved(void* data) { NPH_FreeSavedEmbed(nullptr, data); }
// Embedded mode into the print file: the print window is the element's box
// in the print context's units.
bool PrintEmbed(ViewContext*, NPH_EmbedApp* app, int32_t x, int32_t y, uint32_t width, uint32_t height, FILE* out) {
  if (!app || !out) return false;
  // Both structures live on this stack frame, and print points into platform, so they are valid
  // only until NPH_EmbedPrint returns. The FILE stays the caller's and isn't closed here.
  NPPrintCallbackStruct platform{NP_PRINT, out};
  NPPrint print{};
  print.mode = NP_EMBED;
  print.print.embedPrint.window.x = x;
  print.print.embedPrint.window.y = y;
  print.print.embedPrint.window.width = width;
  print.print.embedPrint.window.height = height;
  print.print.embedPrint.platformPrint = &platform;
  return NPH_EmbedPrint(app, &print);
}

}  // namespace

void NPH_FillBrowserFuncTable() {
  NPBrowserFuncs& t = NPH_BrowserFuncTable;
  // Size and version let a plug-in tell which entries it may use. The major number sits above the
  // low eight bits, so a major of 1 and a minor of 2 would give 258.
  t.size = sizeof(NPBrowserFuncs);
  t.version = (NP_VERSION_MAJOR << 8) + NP_VERSION_MINOR;
  t.geturl = NPN_GetURL;
  t.posturl = NPN_PostURL;
  t.requestread = NPN_RequestRead;
  t.newstream = NPN_NewStream;
  t.write = NPN_Write;
  t.destroystream = NPN_DestroyStream;
  t.status = NPN_Status;
  t.uagent = NPN_UserAgent;
  t.memalloc = NPN_MemAlloc;
  t.memfree = NPN_MemFree;
  t.memflush = NPN_MemFlush;
  // The wrapper goes in here rather than NPN_ReloadPlugins itself, so that calls from plug-ins
  // pass the thread check first.
  t.reloadplugins = ReloadPlugins;
  t.getJavaEnv = NPN_GetJavaEnv;
  t.getJavaPeer = NPN_GetJavaPeer;
  t.geturlnotify = NPN_GetURLNotify;
  t.posturlnotify = NPN_PostURLNotify;
  t.getvalue = NPN_GetValue;
  t.setvalue = NPN_SetValue;
  t.invalidaterect = NPN_InvalidateRect;
  t.invalidateregion = NPN_InvalidateRegion;
  t.forceredraw = NPN_ForceRedraw;
}

void NPH_RegisterConverters() {
  NET_AddContentConverter("*", 76, nullptr, NET_CacheConverter);
  NET_AddContentConverter("*", 78, nullptr, NET_CacheConverter);
  NET_AddContentConverter("*", 81, nullptr, NET_CacheConverter);
  // The number 81 is registered twice: for any type with the cache converter, and for
  // multipart/x-byteranges with the one that handles multipart data.
  NET_AddContentConverter("multipart/x-byteranges", 81, nullptr, NET_MultipartStream);
  NET_AddContentConverter("*", 14, nullptr, NPH_PluginStreamConverter);
  NET_AddContentConverter("*", 17, nullptr, NPH_ByteRangeConverter);
  NET_AddContentConverter("*", 12, nullptr, NoPluginConverter);
}

namespace {
// Scripting's call on the script thread for a new instance whose plug-in
// has a Java class; the window's object goes into the peer as it is made.
void MakePeerForScripts(void* instance) {
  auto* i = static_cast<NPH_Instance*>(instance);
  NPH_SetInstanceWindowObject(i);
  NPH_MakeJavaPeer(i);
}

// navigator.plugins: each plug-in, then its types with their suffixes.
void ListPluginsForScripts(void (*plugin)(void*, const char*, const char*, const char*),
                           void (*type)(void*, const char*, const char*, const char*), void* closure) {
  // A null cursor starts the walk, and NPH_NextPlugin moves it on. It also names the plug-in whose
  // types the inner loop lists, so the inner loop must not change it; the type cursor starts again
  // from null for each plug-in.
  NPH_PluginFile* cursor = nullptr;
  const char *name = nullptr, *file = nullptr, *description = nullptr;
  while (NPH_NextPlugin(&cursor, &name, &file, &description)) {
    plugin(closure, name, file, description);
    NPH_MimeType* t = nullptr;
    const char *mime = nullptr, *about = nullptr;
    char** extensions = nullptr;
    while (NPH_NextMimeType(&t, cursor, &mime, &extensions, &about, nullptr)) {
      std::string suffixes;
      // The extension list ends with a null pointer and may itself be null. For "mov" and "qt" the
      // result is "mov, qt"; for a null list it is an empty string, never null.
      for (char** e = extensions; e && *e; ++e) suffixes += (suffixes.empty() ? "" : ", ") + std::string(*e);
      // The suffix text dies at the end of this pass, so the callback must copy what it wants to
      // keep.
      type(closure, mime, suffixes.c_str(), about);
    }
  }
}
}  // namespace

void NPH_InstallServices() {
  // Value-initialised, so an operation not assigned below stays empty instead of holding garbage.
  // The same goes for the front end's table.
  LkPluginHostOps scripts{};
  scripts.makePeer = MakePeerForScripts;
  scripts.embedPeer = NPH_EmbedJavaPeer;
  scripts.embedReflectable = NPH_HasJavaClass;
  scripts.listPlugins = ListPluginsForScripts;
  scripts.enabledPluginForType = NPH_EnabledPluginForType;
  scripts.refreshPlugins = NPH_RefreshPlugins;
  lk_SetPluginHostOps(scripts);
  FE_PluginOps ops{};
  ops.streamDone = NPH_PluginExit;
  ops.preparePrintEmbeds = NPH_SaveEmbedsForPrint;
  ops.pluginNameForType = NPH_EnabledPluginForType;
  ops.freeSavedEmbedData = FreeSaved;
  ops.enablePluginForType = EnableType;
  ops.makeEmbedApp = NPH_EmbedCreate;
  ops.startEmbed = StartEmbed;
  ops.embedWindowChanged = EmbedWindowChanged;
  ops.destroyEmbed = DestroyEmbed;
  ops.markEmbedsReloading = NPH_MarkEmbedsReloading;
  ops.printEmbed = PrintEmbed;
  // The editor's plug-ins run in the same Java the page's plug-ins reach.
  ops.getJavaEnv = [] { return static_cast<JRIEnv*>(NPN_GetJavaEnv()); };
  FE_InstallPluginOps(ops);
}

void NPH_StartPluginHost() {
  NPH_InstallServices();
  NPH_RegisterConverters();
  // The table is filled before the scan so that nothing the scan starts can
  // see it half made; no library is loaded here.
  NPH_FillBrowserFuncTable();
  // Comes last, so the services and converters are also in place by the time plug-ins are found.
  FE_ScanPlugins();
}

void NPH_ShutdownPluginHost() {
  // The inner loop reads the head of the list afresh each time and relies on NPH_DestroyInstance
  // to unlink the instance; if one stayed linked, the loop would not end. The plug-in records
  // themselves stay, which keeps p->next valid.
  for (NPH_PluginFile* p = NPH_RegistryHead(); p; p = p->next)
    while (NPH_Instance* instance = p->instances) NPH_DestroyInstance(instance);
}

void NPH_ResetForTests() {
  // Instances must go first, because the shutdown finds them by walking the registry that is reset
  // last.
  NPH_ShutdownPluginHost();
  NPH_ResetEmbeds();
  NPH_ResetRegistry();
}
