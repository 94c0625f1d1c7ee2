// Host lookup and connect. The DNS cache holds at most ten answers, newest
// first, each with all of its addresses in answer order; a failed address is
// dropped from the front so that the next connect tries the next one. All of
// it runs on the main thread under the "libnet" monitor.
#include "net/netconnect.h"

#include <arpa/inet.h>
#include <arpa/nameser.h>
#include <netdb.h>
#include <poll.h>
#include <resolv.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "net/neterror.h"
#include "net/netlater.h"
#include "net/netload.h"
#include "net/netprefs.h"
#include "net/netsecsock.h"
#include "net/neturlutil.h"
#include "prefs/prefapi.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/fenet.h"
#include "runtime/frontend/fesecurity.h"
#include "runtime/rtprintf.h"
#include "runtime/viewcontext.h"
#include "security/token/secerr.h"

namespace {

// Turns a host text into an address and a TCP connection, in steps the caller can repeat.
// NET_BeginConnect opens the socket, applies SOCKS and SSL, then runs NET_LookupHost and
// NET_StartConnect; if either has to wait, it returns kConnectPending and leaves its progress in a
// ConnectAttempt. NET_FinishConnect is then called until it no longer answers pending: in phase 0
// it repeats the lookup, afterwards it asks the socket. The DNS cache in the shared State links
// the steps, since a retry finds its next address there.
constexpr size_t kCacheEntries = 10;
constexpr int kRotationSeconds = 300;

// A listed port is still allowed when it equals the one the caller already put in the address:
// with a default port of 119, host:119 passes, while with a default of 80 it is refused.
const int kBlockedPorts[] = {1,   7,   9,   11,  13,  15,  17,  19,  20,  21,  23,  25,  37,  42,  43,  53,
                             77,  79,  87,  95,  101, 102, 103, 104, 109, 110, 111, 113, 115, 117, 119, 135,
                             143, 389, 512, 513, 514, 515, 526, 530, 531, 532, 540, 556, 601, 6000};

constexpr const char kPortBlocked[] = "Sorry, access to the port number given\nhas been disabled for security reasons";

// addresses is never empty while an entry is in the cache: NET_CacheHostAddresses stores no empty
// answer, and NET_DropFailedAddress erases the entry along with its last address. NET_LookupHost
// relies on this when it takes front().
struct CachedHost {
  std::string name;
  std::vector<uint32_t> addresses;  // network order
  // An absolute time; the entry is still good during that second itself.
  time_t expires;
};

struct State {
  std::deque<CachedHost> cache;  // newest first
  // In seconds; below 1, lookups are not cached.
  int32_t expiry = 900;
  // In seconds, counted for each address from its own NET_StartConnect.
  int32_t connectTimeout = 35;
  uint32_t socksAddress = 0;  // network order, 0 none
  uint16_t socksPort = 1080;
  std::string socksName;
  // Set when the SOCKS host could not be resolved. With proxy type 1, NET_BeginConnect then fails
  // instead of connecting without the SOCKS server.
  bool socksNotFound = false;
  int32_t blockingLookups = 0;
  // -1 until the first number is drawn.
  int rotation = -1;
  time_t rotationChanges = 0;
  std::string localHost;
  bool localHostFetched = false;
  bool socksNsRead = false;
  // Set at the first failed lookup, so that NET_WarnUnknownHosts runs once and not for each bad
  // name.
  bool diagnosed = false;
  std::string domains[2];
};

State& G() {
  static State s;
  return s;
}

bool Blocked(int port) {
  for (int p : kBlockedPorts)
    if (p == port) return true;
  return false;
}

// Tests the shape alone: 1.2.3.4.5 passes here and is turned down later by inet_aton.
bool DigitsAndDots(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!(c == '.' || (c >= '0' && c <= '9'))) return false;
  return true;
}

// An empty suffix matches nothing, so unset domains switch the rotation off.
bool EndsWithNoCase(const std::string& s, const std::string& suffix) {
  return !suffix.empty() && s.size() >= suffix.size() &&
         strcasecmp(s.c_str() + s.size() - suffix.size(), suffix.c_str()) == 0;
}

