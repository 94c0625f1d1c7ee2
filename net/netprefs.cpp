// The network library's settings. Every setting is process-wide, touched on
// the main thread only; proxy texts are owned copies (protocol proxies cut to
// 64 characters). Watchers re-read exactly the preference that changed.
#include "net/netprefs.h"

#include <netdb.h>
#include <unistd.h>

#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "net/archivecache.h"
#include "net/diskcache.h"
#include "net/memcache.h"
#include "net/netabout.h"
#include "net/netconnect.h"
#include "net/netcookie.h"
#include "net/netengine.h"
#include "net/nethistory.h"
#include "net/netlater.h"
#include "net/netload.h"
#include "net/netsock.h"
#include "net/neturlutil.h"
#include "net/protocols/file.h"
#include "net/protocols/ftp.h"
#include "net/protocols/gopher.h"
#include "net/protocols/http.h"
#include "net/protocols/internalurl.h"
#include "net/protocols/scripturl.h"
#include "prefs/prefapi.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/fenet.h"
#include "runtime/rtsystem.h"
#include "runtime/rttime.h"
#include "runtime/viewcontext.h"

namespace {

// Keeps the network library's settings in one lazily built record and fills them from preferences,
// environment variables and direct setter calls. NET_StartupPreferences reads everything once with
// a null name, then registers watchers that hand the changed name to the same reader, so start-up
// and later changes share one path. The proxy type has the last word over the proxy texts: type 1
// keeps manual proxies, type 2 a script address, and other types neither. The rest of the code
// answers no-proxy questions, times one load at a time and warns once about hosts that don't
// resolve.
constexpr int kProtocolProxies = 6;
constexpr size_t kProxyTextLimit = 64;

struct ProxyPref {
  const char* host;
  const char* port;
};
// The position in this table is the `which` number of NET_SetProxy and the index into
// Settings::proxies, so all three must keep the same order.
const ProxyPref kProxyPrefs[kProtocolProxies] = {
    {"network.proxy.ftp", "network.proxy.ftp_port"},   {"network.proxy.gopher", "network.proxy.gopher_port"},
    {"network.proxy.http", "network.proxy.http_port"}, {"network.proxy.ssl", "network.proxy.ssl_port"},
    {"network.proxy.news", "network.proxy.news_port"}, {"network.proxy.wais", "network.proxy.wais_port"},
};

// The char* members own malloc'ed text or are null; Replace and NET_SetProxy free the old text
// when they store a new one.
struct Settings {
  char* proxies[kProtocolProxies] = {};
  char* noProxyList = nullptr;
  char* scriptAddress = nullptr;
  int proxyType = 0;
  // True holds until the preference is first read; ReadBool then yields false if the preference
  // can't be read.
  bool sendReferer = true;
  int32_t diskCacheSize = 0;
  bool diskCacheSSL = false;
  int32_t aboutSwitches = 0;
  bool keywordSearches = false;
  bool allowAtSign = false;
  int64_t startTime = 0;
  bool timingEnabled = false;
  bool timingRuns = false;
  std::string timingAddress;
  int64_t timingStart = 0;
  bool warned = false;
  std::string wellKnownHosts;
};

// A local static is built on the first call, so the settings are usable however early another
// file's initialiser asks for them.
Settings& G() {
  static Settings s;
  return s;
}

// A null name wants every preference. Otherwise the full name must match, so a bare branch such as
// "network.proxy" selects nothing.
bool Wanted(const char* name, const char* pref) { return !name || strcmp(name, pref) == 0; }

// The preference library hands out a malloc'ed copy, which is freed here whether or not the read
// succeeded; failure and a null value both give "".
std::string ReadString(const char* pref) {
  char* value = nullptr;
  std::string out;
  if (PREF_ReadStringCopy(pref, &value) == 0 && value) out = value;
  free(value);
  return out;
}

int32_t ReadInt(const char* pref) {
  int32_t v = 0;
  return PREF_ReadInt(pref, &v) == 0 ? v : 0;
}

bool ReadBool(const char* pref) {
  bool v = false;
  return PREF_ReadBool(pref, &v) == 0 && v;
}

// The old text is freed before the new one is copied, so text must not point into *slot. A failed
// strdup leaves the slot null.
void Replace(char** slot, const char* text) {
  free(*slot);
  *slot = text ? strdup(text) : nullptr;
}

// Stores "" as null, so a non-null scriptAddress has at least one character. The loaded mark is
// cleared even for an unchanged address, which is why NET_SetProxy compares the texts before it
// calls this.
void SetScriptAddress(const char* text) {
  Replace(&G().scriptAddress, text && *text ? text : nullptr);
  NET_SetProxyScriptLoaded(false);
}

void ReadScriptAddress() { SetScriptAddress(ReadString("network.proxy.autoconfig_url").c_str()); }

int WatchNetwork(const char* name, void*) {
  NET_ReadPreferences(name);
  return 0;
}

int WatchAboutSwitches(const char*, void*) {
  G().aboutSwitches = ReadInt("network.dnsAttempt");
  return 0;
}

int WatchKeywords(const char*, void*) {
  G().keywordSearches = ReadBool("browser.goBrowsing.enabled");
  return 0;
}

// The push channels' archives serve their copies while offline only.
bool gWasOffline = false;
// Acts on a change of state, not on each notice: gWasOffline starts false, so the call at start-up
// opens the archives if the program begins offline and does nothing if it begins online.
int WatchOnline(const char*, void*) {
  const bool offline = NET_WorkingOffline();
  if (offline == gWasOffline) return 0;
  gWasOffline = offline;
  if (offline) {
    NET_OpenArchiveCaches();
  } else {
    NET_CloseArchiveCaches(0);
  }
  return 0;
}

// Host text without ":port", trimmed.
std::string BareHost(const char* text) {
  std::string h = text ? text : "";
  // The port is cut before trimming: " proxy.example.org:8080" gives "proxy.example.org", while
  // ":8080" and a text of blanks give "".
  size_t colon = h.find(':');
  if (colon != std::string::npos) h.erase(colon);
  size_t a = h.find_first_not_of(" \t");
  size_t b = h.find_last_not_of(" \t");
  return a == std::string::npos ? "" : h.substr(a, b - a + 1);
}

// The entry and its buffer live on this stack frame, so just the yes or no may leave the function.
bool Resolves(const std::string& host) {
  hostent entry;
  char buffer[2048];
  int err = 0;
  return PR_HostByName(host.c_str(), &entry, buffer, sizeof buffer, &err) != nullptr;
}

}  // namespace

