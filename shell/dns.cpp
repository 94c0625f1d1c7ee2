// The front end's side of the host-lookup helper: it starts the helper
// before the runtime exists, watches its reply pipe as a toolkit input, and
// keeps one pending lookup per connection key so that the network library
// can ask again until the answer has come. Without a helper every lookup
// blocks in the system resolver. Main thread only.
#include <netdb.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <X11/Intrinsic.h>

#include "runtime/frontend/fenet.h"
#include "shell/fe_front.h"
#include "shell/neighbours.h"
#include "shell/shellint.h"

int fe_dnsFd = -1;

namespace {

XtInputId g_dnsInput = 0;
bool g_started = false;

struct Lookup {
  std::string host;
  int32_t key;
  bool done;
  int status;
  unsigned char address[4];
  uint32_t requestId;
  bool dropped;  // being cancelled: its reply wakes nobody
  Lookup* prev;
  Lookup* next;
};
Lookup* g_pending = nullptr;

// The entry handed back to callers, valid until the next lookup.
struct hostent g_entry;
char g_entryName[256];
char g_entryAddress[4];
char* g_entryAddresses[2];
char* g_entryAliases[1];

void Unlink(Lookup* n) {
  if (n->prev) n->prev->next = n->next;
  else g_pending = n->next;
  if (n->next) n->next->prev = n->prev;
  delete n;
}

Lookup* FindKey(int32_t key) {
  for (Lookup* n = g_pending; n; n = n->next)
    if (n->key == key && !n->dropped) return n;
  return nullptr;
}

struct hostent* EntryFor(const char* name, const unsigned char address[4]) {
  snprintf(g_entryName, sizeof g_entryName, "%s", name);
  memcpy(g_entryAddress, address, 4);
  g_entryAddresses[0] = g_entryAddress;
  g_entryAddresses[1] = nullptr;
  g_entryAliases[0] = nullptr;
  g_entry.h_name = g_entryName;
  g_entry.h_aliases = g_entryAliases;
  g_entry.h_addrtype = AF_INET;
  g_entry.h_length = 4;
  g_entry.h_addr_list = g_entryAddresses;
  return &g_entry;
}

int Reply(uint32_t, void* closure, int status, const void* data) {
  auto* n = static_cast<Lookup*>(closure);
  n->done = true;
  n->status = status;
  if (status == 1 && data) memcpy(n->address, data, 4);
  if (status != 0 && !n->dropped) NET_PollConnections(n->key, 2);
  return status;
}

void DnsReplyReady(XtPointer, int* fd, XtInputId*) {
  if (DNS_PollReplies(*fd) < 0) {
    XtRemoveInput(g_dnsInput);
    g_dnsInput = 0;
    close(fe_dnsFd);
    fe_dnsFd = -1;
  }
}

// The host of "user@host:port".
std::string HostPart(const char* text) {
  const char* at = strchr(text, '@');
  std::string host = at ? at + 1 : text;
  size_t colon = host.find(':');
  if (colon != std::string::npos) host.resize(colon);
  return host;
}

}  // namespace

bool fe_AsyncDnsWanted() {
  const char* v = getenv("VELLUMO_NO_ASYNC_DNS");
  return !(v && *v && *v != '0' && *v != 'F' && *v != 'f');
}

void fe_StartDnsHelper(int argc, char** argv) {
  if (g_started) return;
  g_started = true;
  int fd = DNS_StartHelper(argc, argv);
  if (fd <= 0) {
    fprintf(stderr,
            "%s: dns helper process initialization failed:\n\thost name lookups will be synchronous (blocking.)\n",
            fe_ShellProgramName());
    fe_dnsFd = -1;
    return;
  }
  fe_dnsFd = fd;
}

void fe_WatchDnsHelper(XtAppContext app) {
  if (g_dnsInput || fe_dnsFd <= 0 || !app) return;
  g_dnsInput = XtAppAddInput(app, fe_dnsFd, reinterpret_cast<XtPointer>(XtInputReadMask | XtInputExceptMask),
                             DnsReplyReady, nullptr);
}

static int LookupHostSlot(ViewContext*, const char* text, hostent** entry, int32_t key) {
  if (entry) *entry = nullptr;
  if (!text || !*text) return -1;
  std::string host = HostPart(text);
  if (host.empty()) return -1;
  if (fe_dnsFd < 0) {
    struct hostent* h = gethostbyname(host.c_str());
    if (!h || h->h_addrtype != AF_INET || !h->h_addr_list[0]) return -1;
    if (entry) *entry = EntryFor(host.c_str(), reinterpret_cast<unsigned char*>(h->h_addr_list[0]));
    return 0;
  }
  Lookup* n;
  while ((n = FindKey(key)) && strcasecmp(n->host.c_str(), host.c_str()) != 0) {
    // A stale request: drop it at the helper first, so that no later reply
    // reaches the freed node.
    n->dropped = true;
    if (!n->done) DNS_Kill(n->requestId);
    Unlink(n);
  }
  if (n) {
    if (!n->done) return FE_HOST_LOOKUP_WAIT;
    int status = n->status;
    int result = status;
    if (status == 1) {
      if (entry) *entry = EntryFor(n->host.c_str(), n->address);
      result = 0;
    }
    Unlink(n);
    return result;
  }
  n = new (std::nothrow) Lookup{host, key, false, 0, {0, 0, 0, 0}, 0, false, nullptr, g_pending};
  if (!n) return -207;
  if (g_pending) g_pending->prev = n;
  g_pending = n;
  int r = DNS_Lookup(n->host.c_str(), Reply, n, &n->requestId);
  if (r != 0) {
    // Refused before it reached the helper, or the helper refused it.
    Unlink(n);
    return r;
  }
  if (n->done) {
    int status = n->status;
    if (status == 1 && entry) *entry = EntryFor(n->host.c_str(), n->address);
    Unlink(n);
    return status;
  }
  return FE_HOST_LOOKUP_WAIT;
}

static int AbortHostLookupSlot(ViewContext*, int32_t key) {
  Lookup* n = FindKey(key);
  if (!n || n->done) return 0;
  return DNS_Kill(n->requestId);
}

// The number of lookups waiting for the helper (tests look at it).
int fe_PendingHostLookups() {
  int count = 0;
  for (Lookup* n = g_pending; n; n = n->next) ++count;
  return count;
}

void fe_InstallHostSlots() {
  FE_NetOps ops = {};
  ops.lookupHost = LookupHostSlot;
  ops.abortHostLookup = AbortHostLookupSlot;
  FE_InstallNetOps(ops);
}
