// Centrally administered configuration: a script fetched from an
// administrator's address at start-up and at an interval, run by the
// preference engine in its global scope (it may set and lock preferences
// and define ProxyConfig.FindProxyForURL), with the last good copy kept in
// "failover.jsc" for when the address cannot be reached.
#pragma once

#include <cstdint>

#include "net/netstream.h"

struct URLRecord;
struct ViewContext;

// Fetches the configuration; the first fetch waits (pumping events) until
// it ends or "autoadmin.timeout" seconds pass.
void NET_AutoAdminLoad();
// NET_AutoAdminLoad when it ran before (the program went online again).
void NET_AutoAdminReloadIfStarted();
// Whether the last check found ProxyConfig.FindProxyForURL a function.
bool NET_AutoAdminProxyActive();
// The converter for output format 27 and every type.
NetStream* NET_AutoAdminConverter(OutputFormat format, void* data, URLRecord* record, ViewContext* context);
void NET_AutoAdminLoadDone(URLRecord* record, int32_t status, ViewContext* context);
bool NET_AutoAdminConfigArrived(ViewContext* context, URLRecord* record, const char* bytes, int32_t length);
bool NET_AutoAdminHasProxyFunction();
// After a failed fetch: 0 when the saved copy was run, -1 otherwise.
int NET_AutoAdminFailover(ViewContext* context);
// Runs the saved copy without asking; 0 when it ran without error.
int NET_AutoAdminReadCached();
// Registers the format-27 converter (the built-in converters call it).
void NET_RegisterAutoAdminConverter();
// Forgets every piece of state (tests).
void NET_AutoAdminReset();