bool NET_InitNetLib(int32_t bufferSize, int32_t maxConnections) {
  Settings& g = G();
  g.startTime = PR_TimeNowMillis();
  srand(static_cast<unsigned>(time(nullptr)));
  // Without this, writing to a socket whose peer has closed would end the process; now the write
  // fails with EPIPE instead.
  signal(SIGPIPE, SIG_IGN);
  // The function's result is this call's alone. A failure doesn't stop the steps below, so the
  // modules are registered either way.
  bool result = NET_SetReadBufferSize(bufferSize);
  NET_SetMaxConnections(maxConnections > 0 ? maxConnections : 1);
  netengine::S().processing = 0;
  NET_RegisterHTTPModule();
  NET_RegisterFileModule();
  NET_RegisterMemoryCacheModule();
  NET_RegisterDiskCacheModule();
  NET_RegisterInternalURLModules();
  NET_RegisterFTPModule();
  NET_RegisterScriptURLModule();
  NET_RegisterAboutModule();
  NET_RegisterGopherModule();
  { netengine::Lock lock; }  // makes the "libnet" monitor
  const char* perf = getenv("NETLIB_PERFORMANCE");
  g.timingEnabled = perf && perf[0] == '1';
  return result;
}

void NET_StartupPreferences() {
  // The full read comes before the disk cache is opened, so that the cache size and SSL settings
  // are already in place by then.
  NET_ReadPreferences(nullptr);
  NET_RegisterCookiePrefs();
  NET_OpenDiskCacheAtStartup();
  NET_ReadCookies(nullptr);
  GH_Init();
  GH_WatchUrlMatchPref();
  for (const char* prefix :
       {"network.proxy", "browser.cache", "network.hosts.socks_server", "network.hosts.socks_serverport"})
    PREF_WatchBranch(prefix, WatchNetwork, nullptr);
  PREF_WatchBranch("network.dnsCacheExpiration", NET_DNSCacheExpiryWatcher, nullptr);
  PREF_WatchBranch("network.dnsAttempt", WatchAboutSwitches, nullptr);
  // Watchers run on later changes, so these are called by hand once to pick up the present values.
  WatchAboutSwitches(nullptr, nullptr);
  WatchKeywords(nullptr, nullptr);
  PREF_WatchBranch("browser.goBrowsing.enabled", WatchKeywords, nullptr);
  PREF_WatchBranch("network.online", WatchOnline, nullptr);
  WatchOnline(nullptr, nullptr);  // a start offline
  if (const char* autoconf = getenv("AUTOCONF_URL")) {
    NET_SetProxy(7, autoconf);
    NET_SetProxyType(2);
  }
}

