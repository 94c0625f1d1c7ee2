// Filled in the program by shell/dns.cpp, shell/contenttypes.cpp,
// shell/splash.cpp and xframe/save.cpp.
// What the network library asks of the front end: host lookups through the
// DNS helper, the encoding filters' suffixes, the front end's about: pages
// and the save-to-disk converter. The shell and the frames install it
// (shell/dns.cpp, shell/entry.cpp, xframe/); see runtime/frontend/feservice.h
// for the pattern.
#pragma once

#include <cstdint>

struct ViewContext;
struct URLRecord;
struct hostent;
struct NetStream;

struct FE_NetOps {
  int (*lookupHost)(ViewContext* context, const char* host, hostent** entry, int32_t key);
  int (*abortHostLookup)(ViewContext* context, int32_t key);
  const char* const* (*encodingFilterSuffixes)();
  void* (*aboutPage)(const char* name, char** text, int32_t* length, char** contentType);
  void (*freeAboutPage)(void* handle);
  NetStream* (*makeSaveToDiskStream)(int32_t format, void* closure, URLRecord* record, ViewContext* context);
  char* (*localHelpDirectory)();
  void (*runMinibuffer)(ViewContext* context);
  ViewContext* (*defaultContext)();
  bool (*pushChannelsEnabled)();
};

// Installs the non-null slots of ops (start-up only).
void FE_InstallNetOps(const FE_NetOps& ops, const char* by = __builtin_FILE());
// Every slot back to its default.
void FE_ResetNetOps();

// ---- Host lookups ----------------------------------------------------------

// Waiting status of an asynchronous lookup.
inline constexpr int FE_HOST_LOOKUP_WAIT = -248;
// Looks up the host of "user@host:port" for the connection key. Returns -248
// while the helper works on it; otherwise *entry is set when an address is
// known (null when not) and the result is 0 or 1 on success, a negative
// status on failure. The entry stays valid until the next lookup.
int FE_LookupHost(ViewContext* context, const char* host, hostent** entry, int32_t key);
// Drops the pending lookup of the key; the helper's answer, or 0.
int FE_AbortHostLookup(ViewContext* context, int32_t key);

// ---- Network configuration ----------------------------------------------------

// Null-terminated list of the encoding filters' suffixes (".gz"), or null.
const char* const* fe_EncodingFilterSuffixes();

// ---- About pages -------------------------------------------------------------
// The front end's own about: pages for the network library's about: module
// (the part after "about:"); the handle frees the text. Null when there is no
// such page.
void* fe_AboutPage(const char* name, char** text, int32_t* length, char** contentType);
void fe_FreeAboutPage(void* handle);

// ---- Saving to disk ----------------------------------------------------------
// The download window's converter that saves a document into a file the user
// chooses (the network library registers it for mailcap's "save" types); null
// when no such stream can be made.
struct NetStream;
NetStream* fe_MakeSaveToDiskStream(int32_t format, void* closure, URLRecord* record, ViewContext* context);

// ---- Help and the minibuffer ---------------------------------------------------
// The address of the locally installed help files (new, the caller frees),
// or null when none is known.
char* fe_LocalHelpDirectory();
// Opens the minibuffer command line for the context.
void fe_RunMinibuffer(ViewContext* context);
// The window help and other window-less requests go to, or null.
ViewContext* fe_DefaultContext();

// ---- The push-channel component ---------------------------------------------------
// True when the push-channel component takes castanet: addresses itself.
bool FE_PushChannelsEnabled();