// The host of "user@host:port" (user and port optional).
std::string HostOfText(const char* text) {
  std::string s = text ? text : "";
  // The last @ counts, because the user part may hold one itself: a@b@host:80 gives host.
  size_t at = s.rfind('@');
  if (at != std::string::npos) s.erase(0, at + 1);
  size_t colon = s.find(':');
  if (colon != std::string::npos) s.erase(colon);
  return s;
}

// Unlike HostOfText this keeps the port, which NET_LookupHost needs to see.
std::string DropUser(std::string s) {
  size_t at = s.rfind('@');
  if (at != std::string::npos) s.erase(0, at + 1);
  return s;
}

// The host text of a connect's first argument: the host part of an address
// with a known scheme, the news server for a news address without one, the
// text itself otherwise.
std::string HostTextOf(const char* argument) {
  std::string host;
  int kind = NET_SchemeKind(argument);
  if (kind != URL_UNKNOWN) {
    char* part = NET_CopyURLParts(argument, URL_PART_HOST);
    host = part ? part : "";
    free(part);
    if (host.empty() && (kind == URL_NEWS || kind == URL_INTERNAL_NEWS)) {
      char* server = nullptr;
      if (PREF_ReadStringCopy("network.hosts.nntp_server", &server) == 0 && server) host = server;
      free(server);
    }
  } else {
    host = argument ? argument : "";
  }
  return DropUser(host);
}

void Post(ViewContext* context, const char* format, const std::string& host) {
  char* text = PR_PrintfNew(format, host.c_str());
  NET_PostProgressText(context, text);
  free(text);
}

// Takes ownership of text and frees the message it replaces. A null text clears the slot; a null
// slot means nobody wants the message, so it is freed.
void SetError(char** errorText, char* text) {
  if (!errorText) {
    free(text);
    return;
  }
  free(*errorText);
  *errorText = text;
}

// -1 marks an empty slot, so a second call does nothing.
void CloseSlot(int* socketSlot) {
  if (*socketSlot >= 0) SSOCK_Close(*socketSlot);
  *socketSlot = -1;
}

// Ignores case, and removes an expired match so that the caller sees a plain miss. The pointer
// leads into the cache and holds just until the cache next changes.
CachedHost* Find(const std::string& name) {
  State& s = G();
  for (auto it = s.cache.begin(); it != s.cache.end(); ++it) {
    if (strcasecmp(it->name.c_str(), name.c_str()) != 0) continue;
    if (it->expires < time(nullptr)) {
      s.cache.erase(it);
      return nullptr;
    }
    return &*it;
  }
  return nullptr;
}

// "home.<domain>" and "rl.<domain>" become "home<n>.<domain>" and
// "rl<n>.<domain>", n drawn from 1..32 and kept for five minutes.
std::string Rotated(const std::string& name) {
  State& s = G();
  // prefix is the length of the part before the dot, 4 or 2; 0 means the name has neither form.
  size_t prefix = strncasecmp(name.c_str(), "home.", 5) == 0 ? 4 : strncasecmp(name.c_str(), "rl.", 3) == 0 ? 2 : 0;
  if (!prefix || !(EndsWithNoCase(name, s.domains[0]) || EndsWithNoCase(name, s.domains[1]))) return name;
  time_t now = time(nullptr);
  if (s.rotation < 0 || now >= s.rotationChanges) {
    // The mask gives 0 to 31, and adding 1 makes it 1 to 32.
    s.rotation = (rand() & 31) + 1;
    s.rotationChanges = now + kRotationSeconds;
  }
  // With rotation 7 and prefix 4 this joins home, 7 and the rest of the name from its dot on.
  return name.substr(0, prefix) + std::to_string(s.rotation) + name.substr(prefix);
}

// Points the resolver at the name server given in SOCKS_NS as a numeric address. The variable is
// read once; when it is unset or malformed the resolver keeps its own settings.
void ReadSocksNameServer() {
  State& s = G();
  if (s.socksNsRead) return;
  s.socksNsRead = true;
  const char* ns = getenv("SOCKS_NS");
  in_addr a;
  if (!ns || inet_aton(ns, &a) == 0) return;
  // Fills _res with the system's settings, so it has to run before the fields below are
  // overwritten.
  res_init();
  _res.nsaddr_list[0].sin_family = AF_INET;
  _res.nsaddr_list[0].sin_port = htons(NAMESERVER_PORT);
  _res.nsaddr_list[0].sin_addr = a;
  _res.nscount = 1;
}

