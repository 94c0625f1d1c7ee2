// Filled in the program by plugins/nphost.cpp, xdialogs/xdplugins.cpp and
// shell/feservices.cpp.
// The plug-in host's calls the network library, layout and the document
// view make, and the front end's plug-in discovery the host calls. The host
// (plugins/) installs the first kind at start-up, the front end's dialogs
// (xdialogs/) the second; until then every slot answers as a program
// without plug-ins would (no type has a plug-in, no embed gets an instance,
// no library loads) after naming itself; see runtime/frontend/feservice.h
// for the pattern. A test installs its own doubles.
#pragma once

#include <cstdint>
#include <cstdio>

struct URLRecord;
struct ViewContext;
struct _WidgetRec;
union LO_Item;

using NplExitRoutine = void (*)(URLRecord* record, int32_t status, ViewContext* context);

// True when the plug-in host takes the load over: never (not a slot).
bool NPL_ClaimsURL(ViewContext* context, int32_t format, URLRecord* record, NplExitRoutine exitRoutine);
// Told the exit status of a record that is a plug-in stream.
void NPL_StreamDone(URLRecord* record, int32_t status, ViewContext* context);

// Records the page's plug-in objects for printing into the block (a new
// list when it holds none); 0, or negative when a list cannot be made.
struct LO_SavedObjectList;
int32_t NPL_PreparePrintEmbeds(ViewContext* context, LO_SavedObjectList** block);
// A copy of the name of an enabled plug-in registered for exactly that MIME
// type, or null.
char* NPH_PluginNameForType(const char* type);
// Releases the saved data a plug-in left in a page's embed data list.
void NPH_FreeSavedEmbedData(void* data);
// Enables or disables the plug-in for a content type, as a mailcap entry asks;
// 0, or an error of the plug-in interface (2 no such plug-in, 6 it lists no
// such type, 9 an empty name), negative when no host answers.
int NPH_EnablePluginForType(const char* type, const char* plugin, bool enabled);

// ---- Plug-in windows of embeds ----------------------------------------------------
// The window a plug-in draws in, as the front end describes it (native
// x86_64 layout: the X handles are pointer-sized).
struct NPH_WindowInfo {
  int32_t type;  // 1
  void* display;
  void* visual;
  unsigned long colormap;
  uint32_t depth;
};
struct NPH_Window {
  unsigned long window;  // the X window
  int32_t x, y;
  uint32_t width, height;
  uint16_t clip[4];  // all 0
  NPH_WindowInfo* info;
  int32_t type;  // 1 window
};
// The embed record of an embed element (kept in the element's front-end
// data), shared by layout, the document view and the plug-in host: the
// front end marks it set up (state 2) and gives it its widget and window
// record; the host keeps its own part in hostData.
struct NPH_EmbedApp {
  NPH_EmbedApp* next;  // the context's embeds
  int32_t feState;
  _WidgetRec* widget;
  void* hostData;
  NPH_Window* window;
  int32_t displayType;  // 0 not started, 1 full page, 2 embedded
};
// The instance for an embed, or null when no plug-in takes the embed.
NPH_EmbedApp* NPH_MakeEmbedApp(ViewContext* context, LO_Item* embed);
// Starts the plug-in in the window; false when it could not start.
bool NPH_StartEmbed(ViewContext* context, LO_Item* embed, NPH_EmbedApp* app);
// The window record may have changed: the plug-in is given it again.
void NPH_EmbedWindowChanged(ViewContext* context, NPH_EmbedApp* app);
// The element goes: its instance ends, or is kept for the element's return
// (a re-layout, history, printing).
void NPH_DestroyEmbed(ViewContext* context, LO_Item* embed);
// A reload of the context's document follows: its embeds keep their
// instances through it.
void NPL_MarkEmbedsReloading(ViewContext* context);
// The plug-in prints the embed into a PostScript file, embedded in a page
// at (x, y) with that size (the print context's layout units); false when
// no plug-in instance was asked to.
bool NPH_PrintEmbed(ViewContext* context, NPH_EmbedApp* app, int32_t x, int32_t y, uint32_t width, uint32_t height,
                    FILE* out);

// The Java environment of the calling thread, starting the Java VM when
// needed; null when Java cannot run.
struct JRIEnv;
JRIEnv* NPH_GetJavaEnv();

// ---- Plug-in discovery (the front end's) -----------------------------------------
struct NPBrowserFuncs;
struct NPPluginFuncs;
// Scans the plug-in folders, registering every plug-in and type with the host.
void FE_ScanPlugins();
// Opens the library (the front end's record of it) when it is not open and
// calls NP_Initialize with the browser table; the plug-in's table, or null.
NPPluginFuncs* FE_LoadPluginLibrary(void* library, NPBrowserFuncs* browser);
// Calls NP_Shutdown and closes the library at its last load; the loads left.
int FE_UnloadPluginLibrary(void* library);
// Answers a plug-in's question the host does not: 0, or 9 for an unknown
// variable.
int16_t FE_PluginGetValue(void* instance, int variable, void* value);

// ---- The table ------------------------------------------------------------

// One slot per call above but NPL_ClaimsURL, in that order (NPH_PrintEmbed
// last).
struct FE_PluginOps {
  void (*streamDone)(URLRecord* record, int32_t status, ViewContext* context);
  int32_t (*preparePrintEmbeds)(ViewContext* context, LO_SavedObjectList** block);
  char* (*pluginNameForType)(const char* type);
  void (*freeSavedEmbedData)(void* data);
  int (*enablePluginForType)(const char* type, const char* plugin, bool enabled);
  NPH_EmbedApp* (*makeEmbedApp)(ViewContext* context, LO_Item* embed);
  bool (*startEmbed)(ViewContext* context, LO_Item* embed, NPH_EmbedApp* app);
  void (*embedWindowChanged)(ViewContext* context, NPH_EmbedApp* app);
  void (*destroyEmbed)(ViewContext* context, LO_Item* embed);
  void (*markEmbedsReloading)(ViewContext* context);
  JRIEnv* (*getJavaEnv)();
  void (*scanPlugins)();
  NPPluginFuncs* (*loadPluginLibrary)(void* library, NPBrowserFuncs* browser);
  int (*unloadPluginLibrary)(void* library);
  int16_t (*pluginGetValue)(void* instance, int variable, void* value);
  bool (*printEmbed)(ViewContext* context, NPH_EmbedApp* app, int32_t x, int32_t y, uint32_t width, uint32_t height,
                     FILE* out);
};

// Installs the non-null slots of ops (start-up only).
void FE_InstallPluginOps(const FE_PluginOps& ops, const char* by = __builtin_FILE());
// Every slot back to its default.
void FE_ResetPluginOps();