// A null name reads all settings, a changed name just its own. Preferences that can't be read
// count as 0, false or "".
void NET_ReadPreferences(const char* name) {
  Settings& g = G();
  if (Wanted(name, "network.sendRefererHeader")) NET_SetSendReferer(ReadBool("network.sendRefererHeader"));
  if (Wanted(name, "network.dnsCacheExpiration")) NET_SetDNSCacheExpiry(ReadInt("network.dnsCacheExpiration"));
  if (Wanted(name, "browser.cache.memory_cache_size"))
    NET_SetMemoryCacheSize(ReadInt("browser.cache.memory_cache_size") * 1024);
  if (Wanted(name, "browser.cache.disk_cache_size")) {
    // The preference is scaled by 1024: a value of 5000 is kept and passed on as 5120000.
    g.diskCacheSize = ReadInt("browser.cache.disk_cache_size") * 1024;
    NET_SetDiskCacheSize(g.diskCacheSize);
  }
  if (Wanted(name, "browser.cache.check_doc_frequency"))
    NET_SetCacheCheckMode(ReadInt("browser.cache.check_doc_frequency"));
  if (Wanted(name, "browser.cache.disk_cache_ssl")) {
    g.diskCacheSSL = ReadBool("browser.cache.disk_cache_ssl");
    NET_DontDiskCacheSSL(!g.diskCacheSSL);
  }
  if (Wanted(name, "network.dnsAttempt")) g.aboutSwitches = ReadInt("network.dnsAttempt");
  if (Wanted(name, "mail.allow_at_sign_in_user_name")) g.allowAtSign = ReadBool("mail.allow_at_sign_in_user_name");
  if (Wanted(name, "network.proxy.autoconfig_url")) ReadScriptAddress();
  NET_ReadProxyPreferences(name);
  // The type comes after the proxies because any type but 1 clears the manual proxies just read.
  // Read earlier, it would leave them in force under the wrong type.
  if (Wanted(name, "network.proxy.type")) NET_SetProxyType(ReadInt("network.proxy.type"));
}

void NET_ReadProxyPreferences(const char* name) {
  Settings& g = G();
  for (int i = 0; i < kProtocolProxies; ++i) {
    // Host and port are stored as one text, so a change to either preference rebuilds the pair
    // from both.
    if (!Wanted(name, kProxyPrefs[i].host) && !Wanted(name, kProxyPrefs[i].port)) continue;
    std::string host = ReadString(kProxyPrefs[i].host);
    if (host.empty()) {
      NET_SetProxy(i, nullptr);
    } else {
      std::string text = host + ":" + std::to_string(ReadInt(kProxyPrefs[i].port));
      NET_SetProxy(i, text.c_str());
    }
  }
  if (Wanted(name, "network.hosts.socks_server") || Wanted(name, "network.hosts.socks_serverport")) {
    std::string host = ReadString("network.hosts.socks_server");
    int32_t port = ReadInt("network.hosts.socks_serverport");
    if (host.empty()) {
      NET_SetSocksHost(nullptr);
    } else {
      // A port of 0 is left out: "socks.example.org" with 1080 becomes "socks.example.org:1080",
      // with 0 it stays a bare host.
      std::string text = port ? host + ":" + std::to_string(port) : host;
      NET_SetSocksHost(text.c_str());
    }
  }
  if (Wanted(name, "network.proxy.no_proxies_on")) {
    std::string list = ReadString("network.proxy.no_proxies_on");
    Replace(&g.noProxyList, list.empty() ? nullptr : list.c_str());
  }
}

// Both branches on type 2 end in SetScriptAddress, so the script counts as not loaded after every
// call, even one that repeats the current type.
void NET_SetProxyType(int type) {
  Settings& g = G();
  if (type != g.proxyType) NET_SetProxyScriptLoaded(false);
  g.proxyType = type;
  // Manual proxies were wiped if another type was in force, so switching back to 1 has to fetch
  // them from the preferences again.
  if (type == 1) NET_ReadProxyPreferences(nullptr);
  if (type == 2) {
    ReadScriptAddress();
  } else {
    SetScriptAddress(nullptr);
  }
  if (type != 1) {
    // The loop variable is a reference to the slot itself, since Replace writes the null back
    // through it.
    for (char*& p : g.proxies) Replace(&p, nullptr);
    Replace(&g.noProxyList, nullptr);
    NET_SetSocksHost(nullptr);
  }
}

