// Interim plug-in host: the real subsystem runs plug-ins and follows the
// streams it gives them. NPL_ClaimsURL is an empty stub that never takes a
// load over, in the real host too; until plug-ins exist no stream is a
// plug-in's, so there is nobody to tell its status, and no embed gets a
// plug-in instance (the front end then gives the embed 1 x 1 and no
// window). Weak, so the real definitions replace these.
#include "plugins/nplnet.h"

__attribute__((weak)) bool NPL_ClaimsURL(ViewContext*, int32_t, URLRecord*, NplExitRoutine) { return false; }
__attribute__((weak)) void NPL_StreamDone(URLRecord*, int32_t, ViewContext*) {}
// No embed has a plug-in instance, so a page has no plug-in objects to
// print: the block stays as it is.
__attribute__((weak)) int32_t NPL_PreparePrintEmbeds(ViewContext*, LO_SavedObjectList**) { return 0; }

// No plug-in runs yet, so none leaves saved data behind to release, and
// there is no plug-in to enable for a type.
__attribute__((weak)) void NPH_FreeSavedEmbedData(void*) {}
__attribute__((weak)) int NPH_EnablePluginForType(const char*, const char*, bool) { return -1; }

__attribute__((weak)) NPH_EmbedApp* NPH_MakeEmbedApp(ViewContext*, LO_Item*) { return nullptr; }
__attribute__((weak)) bool NPH_StartEmbed(ViewContext*, LO_Item*, NPH_EmbedApp*) { return false; }
__attribute__((weak)) void NPH_EmbedWindowChanged(ViewContext*, NPH_EmbedApp*) {}
__attribute__((weak)) void NPH_DestroyEmbed(ViewContext*, NPH_EmbedApp*) {}