// Releases the attempt and the socket together, so the caller is left with two empty slots.
int FailLookup(const std::string& host, char** errorText, ConnectAttempt** attemptSlot, int* socketSlot,
               ViewContext* context, int error) {
  Post(context, "Unable to locate host %.256s.", host);
  NET_FreeConnectAttempt(*attemptSlot);
  *attemptSlot = nullptr;
  CloseSlot(socketSlot);
  // NET_LookupHost returns NET_CONNECT_FAILED for a refused port and has already shown an alert
  // for it, so no second message is set.
  if (error != NET_CONNECT_FAILED)
    SetError(errorText, NET_ErrorMessageFor(NET_HOST_NOT_FOUND, host.empty() ? "(no name specified)" : host.c_str()));
  return NET_HOST_NOT_FOUND;
}

// Turns an errno value into a status and a message. ETIMEDOUT can come from the kernel or from the
// time limit in NET_FinishConnect; values without a case of their own go into the message as a
// number. It touches neither socket nor attempt.
int ConnectFailure(int error, const std::string& host, char** errorText) {
  if (error == ECONNREFUSED) {
    SetError(errorText, NET_ErrorMessageFor(NET_CONNECT_REFUSED, host.c_str()));
    return NET_CONNECT_REFUSED;
  }
  if (error == ETIMEDOUT) {
    SetError(errorText, NET_ErrorMessageFor(NET_NO_RESPONSE));
    return NET_NO_RESPONSE;
  }
  SetError(errorText, NET_ErrorMessageFor(NET_CONNECT_FAILED, static_cast<int32_t>(error)));
  return NET_CONNECT_FAILED;
}

}  // namespace

void NET_FreeConnectAttempt(ConnectAttempt* attempt) { free(attempt); }

