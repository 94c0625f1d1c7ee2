// Cipher suites, the export policy, the client session cache and FORTEZZA
// pre-encrypted headers. All of it is process-wide: one monitor guards the
// preference rows, the SSL 2.0 masks and the cache list.
//
// Nothing is allowed until a policy is applied, so no handshake can pick a
// cipher before the security front end has set one up.
#include "security/ssl/sslciph.h"

#include <netinet/in.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <string>

#include "net/netsecsock.h"
#include "runtime/rtmonitor.h"
#include "security/ssl/cert.h"
#include "security/token/p11wrap.h"
#include "security/token/secerr.h"

namespace {

// Marks a table row that needs no token mechanism; TokenDoes answers true for it.
constexpr uint32_t kNoMechanism = 0xFFFFFFFF;
// Marks a preference row whose mechanisms SSOCK_SuiteUsable has not filled in yet.
constexpr uint32_t kNotLookedUp = 0xFFFFFFFE;

// Rows are picked by position and the first column repeats that position, so reordering or
// inserting rows would change what the suites in kSuites mean.
const SecBulkCipherDef kBulk[] = {
    {0, kNoMechanism, 0, 0, 0, 0, 0, 0, "NULL"},   {1, 0x111, 16, 16, 0, 0, 0, 1, "RC4"},
    {2, 0x111, 16, 5, 0, 0, 0, 2, "RC4-40"},       {3, 0x111, 16, 7, 0, 0, 0, 2, "RC4-56"},
    {4, 0x102, 16, 16, 1, 8, 8, 1, "RC2-CBC"},     {5, 0x102, 16, 5, 1, 8, 8, 2, "RC2-CBC-40"},
    {6, 0x122, 8, 8, 1, 8, 8, 1, "DES-CBC"},       {7, 0x133, 24, 24, 1, 8, 8, 1, "3DES-EDE-CBC"},
    {8, 0x122, 8, 5, 1, 8, 8, 2, "DES-CBC-40"},    {9, 0x342, 16, 16, 1, 8, 8, 1, "IDEA-CBC"},
    {10, 0x1002, 10, 10, 1, 24, 8, 0, "FORTEZZA"}, {11, kNoMechanism, 0, 0, 0, 0, 0, 0, "missing"},
};

// clang-format off
const SecKeyExchangeDef kKeyExchange[] = {
    {0, 0, 0, 0, 0, 0},      {1, 1, 1, 0, 0, 0},      {2, 1, 1, 1, 512, 0},     {3, 1, 1, 1, 1024, 0},
    {4, 33, 2, 0, 0, 0},     {5, 33, 2, 1, 512, 0},   {6, 33, 1, 0, 0, 0},      {7, 33, 1, 1, 512, 0},
    {8, 33, 2, 0, 0, 0},     {9, 33, 2, 1, 512, 0},   {10, 33, 1, 0, 0, 0},     {11, 33, 1, 1, 512, 0},
    {12, 33, 0, 0, 0, 0},    {13, 33, 0, 1, 512, 0},  {14, 4113, 2, 0, 0, 0},   {15, 1, 1, 0, 0, 1},
};
const SecMacDef kMacs[] = {{0, kNoMechanism, 0, 0}, {1, 0x380, 48, 16}, {2, 0x381, 40, 20}};
// clang-format on

// Key-exchange rows: token mechanism of the exchange (RSA 1, DH 33, KEA 4113).
const uint32_t kKeyExchangeMechanism[] = {kNoMechanism, 1, 1, 1, 33, 33, 33, 33, 33, 33, 33, 33, 33, 33, 4113, 1};

// Suite, then row numbers in kBulk, kMacs and kKeyExchange. Suite 0x0003 takes bulk row 2
// (RC4-40), MAC row 1 and exchange row 2, whose token mechanism is 1.
const SecSuiteDef kSuites[] = {
    {0x0000, 0, 0, 0}, {0x0001, 0, 1, 1},  {0x0002, 0, 2, 1},   {0x0003, 2, 1, 2},
    {0x0004, 1, 1, 1}, {0x0005, 1, 2, 1},  {0x0006, 5, 1, 2},   {0x0009, 6, 2, 1},
    {0x000A, 7, 2, 1}, {0x001C, 0, 2, 14}, {0x001D, 10, 2, 14}, {0x001E, 1, 2, 14},
    {0x0062, 6, 2, 3}, {0x0064, 3, 2, 3},  {0xFEFF, 7, 2, 15},  {0xFEFE, 6, 2, 15},
};

// One SSL 3.0 suite the process can offer. Policy 0 forbids it; otherwise policy is the lowest
// level at which it may be used. The enabled switch is separate, and a suite needs both.
struct PrefRow {
  uint16_t suite;
  uint32_t bulkMechanism;
  uint32_t exchangeMechanism;
  uint8_t policy;
  uint8_t enabled;
};

// The built-in policy record's identifiers, all with policy byte 1.
const int kPolicyIds[] = {0xFF01, 0xFF03, 0xFF07, 0xFF06, 0xFF02, 0xFF04, 0x001D, 0x001E, 0x0004, 0xFEFF,
                          0x000A, 0xFEFE, 0x0009, 0x0064, 0x0062, 0x0003, 0x0006, 0x001C, 0x0001};
constexpr int kPolicyMaxKeyBits = 2048;

// The two caches are singly linked through the entries' own next field, so an entry can be on one
// of them at a time.
struct State {
  PrefRow rows[13];
  uint32_t ssl2Allowed = 0, ssl2Enabled = 0;
  bool policySet = false, stepUp = false;
  SecSessionEntry* cache = nullptr;
  SecSessionEntry* serverCache = nullptr;
  int64_t (*clock)() = nullptr;
};

State& S() {
  static State s = [] {
    State t;
    // Order of preference, which the server follows for an SSL 2.0 style hello. Rows start with
    // policy 0, so none is usable yet, and 0x0001 also starts disabled.
    const uint16_t order[] = {0x001D, 0x001E, 0x0004, 0xFEFF, 0x000A, 0xFEFE, 0x0009,
                              0x0064, 0x0062, 0x0003, 0x0006, 0x001C, 0x0001};
    for (size_t i = 0; i < std::size(order); i++)
      t.rows[i] = {order[i], kNotLookedUp, kNotLookedUp, 0, uint8_t(order[i] != 0x0001)};
    return t;
  }();
  return s;
}

RtMonitor& Lock() {
  static RtMonitor monitor{};
  static const bool ready = (PR_MonitorInit(&monitor, 0, "ssl-cipher-tables"), true);
  (void)ready;
  return monitor;
}

// Scope guard for the table monitor. The helpers that touch rows or cache links don't take the
// lock themselves; the functions calling them do.
struct Held {
  Held() { PR_MonitorEnter(&Lock()); }
  ~Held() { PR_MonitorExit(&Lock()); }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
};

// Null for a suite without a preference row, even one listed in kSuites such as 0x0005. The row
// lasts as long as the process, but its contents are guarded by the lock.
PrefRow* RowOf(uint16_t suite) {
  for (PrefRow& r : S().rows)
    if (r.suite == suite) return &r;
  return nullptr;
}

// SSL 2.0 kinds run from 1 to 7 above the base and serve as bit numbers in the masks, so bit 0
// stays unused.
bool IsSsl2(int cipher) { return cipher > SSL2_CIPHER_BASE && cipher <= SSL2_CIPHER_BASE + 7; }

// Asks the tokens afresh on each call, so the answer follows tokens that come and go. A missing
// list and an empty one both mean no.
bool TokenDoes(uint32_t mechanism) {
  if (mechanism == kNoMechanism) return true;
  SecSlotList* list = P11W_SlotsForMechanism(mechanism, 0, 0);
  bool any = list && list->head;
  if (list) P11W_FreeSlotList(list);
  return any;
}

int64_t Now() {
  State& s = S();
  return s.clock ? s.clock() : int64_t(time(nullptr));
}

// Lifetime in seconds: a day for SSL 3.0 sessions, 100 seconds for other versions.
int64_t TimeoutOf(const SecSessionEntry* e) { return e->version == 0x0300 ? 86400 : 100; }

// Two nulls count as equal; a null and a string do not.
bool SameString(const char* a, const char* b) { return (!a && !b) || (a && b && strcmp(a, b) == 0); }

// Compares family, port and address. A length too short for its family, or a family other than
// IPv4 and IPv6, does not match.
bool SamePeer(const sockaddr_storage& a, const sockaddr* b, socklen_t length) {
  if (!b || a.ss_family != b->sa_family) return false;
  if (b->sa_family == AF_INET && length >= socklen_t(sizeof(sockaddr_in))) {
    auto* x = reinterpret_cast<const sockaddr_in*>(&a);
    auto* y = reinterpret_cast<const sockaddr_in*>(b);
    return x->sin_port == y->sin_port && x->sin_addr.s_addr == y->sin_addr.s_addr;
  }
  if (b->sa_family == AF_INET6 && length >= socklen_t(sizeof(sockaddr_in6))) {
    auto* x = reinterpret_cast<const sockaddr_in6*>(&a);
    auto* y = reinterpret_cast<const sockaddr_in6*>(b);
    return x->sin6_port == y->sin6_port && memcmp(&x->sin6_addr, &y->sin6_addr, sizeof x->sin6_addr) == 0;
  }
  return false;
}

void Wipe(SecDatum* d) {
  if (d->data) {
    memset(d->data, 0, d->len);
    free(d->data);
  }
  *d = {};
}

// The caller holds the lock; the entry's cache reference goes with it.
void UncacheLocked(SecSessionEntry* e, SecSessionEntry** link) {
  *link = e->next;
  // State 0 is never cached, 1 is cached and 2 is taken out. The add functions accept only 0, so
  // an entry removed once cannot go back in.
  e->next = nullptr;
  e->cacheState = 2;
}

}  // namespace

