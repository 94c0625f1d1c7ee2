// Client certificates. The hook runs inside the handshake; a choice the user
// must make parks the handshake (-2) and the answer resumes it, after the
// dialog's window has closed, for every socket that waited on the same
// server certificate.
#include "security/ui/suiclientauth.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>

#include "net/neturl.h"
#include "runtime/fe_msg.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/fewindows.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_context.h"
#include "security/ssl/cert.h"
#include "security/ssl/secname.h"
#include "security/ssl/sslsock.h"
#include "security/token/p11wrap.h"
#include "security/token/secerr.h"
#include "security/ui/suicertdlg.h"
#include "security/ui/suihtmldlg.h"

namespace {

// OpenChoice puts these suffixes after the nickname in the option list and ChoiceReply cuts them
// off again, so both must use the same constants; otherwise an expired certificate's option would
// match no candidate.
constexpr char kExpired[] = " (expired)";
constexpr char kNotYetValid[] = " (not yet valid)";
constexpr int kRenewalUrlTag = 67;

// Set together with g_nickname by SUI_SetDefaultPersonalCert and read at each certificate request,
// so a changed setting takes effect with the next request and leaves an open dialog alone.
int g_mode = 0;
std::string g_nickname;

struct Waiters {
  std::vector<int> sockets;
};

// Keyed by the record's address, so each entry holds a reference on its key; without it the record
// could be freed and the address reused for another certificate while sockets wait. The map is
// allocated on first use and not destroyed at exit.
std::map<SecCertificate*, Waiters>& WaiterLists() {
  static auto* lists = new std::map<SecCertificate*, Waiters>;
  return *lists;
}

std::string Owned(char* text) {
  std::string s = text ? text : "";
  if (text) SMEM_Free(text);
  return s;
}

const char* TextOf(XPMessageId id) {
  const char* t = FE_MessageText(id);
  return t ? t : "";
}

// What the choice dialog decided, carried out once its window is gone.
enum class Outcome { Release, WithoutCert, Send, Expired };

// One question to the user, kept on the heap from the opening of its dialog until the answer is
// carried out. The reply hooks record the outcome here and the after-close hooks act on it.
// OpenChoice and ShowExpired delete it when no dialog opens, otherwise Decide does.
struct ClientCertChoice {
  SecCertificate* server = nullptr;
  std::vector<SecCertificate*> candidates;
  SecCertificate* chosen = nullptr;
  std::string chosenName;
  int validity = SCERT_VALID;
  // Not a reference: the window may close while a dialog is up, so uses after that go through
  // LiveWindow.
  ViewContext* window = nullptr;
  Outcome outcome = Outcome::Release;
  ~ClientCertChoice() {
    for (SecCertificate* c : candidates) SCERT_Release(c);
    if (chosen) SCERT_Release(chosen);
    SCERT_Release(server);
  }
};

ViewContext* LiveWindow(ViewContext* window) { return window && XP_IsContextRegistered(window) ? window : nullptr; }

// Fails the sockets waiting on server. A second call finds no entry and does nothing, so the
// list's reference is not dropped twice.
void Release(SecCertificate* server) {
  auto it = WaiterLists().find(server);
  if (it == WaiterLists().end()) return;
  std::vector<int> sockets;
  sockets.swap(it->second.sockets);
  WaiterLists().erase(it);
  for (int fd : sockets) SUI_FailHeldSocket(fd);
  SCERT_Release(server);  // the list's reference
}

// The certificate library's times are microseconds.
std::string DayText(int64_t micros) {
  // Whole seconds since 1970, shown as a local calendar day: 1000000000000000 gives 1000000000,
  // which is "Sun Sep 09, 2001" in UTC.
  time_t t = time_t(micros / 1000000);
  struct tm tm;
  localtime_r(&t, &tm);
  char buf[64];
  strftime(buf, sizeof buf, "%a %b %d, %Y", &tm);
  return buf;
}

// The renewal address followed by the serial number in lower-case hex
// without leading zero bytes.
std::string RenewalAddress(SecCertificate* cert) {
  std::string url = Owned(SCERT_GetExtensionUrl(cert, kRenewalUrlTag, 0));
  if (url.empty()) return url;
  const SecDatum& serial = cert->serialNumber;
  // The skipping stops before the last byte, so that a serial number of zero still gives digits:
  // 00 8f 01 becomes 8f01, and a lone 00 stays 00.
  uint32_t i = 0;
  while (i + 1 < serial.len && serial.data[i] == 0) i++;
  char hex[3];
  for (; i < serial.len; i++) {
    snprintf(hex, sizeof hex, "%02x", serial.data[i]);
    url += hex;
  }
  return url;
}

void AfterExpired(void* arg);

int32_t ExpiredReply(HtmlDialogState* state, char** reply, int32_t count, int32_t button) {
  auto* c = static_cast<ClientCertChoice*>(HDLG_CallerData(state));
  c->outcome = button == kHtmlDialogContinue ? Outcome::Send : Outcome::Release;
  // The renewal button is recognised by its label, message 16577, which ShowExpired put into the
  // template; both places must use the same id.
  const char* label = HDLG_ReplyValue("button", reply, count);
  if (label && strcmp(label, TextOf(16577)) == 0) {
    std::string address = RenewalAddress(c->chosen);
    ViewContext* window = LiveWindow(c->window);
    if (URLRecord* r = address.empty() || !window ? nullptr : NET_AllocURLRecord(address.c_str(), 0)) {
      free(r->windowTarget);
      r->windowTarget = strdup("_CA_RENEW");
      FE_OpenURLInContext(window, r);
      NET_ReleaseURLRecord(r);
    }
  }
  return 0;
}

// The second question, for a chosen certificate outside its validity dates. It takes c over:
// AfterExpired receives it when this dialog closes, or, if no dialog opens, the sockets are failed
// and c is deleted here.
void ShowExpired(ClientCertChoice* c) {
  bool notYet = c->validity == SCERT_NOT_YET_VALID;
  std::string renewal = notYet ? "" : RenewalAddress(c->chosen);
  XPMessageId id = notYet ? 16578 : renewal.empty() ? 16557 : 16569;
  int64_t before = 0, after = 0;
  SCERT_GetValidity(c->chosen, &before, &after);
  HtmlDialogTemplate* t = HDLG_CreateTemplate(id);
  HtmlDialogState* state = nullptr;
  if (t) {
    HDLG_SetArg(t, 0, TextOf(16579));
    HDLG_SetArg(t, 1, SUI_HtmlEscape(c->chosenName.c_str()).c_str());
    // The date shown is the start of validity for a certificate used too early and the end of it
    // for an expired one.
    HDLG_SetArg(t, 2, DayText(notYet ? before : after).c_str());
    if (id == 16569) HDLG_SetArg(t, 3, SUI_HtmlEscape(TextOf(16577)).c_str());
    static const HtmlDialogDescriptor kExpiredDialog = {kHtmlDialogCancel | kHtmlDialogContinue, ExpiredReply, 500,
                                                        250};
    state = HDLG_OpenDialog(LiveWindow(c->window), &kExpiredDialog, 16579, t, c);
    HDLG_DeleteTemplate(t);
  }
  if (!state) {
    Release(c->server);
    delete c;
    return;
  }
  // The outcome is still Expired from the first dialog. Left so, closing this one unanswered would
  // send Decide back here to show it again.
  c->outcome = Outcome::Release;
  HDLG_SetAfterClose(state, AfterExpired, c);
}

void Decide(ClientCertChoice* c) {
  switch (c->outcome) {
    case Outcome::WithoutCert: SUI_ContinueClientAuth(c->server, nullptr, nullptr); break;
    case Outcome::Send: SUI_SendClientCert(LiveWindow(c->window), c->chosen, c->server); break;
    // Returns instead of breaking, because ShowExpired now owns c and may already have deleted it.
    case Outcome::Expired: ShowExpired(c); return;
    case Outcome::Release: Release(c->server); break;
  }
  delete c;
}

void AfterChoice(void* arg) {
  auto* c = static_cast<ClientCertChoice*>(arg);
  // The candidates served only to match the answer, and chosen has its own reference. The list is
  // cleared as well, or the destructor would release them again.
  for (SecCertificate* k : c->candidates) SCERT_Release(k);
  c->candidates.clear();
  Decide(c);
}

void AfterExpired(void* arg) { Decide(static_cast<ClientCertChoice*>(arg)); }

int32_t NoCertReply(HtmlDialogState* state, char**, int32_t, int32_t) {
  static_cast<ClientCertChoice*>(HDLG_CallerData(state))->outcome = Outcome::WithoutCert;
  return 0;
}

int32_t ChoiceReply(HtmlDialogState* state, char** reply, int32_t count, int32_t button) {
  auto* c = static_cast<ClientCertChoice*>(HDLG_CallerData(state));
  // Looking at the server's certificate decides nothing: the outcome stays as it was, and the hook
  // returns 1 where a final answer returns 0.
  if (button == kHtmlDialogMoreInfo) {
    SUI_ShowCertificate(HDLG_DialogWindow(state), c->server);
    return 1;
  }
  const char* value = HDLG_ReplyValue("cert", reply, count);
  if (button != kHtmlDialogContinue || !value) {
    c->outcome = Outcome::WithoutCert;
    return 0;
  }
  // Stands if the returned name matches no candidate: the sockets are then failed, not continued
  // without the certificate the user asked for.
  c->outcome = Outcome::Release;
  // The form returns the option's whole text, so "Work ID (expired)" must become "Work ID" in the
  // locale's charset before it can equal a nickname.
  char* bare = HDLG_ToLocaleCharset(value);
  char* name = SCERT_StripNicknameStatus(bare, kExpired, kNotYetValid);
  HDLG_FreeText(bare);
  for (SecCertificate* k : c->candidates)
    if (name && k->nickname && strcmp(k->nickname, name) == 0) {
      c->chosen = SCERT_AddRef(k);
      c->chosenName = name;
      // Checked again at the time of the answer, since a certificate listed as valid may expire
      // while the dialog is open.
      c->validity = SCERT_CheckValidity(k, SCERT_Now(), 0);
      c->outcome = c->validity == SCERT_VALID ? Outcome::Send : Outcome::Expired;
      break;
    }
  if (name) SMEM_Free(name);
  return 0;
}

bool OpenChoice(ViewContext* window, int fd, SecCertificate* server, const std::vector<std::string>& caNames) {
  auto* c = new ClientCertChoice;
  c->server = SCERT_AddRef(server);
  c->window = window;
  SecCertDB* db = SCERTDB_GetDefault();
  SecCertRing* list = db ? SCERTDB_ListUserCerts(db, SCERT_USAGE_SSL_CLIENT, 1, 0, window) : nullptr;
  if (!list) {
    delete c;
    return false;
  }
  std::vector<const char*> issuers;
  for (const std::string& n : caNames) issuers.push_back(n.c_str());
  if (!issuers.empty() &&
      SCERT_FilterListByIssuerNames(list, int(issuers.size()), issuers.data(), SCERT_USAGE_SSL_CLIENT) != 0) {
    SCERT_FreeList(list);
    delete c;
    return false;
  }
  std::string options;
  int64_t now = SCERT_Now();
  for (SecCertRingNode* n = list->next; n != reinterpret_cast<SecCertRingNode*>(list); n = n->next) {
    // The answer is matched by nickname, so a certificate without one could not be picked and is
    // left out.
    if (!n->cert->nickname) continue;
    c->candidates.push_back(SCERT_AddRef(n->cert));
    int v = SCERT_CheckValidity(n->cert, now, 0);
    options += "<option>" + SUI_HtmlEscape(n->cert->nickname);
    options += v == SCERT_EXPIRED ? kExpired : v == SCERT_NOT_YET_VALID ? kNotYetValid : "";
    options += "\n";
  }
  SCERT_FreeList(list);
  std::string site = SUI_SiteName(fd, server);
  HtmlDialogTemplate* t = nullptr;
  HtmlDialogState* state = nullptr;
  if (c->candidates.empty()) {
    static const HtmlDialogDescriptor kNoCert = {kHtmlDialogOK, NoCertReply, 550, 350};
    if ((t = HDLG_CreateTemplate(16304))) {
      HDLG_SetArg(t, 0, TextOf(16540));
      HDLG_SetArg(t, 1, SUI_HtmlEscape(site.c_str()).c_str());
      // Set beforehand, so that closing the window without pressing OK also goes on without a
      // certificate.
      c->outcome = Outcome::WithoutCert;
      state = HDLG_OpenDialog(window, &kNoCert, 16540, t, c);
    }
  } else {
    static const HtmlDialogDescriptor kChoice = {kHtmlDialogCancel | kHtmlDialogContinue, ChoiceReply, 550, 350};
    if ((t = HDLG_CreateTemplate(16295))) {
      std::string grade, cipher, bits;
      SUI_SocketCipher(fd, &grade, &cipher, &bits);
      std::string subjectOrg = Owned(SNAME_GetOrg(&server->subject));
      std::string issuerOrg = Owned(SNAME_GetOrg(&server->issuer));
      HDLG_SetArg(t, 0, TextOf(16541));
      int i = 1;
      for (const std::string* a : {&site, &subjectOrg, &issuerOrg, &grade, &cipher, &bits})
        HDLG_SetArg(t, i++, SUI_HtmlEscape(a->c_str()).c_str());
      // Not escaped here: the nicknames in it already are, and the option tags must stay markup.
      HDLG_SetArg(t, 7, options.c_str());
      state = HDLG_OpenDialog(window, &kChoice, 16541, t, c);
    }
  }
  if (t) HDLG_DeleteTemplate(t);
  if (!state) {
    delete c;
    return false;
  }
  HDLG_SetAfterClose(state, AfterChoice, c);
  return true;
}

// DER names as the server sent them; some servers leave out the outer
// SEQUENCE header of each name.
std::string NameText(const SecDatum& raw) {
  const uint8_t* d = raw.data;
  uint32_t n = raw.len;
  // True only for a SEQUENCE whose length covers exactly the rest of the data: 30 0d followed by
  // 13 bytes passes. A name without its header begins with its first SET, 31, and fails the test.
  bool whole = false;
  if (n >= 2 && d[0] == 0x30) {
    uint32_t header = 2, length = d[1];
    if (d[1] & 0x80) {
      uint32_t k = d[1] & 0x7f;
      header += k;
      length = 0;
      // Long form: the low seven bits of the second byte count the length bytes, so 82 01 0a means
      // two bytes and a length of 266. A count above three is given a length that cannot match.
      for (uint32_t i = 0; k <= 3 && i < k && 2 + i < n; i++) length = length << 8 | d[2 + i];
      if (k > 3) length = UINT32_MAX;
    }
    whole = header <= n && length == n - header;
  }
  std::string der;
  // Puts the missing header in front with the shortest length form: 100 bytes give 30 64, 200 give
  // 30 81 c8, 300 give 30 82 01 2c.
  if (!whole) {
    der += char(0x30);
    if (n < 0x80) {
      der += char(n);
    } else if (n < 0x100) {
      der += char(0x81);
      der += char(n);
    } else {
      der += char(0x82);
      der += char(n >> 8);
      der += char(n & 0xff);
    }
  }
  der.append(reinterpret_cast<const char*>(d), n);
  // Two length bytes reach 65535. A longer name becomes the empty text, which SUI_CANamesToText
  // leaves out.
  if (!whole && n > 0xffff) return "";
  SecDatum item = {0, reinterpret_cast<uint8_t*>(der.data()), uint32_t(der.size())};
  return Owned(SNAME_DerToText(&item));
}

// The first certificate of the list whose key can be found, with its key.
bool FirstWithKey(SecCertRing* list, ViewContext* window, SecCertificate** cert, SecPrivateKey** key) {
  // The list head closes the ring and so ends the walk. The certificate found gets its own
  // reference because the caller frees the list.
  for (SecCertRingNode* n = list->next; n != reinterpret_cast<SecCertRingNode*>(list); n = n->next) {
    if (SecPrivateKey* k = P11W_FindPrivateKeyOfCert(n->cert, window)) {
      *cert = SCERT_AddRef(n->cert);
      *key = k;
      return true;
    }
  }
  return false;
}

}  // namespace

