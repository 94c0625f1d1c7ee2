// The plug-in table, its defaults (the plug-in host's stand-ins, all here:
// no stream is a plug-in's, no type has a plug-in, no embed gets an
// instance) and the thin functions callers reach it by.
#include "runtime/frontend/feplugins.h"

#include "runtime/frontend/feservice.h"

namespace {

void DefaultStreamDone(URLRecord*, int32_t, ViewContext*) { FE_ReportMissingSlot("NPL_StreamDone"); }
// The block stays as it is.
int32_t DefaultPreparePrintEmbeds(ViewContext*, LO_SavedObjectList**) {
  FE_ReportMissingSlot("NPL_PreparePrintEmbeds");
  // Negative and not 0, so the caller does not take the untouched block for a finished record of
  // the page's plug-ins.
  return -1;
}
char* DefaultPluginNameForType(const char*) {
  FE_ReportMissingSlot("NPH_PluginNameForType");
  return nullptr;
}
void DefaultFreeSavedEmbedData(void*) { FE_ReportMissingSlot("NPH_FreeSavedEmbedData"); }
int DefaultEnablePluginForType(const char*, const char*, bool) {
  FE_ReportMissingSlot("NPH_EnablePluginForType");
  // A negative result keeps "no host answered" apart from 0 for success and from the positive
  // plug-in errors such as 2 or 6.
  return -1;
}
NPH_EmbedApp* DefaultMakeEmbedApp(ViewContext*, LO_Item*) {
  FE_ReportMissingSlot("NPH_MakeEmbedApp");
  return nullptr;
}
// Reached with an app only when makeEmbedApp was installed without startEmbed, since the default
// for the former returns null. False then tells the caller that the plug-in did not start.
bool DefaultStartEmbed(ViewContext*, LO_Item*, NPH_EmbedApp*) {
  FE_ReportMissingSlot("NPH_StartEmbed");
  return false;
}
void DefaultEmbedWindowChanged(ViewContext*, NPH_EmbedApp*) { FE_ReportMissingSlot("NPH_EmbedWindowChanged"); }
void DefaultDestroyEmbed(ViewContext*, LO_Item*) { FE_ReportMissingSlot("NPH_DestroyEmbed"); }
void DefaultMarkEmbedsReloading(ViewContext*) { FE_ReportMissingSlot("NPL_MarkEmbedsReloading"); }
JRIEnv* DefaultGetJavaEnv() {
  FE_ReportMissingSlot("NPH_GetJavaEnv");
  return nullptr;
}
// Nothing is found, nothing loads.
void DefaultScanPlugins() { FE_ReportMissingSlot("FE_ScanPlugins"); }
NPPluginFuncs* DefaultLoadPluginLibrary(void*, NPBrowserFuncs*) {
  FE_ReportMissingSlot("FE_LoadPluginLibrary");
  return nullptr;
}
// Negative because 0 is a real answer here: it says that no loads of the library are left.
int DefaultUnloadPluginLibrary(void*) {
  FE_ReportMissingSlot("FE_UnloadPluginLibrary");
  return -1;
}
// *value is not written, so a caller may read it only after a result of 0. The 1 also differs from
// 9, which stands for an unknown variable.
int16_t DefaultPluginGetValue(void*, int, void*) {
  FE_ReportMissingSlot("FE_PluginGetValue");
  return 1;  // generic error
}

// Nothing is printed.
bool DefaultPrintEmbed(ViewContext*, NPH_EmbedApp*, int32_t, int32_t, uint32_t, uint32_t, FILE*) {
  FE_ReportMissingSlot("NPH_PrintEmbed");
  return false;
}

// Matched to FE_PluginOps by position. A new slot needs its default here and its name below, both
// at the place of its field; without a default the last slot would be null and the forwarding call
// would jump through it.
constexpr FE_PluginOps kDefaults = {
    DefaultStreamDone,          DefaultPreparePrintEmbeds,  DefaultPluginNameForType, DefaultFreeSavedEmbedData,
    DefaultEnablePluginForType, DefaultMakeEmbedApp,        DefaultStartEmbed,        DefaultEmbedWindowChanged,
    DefaultDestroyEmbed,        DefaultMarkEmbedsReloading, DefaultGetJavaEnv,        DefaultScanPlugins,
    DefaultLoadPluginLibrary,   DefaultUnloadPluginLibrary, DefaultPluginGetValue,    DefaultPrintEmbed,
};

// In slot order.
constexpr const char* kSlotNames[] = {
    "NPL_StreamDone",          "NPL_PreparePrintEmbeds",  "NPH_PluginNameForType", "NPH_FreeSavedEmbedData",
    "NPH_EnablePluginForType", "NPH_MakeEmbedApp",        "NPH_StartEmbed",        "NPH_EmbedWindowChanged",
    "NPH_DestroyEmbed",        "NPL_MarkEmbedsReloading", "NPH_GetJavaEnv",        "FE_ScanPlugins",
    "FE_LoadPluginLibrary",    "FE_UnloadPluginLibrary",  "FE_PluginGetValue",     "NPH_PrintEmbed"};

// Static and constant-initialised, so the forwarding functions find a full table even when they
// are called during the start-up of other files.
constinit FE_PluginOps g_services = kDefaults;
// Takes the addresses of the live table and of the defaults, not copies, so both have to last as
// long as the record; all three have static storage.
FE_ServiceRecord g_record("FE_PluginOps", "runtime/frontend/feplugins.cpp", &g_services, &kDefaults, kSlotNames);

}  // namespace

