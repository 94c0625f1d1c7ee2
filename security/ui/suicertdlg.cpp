// Server certificate problem dialogs. A socket whose peer certificate fails
// the check with a problem the user may overrule is held (its handshake
// parked) on that certificate; the first held socket opens the one dialog
// for it, later ones only wait. The answer resumes every held socket (each
// is checked again: a second problem opens the next dialog) or fails them
// all. Accepting "for this session" marks the certificate's in-memory trust,
// which every later connection to the site finds until the program exits.
#include "security/ui/suicertdlg.h"

#include <sys/socket.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "net/netload.h"
#include "runtime/fe_msg.h"
#include "runtime/frontend/feevents.h"
#include "runtime/viewcontext.h"
#include "security/ssl/cert.h"
#include "security/ssl/secname.h"
#include "security/ssl/sslsock.h"
#include "security/token/secerr.h"
#include "security/ui/suicapages.h"
#include "security/ui/suiclientauth.h"
#include "security/ui/suihtmldlg.h"

namespace {

// Parks sockets on their peer certificate, asks the user once and applies the answer to the whole
// group. SUI_AttachSocketToContext_ installs the hooks; SUI_AuthCertificate does the check, and
// SUI_BadCertHandler files a failing socket in HeldLists and opens the dialog. Reply functions
// record the choice in Held and on the certificate; AfterClose then calls SUI_ResumeHeldSockets or
// SUI_ReleaseHeldSockets. The shared maps, keyed by certificate pointer or socket number, have no
// lock, so calls must not overlap. Post and HEAD flags must be set after attaching, which clears
// them.
constexpr int kRequestBody = 3;
constexpr int kRequestHead = 4;

// One entry per certificate, kept while sockets wait on it. The entry owns one reference to the
// certificate, however many sockets it lists, and window and error describe the dialog now open.
struct Held {
  std::vector<int> sockets;
  ViewContext* window = nullptr;
  int32_t error = 0;
  // Wizard answers.
  std::string answer;
  bool warn = false;
  std::string site;
  SecCertificate* issuer = nullptr;  // the expired authority's dialogs
  // Starts false for each dialog, so one that closes without an accepting answer fails its
  // sockets.
  bool resume = false;               // after close: resume (else release)
};

// Allocated once and never destroyed, so no destructor runs at exit. Map entries do not move, so a
// Held reference stays valid while other certificates are added.
std::map<SecCertificate*, Held>& HeldLists() {
  static auto* lists = new std::map<SecCertificate*, Held>;
  return *lists;
}
std::map<int, int>& RequestFlags() {
  static auto* flags = new std::map<int, int>;
  return *flags;
}
// Sockets whose user agreed to send this post but wants later warnings. SUI_AuthCertificate lets
// them pass; attaching or failing the socket removes the entry.
std::set<int>& WarnedSockets() {
  static auto* warned = new std::set<int>;
  return *warned;
}
std::vector<SecCertificate*>& SessionCerts() {
  static auto* certs = new std::vector<SecCertificate*>;
  return *certs;
}

const char* TextOf(XPMessageId id) {
  const char* t = FE_MessageText(id);
  return t ? t : "";
}

bool Handled(int32_t code) {
  switch (code) {
    case SECERR_UNKNOWN_ISSUER:
    case SECERR_UNTRUSTED_ISSUER:
    case SECERR_CA_CERT_INVALID:
    case SSLERR_BAD_CERT_DOMAIN:
    case -12275:
    case SECERR_EXPIRED_CERTIFICATE:
    case SECERR_EXPIRED_ISSUER_CERTIFICATE: return true;
    default: return false;
  }
}

// Copies the text and frees it with SMEM_Free, so it fits only texts from that allocator; null
// gives an empty string.
std::string Owned(char* text) {
  std::string s = text ? text : "";
  if (text) SMEM_Free(text);
  return s;
}

// Prefers the host the connection was made for and falls back to the certificate's common name.
// The two texts come from different allocators, hence free() here and Owned below.
std::string SiteName(int fd, SecCertificate* cert) {
  const char* host = SSOCK_PeerHostName(fd);
  if (host && *host) {
    char* part = SCERT_HostPart(host);
    std::string s = part ? part : host;
    free(part);
    return s;
  }
  return Owned(SNAME_GetCommonName(&cert->subject));
}

struct Cipher {
  std::string grade, name, bits;
};

Cipher CipherOf(int fd) {
  int level = 0, keyBits = 0, secretBits = 0;
  char* name = nullptr;
  Cipher c;
  // A held handshake has chosen its cipher but is not done.
  SecureSocket* ss = SSOCK_FindState(fd);
  // Before the handshake is done the cipher must come from the handshake itself, which is the
  // usual case while a dialog is being built.
  int rc = ss && ss->handshakeDone ? SSOCK_GetSecurityStatus(fd, &level, &name, &keyBits, &secretBits, nullptr, nullptr)
                                   : SSOCK_GetHandshakeCipher(fd, &name, &keyBits, &secretBits);
  if (rc == 0) {
    c.name = name ? name : "";
    c.bits = std::to_string(secretBits);
    // The grade follows keyBits, while the number displayed is secretBits. A keyBits of 40 gives
    // Export, 56 Medium and 128 Highest.
    c.grade = keyBits <= 40 ? "Export" : keyBits >= 80 ? "Highest" : "Medium";
  }
  if (name) SMEM_Free(name);
  return c;
}

// The certificate library's times are microseconds.
std::string DayText(int64_t micros) {
  time_t t = time_t(micros / 1000000);
  struct tm tm;
  localtime_r(&t, &tm);
  char buf[64];
  strftime(buf, sizeof buf, "%a %b %d, %Y", &tm);
  return buf;
}

void EnsureTrust(SecCertificate* cert) {
  if (cert->trust) return;
  // Taken zeroed from the certificate's own pool, so it lives as long as that pool and is not
  // freed by itself. On failure trust stays null, which is why AcceptForSession tests it again.
  void* mem = SPOOL_ZAlloc(cert->pool, sizeof(SecTrustWords));
  cert->trust = static_cast<SecTrustWords*>(mem);
}

// The certificate and the flags the user set on it live for the run.
void KeepForSession(SecCertificate* cert) {
  if (std::find(SessionCerts().begin(), SessionCerts().end(), cert) == SessionCerts().end())
    SessionCerts().push_back(SCERT_AddRef(cert));
}

void AcceptForSession(SecCertificate* cert, bool warn) {
  EnsureTrust(cert);
  // Replaces the whole ssl word, so an earlier warn flag survives only if the caller passes it in;
  // the other trust words stay as they are.
  if (cert->trust) cert->trust->ssl = STRUST_VALID_PEER | STRUST_TRUSTED_PEER | (warn ? uint32_t(STRUST_WARN) : 0u);
  KeepForSession(cert);
}

// A nickname no other subject uses: the common name, else "name #2", ...
std::string FreeNickname(SecCertificate* cert) {
  std::string cn = Owned(SNAME_GetCommonName(&cert->subject));
  std::string collapsed;
  // Drops leading spaces and folds runs into one; the loop after it trims the end. "  Example
  // Corp " becomes "Example Corp".
  for (char ch : cn) {
    if (ch == ' ' && (collapsed.empty() || collapsed.back() == ' ')) continue;
    collapsed += ch;
  }
  while (!collapsed.empty() && collapsed.back() == ' ') collapsed.pop_back();
  if (collapsed.empty()) collapsed = "Site Certificate";
  SecCertDB* db = cert->db ? cert->db : SCERTDB_GetDefault();
  std::string name = collapsed;
  // Each round tests the current name and only then builds the next: if "Example Corp" is taken,
  // "Example Corp #2" is tried. The count is capped so the search ends, and without a database the
  // plain name is used.
  for (int n = 2; db && n < 1000 && SCERTDB_NicknameTaken(name.c_str(), &cert->derSubject, db); n++)
    name = collapsed + " #" + std::to_string(n);
  return name;
}

// ---- Resuming and releasing ----

void PollSocket(void* closure) { NET_PollConnections(int(reinterpret_cast<intptr_t>(closure)), 2); }

// A 0 ms timer lets the caller, often a dialog's closing code, return before the load is polled.
// The socket number itself travels in the closure pointer, so there is nothing to free.
void ResumeLoad(int fd) { FE_TimerAdd(PollSocket, reinterpret_cast<void*>(intptr_t(fd)), 0); }

// Shuts the connection down but leaves the descriptor open, then polls its load so that the load
// meets the dead connection and can finish. A socket with no secure state left is skipped.
void FailSocket(int fd) {
  WarnedSockets().erase(fd);
  if (!SSOCK_FindState(fd)) return;
  SSOCK_Shutdown(fd, SHUT_RDWR);
  ResumeLoad(fd);
}

bool OpenDialog(SecCertificate* cert, Held& held, int fd);

// ---- Dialogs ----

HtmlDialogTemplate* Template(XPMessageId id, XPMessageId title, std::initializer_list<std::string> args) {
  HtmlDialogTemplate* t = HDLG_CreateTemplate(id);
  if (!t) return nullptr;
  HDLG_SetArg(t, 0, TextOf(title));
  int i = 1;
  // Argument 0 is the title; the rest start at 1 and are escaped, since host and certificate names
  // end up inside HTML.
  for (const std::string& a : args) HDLG_SetArg(t, i++, SUI_HtmlEscape(a.c_str()).c_str());
  return t;
}

// The data of an open dialog: which certificate it decides.
struct DialogData {
  SecCertificate* cert;
};

// Runs after the dialog is gone and owns the DialogData. The certificate pointer is copied out
// before the delete, and stays valid because the held entry still has its reference.
void AfterClose(void* arg) {
  auto* d = static_cast<DialogData*>(arg);
  SecCertificate* cert = d->cert;
  delete d;
  auto it = HeldLists().find(cert);
  if (it == HeldLists().end()) return;
  Held& held = it->second;
  // Cleared before resuming, because the re-check may open another dialog that stores a new issuer
  // here.
  if (held.issuer) {
    SCERT_Release(held.issuer);
    held.issuer = nullptr;
  }
  if (held.resume) SUI_ResumeHeldSockets(cert, held.window);
  else SUI_ReleaseHeldSockets(SCERT_AddRef(cert));
}

Held* HeldOf(SecCertificate* cert) {
  auto it = HeldLists().find(cert);
  return it == HeldLists().end() ? nullptr : &it->second;
}

// New Site Certificate wizard.
HtmlDialogTemplate* SitePage0(HtmlPanelState* p);
HtmlDialogTemplate* SitePage1(HtmlPanelState* p);
HtmlDialogTemplate* SitePage2(HtmlPanelState* p);
HtmlDialogTemplate* SitePage3(HtmlPanelState* p);
HtmlDialogTemplate* SitePage4(HtmlPanelState* p);

SecCertificate* CertOf(HtmlPanelState* p) { return static_cast<DialogData*>(HDLG_PanelCallerData(p))->cert; }

HtmlDialogTemplate* SitePage0(HtmlPanelState* p) {
  Held* h = HeldOf(CertOf(p));
  return Template(16035, 16544, {h ? h->site : ""});
}

// The front is the socket held last, as SUI_BadCertHandler inserts at the beginning; -1 when none
// is left.
int FirstHeld(SecCertificate* cert) {
  Held* h = HeldOf(cert);
  return h && !h->sockets.empty() ? h->sockets.front() : -1;
}

HtmlDialogTemplate* SitePage1(HtmlPanelState* p) {
  SecCertificate* cert = CertOf(p);
  Cipher c = CipherOf(FirstHeld(cert));
  return Template(16044, 16544,
                  {Owned(SNAME_GetOrg(&cert->subject)), Owned(SNAME_GetOrg(&cert->issuer)), c.grade, c.name, c.bits});
}

HtmlDialogTemplate* SitePage2(HtmlPanelState* p) {
  Held* h = HeldOf(CertOf(p));
  std::string a = h ? h->answer : "";
  // No answer yet selects the session choice; anything other than "session" or "forever" selects
  // the refusing one. Coming back to this page shows the earlier answer.
  bool session = a.empty() || a == "session", forever = a == "forever";
  HtmlDialogTemplate* t = HDLG_CreateTemplate(16049);
  if (!t) return nullptr;
  HDLG_SetArg(t, 0, TextOf(16544));
  HDLG_SetArg(t, 1, session ? " checked " : " ");
  HDLG_SetArg(t, 2, !session && !forever ? " checked " : " ");
  HDLG_SetArg(t, 3, forever ? " checked " : " ");
  return t;
}

HtmlDialogTemplate* SitePage3(HtmlPanelState* p) {
  Held* h = HeldOf(CertOf(p));
  HtmlDialogTemplate* t = HDLG_CreateTemplate(16064);
  if (!t) return nullptr;
  HDLG_SetArg(t, 0, TextOf(16544));
  HDLG_SetArg(t, 1, h && h->warn ? "checked" : "");
  return t;
}

HtmlDialogTemplate* SitePage4(HtmlPanelState* p) {
  Held* h = HeldOf(CertOf(p));
  if (!h) return nullptr;
  // A missing answer is turned into a refusal here, so the closing text and SiteReply4 agree with
  // what SiteFinish will do.
  if (h->answer.empty() || h->answer == "cancel") h->answer = "cancel";
  XPMessageId id = h->answer == "cancel" ? 16069 : h->warn ? 16072 : 16080;
  return Template(id, 16544, {h->site});
}

int32_t SiteReply1(HtmlPanelState* p, char**, int32_t, int32_t button) {
  if (button == kHtmlDialogMoreInfo) SUI_ShowCertificate(HDLG_PanelWindow(p), CertOf(p));
  // Nonzero results are page numbers counted from one: 2 is this same page, so it shows again
  // after the certificate window opens. 0 keeps the normal order.
  return button == kHtmlDialogMoreInfo ? 2 : 0;
}

int32_t SiteReply2(HtmlPanelState* p, char** reply, int32_t count, int32_t button) {
  Held* h = HeldOf(CertOf(p));
  if (!h) return 0;
  const char* v = HDLG_ReplyValue("accept", reply, count);
  h->answer = v ? v : "";
  // A refusal skips the post-warning page and goes straight to the fifth page, SitePage4.
  if (button == kHtmlDialogNext && h->answer == "cancel") return 5;
  return 0;
}

int32_t SiteReply3(HtmlPanelState* p, char** reply, int32_t count, int32_t) {
  Held* h = HeldOf(CertOf(p));
  if (!h) return 0;
  const char* v = HDLG_ReplyValue("postwarn", reply, count);
  h->warn = v && strcmp(v, "yes") == 0;
  return 0;
}

int32_t SiteReply4(HtmlPanelState* p, char**, int32_t, int32_t button) {
  Held* h = HeldOf(CertOf(p));
  // Mirrors the skip in SiteReply2: Back from a refusal returns to the third page, where the
  // choice was made.
  if (h && button == kHtmlDialogBack && h->answer == "cancel") return 3;
  return 0;
}

// Only sets trust and the resume flag; the sockets are handled in AfterClose. The trust must be in
// place by then, because resuming checks each socket again.
void SiteFinish(HtmlPanelState* p, int cancelled) {
  SecCertificate* cert = CertOf(p);
  Held* h = HeldOf(cert);
  if (!h) return;
  h->resume = false;
  if (cancelled || h->answer.empty() || h->answer == "cancel") return;
  uint32_t ssl = STRUST_VALID_PEER | STRUST_TRUSTED_PEER | (h->warn ? uint32_t(STRUST_WARN) : 0u);
  if (h->answer == "forever") {
    SecTrustWords trust = {ssl, 0, 0};
    // If the database cannot store the certificate, the answer still holds for this session.
    if (SCERTDB_MakePermanent(cert, FreeNickname(cert).c_str(), &trust) != 0) AcceptForSession(cert, h->warn);
  } else if (h->answer == "session") {
    AcceptForSession(cert, h->warn);
  }
  h->resume = true;
}

const HtmlPanelPage kSitePages[] = {
    {nullptr, SitePage0, 0},    {SiteReply1, SitePage1, 0}, {SiteReply2, SitePage2, 0},
    {SiteReply3, SitePage3, 0}, {SiteReply4, SitePage4, 0},
};
const HtmlPanelDescriptor kSiteWizard = {kSitePages, 5, SiteFinish, 550, 350};

// One-page dialogs: Continue accepts for the session with the flags the
// problem needs; the post warning decides from its "action" field.
int32_t ProblemReply(HtmlDialogState* s, char** reply, int32_t count, int32_t button) {
  auto* d = static_cast<DialogData*>(HDLG_CallerData(s));
  Held* h = HeldOf(d->cert);
  if (!h) return 0;
  if (button == kHtmlDialogMoreInfo) {
    // For an expired authority the certificate of interest is the issuer's, not the site's.
    SUI_ShowCertificate(HDLG_DialogWindow(s), h->issuer ? h->issuer : d->cert);
    return 1;
  }
  h->resume = false;
  // This code is set by SUI_AuthCertificate when a flagged post meets a certificate that carries
  // STRUST_WARN.
  if (h->error == -12275) {
    if (button != kHtmlDialogOK) return 0;
    const char* action = HDLG_ReplyValue("action", reply, count);
    if (action && strcmp(action, "dontsend") == 0) return 0;
    if (action && strcmp(action, "sendandwarn") == 0) {
      // The certificate keeps its warn flag, so the waiting sockets are marked instead. Otherwise
      // the re-check would raise the same warning for the same post again.
      for (int fd : h->sockets) WarnedSockets().insert(fd);
    } else if (d->cert->trust) {
      // Sending without a further warning removes the flag through the database; if that fails,
      // only the copy in memory is changed. Either way the re-check no longer finds it.
      SecTrustWords t = *d->cert->trust;
      t.ssl &= ~STRUST_WARN;
      if (SCERTDB_ChangeTrust(d->cert->db ? d->cert->db : SCERTDB_GetDefault(), d->cert, &t) != 0)
        d->cert->trust->ssl &= ~STRUST_WARN;
    }
    h->resume = true;
    return 0;
  }
  if (button != kHtmlDialogContinue) return 0;
  // Accepting a name or a date trusts nothing else: a site whose authority
  // is unknown as well still gets the New Site dialog on its re-check.
  if (h->error == SSLERR_BAD_CERT_DOMAIN || h->error == SECERR_EXPIRED_CERTIFICATE) KeepForSession(d->cert);
  else AcceptForSession(d->cert, d->cert->trust && (d->cert->trust->ssl & STRUST_WARN));
  // A name problem sets hostNameOverride. Both date problems, the expired issuer's included, set
  // validityOverride on the site's own certificate.
  if (h->error == SSLERR_BAD_CERT_DOMAIN) d->cert->hostNameOverride = 1;
  else d->cert->validityOverride = 1;
  h->resume = true;
  return 0;
}

const HtmlDialogDescriptor kProblem = {kHtmlDialogCancel | kHtmlDialogContinue, ProblemReply, 550, 350};
const HtmlDialogDescriptor kPostWarning = {kHtmlDialogOK, ProblemReply, 550, 350};

// Builds the dialog for held.error and returns true once it is open; from then on AfterClose owns
// data. On false data is deleted here and the caller must deal with the sockets, since no close
// callback will come.
bool OpenDialog(SecCertificate* cert, Held& held, int fd) {
  auto* data = new DialogData{cert};
  held.site = SiteName(fd, cert);
  held.answer.clear();
  held.resume = false;
  ViewContext* w = held.window;
  Cipher c = CipherOf(fd);
  std::string now = DayText(SCERT_Now());
  std::string subjectOrg = Owned(SNAME_GetOrg(&cert->subject)), issuerOrg = Owned(SNAME_GetOrg(&cert->issuer));
  HtmlDialogState* state = nullptr;
  HtmlDialogTemplate* t = nullptr;
  switch (held.error) {
    case SECERR_UNKNOWN_ISSUER:
    case SECERR_UNTRUSTED_ISSUER:
    case SECERR_CA_CERT_INVALID: {
      HtmlPanelState* p = HDLG_ShowPanels(w, &kSiteWizard, 16544, data);
      if (!p) break;
      HDLG_SetPanelAfterClose(p, AfterClose, data);
      return true;
    }
    case SSLERR_BAD_CERT_DOMAIN:
      t = Template(16084, 16518, {held.site, subjectOrg, issuerOrg, c.grade, c.name, c.bits});
      if (t) state = HDLG_OpenDialog(w, &kProblem, 16518, t, data);
      break;
    case -12275:
      t = Template(16232, 16523, {held.site, subjectOrg, issuerOrg, c.grade, c.name, c.bits});
      if (t) state = HDLG_OpenDialog(w, &kPostWarning, 16523, t, data);
      break;
    case SECERR_EXPIRED_CERTIFICATE: {
      int64_t before = 0, after = 0;
      SCERT_GetValidity(cert, &before, &after);
      // One error code covers both ends of the period. With validity from day 10 to 20, day 25
      // gives the expired text with day 20, and day 5 the not-yet-valid text with day 10.
      bool expired = after < SCERT_Now();
      t = Template(expired ? 16401 : 16410, expired ? 16519 : 16520,
                   {held.site, DayText(expired ? after : before), now});
      if (t) state = HDLG_OpenDialog(w, &kProblem, expired ? 16519 : 16520, t, data);
      break;
    }
    case SECERR_EXPIRED_ISSUER_CERTIFICATE: {
      SecCertificate* issuer = SCERT_FindExpiredIssuer(cert->db ? cert->db : SCERTDB_GetDefault(), cert);
      if (!issuer) break;
      // The entry keeps this reference while the dialog is open, for ProblemReply's certificate
      // view; AfterClose releases it.
      held.issuer = issuer;
      int64_t before = 0, after = 0;
      SCERT_GetValidity(issuer, &before, &after);
      bool expired = after < SCERT_Now();
      t = Template(expired ? 16419 : 16430, expired ? 16521 : 16522,
                   {held.site, Owned(SNAME_GetOrg(&issuer->subject)), DayText(expired ? after : before), now});
      if (t) state = HDLG_OpenDialog(w, &kProblem, expired ? 16521 : 16522, t, data);
      break;
    }
    default: break;
  }
  // The template is deleted whether or not the dialog opened.
  if (t) HDLG_DeleteTemplate(t);
  if (!state) {
    delete data;
    return false;
  }
  HDLG_SetAfterClose(state, AfterClose, data);
  return true;
}

}  // namespace

