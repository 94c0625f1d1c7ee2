// The plug-in services' table and the thin calls through it. The defaults
// are what a program without a plug-in host does: nothing is claimed,
// printed, registered or started; each says so once on the error output.
#include "runtime/frontend/plugins.h"

#include "runtime/frontend/slots.h"

namespace {

// Keeps one function pointer per plug-in call in g_services, and each public function forwards its
// arguments to whatever its slot holds at that moment. The table starts as a copy of kDefaults;
// installing overlays the caller's non-null pointers, and resetting copies the defaults back. The
// forwarders call without a null check, which holds because every slot starts filled and Take
// never stores a null.
bool DefaultClaimsURL(ViewContext*, int32_t, URLRecord*, NplExitRoutine) {
  FE_SlotNotInstalled("NPL_ClaimsURL");
  return false;
}
void DefaultStreamDone(URLRecord*, int32_t, ViewContext*) { FE_SlotNotInstalled("NPL_StreamDone"); }
// No embed has a plug-in instance, so a page has no plug-in objects to
// print: the block stays as it is.
int32_t DefaultPreparePrintEmbeds(ViewContext*, LO_SavedObjectList**) {
  FE_SlotNotInstalled("NPL_PreparePrintEmbeds");
  return 0;
}
char* DefaultPluginNameForType(const char*) {
  FE_SlotNotInstalled("NPH_PluginNameForType");
  return nullptr;
}
// Only reports: `data` stays as it was, since nothing here knows how it was allocated.
void DefaultFreeSavedEmbedData(void*) { FE_SlotNotInstalled("NPH_FreeSavedEmbedData"); }
int DefaultEnablePluginForType(const char*, const char*, bool) {
  FE_SlotNotInstalled("NPH_EnablePluginForType");
  // The answer is -1 whichever way `enabled` is set, so switching a plug-in off fails just as
  // switching one on does.
  return -1;
}
NPH_EmbedApp* DefaultMakeEmbedApp(ViewContext*, LO_Item*) {
  FE_SlotNotInstalled("NPH_MakeEmbedApp");
  return nullptr;
}
// With the defaults in place the app passed here is normally the null from DefaultMakeEmbedApp, so
// it is not looked at.
bool DefaultStartEmbed(ViewContext*, LO_Item*, NPH_EmbedApp*) {
  FE_SlotNotInstalled("NPH_StartEmbed");
  return false;
}
void DefaultEmbedWindowChanged(ViewContext*, NPH_EmbedApp*) { FE_SlotNotInstalled("NPH_EmbedWindowChanged"); }
void DefaultDestroyEmbed(ViewContext*, NPH_EmbedApp*) { FE_SlotNotInstalled("NPH_DestroyEmbed"); }

// The entries are matched to members by position, so they must follow the declaration order of
// PluginServices. The compiler catches only some slips: DefaultEmbedWindowChanged and
// DefaultDestroyEmbed have the same signature, and swapping them would still build.
constexpr PluginServices kDefaults = {
    DefaultClaimsURL,           DefaultStreamDone,   DefaultPreparePrintEmbeds, DefaultPluginNameForType,
    DefaultFreeSavedEmbedData,  DefaultEnablePluginForType, DefaultMakeEmbedApp, DefaultStartEmbed,
    DefaultEmbedWindowChanged,  DefaultDestroyEmbed,
};

// Copied from a constant, so the table is filled before any dynamic initializer could call through
// it.
PluginServices g_services = kDefaults;

template <typename Slot>
void Take(Slot& slot, Slot from) {
  // Null means "not supplied" and leaves the slot alone; storing it would make the forwarder call
  // a null pointer.
  if (from) slot = from;
}

}  // namespace

// Successive installs add up: a table with only claimsURL set changes that slot and leaves the
// other nine. A new slot needs its own Take line here, or an installed pointer for it would be
// ignored.
void FE_InstallPluginServices(const PluginServices& s) {
  Take(g_services.claimsURL, s.claimsURL);
  Take(g_services.streamDone, s.streamDone);
  Take(g_services.preparePrintEmbeds, s.preparePrintEmbeds);
  Take(g_services.pluginNameForType, s.pluginNameForType);
  Take(g_services.freeSavedEmbedData, s.freeSavedEmbedData);
  Take(g_services.enablePluginForType, s.enablePluginForType);
  Take(g_services.makeEmbedApp, s.makeEmbedApp);
  Take(g_services.startEmbed, s.startEmbed);
  Take(g_services.embedWindowChanged, s.embedWindowChanged);
  Take(g_services.destroyEmbed, s.destroyEmbed);
}

void FE_ResetPluginServices() {
  g_services = kDefaults;
  // Without this, a slot that had already reported itself would stay silent after the reset.
  FE_ForgetSlotReports();
}

bool NPL_ClaimsURL(ViewContext* context, int32_t format, URLRecord* record, NplExitRoutine exitRoutine) {
  return g_services.claimsURL(context, format, record, exitRoutine);
}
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
NPH_EmbedApp* NPH_MakeEmbedApp(ViewContext* context, LO_Item* embed) { return g_services.makeEmbedApp(context, embed); }
bool NPH_StartEmbed(ViewContext* context, LO_Item* embed, NPH_EmbedApp* app) {
  return g_services.startEmbed(context, embed, app);
}
void NPH_EmbedWindowChanged(ViewContext* context, NPH_EmbedApp* app) { g_services.embedWindowChanged(context, app); }
void NPH_DestroyEmbed(ViewContext* context, NPH_EmbedApp* app) { g_services.destroyEmbed(context, app); }
