// Interim calls into the network library's later modules: central
// administration, location keywords, online help and host guessing. Those
// modules replace each definition here (all weak). Until then each answers
// that it has nothing: no search address, no rewritten host; a call that
// could fail fails. Nothing here claims a success.
#include <algorithm>
#include <cstdlib>
#include <new>
#include <string>

#include "net/netheader.h"
#include "net/netlater.h"
#include "net/netstream.h"

__attribute__((weak)) bool NET_AutoAdminProxyActive() { return false; }

__attribute__((weak)) char* NET_MakeSearchURL(const char*, const char*, int) { return nullptr; }
// Leaves the record as it is, so a help address ends as unrecognised.
__attribute__((weak)) int NET_PrepareHelpLoad(URLRecord*) { return 1; }

// Until the front-end framework declares it: no push-channel component.
__attribute__((weak)) bool FE_PushChannelsEnabled() { return false; }

// No host guessing yet: the end of a load stores nothing more, and an
// address is never rewritten.
__attribute__((weak)) void NET_CacheEndOfLoad(URLRecord*) {}
__attribute__((weak)) bool NET_GuessHostAndRetry(ViewContext*, URLRecord*, int) { return false; }
