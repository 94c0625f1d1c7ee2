// Interim calls into the network library's later modules: the
// push-channel component. Those modules replace each
// definition here (all weak). Until then each answers that it has nothing;
// a call that could fail fails. Nothing here claims a success.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "net/netheader.h"
#include "net/netlater.h"
#include "net/netpics.h"
#include "net/netstream.h"
#include "net/neturlutil.h"
#include "prefs/prefapi.h"

// Until the front-end framework declares it: no push-channel component.
__attribute__((weak)) bool FE_PushChannelsEnabled() { return false; }

// The end of a load stores nothing more.
__attribute__((weak)) void NET_CacheEndOfLoad(URLRecord*) {}