const SecBulkCipherDef* SSOCK_BulkCipher(int index) {
  return index >= 0 && index < int(std::size(kBulk)) ? &kBulk[index] : nullptr;
}

const SecKeyExchangeDef* SSOCK_KeyExchange(int index) {
  return index >= 0 && index < int(std::size(kKeyExchange)) ? &kKeyExchange[index] : nullptr;
}

const SecMacDef* SSOCK_Mac(int index) { return index >= 0 && index < int(std::size(kMacs)) ? &kMacs[index] : nullptr; }

const SecSuiteDef* SSOCK_FindSuite(uint16_t suite) {
  for (const SecSuiteDef& d : kSuites)
    if (d.suite == suite) return &d;
  return nullptr;
}

// Sets what is permitted, apart from what is switched on. An SSL 2.0 cipher is allowed by policy 1
// alone, and any other value clears its bit. An unknown suite fails before policySet is touched.
int SSOCK_SetCipherPolicy(int cipher, int policy) {
  Held h;
  State& s = S();
  if (IsSsl2(cipher)) {
    uint32_t bit = 1u << (cipher - SSL2_CIPHER_BASE);
    if (policy == 1) s.ssl2Allowed |= bit;
    else s.ssl2Allowed &= ~bit;
  } else {
    PrefRow* r = cipher >= 0 && cipher <= 0xFFFF ? RowOf(uint16_t(cipher)) : nullptr;
    if (!r) return SERR_Set(SECERR_INVALID_ARGS), -1;
    r->policy = uint8_t(policy);
    // Sticky: lowering the suite's policy later does not clear it.
    if (policy == 2) s.stepUp = true;
  }
  s.policySet = true;
  return 0;
}