// The host and the front end's dialogs each pass their own part. Slots left null in one call keep
// what an earlier call put there, so the order of the installers matters only where two fill the
// same slot.
void FE_InstallPluginOps(const FE_PluginOps& ops, const char* by) { FE_InstallSlots(g_services, ops, by); }

// Overwrites the whole table, test doubles included. Instances and libraries that installed
// functions already handed out are not released, so they have to be ended before the reset, while
// destroyEmbed and unloadPluginLibrary still reach their owners.
void FE_ResetPluginOps() { g_services = kDefaults; }

// Not a slot: the plug-in host never takes a load over, so the answer needs
// nothing above this layer.
bool NPL_ClaimsURL(ViewContext*, int32_t, URLRecord*, NplExitRoutine) { return false; }
void NPL_StreamDone(URLRecord* record, int32_t status, ViewContext* context) {
  g_services.streamDone(record, status, context);
}
int32_t NPL_PreparePrintEmbeds(ViewContext* context, LO_SavedObjectList** block) {
  return g_services.preparePrintEmbeds(context, block);
}
char* NPH_PluginNameForType(const char* type) { return g_services.pluginNameForType(type); }
void NPH_FreeSavedEmbedData(void* data) { g_services.freeSavedEmbedData(data); }
int NPH_EnablePluginForType(const char* type, const char* plugin, bool enabled) {
  return g_services.enablePluginForType(type, plugin, enabled);
}
// A null result has to stop the sequence: the app returned here is what NPH_StartEmbed,
// NPH_EmbedWindowChanged and NPH_PrintEmbed are given later.
NPH_EmbedApp* NPH_MakeEmbedApp(ViewContext* context, LO_Item* embed) { return g_services.makeEmbedApp(context, embed); }
bool NPH_StartEmbed(ViewContext* context, LO_Item* embed, NPH_EmbedApp* app) {
  return g_services.startEmbed(context, embed, app);
}
void NPH_EmbedWindowChanged(ViewContext* context, NPH_EmbedApp* app) { g_services.embedWindowChanged(context, app); }
// Takes the element and not the app, so the slot has to find the instance through the embed
// itself.
void NPH_DestroyEmbed(ViewContext* context, LO_Item* embed) { g_services.destroyEmbed(context, embed); }
void NPL_MarkEmbedsReloading(ViewContext* context) { g_services.markEmbedsReloading(context); }
JRIEnv* NPH_GetJavaEnv() { return g_services.getJavaEnv(); }
void FE_ScanPlugins() { g_services.scanPlugins(); }
// Each successful load is to be paired with one FE_UnloadPluginLibrary on the same record, whose
// result counts the loads that remain.
NPPluginFuncs* FE_LoadPluginLibrary(void* library, NPBrowserFuncs* browser) {
  return g_services.loadPluginLibrary(library, browser);
}
int FE_UnloadPluginLibrary(void* library) { return g_services.unloadPluginLibrary(library); }
int16_t FE_PluginGetValue(void* instance, int variable, void* value) {
  return g_services.pluginGetValue(instance, variable, value);
}
bool NPH_PrintEmbed(ViewContext* context, NPH_EmbedApp* app, int32_t x, int32_t y, uint32_t width, uint32_t height,
                    FILE* out) {
  return g_services.printEmbed(context, app, x, y, width, height, out);
}
