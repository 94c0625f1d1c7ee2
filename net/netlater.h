// Internal to the network library: the calls the load engine, the poll
// routine and the helpers make into the library's other modules (caches,
// proxy settings and the proxy script, central administration, location
// keywords, online help, file types, cookies, host lookups, load timing).
// Each is declared with the name its module gives it; interim.cpp answers
// "nothing here" for those whose module is not built yet (the proxy settings,
// load timing and host lookups are real: netprefs.cpp, netconnect.cpp; the
// caches, cookies and credentials too: diskcache.cpp, memcache.cpp,
// netcookie.cpp, netauth.cpp).
#pragma once

#include <cstdint>

#include "net/neturl.h"

struct ViewContext;
struct ConnectionEntry;

// What the file-type registry answers for a file name.
struct ContentInfo {
  char* contentType;
  char* contentEncoding;
  char* language;
  char* description;
  char* icon;
  char* altText;
  uint8_t unknownSuffix;  // the fallback: no registry entry matched the name
};
// Never null: the fallback information when no suffix matches.
ContentInfo* NET_TypeRecordForName(const char* name);
// Writes the user's file-type file (with a name) and empties the registry.
void NET_SaveFileTypes(const char* userFileName);

// Caches: 12 disk cache, 13 memory cache, 0 nothing serves the record.
int NET_FindInCaches(URLRecord* record, ViewContext* context);
void NET_RefreshCachedCopy(URLRecord* record);
bool NET_IsInDiskCache(URLRecord* record);
bool NET_IsInMemoryCache(URLRecord* record);
void NET_CloseDiskCache();
void NET_SetMemoryCacheSize(int32_t bytes);

// Proxy settings by NET_SetProxy's index (0 FTP, 1 gopher, 2 HTTP, 3 SSL,
// 4 news, 5 WAIS, 6 no-proxy list, 7 proxy script address): the text, or
// null when none is set.
const char* NET_ProxySetting(int which);
int NET_ProxyType();
bool NET_NoProxyFor(const char* address);
void NET_StartLoadTiming(const char* address);
void NET_EndLoadTiming();

// The proxy script and central administration.
int NET_LoadProxyAutoConfig(const char* scriptAddress, URLRecord* heldRecord, int32_t format, ViewContext* context,
                            NetExitRoutine exitRoutine);
char* NET_FindProxyForURL(ViewContext* context, URLRecord* record);
bool NET_ChooseProxy(ViewContext* context, const char* list, const char** proxyHost, uint32_t* socksAddress,
                     uint16_t* socksPort);
bool NET_PACFailoverLocked();

void NET_ShutdownHostLookup();

// Credentials and cookies: a text or line to send, or null when there is
// none (the caller frees it).
char* NET_AuthorizationFor(ViewContext* context, URLRecord* record);
char* NET_ProxyAuthorizationFor(ViewContext* context, URLRecord* record, const char* proxy);
char* NET_CookieHeaderFor(ViewContext* context, const char* address);
// 4 asks for a retry with new credentials; anything else is a refusal.
int NET_AskForAuthorization(ViewContext* context, URLRecord* record, const char* challenge, const char* protection,
                            bool alreadySent);
bool NET_AskForProxyAuthorization(ViewContext* context, const char* proxy, const char* challenge, bool alreadySent);
// Caches: forget the record's copies.
void NET_DropFromCaches(URLRecord* record);
// Proxy fail-over: the next proxy of an auto-configuration answer, "" to
// connect directly, or null when nothing is usable.
const char* NET_NextProxyFromList(ConnectionEntry* entry);