int SUI_AttachSocketToContext_(int socket, const char* host, ViewContext* context) {
  if (!context) return -1;
  SecureSocket* ss = SSOCK_FindState(socket);
  if (!ss || !ss->useSecurity || !ss->security) return -1;
  if (SSOCK_SetPeerHostName(socket, host) < 0) return -1;
  if (SSOCK_SetAuthCertificateHook(socket, SUI_AuthCertificate, SCERTDB_GetDefault()) < 0) return -1;
  if (SSOCK_SetClientAuthDataHook(socket, SUI_GetClientAuthData, context) < 0) return -1;
  if (SSOCK_SetBadCertificateHook(socket, SUI_BadCertHandler, context) < 0) return -1;
  // Socket numbers are reused, so marks left by an earlier connection must go before this one is
  // flagged.
  RequestFlags().erase(socket);
  WarnedSockets().erase(socket);
  return SSOCK_SetPromptContext(socket, context);
}

void SUI_FlagSecurePost_(int socket) {
  SecureSocket* ss = SSOCK_FindState(socket);
  if (ss && ss->security) RequestFlags()[socket] = kRequestBody;
}

void SUI_FlagSecureHead_(int socket) {
  SecureSocket* ss = SSOCK_FindState(socket);
  if (ss && ss->security) RequestFlags()[socket] = kRequestHead;
}

