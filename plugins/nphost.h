// The plug-in host: the browser side of the published plug-in interface
// (plugins/npinterface.h). It keeps the registry of plug-in libraries and
// their MIME types, makes instances for embeds and full-page documents,
// feeds them streams from the network library and serves the browser
// function table. Everything runs on the main thread. Libraries are opened
// and closed by the front end's plug-in discovery (FE_LoadPluginLibrary),
// only from the configured plug-in folders, never from a page.
#pragma once

#include <cstdint>

#include "plugins/npinterface.h"
#include "runtime/frontend/feplugins.h"

struct URLRecord;
struct ViewContext;
struct LO_SavedObjectList;
union LO_Item;

// ---- Start-up and the browser function table ---------------------------------------

// Registers the converters, has the front end scan the plug-in folders and
// fills the table; also installs the host's slots of the plug-in table.
void NPH_StartPluginHost();
// Destroys every live instance (the last one of a library unloads it).
void NPH_ShutdownPluginHost();
// The catch-all converters (embed data, plug-in streams, byte ranges).
void NPH_RegisterConverters();
// Puts the host's functions into the plug-in table (NPH_StartPluginHost
// does this; tests call it alone).
void NPH_InstallServices();
// The one table every library receives (filled by NPH_StartPluginHost).
extern NPBrowserFuncs NPH_BrowserFuncTable;
void NPH_FillBrowserFuncTable();

// ---- The registry --------------------------------------------------------------------

struct NPH_PluginFile;
// 0, or 5 when memory is short.
int NPH_RegisterPlugin(const char* name, const char* fileName, const char* description, void* library);
// 0; 9 when no plug-in has that library; 5 when memory is short.
int NPH_RegisterMimeType(const char* type, const char* extensions, const char* description, int32_t flags,
                         void* library);
// 0; 9 null or empty type or name; 2 no such plug-in; 6 it lists no such type.
int NPH_EnablePluginType(const char* type, const char* pluginName, bool enable);
// Cursors walk the registry; a null cursor starts at the head. Out pointers
// may be null. False at the end.
bool NPH_NextPlugin(NPH_PluginFile** cursor, const char** name, const char** fileName, const char** description);
struct NPH_MimeType;
bool NPH_NextMimeType(NPH_MimeType** cursor, NPH_PluginFile* plugin, const char** type, char*** extensions,
                      const char** description, int32_t* flags);
// Names of every plug-in listing exactly that type (null-terminated, all
// malloc'ed; the caller frees), or null.
char** NPH_PluginsForType(const char* type);
// A malloc'ed copy of the name of the plug-in enabled for exactly that type,
// or null.
char* NPH_EnabledPluginForType(const char* type);
// Rescans the plug-in folders; with reloadPages, instances move to plug-ins
// the rescan found for their types.
void NPN_ReloadPlugins(NPBool reloadPages);
void NPH_RefreshPlugins(bool reloadPages);

// ---- Embeds and instances -----------------------------------------------------------

NPH_EmbedApp* NPH_EmbedCreate(ViewContext* context, LO_Item* element);
// 0 started or nothing to do, 1 the embed was dropped (its app freed).
int NPH_EmbedStart(ViewContext* context, LO_Item* element, NPH_EmbedApp* app);
void NPH_EmbedSetWindow(NPH_EmbedApp* app);
// 1 when the embed app was freed, 0 when it was kept.
int NPH_EmbedDelete(ViewContext* context, LO_Item* element);
// The plug-in prints itself: NPP_Print of the embed's instance; false when
// it has no instance or no print call.
bool NPH_EmbedPrint(NPH_EmbedApp* app, NPPrint* print);
void NPH_MarkEmbedRelayout(LO_Item* element);
void NPH_MarkEmbedsReloading(ViewContext* context);
// Before a print: every shown embed of the context is saved (state 2) into
// the block (made when null) at its element's embed number, so that the
// print context finds the live instances. 0, or -1 when a list cannot be made.
int32_t NPH_SaveEmbedsForPrint(ViewContext* context, LO_SavedObjectList** block);
// Layout drops saved embed data (layout's freer, NPH_FreeSavedEmbedData,
// comes here with the context the data last showed in).
void NPH_FreeSavedEmbed(ViewContext* context, void* embedData);
bool NPH_HasJavaClass(LO_Item* element);
// Scripting's calls for an instance it was told of (any runtime thread, the
// calling thread's Java environment; nothing for an instance that ended):
// makes the instance's Java peer when its plug-in has a Java class (the
// peer, or null), and gives the peer the Java object of the instance's
// window.
struct NPH_Instance;
void* NPH_MakeJavaPeer(NPH_Instance* instance);
void NPH_SetInstanceWindowObject(NPH_Instance* instance);
// The live instance whose peer holds the handle, or null.
NPH_Instance* NPH_InstanceOfPeerHandle(int32_t handle);
// The Java peer of a live instance (its global reference), or null while
// it has none.
void* NPH_InstanceJavaPeer(NPH_Instance* instance);
// The Java peer of the instance an embed element runs, or null.
void* NPH_EmbedJavaPeer(LO_Item* element);

// ---- Streams --------------------------------------------------------------------------

// Run when a load made for a plug-in ends (the network library calls it for
// records carrying the plug-in marker).
void NPH_PluginExit(URLRecord* record, int32_t status, ViewContext* context);

// ---- Looking in (tests and scripting) -------------------------------------------------

// The instances alive now.
int32_t NPH_LiveInstanceCount();
// The NPP of the embed's instance, or null.
NPP NPH_EmbedInstance(NPH_EmbedApp* app);
// Back to an empty registry with no instances (tests).
void NPH_ResetForTests();
