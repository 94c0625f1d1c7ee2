// Internal header of the plug-in host: its records and the calls between
// its files. Main thread only; no record here is ever seen by a plug-in but
// through the published NPP and NPStream it carries.
#pragma once

#include <cstdint>

#include "plugins/nphost.h"

struct NetStream;
struct NPH_Instance;
struct NPH_Stream;
struct NPH_URLRequest;

struct NPH_TypeRecord {
  char* type;
  char* description;
  char** extensions;  // null-terminated, or null
  char* extensionText;
  int32_t flags;
};

struct NPH_MimeType {
  NPH_MimeType* next;
  char* type;  // "*" stands for every type
  NPH_TypeRecord* record;
  NPH_PluginFile* plugin;
  uint8_t enabled;
};

struct NPH_PluginFile {
  NPH_PluginFile* next;
  NPPluginFuncs* functions;  // while loaded
  void* library;             // the front end's record
  int32_t instanceCount;
  NPH_Instance* instances;
  NPH_MimeType* types;  // newest first
  char* name;
  char* fileName;
  char* description;
};

// States of embed data.
enum : int32_t { kEmbedActive = 0, kEmbedRelayout = 1, kEmbedSaved = 2, kEmbedGone = 3 };

struct NPH_EmbedData {
  int32_t state;
  NPH_PluginFile* plugin;
  NPH_EmbedApp* app;
  NPSavedData* saved;
  NPH_Instance* instance;
  LO_Item* element;
  int32_t references;
  uint8_t started;
  ViewContext* context;  // where it last showed (layout's freer has none)
};

struct NPH_Instance {
  NPH_PluginFile* plugin;
  NPH_MimeType* mimeType;
  char* type;
  NPH_Instance* next;  // the plug-in's
  NPH_EmbedApp* app;
  NPP_t npp;
  ViewContext* context;
  NPH_Stream* streams;
  uint16_t mode;
  uint8_t inCall;
  URLRecord* heldRequest;
  NPH_URLRequest* requests;
  intptr_t javaPeer;     // 0 not made, -1 none, else the peer's global reference
  int32_t windowObject;  // global reference to its window's Java object, or 0
  int32_t peerHandle;    // what the peer's handle field holds (0 none)
  uint8_t windowed;
  uint8_t transparent;
  void* layer;
  NPH_Instance* livePrev;  // the live list
  NPH_Instance* liveNext;
};

struct NPH_Stream {
  NPH_Instance* instance;
  NPH_PluginFile* plugin;
  NPH_Stream* next;
  NPStream record;
  char* address;
  URLRecord* url;
  NetStream* netStream;
  int64_t contentLength;
  int32_t seekState;  // 0 plain, 1 serving ranges, 2 caching first, -1 stopping the transfer
  uint8_t seekable;
  int32_t keepOpen;
  uint16_t type;  // 3 or 4 when the plug-in chose them, else 0
  uint8_t pinned;
  NPByteRange* pending;
  NetStream* tee;
  char* target;          // NPN_NewStream's target when it is the instance's own window
  URLRecord* ownRecord;  // the record a plug-in-made stream writes under
};

struct NPH_URLRequest {
  NPH_URLRequest* next;
  URLRecord* url;
  void* notifyData;
  uint8_t holdsPin;
  uint8_t notify;
  char* rangeText;  // the range header the record borrows
};

// ---- nphost.cpp ----
// Stops the program when a table entry is called off the browser thread.
void NPH_AssertBrowserThread();

// ---- npregistry.cpp ----
NPH_PluginFile* NPH_RegistryHead();
NPH_MimeType* NPH_FindMimeType(NPH_PluginFile* plugin, const char* type, bool enabledOnly, bool starMatches);
void NPH_ResetRegistry();

// ---- npembed.cpp ----
NPH_Instance* NPH_NewInstance(NPH_PluginFile* plugin, ViewContext* context, NPH_EmbedApp* app, NPH_MimeType* mimeType,
                              const char* type);
void NPH_DestroyInstance(NPH_Instance* instance);
NPH_Instance* NPH_InstanceOf(NPP npp);
NPH_Instance* NPH_FirstLiveInstance();
NetStream* NPH_FullPageConverter(int32_t format, void* closure, URLRecord* record, ViewContext* context);
void NPH_ResetEmbeds();
// Tells layout whether the embed's instance is windowed.
void NPH_TellLayoutWindowed(NPH_EmbedApp* app);
// False once the app was freed (a load may still name it).
bool NPH_IsLiveApp(NPH_EmbedApp* app);
// The context's embed list head (for reloads).
NPH_EmbedApp* NPH_ContextEmbeds(ViewContext* context);

// ---- npstream.cpp ----
NetStream* NPH_EmbedStreamConverter(int32_t format, void* closure, URLRecord* record, ViewContext* context);
NetStream* NPH_PluginStreamConverter(int32_t format, void* closure, URLRecord* record, ViewContext* context);
NetStream* NPH_ByteRangeConverter(int32_t format, void* closure, URLRecord* record, ViewContext* context);
NetStream* NPH_NewPluginStream(URLRecord* record, NPH_PluginFile* plugin, NPH_Instance* instance);
// Ends the stream with NPP_DestroyStream and frees it.
void NPH_EndStream(NPH_Stream* stream, NPReason reason);
void NPH_FinishRequest(NPH_Instance* instance, URLRecord* record, int32_t status);
NPReason NPH_ReasonOf(int32_t status);
// The table's stream entries.
NPError NPN_GetURL(NPP instance, const char* url, const char* target);
NPError NPN_GetURLNotify(NPP instance, const char* url, const char* target, void* notifyData);
NPError NPN_PostURL(NPP instance, const char* url, const char* target, uint32_t len, const char* buf, NPBool file);
NPError NPN_PostURLNotify(NPP instance, const char* url, const char* target, uint32_t len, const char* buf, NPBool file,
                          void* notifyData);
NPError NPN_RequestRead(NPStream* stream, NPByteRange* rangeList);
NPError NPN_NewStream(NPP instance, NPMIMEType type, const char* target, NPStream** stream);
int32_t NPN_Write(NPP instance, NPStream* stream, int32_t len, void* buffer);
NPError NPN_DestroyStream(NPP instance, NPStream* stream, NPReason reason);
void* NPN_GetJavaPeer(NPP instance);
void* NPN_GetJavaEnv();
// The range header of NPN_RequestRead ("bytes=..."), malloc'ed.
char* NPH_RangeHeader(const NPByteRange* ranges);
// Splits a post buffer at its first empty line: 0 with the header text (or
// null) and the body; 12 when nothing follows the empty line; 5 out of memory.
NPError NPH_SplitPostBuffer(const char* buf, uint32_t len, char** headers, char** body, uint32_t* bodyLength);

// ---- messages ----
inline constexpr char kNoPluginAlert[] = "A plugin for the mime type %s\nwas not found.";
inline constexpr char kLoadFailedAlert[] =
    "Could not load the plug-in '%s' for the MIME type '%s'.  \n\n  Make sure enough memory is available and that the "
    "plug-in is installed correctly.";