int SUI_AuthCertificate(void* certDb, int fd, int checkSignature, int isServer) {
  if (isServer) return -1;
  int rc = SSOCK_DefaultAuthCertificate(certDb, fd, checkSignature, 0);
  if (rc != 0) return rc;
  SecCertificate* cert = SSOCK_GetPeerCertificate(fd);
  auto flag = RequestFlags().find(fd);
  bool body = flag != RequestFlags().end() && flag->second == kRequestBody;
  bool warn = cert && cert->trust && (cert->trust->ssl & STRUST_WARN);
  if (cert) SCERT_Release(cert);
  // Comes only after the ordinary check has passed: a post with a body to a site marked for
  // warning is stopped once, until the user has agreed for this socket.
  if (body && warn && !WarnedSockets().count(fd)) {
    SERR_Set(-12275);
    return -1;
  }
  return 0;
}

int SUI_BadCertHandler(void* window, int fd) {
  // Read first, because the calls that follow may change the error.
  int32_t error = SERR_Get();
  SecureSocket* ss = SSOCK_FindState(fd);
  if (!ss || !ss->security || !ss->security->peerCert || !Handled(error)) return -1;
  auto flag = RequestFlags().find(fd);
  // A HEAD request never waits for a dialog; it is refused at once.
  if (flag != RequestFlags().end() && flag->second == kRequestHead) return -1;
  SecCertificate* cert = ss->security->peerCert;
  auto [it, made] = HeldLists().try_emplace(cert);
  Held& held = it->second;
  // Only a new entry takes a reference; later sockets share it.
  if (made) SCERT_AddRef(cert);
  held.sockets.insert(held.sockets.begin(), fd);
  // Only the first socket chooses the window and error and opens the dialog. A second one with
  // another problem just waits, and its own problem comes up at the re-check.
  if (held.sockets.size() == 1) {
    held.window = static_cast<ViewContext*>(window);
    held.error = error;
    if (!OpenDialog(cert, held, fd)) {
      HeldLists().erase(it);
      SCERT_Release(cert);
      // Opening the dialog may have changed the error, so the certificate problem is put back for
      // the caller.
      SERR_Set(error);
      return -1;
    }
  }
  SERR_Set(11);
  // -2 tells a parked socket from a refused one, which gets -1.
  return -2;
}

