// Proxy auto-configuration: the proxy script is fetched once, evaluated in
// the preference engine's script context inside a "ProxyConfig" object whose
// scope chain ends in a global of its own (standard classes and the script's
// built-in functions only), and asked for every load that may use a proxy.
// Choices that fail are remembered and skipped for a while. Main thread,
// under the library's monitor. The load engine's calls are in netlater.h.
#pragma once

#include <ctime>

#include "net/netstream.h"

struct URLRecord;
struct ViewContext;
struct ConnectionEntry;

// A new copy of a request method's name, or null for an unknown method.
char* NET_MethodName(int method);
NetStream* NET_ProxyAutoConfigConverter(OutputFormat format, void* closure, URLRecord* record, ViewContext* context);
bool NET_InitProxyConfigObject();
void NET_LockPACFailover();
const char* NET_PACText();
// The pre-exit routine of the script's fetch.
void NET_PACLoadDone(URLRecord* record, int status, ViewContext* context);

// The clock of the failover records and the date and time functions
// (seconds since 1970); null restores the system clock.
void NET_SetPACClock(time_t (*clock)());
// Forgets the script and its global, the failover records and the override
// (tests; before the preferences close, whose context holds the global).
void NET_ResetProxyAutoConfig();