int NET_ProxyType() { return G().proxyType; }

void NET_SetProxy(int which, const char* text) {
  Settings& g = G();
  bool none = !text || !*text;
  if (which >= 0 && which < kProtocolProxies) {
    if (none) {
      Replace(&g.proxies[which], nullptr);
      return;
    }
    // Copying before freeing keeps the old proxy when memory runs out, and lets text be the very
    // pointer NET_ProxySetting returned.
    char* copy = strndup(text, kProxyTextLimit);
    if (!copy) return;
    free(g.proxies[which]);
    g.proxies[which] = copy;
  } else if (which == 6) {
    if (none) return;
    if (char* copy = strdup(text)) {
      free(g.noProxyList);
      g.noProxyList = copy;
    }
  } else if (which == 7) {
    if (none) {
      if (g.scriptAddress) SetScriptAddress(nullptr);
      // With no address there is nothing to fetch again either way.
      NET_SetProxyScriptLoaded(false);
    } else if (!g.scriptAddress || strcmp(g.scriptAddress, text) != 0) {
      SetScriptAddress(text);
    }
  }
}

// The pointer still belongs to the settings and is valid until that setting is next replaced;
// callers must not free it.
const char* NET_ProxySetting(int which) {
  Settings& g = G();
  if (which >= 0 && which < kProtocolProxies) return g.proxies[which];
  if (which == 6) return g.noProxyList;
  if (which == 7) return g.scriptAddress;
  return nullptr;
}

void NET_ReloadProxyScript() {
  if (G().scriptAddress && (G().proxyType == 0 || G().proxyType == 2)) NET_SetProxyScriptLoaded(false);
}

bool NET_NoProxyFor(const char* address) {
  const char* list = G().noProxyList;
  if (!list || !address) return false;
  char* hostPart = NET_CopyURLParts(address, URL_PART_HOST);
  std::string host = hostPart ? hostPart : "";
  free(hostPart);
  if (host.empty()) return false;
  long port;
  size_t colon = host.find(':');
  if (colon != std::string::npos) {
    port = strtol(host.c_str() + colon + 1, nullptr, 10);
    host.erase(colon);
  } else {
    int kind = NET_SchemeKind(address);
    port = kind == URL_GOPHER ? 70 : kind == URL_FTP ? 21 : 80;
  }
  const char* p = list;
  while (*p) {
    while (*p == ' ' || *p == ',') ++p;
    if (!*p) break;
    const char* end = p;
    while (*end && *end != ',' && *end != ' ') ++end;
    std::string entry(p, end);
    // Advancing here, before the tests, lets the `continue` lines below go on to the next entry
    // instead of looping on this one.
    p = end;
    long entryPort = 0;
    size_t last = entry.rfind(':');
    if (last != std::string::npos) entryPort = strtol(entry.c_str() + last + 1, nullptr, 10);
    std::string entryHost = entry.substr(0, entry.find(':'));
    // An entry without a port, or with port 0, applies to every port.
    if (entryPort != 0 && entryPort != port) continue;
    // A longer entry can't be a suffix, and its size would take the subtraction below past zero.
    if (entryHost.empty() || entryHost.size() > host.size()) continue;
    if (strcasecmp(host.c_str() + host.size() - entryHost.size(), entryHost.c_str()) == 0) return true;
  }
  return false;
}

void NET_SetSendReferer(bool flag) { G().sendReferer = flag; }
bool NET_SendReferer() { return G().sendReferer; }
int NET_PassStatus(int status) { return status; }

// Also drops a measurement in progress, which then ends without a report.
void NET_SetLoadTimingEnabled(bool on) {
  G().timingEnabled = on;
  G().timingRuns = false;
}

void NET_StartLoadTiming(const char* address) {
  Settings& g = G();
  // The first start wins: until NET_EndLoadTiming runs, further starts change neither the address
  // nor the clock.
  if (!g.timingEnabled || g.timingRuns) return;
  g.timingAddress.assign(address ? address : "", address ? strnlen(address, 512) : 0);
  g.timingStart = PR_TimeNowMillis();
  g.timingRuns = true;
}