void SUI_ResumeHeldSockets(SecCertificate* cert, ViewContext* window) {
  auto it = HeldLists().find(cert);
  if (it == HeldLists().end()) return;
  std::vector<int> sockets;
  // The list is emptied first, so sockets that fail again can be added back while the old list is
  // walked.
  sockets.swap(it->second.sockets);
  int32_t again = 0;
  int firstAgain = -1;
  for (int fd : sockets) {
    SecureSocket* ss = SSOCK_FindState(fd);
    // A socket may have gone away while the dialog was open.
    if (!ss || !ss->security) continue;
    int rc = SUI_AuthCertificate(SCERTDB_GetDefault(), fd, 1, 0);
    int32_t code = SERR_Get();
    if (rc != 0 && Handled(code)) {
      it->second.sockets.push_back(fd);
      // The first repeated problem decides the next dialog. With a wrong name on one socket and an
      // expired date on the next, the name is asked about first and both wait.
      if (!again) {
        again = code;
        firstAgain = fd;
      }
    } else if (rc != 0) {
      FailSocket(fd);
    } else {
      if (SSOCK_ResumeAfterCertificate(fd) < 0) {
        FailSocket(fd);
        continue;
      }
      SSOCK_ForceHandshake(fd);
      ResumeLoad(fd);
    }
  }
  if (again) {
    Held& held = it->second;
    held.error = again;
    if (window) held.window = window;
    // The entry and its reference stay for the new dialog, whose AfterClose comes back here or to
    // the release.
    if (OpenDialog(cert, held, firstAgain)) return;
    for (int fd : held.sockets) FailSocket(fd);
    held.sockets.clear();
  }
  if (it->second.sockets.empty()) {
    HeldLists().erase(it);
    SCERT_Release(cert);
  }
}