// Flips the switch only. It neither grants permission nor counts as setting a policy.
int SSOCK_EnableCipher(int cipher, int on) {
  Held h;
  State& s = S();
  if (IsSsl2(cipher)) {
    uint32_t bit = 1u << (cipher - SSL2_CIPHER_BASE);
    if (on) s.ssl2Enabled |= bit;
    else s.ssl2Enabled &= ~bit;
    return 0;
  }
  PrefRow* r = cipher >= 0 && cipher <= 0xFFFF ? RowOf(uint16_t(cipher)) : nullptr;
  if (!r) return SERR_Set(SECERR_INVALID_ARGS), -1;
  r->enabled = on ? 1 : 0;
  return 0;
}

int SSOCK_SuiteUsable(uint16_t suite, int level) {
  Held h;
  PrefRow* r = RowOf(suite);
  // The cheap table tests come first, so a forbidden or disabled suite costs no token query. A row
  // with policy 2 is refused at level 1 and passes at level 2.
  if (!r || !r->policy || r->policy > level || !r->enabled) return 0;
  // The mechanism numbers are constant and are looked up once per row; whether a token offers them
  // is asked on each call. Suite 0x0003 resolves to bulk mechanism 0x111 and exchange mechanism 1.
  if (r->bulkMechanism == kNotLookedUp) {
    const SecSuiteDef* d = SSOCK_FindSuite(suite);
    r->bulkMechanism = d ? kBulk[d->bulk].mechanism : kNoMechanism;
    r->exchangeMechanism = d ? kKeyExchangeMechanism[d->keyExchange] : kNoMechanism;
  }
  return TokenDoes(r->bulkMechanism) && TokenDoes(r->exchangeMechanism);
}

