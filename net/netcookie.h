// The cookie store: cookies from Set-Cookie headers and document scripts,
// the user's cookie policy, the Cookie header for each request, the limits
// (300 in all, 20 per host or domain) and the cookie file in the profile.
// Main thread only.
#pragma once

#include <cstdint>
#include <ctime>

#include "net/netstream.h"

struct URLRecord;
struct ViewContext;

struct Cookie {
  char* path;
  char* host;  // host[:port], or the domain of a domain cookie
  char* name;
  char* value;
  uint32_t expires;  // 0 for this run only
  time_t lastUsed;
  uint8_t secure;
  uint8_t isDomain;
};

inline constexpr int kMaxCookies = 300;
inline constexpr int kMaxCookiesPerHost = 20;

// The Cookie header value for a request, or null; the caller frees it.
char* NET_CookieHeaderFor(ViewContext* context, const char* address);
void NET_SetCookieFromHeader(OutputFormat format, URLRecord* record, ViewContext* context, const char* value);
void NET_SetCookieString(ViewContext* context, const char* address, const char* text);
void NET_SetCookie(ViewContext* context, const char* address, const char* text, uint32_t correctedExpiry);
int NET_SaveCookies(const char* fileName);
int NET_ReadCookies(const char* fileName);
void NET_RemoveCookie(Cookie* cookie);
void NET_RemoveAllCookies();
void NET_RemoveLeastUsedCookie();
void NET_LimitCookiesOfHost(const char* host);
Cookie* NET_FindCookie(const char* path, const char* host, const char* name);
void NET_SetCookieBehavior(int behaviour);
int NET_CookieBehavior();
void NET_SetCookieWarning(bool flag);
bool NET_CookieWarning();
void NET_RegisterCookiePrefs();

// The cookies in list order (longest path first), for tests and listings.
int NET_CookieCount();
Cookie* NET_CookieAt(int index);