// While the result is kConnectPending, the slots hold a live socket and attempt. On kConnected the
// attempt is gone and the socket stays. On a failure after the socket was opened, the socket slot
// is -1 and the attempt slot null.
int NET_BeginConnect(const char* hostOrAddress, const char* lookupHost, const char*, int defaultPort, int* socketSlot,
                     bool useSSL, ConnectAttempt** attemptSlot, ViewContext* context, char** errorText,
                     uint32_t socksAddress, uint16_t socksPort, int32_t connectFlags) {
  State& s = G();
  if (NET_WorkingOffline()) return NET_OFFLINE;
  // Drops an attempt left from an earlier try, so a caller must not use a pointer to it after this
  // call.
  NET_FreeConnectAttempt(*attemptSlot);
  *attemptSlot = static_cast<ConnectAttempt*>(calloc(1, sizeof(ConnectAttempt)));
  ConnectAttempt* a = *attemptSlot;
  if (!a) {
    SetError(errorText, NET_ErrorMessageFor(NET_OUT_OF_MEMORY));
    return NET_OUT_OF_MEMORY;
  }
  a->address.sin_family = AF_INET;
  // Set before the lookup, because NET_LookupHost keeps this port when the text names none and
  // compares a named one with it.
  a->address.sin_port = htons(static_cast<uint16_t>(defaultPort));
  std::string host = HostTextOf(hostOrAddress);

  int fd = SSOCK_OpenStream(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) {
    int32_t err = SERR_Get();
    NET_FreeConnectAttempt(a);
    *attemptSlot = nullptr;
    *socketSlot = -1;
    SetError(errorText, NET_ErrorMessageFor(NET_NO_SOCKET, err));
    return NET_NO_SOCKET;
  }
  *socketSlot = fd;

  // The common way out once the socket is open: it empties both slots, hands over the message and
  // passes the status through.
  auto failSocket = [&](int status, char* text) {
    NET_FreeConnectAttempt(a);
    *attemptSlot = nullptr;
    CloseSlot(socketSlot);
    SetError(errorText, text);
    return status;
  };
  // A server given by the caller brings its own port along; the stored address and port are
  // likewise used as a pair and never mixed with the caller's.
  uint32_t socksHost = socksAddress ? socksAddress : s.socksAddress;
  uint16_t socksHostPort = socksAddress ? socksPort : s.socksPort;
  if (socksHost) {
    if (SSOCK_SetOption(fd, SSOCK_OPT_SOCKS, 1) < 0 || SSOCK_SetSocksServer(fd, socksHost, socksHostPort) < 0)
      return failSocket(NET_CONNECT_FAILED, NET_ErrorMessageFor(NET_CONNECT_FAILED, SERR_Get()));
  } else if (s.socksNotFound && NET_ProxyType() == 1) {
    char* pref = nullptr;
    PREF_ReadStringCopy("network.hosts.socks_server", &pref);
    std::string name = pref ? pref : "";
    free(pref);
    // There is no name to report, so the null text just clears an older message.
    if (name.empty()) return failSocket(NET_HOST_NOT_FOUND, nullptr);
    Post(context, "Unable to locate host %.256s.", name);
    return failSocket(NET_HOST_NOT_FOUND, NET_ErrorMessageFor(NET_PROXY_NOT_FOUND, name.c_str()));
  }
  if (useSSL &&
      (SSOCK_SetOption(fd, SSOCK_OPT_SECURITY, 1) < 0 || SUI_AttachSocketToContext(fd, hostOrAddress, context) < 0)) {
    // Never fall back to a clear connection.
    int32_t code = SERR_Get();
    // Callers take a negative status as failure, so a code of zero or more is replaced.
    if (code >= 0) code = NET_CONNECT_FAILED;
    return failSocket(code, NET_ErrorMessageFor(code, static_cast<int32_t>(code)));
  }
  int on = 1;
  // A failure here is reported to the user, but the connect goes on.
  if (SSOCK_Ioctl(fd, FIONBIO, &on) < 0)
    NET_PostProgressText(context, "Error: Could not make connection non-blocking.");

  std::string name = host;
  if (lookupHost && *lookupHost) {
    // lookupHost replaces the name but not the port: host a:8080 with lookupHost b gives b:8080,
    // which NET_LookupHost then splits and checks.
    name = lookupHost;
    size_t colon = host.find(':');
    if (colon != std::string::npos) name += host.substr(colon);
  }
  int status = NET_LookupHost(name.c_str(), &a->address, context, fd, connectFlags);
  if (status == kLookupPending) {
    // Tells NET_FinishConnect to repeat the lookup before it deals with the socket.
    a->phase = 0;
    // Kept because a retry on another address opens a new socket and has to set up SSL on it
    // again.
    a->useSSL = useSSL;
    return kConnectPending;
  }
  if (status < 0) return FailLookup(HostOfText(name.c_str()), errorText, attemptSlot, socketSlot, context, status);
  status = NET_StartConnect(host.c_str(), fd, context, a, errorText);
  if (status == kConnectPending) {
    a->useSSL = useSSL;
    return status;
  }
  NET_FreeConnectAttempt(a);
  *attemptSlot = nullptr;
  if (status < 0) {
    NET_DropFailedAddress(host.c_str());
    *socketSlot = -1;  // closed by NET_StartConnect
  }
  return status;
}

namespace {

// A connection to this machine is mostly made by the time connect returns
// (the kernel answers the handshake itself): one look, without waiting,
// lets the request go now instead of after the rest of the step that began
// it. Plain sockets only; anything else, or an error, is left to the wait.
bool ConnectedAlready(int socket, ConnectAttempt* attempt) {
  SecureSocket* ss = SSOCK_FindState(socket);
  if (!ss || ss->methods != SSOCK_PlainMethods()) return false;
  pollfd p{ss->fd, POLLOUT, 0};
  // revents must be POLLOUT alone; an added POLLERR or POLLHUP leaves the verdict to
  // NET_FinishConnect.
  if (poll(&p, 1, 0) != 1 || p.revents != POLLOUT) return false;
  // Being writable is not yet proof of a connection, so connect is asked once more; EISCONN says
  // that it is made.
  if (SSOCK_Connect(socket, reinterpret_cast<const sockaddr*>(&attempt->address), sizeof(sockaddr_in)) == 0)
    return true;
  return SERR_Get() == EISCONN;
}

}  // namespace