int SSOCK_CountUsableSuites(int level) {
  int n = 0;
  // Walks the rows without the lock, which works because suite numbers don't change after set-up.
  // SSOCK_SuiteUsable takes the lock for the fields that do.
  for (const PrefRow& r : S().rows) n += SSOCK_SuiteUsable(r.suite, level);
  return n;
}

int SSOCK_PreferenceCount() { return int(std::size(S().rows)); }
// A row number out of range gives 0, which has no preference row and so is not usable.
uint16_t SSOCK_PreferenceSuite(int row) { return row >= 0 && row < SSOCK_PreferenceCount() ? S().rows[row].suite : 0; }

bool SSOCK_StepUpAllowed() {
  Held h;
  return S().stepUp;
}
uint32_t SSOCK_Ssl2Allowed() {
  Held h;
  return S().ssl2Allowed;
}
uint32_t SSOCK_Ssl2Enabled() {
  Held h;
  return S().ssl2Enabled;
}

int SSOCK_ApplyBuiltinPolicy() {
  // Grants policy 1 but leaves the enabled switches alone, so 0x0001 stays off until
  // SSOCK_EnableCipher turns it on.
  for (int id : kPolicyIds) SSOCK_SetCipherPolicy(id, 1);
  return 1;
}

int SSOCK_PolicyMaxKeyBits() { return kPolicyMaxKeyBits; }

// A position in kPolicyIds, starting at 0 because the record comes from calloc. The caller frees
// it with SSOCK_FreePolicyIterator.
struct SslPolicyIterator {
  size_t next;
  bool onlyAllowed;
};

SslPolicyIterator* SSOCK_NewPolicyIterator(int onlyAllowed) {
  auto* it = static_cast<SslPolicyIterator*>(calloc(1, sizeof(SslPolicyIterator)));
  if (it) it->onlyAllowed = onlyAllowed != 0;
  return it;
}

// Every byte of the built-in record is 1, so onlyAllowed skips nothing.
int SSOCK_PolicyNext(SslPolicyIterator* it) {
  // The end of the list and a null iterator both give -1, which is not a value in the list.
  if (!it || it->next >= std::size(kPolicyIds)) return -1;
  return kPolicyIds[it->next++];
}

// Answers from the built-in list, not from what SSOCK_SetCipherPolicy has set since.
int SSOCK_PolicyOf(int cipher) {
  for (int id : kPolicyIds)
    if (id == cipher) return 1;
  return 0;
}

void SSOCK_FreePolicyIterator(SslPolicyIterator* it) { free(it); }

bool SSOCK_Allows3DES() {
  Held h;
  if (!S().policySet) abort();  // a programming error: no policy yet
  return S().ssl2Allowed & (1u << 7);
}

// Turns the allowed SSL 2.0 kinds into a mask of bulk ciphers; a policy must have been set first.
// With kinds 1 and 7 allowed the result is 0x31 | 0x2000 | 0x8000 = 0xA031. The enabled mask plays
// no part.
uint32_t SSOCK_AllowedBulkMask() {
  Held h;
  State& s = S();
  if (!s.policySet) abort();
  auto allowed = [&](int kind) { return (s.ssl2Allowed & (1u << kind)) != 0; };
  uint32_t mask = 0x31;
  if (allowed(3) || allowed(4)) mask |= 0x1000;
  if (allowed(1) || allowed(2)) mask |= 0x2000;
  if (allowed(6)) mask |= 0x4000;
  if (allowed(7)) mask |= 0x8000;
  if (allowed(5)) mask |= 0x10000;
  return mask;
}

// ---- session cache ----

char* SSOCK_UrlHost(const char* text) {
  if (!text) return nullptr;
  std::string s = text;
  size_t colon = s.find(':');
  if (colon != std::string::npos && s.compare(colon + 1, 2, "//") == 0) {
    s = s.substr(colon + 3);
    s = s.substr(0, s.find('/'));
  }
  size_t at = s.find('@');
  if (at != std::string::npos) s = s.substr(at + 1);
  s = s.substr(0, s.find_first_of("?>"));
  if (s.empty()) return nullptr;
  // The caller frees the copy. An empty host was already turned into null above.
  return strdup(s.c_str());
}