void SUI_SetDefaultPersonalCert(const char* text) {
  g_nickname.clear();
  g_mode = 0;
  if (!text) return;
  char* local = HDLG_ToLocaleCharset(text);
  std::string s = local ? local : text;
  HDLG_FreeText(local);
  // The two fixed choices are recognised by their message texts, so the comparison has to follow
  // the conversion to the locale's charset.
  if (s == TextOf(17551)) return;
  if (s == TextOf(17552)) {
    g_mode = 1;
    return;
  }
  g_mode = 2;
  g_nickname = s;
}

int SUI_DefaultPersonalCertMode() { return g_mode; }

const std::string& SUI_DefaultPersonalCertNickname() { return g_nickname; }

std::vector<std::string> SUI_CANamesToText(const SecCaNameList* names) {
  std::vector<std::string> out;
  for (int i = 0; names && i < names->count; i++) {
    std::string text = NameText(names->names[i]);
    if (!text.empty()) out.push_back(text);
  }
  return out;
}

int SUI_GetClientAuthData(void* arg, int fd, const SecCaNameList* caNames, SecCertificate** cert, SecPrivateKey** key) {
  auto* window = static_cast<ViewContext*>(arg);
  *cert = nullptr;
  *key = nullptr;
  std::vector<std::string> names = SUI_CANamesToText(caNames);
  std::vector<const char*> issuers;
  for (const std::string& n : names) issuers.push_back(n.c_str());
  SecCertDB* db = SCERTDB_GetDefault();
  SecCertRing* list = nullptr;
  if (db && g_mode == 2) {
    if (SecCertificate* named = SCERTDB_LookupByNickname(db, g_nickname.c_str())) {
      // The nickname only leads to a subject. The certificates listed for that subject are then
      // tried in turn, so the one sent may differ from the one looked up.
      list = SCERTDB_ListBySubject(nullptr, db, &named->derSubject, SCERT_Now(), 1);
      SCERT_Release(named);
    }
  } else if (db && g_mode == 1) {
    list = SCERTDB_ListUserCerts(db, SCERT_USAGE_SSL_CLIENT, 0, 1, window);
  }
  if (list) {
    if (!issuers.empty())
      SCERT_FilterListByIssuerNames(list, int(issuers.size()), issuers.data(), SCERT_USAGE_SSL_CLIENT);
    bool found = FirstWithKey(list, window, cert, key);
    SCERT_FreeList(list);
    if (found) return 0;
  }
  // An automatic mode that finds no certificate with a key ends up asking the user, just as mode 0
  // does.
  return SUI_AskClientCert(window, fd, names);
}