// Needs a complete attempt->address. On failure it closes the socket itself, so callers just put
// -1 in their slot: closing the number again could hit a descriptor opened since.
int NET_StartConnect(const char* host, int socket, ViewContext* context, ConnectAttempt* attempt, char** errorText) {
  Post(context, "Connect: Contacting host: %.256s...", host ? host : "");
  // Starts the time limit for this address; a retry on another address starts it anew.
  attempt->started = time(nullptr);
  if (SSOCK_Connect(socket, reinterpret_cast<const sockaddr*>(&attempt->address), sizeof(sockaddr_in)) == 0)
    return kConnected;
  int error = SERR_Get();
  // An interrupted connect goes on in the background like a pending one.
  if (error == EAGAIN || error == EINPROGRESS || error == EINTR) {
    attempt->phase = 1;
    return ConnectedAlready(socket, attempt) ? kConnected : kConnectPending;
  }
  SSOCK_Close(socket);
  return ConnectFailure(error, HostOfText(host), errorText);
}

int NET_FinishConnect(const char* hostOrAddress, const char* protocol, int defaultPort, int* socketSlot,
                      ConnectAttempt** attemptSlot, ViewContext* context, char** errorText, int32_t connectFlags) {
  ConnectAttempt* a = *attemptSlot;
  if (!a) return NET_OUT_OF_MEMORY;
  std::string host = HostTextOf(hostOrAddress);
  if (a->phase == 0) {
    std::string name = HostOfText(host.c_str());
    // An explicit port was checked and stored in the address by the first call, so here it equals
    // sin_port and is not held against the blocked list again.
    int status = NET_LookupHost(host.c_str(), &a->address, context, *socketSlot, connectFlags);
    if (status == kLookupPending) return kConnectPending;
    if (status < 0) {
      Post(context, "Unable to locate host %.256s.", name);
      NET_FreeConnectAttempt(a);
      *attemptSlot = nullptr;
      SetError(errorText, NET_ErrorMessageFor(NET_HOST_NOT_FOUND, name.c_str()));
      return NET_HOST_NOT_FOUND;
    }
    status = NET_StartConnect(host.c_str(), *socketSlot, context, a, errorText);
    if (status == kConnectPending) return status;
    NET_FreeConnectAttempt(a);
    *attemptSlot = nullptr;
    if (status < 0) {
      NET_DropFailedAddress(host.c_str());
      *socketSlot = -1;
    }
    return status;
  }

  int error = 0;
  // On a socket that is still connecting this starts nothing new but tells how the first connect
  // stands: 0 or EISCONN when it is made, EALREADY while it is under way, and otherwise the reason
  // it failed.
  if (SSOCK_Connect(*socketSlot, reinterpret_cast<const sockaddr*>(&a->address), sizeof(sockaddr_in)) == 0) {
    error = 0;
  } else {
    error = SERR_Get();
    if (error == EISCONN) error = 0;
  }
  if (error == 0) {
    NET_FreeConnectAttempt(a);
    *attemptSlot = nullptr;
    return kConnected;
  }
  // Linux answers EALREADY while the first connect is still under way.
  if (error == EAGAIN || error == EINPROGRESS || error == EALREADY || error == EINTR) {
    // With the default of 35, a connect begun at second 1000 is still pending at 1035 and becomes
    // ETIMEDOUT at 1036. It then goes through the same retry as any other failed address.
    if (time(nullptr) - a->started <= G().connectTimeout) return kConnectPending;
    error = ETIMEDOUT;
  }
  // Retries just when another address is left and the entry has not expired. With cached addresses
  // A and B, a failed A is dropped and the lookup in NET_BeginConnect finds B in front.
  if (NET_DropFailedAddress(host.c_str()) && NET_FindCachedHost(HostOfText(host.c_str()).c_str(), nullptr)) {
    int old = *socketSlot;
    // Read now, because NET_BeginConnect frees this attempt and makes another.
    bool ssl = a->useSSL;
    int status = NET_BeginConnect(hostOrAddress, nullptr, protocol, defaultPort, socketSlot, ssl, attemptSlot, context,
                                  errorText, 0, 0, connectFlags);
    // NET_BeginConnect overwrites the slot without closing what it held, so the old socket is
    // closed here. If it returned before opening a new one, as when offline, the slot still holds
    // the old socket and it is left alone.
    if (old >= 0 && old != *socketSlot) SSOCK_Close(old);
    return status;
  }
  NET_FreeConnectAttempt(a);
  *attemptSlot = nullptr;
  return ConnectFailure(error, HostOfText(host.c_str()), errorText);
}

