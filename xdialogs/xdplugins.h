// Plug-in discovery: the plug-in folders, the per-user list file that lets
// unchanged libraries go unopened at the next start, the registration of
// every plug-in and type with the host, and opening and closing a library
// for the host. Main thread only. Only libraries in the plug-in folders of
// the path (NPX_PLUGIN_PATH or the built-in folders) are ever opened.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "plugins/npinterface.h"

struct RtLibrary;

struct PluginMimeEntry {
  char* type;
  char* extensions;   // comma-separated, no white space
  char* description;  // may be null
};

struct PluginListEntry {
  char* path;
  char* name;
  char* description;
  time_t modified;
  uint8_t seen;
  uint8_t rejected;
  int32_t loadCount;
  RtLibrary* library;
  NP_InitializeFunc initialize;
  NP_ShutdownFunc shutdown;
  NPPluginFuncs functions;
  int32_t mimeCount;
  int32_t mimeCapacity;
  PluginMimeEntry* mimes;
};

struct PluginList {
  int32_t count;
  int32_t capacity;
  PluginListEntry** entries;
};

// Skips white space, copies a run of characters that are neither white
// space nor in delimiters (one word when delimiters is null), and further
// runs joined by one blank (nothing with join). At most size - 1 characters
// are stored; a longer field is marked by *overlong. Returns where it
// stopped (a delimiter or the end).
const char* fe_NextToken(const char* text, char* buffer, size_t size, const char* delimiters, bool join,
                         bool* overlong);
// Parses a MIME description into the entry (its MIME entries made anew);
// true when nothing was parsed.
bool fe_ParseMimeDescription(PluginListEntry* entry, const char* text);
void fe_ReadPluginList(PluginList* list, const char* fileName);
// 0, or 1 when the file cannot be opened for writing.
int fe_WritePluginList(const PluginList* list, const char* fileName);
PluginList* fe_NewPluginList();
void fe_FreePluginList(PluginList* list);
PluginListEntry* fe_FindPluginEntry(PluginList* list, const char* path);
// The search path as the environment and the program's place give it.
std::string fe_PluginPath();
// The list file name under the home directory ("" for an unset or "/" HOME).
std::string fe_PluginListFileName(const char* suffix);

void fe_ScanPlugins();
void FE_ApplyPluginTypes();
NPPluginFuncs* fe_LoadPlugin(void* entry, NPBrowserFuncs* browser);
int fe_UnloadPlugin(void* entry);
// 0 with the extension list and description the plug-in gives for the
// type; -1 when it lists no such type.
int FE_GetPluginTypeInfo(const char* pluginName, const char* type, const char** extensions, const char** description);
// The list the scans built (null before the first).
PluginList* fe_CurrentPluginList();
// Back to no list (tests).
void fe_ResetPluginList();
// Where archives named "cp*.jar" or "cp*.zip" in a plug-in folder go (the
// editor's plug-in registry; the shell sets it at start-up).
void fe_SetPluginArchiveHandler(void (*handler)(const char* path));
// Puts the discovery's slots into the plug-in table.
void fe_InstallPluginSlots();