SecSessionEntry* SSOCK_NewSession(const sockaddr* peer, socklen_t length, const char* peerID, const char* peerHostName,
                                  uint16_t version) {
  // The length test keeps the copy below within the address field.
  if (!peer || length > socklen_t(sizeof(sockaddr_storage))) return SERR_Set(SECERR_INVALID_ARGS), nullptr;
  auto* e = static_cast<SecSessionEntry*>(calloc(1, sizeof(SecSessionEntry)));
  if (!e) return SERR_Set(SECERR_NO_MEMORY), nullptr;
  memcpy(&e->address, peer, length);
  // This one reference belongs to the caller. calloc leaves cacheState at 0, so the entry may
  // later be added to a cache.
  e->references = 1;
  e->version = version;
  e->peerID = peerID ? strdup(peerID) : nullptr;
  e->urlHost = SSOCK_UrlHost(peerHostName);
  e->resumable = 1;
  e->policyLevel = 1;
  return e;
}

SecSessionEntry* SSOCK_SessionLookup(const sockaddr* peer, socklen_t length, const char* peerID,
                                     const char* peerHostName) {
  // On a match the result carries an added reference, which the caller must give back with
  // SSOCK_SessionRelease.
  if (!peerHostName) return nullptr;
  char* host = SSOCK_UrlHost(peerHostName);
  std::string hostPart = host ? host : "";
  free(host);
  // The host part may carry a port; the certificate names a host.
  std::string bareHost = hostPart.substr(0, hostPart.find(':'));
  int64_t now = Now();
  SecSessionEntry* found = nullptr;
  SecSessionEntry* expired = nullptr;
  {
    Held h;
    // Walks by the address of the link, so that an expired entry can be cut out in place, the head
    // included.
    for (SecSessionEntry** link = &S().cache; *link;) {
      SecSessionEntry* e = *link;
      // The last second still counts: an SSL 3.0 entry stamped 1000 is good through 87400 and
      // dropped at 87401. Entries beyond a match are not examined in this call.
      if (e->time + TimeoutOf(e) < now) {
        UncacheLocked(e, link);
        e->next = expired;
        expired = e;
        continue;
      }
      // Address, port and peer ID must agree. The host must be the stored one, port included, or
      // one that the stored certificate is valid for, which lets one session serve several names.
      bool match =
          SamePeer(e->address, peer, length) && SameString(e->peerID, peerID) &&
          (e->version != 0x0300 || e->resumable) && e->urlHost &&
          (hostPart == e->urlHost || (e->peerCert && SCERT_VerifyHostName(e->peerCert, bareHost.c_str()) == 0));
      if (match) {
        // Counted while the lock is held; otherwise another thread could uncache and free the
        // entry before the caller gets it.
        e->references++;
        found = e;
        break;
      }
      link = &e->next;
    }
  }
  // Released after the lock is dropped, since the release takes the lock itself. next is read
  // first because the entry may be freed.
  while (expired) {
    SecSessionEntry* next = expired->next;
    SSOCK_SessionRelease(expired);
    expired = next;
  }
  return found;
}

void SSOCK_SessionCacheAdd(SecSessionEntry* e) {
  if (!e || e->cacheState != 0) return;
  // An SSL 3.0 session without an ID cannot be resumed, so it is not worth keeping.
  if (e->version == 0x0300 && e->sessionIDLength == 0) return;
  Held h;
  // The cache holds its own reference and the caller keeps its own. New entries go to the front,
  // so the latest match is found first.
  e->references++;
  e->cacheState = 1;
  e->time = Now();
  e->next = S().cache;
  S().cache = e;
}

void SSOCK_SessionUncache(SecSessionEntry* e) {
  if (!e) return;
  bool release = false;
  {
    Held h;
    // A second call for the same entry stops here, so the cache's reference is not given up twice.
    if (e->cacheState != 1) return;
    for (SecSessionEntry** link = &S().cache; *link; link = &(*link)->next)
      if (*link == e) {
        UncacheLocked(e, link);
        release = true;
        break;
      }
  }
  if (release) SSOCK_SessionRelease(e);
}

SecSessionEntry* SSOCK_ServerSessionLookup(const uint8_t* id, int length) {
  // An empty ID is how a client asks for a new session, so it finds nothing.
  if (!id || length <= 0 || length > 32) return nullptr;
  int64_t now = Now();
  Held h;
  // Matches on the ID alone; the peer's address is not compared. Expired entries are skipped but
  // stay on the list, unlike in the client lookup. The result carries a reference for the caller.
  for (SecSessionEntry* e = S().serverCache; e; e = e->next)
    if (e->sessionIDLength == length && memcmp(e->sessionID, id, size_t(length)) == 0 && e->resumable &&
        e->time + TimeoutOf(e) >= now) {
      e->references++;
      return e;
    }
  return nullptr;
}