// Consumes one reference of the caller, which is why AfterClose adds one before calling. It also
// keeps the certificate alive after the list's own reference is dropped.
void SUI_ReleaseHeldSockets(SecCertificate* cert) {
  auto it = HeldLists().find(cert);
  if (it != HeldLists().end()) {
    for (int fd : it->second.sockets) FailSocket(fd);
    HeldLists().erase(it);
    SCERT_Release(cert);  // the list's reference
  }
  SCERT_Release(cert);  // the caller's
}

void SUI_ShowCertificate(ViewContext* window, SecCertificate* cert) {
  static const HtmlDialogDescriptor kViewer = {kHtmlDialogOK, nullptr, 512, 330};
  char* html = SCERT_FormatHtml(cert, 1, 1);
  HtmlDialogTemplate* t = HDLG_CreateTemplate(16032);
  if (t && html) {
    std::string page = html;
    if (char* buttons = SUI_CertPolicyButtons(cert)) {
      // Appended as they are, since both parts are finished HTML; escaping would show the buttons
      // as text.
      page += buttons;
      free(buttons);
    }
    HDLG_SetArg(t, 0, page.c_str());
    HDLG_OpenDialog(window, &kViewer, 16517, t, nullptr);
  }
  if (t) HDLG_DeleteTemplate(t);
  if (html) SMEM_Free(html);
}

int SUI_HeldSocketCount(SecCertificate* cert) {
  auto it = HeldLists().find(cert);
  return it == HeldLists().end() ? 0 : int(it->second.sockets.size());
}

void SUI_ForgetSessionCertificates() {
  // Drops the references only; trust and override flags already set on a certificate are not reset
  // here.
  for (SecCertificate* c : SessionCerts()) SCERT_Release(c);
  SessionCerts().clear();
}

bool SUI_IsHeadRequest(int socket) {
  auto flag = RequestFlags().find(socket);
  return flag != RequestFlags().end() && flag->second == kRequestHead;
}

void SUI_FailHeldSocket(int socket) { FailSocket(socket); }

void SUI_ResumeSocketLoad(int socket) { ResumeLoad(socket); }

std::string SUI_SiteName(int socket, SecCertificate* cert) { return SiteName(socket, cert); }

// Each output may be null. All three are empty when the cipher cannot be read.
void SUI_SocketCipher(int socket, std::string* grade, std::string* name, std::string* bits) {
  Cipher c = CipherOf(socket);
  if (grade) *grade = c.grade;
  if (name) *name = c.name;
  if (bits) *bits = c.bits;
}