// On entry sin_port must hold the default port. The cache is tried first, then a numeric address,
// then the resolver. Returns 0 with the address filled in, kLookupPending when the call has to be
// repeated, or a negative value on failure.
int NET_LookupHost(const char* hostText, sockaddr_in* address, ViewContext* context, int socket, int32_t) {
  State& s = G();
  if (!hostText || !*hostText) return -1;
  std::string name = hostText;
  size_t colon = name.find(':');
  if (colon != std::string::npos) {
    // A number beyond the port range would wrap onto another port, a
    // blocked one among them (65561 is 25).
    long wide = strtol(name.c_str() + colon + 1, nullptr, 10);
    int port = wide < 0 || wide > 65535 ? -1 : static_cast<int>(wide);
    name.erase(colon);
    if (port < 0 || (port != ntohs(address->sin_port) && Blocked(port))) {
      FE_ShowAlert(context, kPortBlocked);
      return NET_CONNECT_FAILED;
    }
    address->sin_port = htons(static_cast<uint16_t>(port));
  }
  if (const CachedHost* h = Find(name)) {
    // With the answer at hand, a lookup begun earlier for this socket is no longer needed.
    FE_AbortHostLookup(context, socket);
    address->sin_addr.s_addr = h->addresses.front();
    return 0;
  }
  // Numeric addresses reach neither the resolver nor the cache, and a malformed one fails here
  // instead of being looked up as a name.
  if (DigitsAndDots(name)) {
    in_addr a;
    if (inet_aton(name.c_str(), &a) == 0) return -1;
    address->sin_addr = a;
    return 0;
  }
  std::string lookedUp = Rotated(name);
  ReadSocksNameServer();
  Post(context, "Connect: Looking up host: %.256s...", name);
  // 28 is the full length of that text, so a longer name that begins with it fails too, before a
  // query is sent.
  if (strncmp(name.c_str(), "javascript-of-unknown-origin", 28) == 0) return -1;
  hostent* answer = nullptr;
  int status = FE_LookupHost(context, lookedUp.c_str(), &answer, socket);
  if (status == kLookupPending) return status;
  if (status < 0 || !answer) {
    if (!s.diagnosed) {
      s.diagnosed = true;
      NET_WarnUnknownHosts(context);
    }
    return -1;
  }
  // The copies here and in NET_CacheHostAddresses take exactly 4 bytes per address, so an answer
  // of another length is turned down.
  if (!answer->h_addr_list || !answer->h_addr_list[0] || answer->h_length != 4) return -1;
  memcpy(&address->sin_addr, answer->h_addr_list[0], 4);
  if (s.expiry >= 1) {
    int count = 0;
    while (answer->h_addr_list[count]) ++count;
    // Stored under the name asked for and not the rotated one, because Find is given the former.
    // The numbered host drawn for it thus stays in use as long as the entry does.
    NET_CacheHostAddresses(name.c_str(), answer, count);
  }
  return 0;
}

// Sets the server that NET_BeginConnect uses when its caller names none; empty text removes it.
// Offline nothing changes and the answer is true. The result is false just when the name lookup
// fails.
bool NET_SetSocksHost(const char* text) {
  State& s = G();
  if (NET_WorkingOffline()) return true;
  if (!text || !*text) {
    s.socksAddress = 0;
    s.socksName.clear();
    return true;
  }
  std::string name = text;
  size_t colon = name.find(':');
  if (colon != std::string::npos) {
    // proxy:1081 sets port 1081; text without a colon keeps the port set before.
    s.socksPort = static_cast<uint16_t>(atoi(name.c_str() + colon + 1));
    name.erase(colon);
  }
  if (DigitsAndDots(name)) {
    in_addr a;
    s.socksAddress = inet_aton(name.c_str(), &a) ? a.s_addr : 0;
    s.socksName = name;
    return true;
  }
  // gethostbyname blocks the main thread, so the counter and the guard are raised around this one
  // call and lowered before its result is looked at.
  ++s.blockingLookups;
  NET_RaiseLookupGuard();
  hostent* h = gethostbyname(name.c_str());
  NET_LowerLookupGuard();
  --s.blockingLookups;
  if (h && h->h_length == 4 && h->h_addr_list[0]) {
    memcpy(&s.socksAddress, h->h_addr_list[0], 4);
    s.socksName = name;
    s.socksNotFound = false;
    return true;
  }
  s.socksAddress = 0;
  s.socksName.clear();
  s.socksNotFound = true;
  return false;
}

