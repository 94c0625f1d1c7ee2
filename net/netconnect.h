// Host lookup and connect for every TCP protocol of the library: a
// non-blocking connect that moves on to a host's next address when one
// fails, a small cache of recent host answers, the SOCKS server setting, the
// numbered-host rotation and the ports no protocol may use but its own.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <ctime>

struct ViewContext;
struct hostent;

inline constexpr int kConnected = 101;
inline constexpr int kConnectPending = 100;
inline constexpr int kLookupPending = -248;

struct ConnectAttempt {
  int phase;  // 0 host lookup pending, 1 connect in progress
  sockaddr_in address;
  uint8_t useSSL;
  time_t started;
};

int NET_BeginConnect(const char* hostOrAddress, const char* lookupHost, const char* protocol, int defaultPort,
                     int* socketSlot, bool useSSL, ConnectAttempt** attemptSlot, ViewContext* context, char** errorText,
                     uint32_t socksAddress, uint16_t socksPort, int32_t connectFlags);
int NET_FinishConnect(const char* hostOrAddress, const char* protocol, int defaultPort, int* socketSlot,
                      ConnectAttempt** attemptSlot, ViewContext* context, char** errorText, int32_t connectFlags);
int NET_LookupHost(const char* host, sockaddr_in* address, ViewContext* context, int socket, int32_t connectFlags);
int NET_StartConnect(const char* host, int socket, ViewContext* context, ConnectAttempt* attempt, char** errorText);
void NET_FreeConnectAttempt(ConnectAttempt* attempt);

bool NET_SetSocksHost(const char* text);
const char* NET_SocksHostName();

void NET_SetDNSCacheExpiry(int32_t seconds);
int32_t NET_DNSCacheExpiry();
int NET_DNSCacheExpiryWatcher(const char* name, void* closure);
void NET_CacheHostAddresses(const char* name, const hostent* answer, int count);
// Addresses (network order) of a live entry, or null; *count gets their
// number.
const uint32_t* NET_FindCachedHost(const char* name, int* count);
bool NET_DropFailedAddress(const char* hostText);
void NET_ClearDNSCache();
void NET_ShutdownHostLookup();
int32_t NET_BlockingLookupCount();

const char* NET_LocalHostName();
const char* NET_FormatIPAddress(const sockaddr_in* address);

// The connect time-out in seconds (35); tests shorten it.
void NET_SetConnectTimeout(int32_t seconds);
// Domain suffixes whose "home." and "rl." hosts rotate through numbered
// names; empty by default.
void NET_SetNumberedHostDomains(const char* first, const char* second);