void NET_EndLoadTiming() {
  Settings& g = G();
  if (!g.timingRuns) return;
  std::string address = g.timingAddress;
  // The printed address stops at the first escaped comma.
  size_t comma = address.find("%2C");
  if (comma != std::string::npos) address.erase(comma);
  int64_t ms = PR_TimeNowMillis() - g.timingStart;
  // Milliseconds are split and padded to three digits, so 2005 prints as 2.005.
  fprintf(stderr, "Document %s loaded successfully (%d.%03d seconds).\r\n", address.c_str(),
          static_cast<int>(ms / 1000), static_cast<int>(ms % 1000));
  g.timingRuns = false;
}

void NET_SetWellKnownHosts(const char* hosts) { G().wellKnownHosts = hosts ? hosts : ""; }

void NET_WarnUnknownHosts(ViewContext* context) {
  Settings& g = G();
  if (g.warned) return;
  // Set before any lookup, so the check runs once per process even if it finds nothing to report.
  g.warned = true;
  std::string text;
  // Slot 2 is the HTTP proxy. If it is set, neither the SOCKS host nor the local names are looked
  // up, whether or not it resolves.
  std::string proxy = BareHost(g.proxies[2]);
  std::string socks = BareHost(NET_SocksHostName());
  std::vector<std::string> unknown;
  if (!proxy.empty()) {
    if (!Resolves(proxy)) {
      text = "Warning: an HTTP proxy host was specified\n(" + proxy.substr(0, 2048) +
             "), but that host is unknown.\n\nThis means that external hosts will be unreachable.\nPerhaps there is "
             "a problem with your name server?\nConsult your system administrator.";
    }
  } else if (!socks.empty() && !Resolves(socks)) {
    text = "Warning: a SOCKS host was specified (" + socks.substr(0, 2048) +
           ")\nbut that host is unknown.\n\nThis means that external hosts will be unreachable.\n\nPerhaps there is "
           "a problem with your name server?\n";
    unknown.push_back(socks);  // the closing texts follow
  } else {
    std::vector<std::string> names;
    const char* local = NET_LocalHostName();
    if (local && *local) {
      names.push_back(local);
      hostent entry;
      char buffer[2048];
      int err = 0;
      hostent* h = PR_HostByName(local, &entry, buffer, sizeof buffer, &err);
      // The official name is tested as well if it differs from the local one; it is copied into
      // names while buffer still exists.
      if (h && h->h_name && strcmp(h->h_name, local) != 0) names.push_back(h->h_name);
    }
    const std::string& hosts = g.wellKnownHosts;
    for (size_t i = 0; i < hosts.size();) {
      size_t end = hosts.find(' ', i);
      if (end == std::string::npos) end = hosts.size();
      // Skips the empty pieces between doubled blanks: "a.org  b.org" gives i = 0, 6 and 7, and
      // the middle one adds nothing.
      if (end > i) names.push_back(hosts.substr(i, end - i));
      i = end + 1;
    }
    for (const std::string& n : names)
      if (!Resolves(n)) unknown.push_back(n);
    if (unknown.size() == 1) {
      text = "Warning: the host " + unknown[0].substr(0, 256) + " is unknown.\n";
    } else if (unknown.size() > 1) {
      text = "Warning: the following hosts are unknown:\n\n";
      for (const std::string& n : unknown) text += std::string(20, ' ') + n + "\n";
    }
    if (!unknown.empty())
      text +=
          "\nThis means that some or all hosts will be unreachable.\n\nPerhaps there is a problem with your name "
          "server?\n";
  }
  // The HTTP proxy branch leaves unknown empty, so its message doesn't get this advice about name
  // servers.
  if (!unknown.empty())
    text +=
        "If your site must use a non-root name server, you will\nneed to set the $SOCKS_NS environment variable "
        "to\npoint at the appropriate name server.  It may (or\nmay not) be necessary to set this variable, or the\n"
        "SOCKS host preference, to the IP address of the host\nin question rather than its name.\n\nConsult your "
        "system administrator.";
  if (text.size() > 2999) text.resize(2999);
  if (!text.empty()) FE_ShowAlert(context, text.c_str());
}

int32_t NET_DiskCacheSize() { return G().diskCacheSize; }
bool NET_DiskCacheTakesSSL() { return G().diskCacheSSL; }
int32_t NET_AboutPageSwitches() { return G().aboutSwitches; }
bool NET_KeywordSearchesEnabled() { return G().keywordSearches; }
bool NET_AllowAtSignInUserName() { return G().allowAtSign; }
int64_t NET_StartTime() { return G().startTime; }