void SSOCK_ServerSessionAdd(SecSessionEntry* e) {
  // An entry without an ID is refused whatever its version, as the ID is the only key the server
  // looks up by.
  if (!e || e->cacheState != 0 || e->sessionIDLength == 0) return;
  Held h;
  e->references++;
  e->cacheState = 1;
  e->time = Now();
  e->next = S().serverCache;
  S().serverCache = e;
}

void SSOCK_ServerSessionUncache(SecSessionEntry* e) {
  if (!e) return;
  bool release = false;
  {
    Held h;
    if (e->cacheState != 1) return;
    for (SecSessionEntry** link = &S().serverCache; *link; link = &(*link)->next)
      if (*link == e) {
        UncacheLocked(e, link);
        release = true;
        break;
      }
  }
  // Drops the cache's reference only, and outside the lock. The entry lives on while a caller
  // still holds one.
  if (release) SSOCK_SessionRelease(e);
}

void SSOCK_SessionRelease(SecSessionEntry* e) {
  if (!e) return;
  {
    Held h;
    // A cached entry is counted by its cache, so the count reaches zero only after it has left the
    // list. From then on this thread alone holds it, and the cleanup needs no lock.
    if (--e->references > 0) return;
  }
  Wipe(&e->masterKey);
  Wipe(&e->keyArg);
  free(e->peerID);
  free(e->urlHost);
  if (e->peerCert) SCERT_Release(e->peerCert);
  memset(e, 0, sizeof *e);
  free(e);
}

void SSOCK_FlushSessionCache() {
  SecSessionEntry* all;
  {
    Held h;
    all = S().cache;
    S().cache = nullptr;
    // Appends the server list to the client list. If the client list is empty, tail points at all
    // itself and the server list becomes the whole.
    SecSessionEntry** tail = &all;
    while (*tail) tail = &(*tail)->next;
    *tail = S().serverCache;
    S().serverCache = nullptr;
    for (SecSessionEntry* e = all; e; e = e->next) e->cacheState = 2;
  }
  while (all) {
    SecSessionEntry* next = all->next;
    // Sessions still used by a connection survive with that connection's reference; they just
    // can't be found again.
    all->next = nullptr;
    SSOCK_SessionRelease(all);
    all = next;
  }
}

// A null function brings back the system time. The replacement must count in seconds, as the
// lifetimes do.
void SSOCK_SetSessionClock(int64_t (*now)()) {
  Held h;
  S().clock = now;
}

// ---- pre-encrypted headers ----
// Both conversions need the FORTEZZA keys of an SSL 3.0 connection; the
// header itself is checked first so that bad input never reaches the token.

namespace {
constexpr uint8_t kMagic0 = 0xC0, kMagic1 = 0xDE;
uint16_t Be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
}  // namespace

uint8_t* SSOCK_ConvertPreEncHeader(int fd, const uint8_t* header, int* length) {
  if (fd < 0 || !header || !length) return nullptr;
  SecureSocket* ss = SSOCK_FindState(fd);
  // The header starts with two magic bytes, then a big-endian length at offset 2 and a type at
  // offset 4.
  if (!ss || !ss->ssl3 || header[0] != kMagic0 || header[1] != kMagic1) return nullptr;
  uint16_t type = Be16(header + 4);
  if (type == 5) return nullptr;
  if (type == 0x00F5) {
    // Re-wrapping the file key needs the connection's token encryption key,
    // which only a FORTEZZA handshake makes.
    return nullptr;
  }
  uint16_t n = Be16(header + 2);
  // The caller owns the copy and frees it. At least one byte is requested, so null means out of
  // memory even when the length is 0.
  auto* copy = static_cast<uint8_t*>(malloc(n ? n : 1));
  if (!copy) return nullptr;
  memcpy(copy, header, n);
  *length = n;
  return copy;
}

uint8_t* SSOCK_MakePreEncHeader(int fd, uint8_t* header, int* length) {
  // Cleared ahead of the argument checks, so the caller reads a length of 0 whichever test ends
  // the call.
  if (length) *length = 0;
  if (fd < 0 || !header) return nullptr;
  SecureSocket* ss = SSOCK_FindState(fd);
  // No connection holds a token encryption key until FORTEZZA handshakes
  // exist.
  if (!ss || !ss->ssl3) return nullptr;
  return nullptr;
}
