// Start-up of the network library and its process-wide settings: the
// connection limits, the proxies per protocol with the no-proxy list and the
// proxy type, the cache and host-lookup settings read from preferences (and
// watched), the load-timing trace and the one-time unknown-host warning.
#pragma once

#include <cstdint>

struct ViewContext;

// Also registers the protocol modules built so far (HTTP and HTTPS).
bool NET_InitNetLib(int32_t bufferSize, int32_t maxConnections);
void NET_StartupPreferences();
// With a name, only the setting of exactly that preference.
void NET_ReadPreferences(const char* changedName);
void NET_ReadProxyPreferences(const char* changedName);

void NET_SetProxyType(int type);
int NET_ProxyType();
// which: 0 FTP, 1 gopher, 2 HTTP, 3 SSL, 4 news, 5 WAIS, 6 no-proxy list,
// 7 proxy script address; null or "" means none.
void NET_SetProxy(int which, const char* text);
const char* NET_ProxySetting(int which);
void NET_ReloadProxyScript();
bool NET_NoProxyFor(const char* address);

void NET_SetSendReferer(bool flag);
bool NET_SendReferer();
int NET_PassStatus(int status);

void NET_StartLoadTiming(const char* address);
void NET_EndLoadTiming();
// Turns the timing trace on or off (NET_InitNetLib reads NETLIB_PERFORMANCE).
void NET_SetLoadTimingEnabled(bool on);

void NET_WarnUnknownHosts(ViewContext* context);

// Settings kept for the caches and the about: pages.
int32_t NET_DiskCacheSize();
bool NET_DiskCacheTakesSSL();
int32_t NET_AboutPageSwitches();
bool NET_KeywordSearchesEnabled();
bool NET_AllowAtSignInUserName();
int64_t NET_StartTime();

// Host suffixes the unknown-host warning tests (blank-separated), empty by
// default.
void NET_SetWellKnownHosts(const char* hosts);