int SUI_AskClientCert(ViewContext* window, int fd, const std::vector<std::string>& caNames) {
  if (SUI_IsHeadRequest(fd)) return -1;
  SecureSocket* ss = SSOCK_FindState(fd);
  SecCertificate* server = ss && ss->security ? ss->security->peerCert : nullptr;
  if (!server) return -1;
  // A new entry takes the reference that Release or SUI_ContinueClientAuth later gives back.
  auto [it, made] = WaiterLists().try_emplace(server);
  if (made) SCERT_AddRef(server);
  it->second.sockets.push_back(fd);
  // A size of 1 means this socket started the list, so it opens the dialog; later sockets join the
  // list and share the answer.
  if (it->second.sockets.size() == 1 && !OpenChoice(window, fd, server, caNames)) {
    WaiterLists().erase(it);
    SCERT_Release(server);
    return -1;
  }
  SERR_Set(11);  // would block
  return -2;
}

int SUI_SendClientCert(ViewContext* window, SecCertificate* cert, SecCertificate* serverCert) {
  SecPrivateKey* key = cert ? P11W_FindPrivateKeyOfCert(cert, window) : nullptr;
  // Built only to learn whether a chain exists: it is freed before the sockets resume, and they
  // are passed null for it.
  SecCertChain* chain = key ? SCERT_BuildChain(cert, SCERT_USAGE_SSL_CLIENT, 0) : nullptr;
  if (!key || !chain) {
    if (key) P11W_FreePrivateKey(key);
    Release(serverCert);
    return -1;
  }
  SCERT_FreeChain(chain);
  SUI_ContinueClientAuth(serverCert, cert, key);
  P11W_FreePrivateKey(key);
  return 0;
}

void SUI_ContinueClientAuth(SecCertificate* serverCert, SecCertificate* cert, SecPrivateKey* key) {
  auto it = WaiterLists().find(serverCert);
  if (it == WaiterLists().end()) return;
  // The list leaves the map before any handshake resumes. A resumed handshake may ask for a
  // certificate again, and it must start a new list with a new dialog, not join one that is
  // already answered.
  std::vector<int> sockets;
  sockets.swap(it->second.sockets);
  WaiterLists().erase(it);
  for (int fd : sockets) {
    if (!SSOCK_FindState(fd)) continue;  // closed meanwhile
    // Each socket builds its own chain: the layer keeps it.
    if (SSOCK_ResumeClientAuth(fd, cert, key, nullptr) < 0) {
      SUI_FailHeldSocket(fd);
      continue;
    }
    SSOCK_ForceHandshake(fd);
    SUI_ResumeSocketLoad(fd);
  }
  SCERT_Release(serverCert);  // the list's reference
}

int SUI_ClientAuthWaiterCount(SecCertificate* serverCert) {
  auto it = WaiterLists().find(serverCert);
  return it == WaiterLists().end() ? 0 : int(it->second.sockets.size());
}
