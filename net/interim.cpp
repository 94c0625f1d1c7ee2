// Interim calls into the network library's later modules: the caches, the
// proxy settings and proxy script, central administration, location
// keywords, online help, the file-type registry, cookies, host lookups,
// load timing, and the converters of external viewers and filter streams.
// Those modules replace each definition here (all weak). Until then each
// answers that it has nothing: no cached copy, no proxy and no script, no
// search address, no stream, an unknown file type; a call that could fail
// fails. Nothing here claims a success.
#include "net/netlater.h"
#include "net/netstream.h"

__attribute__((weak)) NetStream* NET_ExternalViewerStream(OutputFormat, void*, URLRecord*, ViewContext*) {
  return nullptr;
}

__attribute__((weak)) NetStream* NET_FilterStream(OutputFormat, void*, URLRecord*, ViewContext*) { return nullptr; }

__attribute__((weak)) ContentInfo* NET_TypeRecordForName(const char*) {
  static char unknownType[] = "application/x-unknown-content-type";
  static ContentInfo unknown = {unknownType, nullptr, nullptr, nullptr, 1};
  return &unknown;
}
__attribute__((weak)) void NET_SaveFileTypes(const char*) {}

__attribute__((weak)) int NET_FindInCaches(URLRecord*, ViewContext*) { return 0; }
__attribute__((weak)) void NET_RefreshCachedCopy(URLRecord*) {}
__attribute__((weak)) bool NET_IsInDiskCache(URLRecord*) { return false; }
__attribute__((weak)) bool NET_IsInMemoryCache(URLRecord*) { return false; }
__attribute__((weak)) void NET_CloseDiskCache() {}
__attribute__((weak)) void NET_SetMemoryCacheSize(int32_t) {}

__attribute__((weak)) const char* NET_ProxySetting(int) { return nullptr; }
__attribute__((weak)) int NET_ProxyType() { return 0; }
__attribute__((weak)) bool NET_NoProxyFor(const char*) { return false; }
__attribute__((weak)) void NET_StartLoadTiming(const char*) {}
__attribute__((weak)) void NET_EndLoadTiming() {}

__attribute__((weak)) int NET_LoadProxyAutoConfig(const char*, URLRecord*, int32_t, ViewContext*, NetExitRoutine) {
  return -1;
}
__attribute__((weak)) char* NET_FindProxyForURL(ViewContext*, URLRecord*) { return nullptr; }
__attribute__((weak)) bool NET_ChooseProxy(ViewContext*, const char*, const char**, uint32_t*, uint16_t*) {
  return false;
}
__attribute__((weak)) bool NET_PACFailoverLocked() { return false; }
__attribute__((weak)) bool NET_AutoAdminProxyActive() { return false; }

__attribute__((weak)) char* NET_MakeSearchURL(const char*, const char*, int) { return nullptr; }
// Leaves the record as it is, so a help address ends as unrecognised.
__attribute__((weak)) int NET_PrepareHelpLoad(URLRecord*) { return 1; }

__attribute__((weak)) int NET_SaveCookies(const char*) { return -1; }
__attribute__((weak)) void NET_ShutdownHostLookup() {}

// Until the front-end framework declares these: no push-channel component,
// and no registered contexts to find by kind.
__attribute__((weak)) bool FE_PushChannelsEnabled() { return false; }
__attribute__((weak)) ViewContext* XP_ContextOfType(ViewContext*, int) { return nullptr; }

// No disk cache yet: nothing is stored, so there is no tee stream.
__attribute__((weak)) NetStream* NET_CacheConverter(OutputFormat, void*, URLRecord*, ViewContext*) { return nullptr; }