const char* NET_SocksHostName() { return G().socksName.empty() ? nullptr : G().socksName.c_str(); }

// Entries already cached keep the expiry time they were given. Zero or less empties the cache, and
// NET_LookupHost then stops filling it.
void NET_SetDNSCacheExpiry(int32_t seconds) {
  G().expiry = seconds;
  if (seconds <= 0) G().cache.clear();
}

int32_t NET_DNSCacheExpiry() { return G().expiry; }

// A null name reads the standard setting, so this can also be called directly. A setting that
// cannot be read leaves the expiry as it was.
int NET_DNSCacheExpiryWatcher(const char* name, void*) {
  int32_t v = 0;
  if (PREF_ReadInt(name ? name : "network.dnsCacheExpiration", &v) == 0) NET_SetDNSCacheExpiry(v);
  return 0;
}

void NET_CacheHostAddresses(const char* name, const hostent* answer, int count) {
  State& s = G();
  if (!name || !answer || count <= 0 || answer->h_length != 4) return;
  CachedHost h{name, {}, time(nullptr) + s.expiry};
  for (int i = 0; i < count && answer->h_addr_list[i]; ++i) {
    uint32_t a;
    memcpy(&a, answer->h_addr_list[i], 4);
    h.addresses.push_back(a);
  }
  if (h.addresses.empty()) return;
  // Goes in front of an older entry with the same name, which Find then no longer reaches first.
  s.cache.push_front(std::move(h));
  // The eleventh entry pushes out the one stored longest ago; being used does not move an entry
  // forward.
  if (s.cache.size() > kCacheEntries) s.cache.pop_back();
}

// The addresses are in network order, the next one to try first. The pointer leads into the cache
// and is good just until the cache changes; null and a count of 0 mean a miss.
const uint32_t* NET_FindCachedHost(const char* name, int* count) {
  const CachedHost* h = name ? Find(name) : nullptr;
  if (count) *count = h ? static_cast<int>(h->addresses.size()) : 0;
  return h ? h->addresses.data() : nullptr;
}

// Takes text with user and port, and returns true when another address is left to try. An uncached
// name gives false, and so does a numeric address, which NET_LookupHost does not cache; neither is
// retried.
bool NET_DropFailedAddress(const char* hostText) {
  State& s = G();
  std::string name = HostOfText(hostText);
  for (auto it = s.cache.begin(); it != s.cache.end(); ++it) {
    if (strcasecmp(it->name.c_str(), name.c_str()) != 0) continue;
    it->addresses.erase(it->addresses.begin());
    if (it->addresses.empty()) {
      s.cache.erase(it);
      return false;
    }
    return true;
  }
  return false;
}

void NET_ClearDNSCache() { G().cache.clear(); }

void NET_ShutdownHostLookup() {
  State& s = G();
  s.cache.clear();
  s.localHost.clear();
  s.localHostFetched = false;
}

int32_t NET_BlockingLookupCount() { return G().blockingLookups; }

// Asks the system once and keeps the answer, even the empty name that a failure gives, until
// NET_ShutdownHostLookup forgets it.
const char* NET_LocalHostName() {
  State& s = G();
  if (!s.localHostFetched) {
    // The buffer is zeroed and the call gets 254 of its 255 bytes, so the name is terminated even
    // when it is cut short.
    char name[255] = {};
    if (gethostname(name, 254) == 0) s.localHost = name;
    s.localHostFetched = true;
  }
  return s.localHost.c_str();
}

// Returns a static buffer that the next call overwrites. The address is in network order, so its
// bytes lie in memory in the order they are printed.
const char* NET_FormatIPAddress(const sockaddr_in* address) {
  static char text[32];
  const auto* b = reinterpret_cast<const uint8_t*>(&address->sin_addr.s_addr);
  snprintf(text, sizeof text, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
  return text;
}

void NET_SetConnectTimeout(int32_t seconds) { G().connectTimeout = seconds; }

// A null or empty domain matches no name; with both empty, as at the start, Rotated returns each
// name unchanged.
void NET_SetNumberedHostDomains(const char* first, const char* second) {
  G().domains[0] = first ? first : "";
  G().domains[1] = second ? second : "";
}
