// Certificate actions of the security pages. The dialogs' answers change
// the trust or delete after the user has said so; nothing is changed when a
// certificate or its trust cannot be read.
#include "security/ui/suicertmgr.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "runtime/fe_msg.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_context.h"
#include "security/ssl/cert.h"
#include "security/ssl/secname.h"
#include "security/ssl/sslciph.h"
#include "security/token/p11wrap.h"
#include "security/token/secerr.h"
#include "security/ui/suihtmldlg.h"

namespace {

// Opens the HTML dialogs through which a user views, verifies, trusts or deletes a certificate,
// and carries out the answers. SUI_WithCertByNickname finds the certificate, lets the user pick
// when several share its subject, and passes one reference to an action. The action wraps that
// reference in a CertDialog and opens a template. Once the dialog is open it owns the record: its
// reply function acts on the button pressed, and FreeDialog drops the reference after closing. A
// window may be gone by the time of an answer, so stored ones go through Live first.
constexpr uint32_t kDigitalSignature = 0x80, kKeyEncipherment = 0x20, kKeyAgreement = 0x08, kCertSigning = 0x04;

// Turns a missing message into "", since the results go straight into std::string, where a null
// pointer would be undefined behaviour.
const char* TextOf(XPMessageId id) {
  const char* t = FE_MessageText(id);
  return t ? t : "";
}

// Takes over the library's string: copies it, then frees it with the library's own SMEM_Free. The
// caller must not touch the pointer afterwards.
std::string Owned(char* text) {
  std::string s = text ? text : "";
  if (text) SMEM_Free(text);
  return s;
}

std::string Html(SecCertificate* cert, int logos, int issuer) { return Owned(SCERT_FormatHtml(cert, logos, issuer)); }

// A window pointer kept across a dialog can dangle, so it is looked up among the registered
// contexts before use; a closed window becomes null.
ViewContext* Live(ViewContext* window) { return window && XP_IsContextRegistered(window) ? window : nullptr; }

SecCertDB* DbOf(SecCertificate* cert) { return cert->db ? cert->db : SCERTDB_GetDefault(); }

// The certificate library's times are microseconds.
std::string Day(int64_t micros) {
  // Whole seconds are enough for a date: 86400000000 microseconds give 86400 seconds, one day
  // after the epoch. The printed day is that of the local time zone.
  time_t t = time_t(micros / 1000000);
  struct tm tm;
  localtime_r(&t, &tm);
  char buf[32];
  strftime(buf, sizeof buf, "%m/%d/%Y", &tm);
  return buf;
}

// A dialog over a certificate whose answer callback gets the certificate.
struct CertDialog {
  SecCertificate* cert;  // the action's reference
  // May close before the answer comes; read it through Live.
  ViewContext* window;
  // Owned by this record; stays null for actions that take no callback.
  SuiDoneCallback* done = nullptr;
  int kind = 0;
  bool wasTrusted = false;
};

// Ends an action, whether its dialog was closed or never opened. The done callback runs while the
// certificate reference is still held. It must run once for each record, since it deletes both the
// callback and the record.
void FreeDialog(void* arg) {
  auto* d = static_cast<CertDialog*>(arg);
  if (d->done) {
    if (d->done->fn) d->done->fn(d->done->argument);
    delete d->done;
  }
  SCERT_Release(d->cert);
  delete d;
}

// Shows template `id` with args (the first the certificate's HTML, not
// escaped; the rest as they are: the callers build their markup).
bool Show(CertDialog* d, XPMessageId title, XPMessageId id, const HtmlDialogDescriptor* desc,
          const std::vector<std::string>& args) {
  // On false the record still belongs to the caller; on true it belongs to the dialog.
  HtmlDialogTemplate* t = HDLG_CreateTemplate(id);
  if (!t) return false;
  HDLG_SetArg(t, 0, TextOf(title));
  // Argument 0 is the title, so args[0] becomes argument 1, args[1] argument 2 and so on; the
  // order must match the template's placeholders.
  for (size_t i = 0; i < args.size(); i++) HDLG_SetArg(t, int(i + 1), args[i].c_str());
  HtmlDialogState* state = HDLG_OpenDialog(Live(d->window), desc, title, t, d);
  HDLG_DeleteTemplate(t);
  if (!state) return false;
  // Registered only once the dialog exists, so a failed opening leaves FreeDialog to the caller
  // and the record is not freed twice.
  HDLG_SetAfterClose(state, FreeDialog, d);
  return true;
}

// Takes over the caller's certificate reference without adding one; FreeDialog gives it back.
CertDialog* New(SecCertificate* cert, ViewContext* window, void* done = nullptr) {
  return new CertDialog{cert, window, static_cast<SuiDoneCallback*>(done)};
}

// Gives the action its result: 0 once the dialog is open, -1 when it could not be. A failure also
// runs the done callback through FreeDialog, so a page waiting for the end of a deletion still
// hears of it.
int ShowOrFree(CertDialog* d, XPMessageId title, XPMessageId id, const HtmlDialogDescriptor* desc,
               const std::vector<std::string>& args) {
  if (Show(d, title, id, desc, args)) return 0;
  FreeDialog(d);
  return -1;
}

// Has no reply function, because OK on a page that only shows something changes nothing.
const HtmlDialogDescriptor kViewOnly = {kHtmlDialogOK, nullptr, 512, 330};

// ---- Choosing among certificates of one subject ----

struct CertChoice {
  // Holds one reference for each entry. The database's certificates come first, then the tokens';
  // the index is also the number in the radio button's value, so the order must not change while
  // the dialog is open.
  std::vector<SecCertificate*> certs;
  // Entries below this index come from the database, the others from tokens.
  int databaseCount = 0;
  SuiCertAction action;
  void* argument;
  ViewContext* window;
  // Stays -1 unless Continue came with a valid index; AfterChoice then runs no action.
  int chosen = -1;
};

void AfterChoice(void* arg) {
  auto* c = static_cast<CertChoice*>(arg);
  // The pick gets its own reference before the list's are released, because the action takes
  // ownership of one.
  SecCertificate* pick = c->chosen >= 0 ? SCERT_AddRef(c->certs[size_t(c->chosen)]) : nullptr;
  for (SecCertificate* k : c->certs) SCERT_Release(k);
  // With two database entries and one token entry, choice 1 gives isDatabaseCert 1 (1 < 2) and
  // choice 2 gives 0.
  if (pick) c->action(pick, Live(c->window), c->chosen < c->databaseCount, c->argument);
  delete c;
}

// Only records the choice; AfterChoice runs the action once this dialog has closed.
int32_t ChoiceReply(HtmlDialogState* state, char** reply, int32_t count, int32_t button) {
  auto* c = static_cast<CertChoice*>(HDLG_CallerData(state));
  const char* v = HDLG_ReplyValue("cert", reply, count);
  // strtol would also accept a sign or blanks, so a digit must follow "cert" directly: "cert2"
  // passes, "cert" and "cert-1" do not.
  if (button == kHtmlDialogContinue && v && strncmp(v, "cert", 4) == 0 && v[4] >= '0' && v[4] <= '9') {
    long n = strtol(v + 4, nullptr, 10);
    // The bound also stops an overlong number, which strtol turns into LONG_MAX.
    if (n >= 0 && size_t(n) < c->certs.size()) c->chosen = int(n);
  }
  return 0;
}

std::string KindPrefix(SecCertificate* cert) {
  // Without the key usage extension the raw bits are not consulted, and the line gets no prefix.
  uint32_t usage = cert->keyUsagePresent ? cert->rawKeyUsage : 0;
  // The first match wins: usage 0xA0 holds both 0x80 and 0x20 and is shown as a signature
  // certificate.
  if (usage & kDigitalSignature) return "<b>Digital Signature Certificate</b>, ";
  if (usage & kKeyEncipherment) return "<b>Key Encipherment Certificate</b>, ";
  if (usage & kKeyAgreement) return "<b>Key Agreement Certificate</b>, ";
  return "";
}

int CollectToken(SecCertificate* cert, void*, void* arg) {
  auto* p = static_cast<std::pair<const SecDatum*, std::vector<SecCertificate*>*>*>(arg);
  // Lengths are compared first so that memcmp stays inside both names. A match is kept with a
  // reference of its own.
  if (cert->derSubject.len == p->first->len && memcmp(cert->derSubject.data, p->first->data, p->first->len) == 0)
    p->second->push_back(SCERT_AddRef(cert));
  return 0;
}

// ---- Trust ----

SecTrustWords TrustOf(SecCertificate* cert) {
  // Zeroed so that the words start out as no trust. The reply functions call SCERT_GetTrust
  // themselves, because they write the words back and must stop when the read fails.
  SecTrustWords t = {};
  SCERT_GetTrust(cert, &t);
  return t;
}

bool IsAuthority(const SecTrustWords& t) { return ((t.ssl | t.email | t.objectSigning) & STRUST_VALID_CA) != 0; }

int32_t EditAuthorityReply(HtmlDialogState* state, char** reply, int32_t count, int32_t button) {
  auto* d = static_cast<CertDialog*>(HDLG_CallerData(state));
  if (button != kHtmlDialogOK) return 0;
  SecTrustWords t = {};
  // Read afresh rather than kept from when the dialog opened, so flags this page does not show are
  // written back as they now are.
  if (SCERT_GetTrust(d->cert, &t) != 0) return 0;
  uint32_t kinds = 0;
  SCERT_IsAuthority(d->cert, &kinds);
  // SUI_EditCertTrust has the same fallback to all three kinds; the two must agree, or boxes that
  // were shown would go unread.
  if (!(kinds & (SCERT_TYPE_SSL_CA | SCERT_TYPE_SMIME_CA | SCERT_TYPE_OBJECT_SIGNING_CA)))
    kinds = SCERT_TYPE_SSL_CA | SCERT_TYPE_SMIME_CA | SCERT_TYPE_OBJECT_SIGNING_CA;
  auto yes = [&](const char* name) {
    const char* v = HDLG_ReplyValue(name, reply, count);
    return v && strcmp(v, "yes") == 0;
  };
  struct {
    // word points into t, so the loop below edits the words that are then stored.
    uint32_t kind;
    uint32_t* word;
    const char* box;
  } rows[] = {{SCERT_TYPE_SSL_CA, &t.ssl, "acceptssl"},
              {SCERT_TYPE_SMIME_CA, &t.email, "acceptsmime"},
              {SCERT_TYPE_OBJECT_SIGNING_CA, &t.objectSigning, "acceptobjectsigning"}};
  for (auto& r : rows) {
    // A kind without a box has no answer, and reading that as "no" would clear trust the user was
    // never asked about.
    if (!(kinds & r.kind)) continue;
    *r.word |= STRUST_VALID_CA;
    // A cleared checkbox sends no value, so a missing answer means untrusted. STRUST_VALID_CA
    // stays set either way, and IsAuthority goes on treating the certificate as an authority.
    if (yes(r.box)) *r.word |= STRUST_TRUSTED_CA;
    else *r.word &= ~uint32_t(STRUST_TRUSTED_CA);
  }
  // The warning is kept in the SSL word alone.
  if (yes("postwarn")) t.ssl |= STRUST_WARN;
  else t.ssl &= ~uint32_t(STRUST_WARN);
  SSOCK_FlushSessionCache();
  if (SCERTDB_ChangeTrust(DbOf(d->cert), d->cert, &t) != 0) FE_ShowAlert(Live(d->window), TextOf(SERR_Get()));
  return 0;
}

int32_t EditSiteReply(HtmlDialogState* state, char** reply, int32_t count, int32_t button) {
  auto* d = static_cast<CertDialog*>(HDLG_CallerData(state));
  if (button != kHtmlDialogOK) return 0;
  SecTrustWords t = {};
  if (SCERT_GetTrust(d->cert, &t) != 0) return 0;
  const char* allow = HDLG_ReplyValue("allow", reply, count);
  const char* warn = HDLG_ReplyValue("postwarn", reply, count);
  // Only the two flags this page shows are changed in the SSL word; the e-mail and object signing
  // words go back as read.
  if (allow && strcmp(allow, "yes") == 0) t.ssl |= STRUST_TRUSTED_PEER;
  else t.ssl &= ~uint32_t(STRUST_TRUSTED_PEER);
  if (warn && strcmp(warn, "yes") == 0) t.ssl |= STRUST_WARN;
  else t.ssl &= ~uint32_t(STRUST_WARN);
  if (SCERTDB_ChangeTrust(DbOf(d->cert), d->cert, &t) != 0) FE_ShowAlert(Live(d->window), TextOf(SERR_Get()));
  // A resumed session skips the certificate check, so cached ones would go on under the old trust.
  SSOCK_FlushSessionCache();
  return 0;
}

// ---- Deleting ----

// The key is destroyed with its certificate; a certificate without key
// leaves the database. Token objects change only in a read-write session.
int32_t DeleteReply(HtmlDialogState* state, char**, int32_t, int32_t button) {
  auto* d = static_cast<CertDialog*>(HDLG_CallerData(state));
  if (button != kHtmlDialogOK) return 0;
  ViewContext* window = Live(d->window);
  // Without the token's password its key is not found, and the certificate
  // would go without it: a cancelled password deletes nothing.
  SecSlot* token = nullptr;
  // The call also hands back a slot reference, released below before the refusal is looked at, so
  // that both ways out give it up.
  const bool onToken = P11W_FindCertObject(d->cert, window, &token) != 0;
  const bool refused = onToken && P11W_EnsureLogin(token, 1, window) != 0;
  if (token) P11W_ReleaseSlot(token);
  if (refused) return 0;
  // Decides the path: with a private key the token's objects are destroyed, without one the
  // certificate is deleted through the database.
  SecPrivateKey* key = P11W_FindPrivateKeyOfCert(d->cert, window);
  int rc = 0;
  if (key) {
    SecSlot* slot = nullptr;
    CK_OBJECT_HANDLE object = 0;
    rc = P11W_EnsureLogin(key->slot, 0, window);
    if (rc == 0) object = P11W_FindCertObject(d->cert, window, &slot);
    // The certificate object goes first and the key only if that succeeded, so a failure here
    // leaves the key in place. With no certificate object on a token, only the key is destroyed.
    if (rc == 0 && object) rc = P11W_DestroyObjectOwnSession(slot, object);
    if (slot) P11W_ReleaseSlot(slot);
    if (rc == 0) rc = P11W_DestroyObjectOwnSession(key->slot, key->objectID);
    // Frees the in-memory record; the key object on the token was dealt with above.
    P11W_FreePrivateKey(key);
  } else {
    SSOCK_FlushSessionCache();
    rc = SCERTDB_DeletePermanent(d->cert);
  }
  // Reports a failure from either path; rc holds the first step that failed.
  if (rc != 0) FE_ShowAlert(window, TextOf(SERR_Get()));
  return 0;
}

// Both descriptors lead to DeleteReply, so the page shown does not decide what is removed; the key
// lookup there does.
const HtmlDialogDescriptor kDeletePersonal = {kHtmlDialogOK | kHtmlDialogCancel, DeleteReply, 512, 330};
const HtmlDialogDescriptor kDeleteOther = {kHtmlDialogOK | kHtmlDialogCancel, DeleteReply, 600, 400};

// ---- Verifying and e-mail certificates ----

int UsageFor(SecCertificate* cert, int usage) {
  // A certificate whose key may sign is checked as a signer instead of a recipient. Usage 0xA0
  // contains 0x80 and switches to signer; 0x20 alone stays recipient.
  return usage == SCERT_USAGE_EMAIL_RECIPIENT && cert->keyUsagePresent && (cert->rawKeyUsage & kDigitalSignature)
             ? SCERT_USAGE_EMAIL_SIGNER
             : usage;
}

// Fills in the first "%s" only and is no printf: other percent signs in a translated message stay
// as they are, and a format without "%s" comes back unchanged.
std::string Replace(const char* format, const char* text) {
  std::string f = format;
  size_t at = f.find("%s");
  if (at != std::string::npos) f.replace(at, 2, text);
  return f;
}

// Falls back from nickname to e-mail address to subject, passing over empty strings as well as
// null ones. The result is plain text; callers escape it for HTML.
std::string CertName(SecCertificate* cert) {
  if (cert->nickname && *cert->nickname) return cert->nickname;
  if (cert->emailAddress && *cert->emailAddress) return cert->emailAddress;
  return cert->subjectText ? cert->subjectText : "";
}

// A null report counts as holding no problems.
bool Logged(SecVerifyReport* log, int32_t code) {
  for (SecVerifyNode* n = log ? log->first : nullptr; n; n = n->next)
    if (n->error == code) return true;
  return false;
}

int32_t MailTrustReply(HtmlDialogState* state, char** reply, int32_t count, int32_t button) {
  auto* d = static_cast<CertDialog*>(HDLG_CallerData(state));
  if (button == kHtmlDialogCancel) return 0;
  SecTrustWords t = {};
  if (SCERT_GetTrust(d->cert, &t) != 0) return 0;
  const char* v = HDLG_ReplyValue("dirtrust", reply, count);
  // Only the e-mail word's peer flag follows the answer; a missing answer clears it.
  if (v && strcmp(v, "yes") == 0) t.email |= STRUST_TRUSTED_PEER;
  else t.email &= ~uint32_t(STRUST_TRUSTED_PEER);
  SCERTDB_ChangeTrust(DbOf(d->cert), d->cert, &t);
  return 0;
}

// Verifies the certificate without its direct trust, then picks the page: a plain view, or one
// where the user may trust the certificate directly because its issuer does not vouch for it.
int ViewMail(SecCertificate* cert, ViewContext* window, int usage) {
  usage = UsageFor(cert, usage);
  SecTrustWords t = TrustOf(cert);
  bool direct = (t.email & STRUST_TRUSTED_PEER) != 0;
  SecCertDB* db = DbOf(cert);
  // Checked as the issuer chain alone would have it.
  if (direct) {
    t.email &= ~uint32_t(STRUST_TRUSTED_PEER);
    SCERTDB_ChangeTrust(db, cert, &t);
  }
  SecVerifyReport* log = SCERT_NewReport();
  SCERT_Verify(db, cert, 1, usage, SCERT_Now(), window, log);
  // The flag comes back when the check found problems. A certificate that passes on its issuers
  // alone no longer needs it.
  if (direct && log && log->count) {
    t.email |= STRUST_TRUSTED_PEER;
    SCERTDB_ChangeTrust(db, cert, &t);
  }
  // An unknown or invalid issuer outranks an untrusted one when both are logged. Other problems
  // alone, such as an expired date, give 0 and the plain view.
  int kind = Logged(log, SECERR_UNKNOWN_ISSUER) || Logged(log, SECERR_CA_CERT_INVALID) ? 1
             : Logged(log, SECERR_UNTRUSTED_ISSUER)                                    ? 2
                                                                                       : 0;
  SCERT_FreeReport(log);
  CertDialog* d = New(cert, window);
  if (!kind) return ShowOrFree(d, 17202, 16212, &kViewOnly, {Html(cert, 1, 0)});
  // Static because the dialog is given a pointer to it and may outlast this call.
  static const HtmlDialogDescriptor kEdit = {kHtmlDialogOK | kHtmlDialogCancel, MailTrustReply, 512, 330};
  // Read again from the database, so the buttons show what is stored now.
  bool trusted = direct && (TrustOf(cert).email & STRUST_TRUSTED_PEER);
  // The "do not trust" mark comes before the "trust" mark here, the reverse of the site page in
  // SUI_EditCertTrust.
  return ShowOrFree(d, 17202, 17203, &kEdit,
                    {Html(cert, 1, kind == 2), trusted ? "" : "checked", trusted ? "checked" : ""});
}

}  // namespace

// The record passes to the delete action, whose FreeDialog deletes it, so each action needs a new
// one.
SuiDoneCallback* SUI_NewDoneCallback(void (*fn)(void* argument), void* argument) {
  return new SuiDoneCallback{fn, argument};
}

int SUI_WithCertByNickname(SecCertDB* db, const char* nickname, const char* description, ViewContext* window,
                           SuiCertAction action, void* argument) {
  if (!nickname || !action) return -1;
  SecCertificate* cert = db ? SCERTDB_LookupByNickname(db, nickname) : nullptr;
  bool inDb = cert != nullptr;
  if (!cert) cert = P11W_FindCertByNickname(nickname, window);
  if (!cert) return -1;
  auto* c = new CertChoice{{}, 0, action, argument, window};
  if (inDb) {
    if (SecCertRing* list = SCERTDB_ListBySubject(nullptr, db, &cert->derSubject, SCERT_Now(), 0)) {
      // The list is a ring whose head is the list itself; coming back to the head ends the walk.
      // Each certificate gets a reference because SCERT_FreeList drops the list's own.
      for (SecCertRingNode* n = list->next; n != reinterpret_cast<SecCertRingNode*>(list); n = n->next)
        c->certs.push_back(SCERT_AddRef(n->cert));
      SCERT_FreeList(list);
    }
  }
  // Must be taken before the tokens' certificates are appended, since it marks the border between
  // the two groups.
  c->databaseCount = int(c->certs.size());
  std::vector<SecCertificate*> onTokens;
  // CollectToken casts its argument back to exactly this pair type, so the two must change
  // together.
  std::pair<const SecDatum*, std::vector<SecCertificate*>*> arg{&cert->derSubject, &onTokens};
  P11W_TraverseTokenCerts(CollectToken, &arg, window);
  // A token's certificate that the database also holds counts once.
  for (SecCertificate* k : onTokens) {
    bool seen = false;
    // Compares with the database entries only; the same certificate on two tokens is listed twice,
    // each line with its own token name.
    for (int i = 0; i < c->databaseCount && !seen; i++) seen = SCERT_SameDer(c->certs[size_t(i)], k) != 0;
    if (seen) SCERT_Release(k);
    else c->certs.push_back(k);
  }
  // With nothing to choose from, the certificate found by nickname goes to the action along with
  // its reference, and the list's references are dropped.
  if (c->certs.size() < 2) {
    for (SecCertificate* k : c->certs) SCERT_Release(k);
    delete c;
    return action(cert, window, inDb ? 1 : 0, argument);
  }
  // From here the list's own references keep the certificates alive.
  SCERT_Release(cert);
  std::string lines;
  char line[96];
  for (size_t i = 0; i < c->certs.size(); i++) {
    SecCertificate* k = c->certs[i];
    int64_t before = 0, after = 0;
    SCERT_GetValidity(k, &before, &after);
    std::string where;
    if (int(i) >= c->databaseCount) {
      SecSlot* slot = nullptr;
      // The slot is released on its own test below, whether or not the object was found.
      if (P11W_FindCertObject(k, window, &slot) && slot) where = std::string("on ") + P11W_TokenName(slot);
      if (slot) P11W_ReleaseSlot(slot);
    }
    // The number is the index into certs that ChoiceReply reads back; the first line is
    // preselected.
    snprintf(line, sizeof line, "<input type=radio name=cert value=cert%zu %s>", i, i == 0 ? "checked" : "");
    // The token name is outside text and is escaped; the prefix is markup from KindPrefix and must
    // not be.
    lines += line + KindPrefix(k) + "Valid from " + Day(before) + " to " + Day(after) + " " +
             SUI_HtmlEscape(where.c_str()) + " <br>";
  }
  HtmlDialogTemplate* t = HDLG_CreateTemplate(16878);
  HtmlDialogState* state = nullptr;
  if (t) {
    HDLG_SetArg(t, 0, TextOf(16879));
    HDLG_SetArg(t, 1, description ? description : "");
    HDLG_SetArg(t, 2, lines.c_str());
    static const HtmlDialogDescriptor kChoose = {kHtmlDialogCancel | kHtmlDialogContinue, ChoiceReply, 640, 400};
    state = HDLG_OpenDialog(window, &kChoose, 16879, t, c);
    HDLG_DeleteTemplate(t);
  }
  // No dialog means AfterChoice will not run, so the list is released here.
  if (!state) {
    for (SecCertificate* k : c->certs) SCERT_Release(k);
    delete c;
    return -1;
  }
  HDLG_SetAfterClose(state, AfterChoice, c);
  return 0;
}

int SUI_ViewPersonalCert(SecCertificate* cert, ViewContext* window, int, void*) {
  return ShowOrFree(New(cert, window), 16534, 16212, &kViewOnly, {Html(cert, 1, 1)});
}

int SUI_ViewEditMailCert(SecCertificate* cert, ViewContext* window, int, void* argument) {
  // The usage travels inside the pointer value itself; nothing is dereferenced or freed.
  return ViewMail(cert, window, int(reinterpret_cast<intptr_t>(argument)));
}

int SUI_ViewMessageCert(SecCertificate* cert, ViewContext* window, int, void* argument) {
  return ViewMail(cert, window, int(reinterpret_cast<intptr_t>(argument)));
}

int SUI_DeletePersonalCert(SecCertificate* cert, ViewContext* window, int, void* argument) {
  CertDialog* d = New(cert, window, argument);
  // Asks for the key up front so that a read-only token is reported before the user is asked to
  // confirm.
  if (SecPrivateKey* key = P11W_FindPrivateKeyOfCert(cert, window)) {
    bool locked = P11W_IsReadOnly(key->slot) != 0;
    // Copied before the key record, and its hold on the slot, is given up.
    std::string name = P11W_TokenName(key->slot);
    P11W_FreePrivateKey(key);
    if (locked) {
      FE_ShowAlert(window, Replace(TextOf(16764), name.c_str()).c_str());
      // Ends the action as a closed dialog would, done callback included; the user has been told,
      // so the result is 0.
      FreeDialog(d);
      return 0;
    }
  }
  return ShowOrFree(d, 16535, 16213, &kDeletePersonal, {Html(cert, 1, 1)});
}

int SUI_DeleteCert(SecCertificate* cert, ViewContext* window, int, void* argument) {
  // Picks only the wording for an authority or another certificate; the deletion is the same.
  bool authority = IsAuthority(TrustOf(cert));
  return ShowOrFree(New(cert, window, argument), authority ? 16537 : 16536, authority ? 16215 : 16214, &kDeleteOther,
                    {Html(cert, 1, 1)});
}

int SUI_DeleteMailCert(SecCertificate* cert, ViewContext* window, int, void* argument) {
  return ShowOrFree(New(cert, window, argument), 16884, 16885, &kDeleteOther, {Html(cert, 1, 1)});
}

int SUI_EditCertTrust(SecCertificate* cert, ViewContext* window, int, void*) {
  SecTrustWords t = TrustOf(cert);
  CertDialog* d = New(cert, window);
  if (IsAuthority(t)) {
    uint32_t kinds = 0;
    SCERT_IsAuthority(cert, &kinds);
    if (!(kinds & (SCERT_TYPE_SSL_CA | SCERT_TYPE_SMIME_CA | SCERT_TYPE_OBJECT_SIGNING_CA)))
      kinds = SCERT_TYPE_SSL_CA | SCERT_TYPE_SMIME_CA | SCERT_TYPE_OBJECT_SIGNING_CA;
    std::string boxes;
    struct {
      uint32_t kind, word;
      const char* name;
      XPMessageId label;
    } rows[] = {{SCERT_TYPE_SSL_CA, t.ssl, "acceptssl", 16875},
                {SCERT_TYPE_SMIME_CA, t.email, "acceptsmime", 16876},
                {SCERT_TYPE_OBJECT_SIGNING_CA, t.objectSigning, "acceptobjectsigning", 16877}};
    std::vector<std::string> args = {Html(cert, 1, 1)};
    for (auto& r : rows) {
      std::string line;
      if (kinds & r.kind)
        line = std::string("<input type=checkbox name=") + r.name + " value=yes " +
               ((r.word & STRUST_TRUSTED_CA) ? "checked" : "") + ">" + TextOf(r.label);
      // A kind that does not apply still pushes an empty string, so positions hold: the
      // certificate is argument 1, the boxes 2 to 4 and the warning 5, even when only the SSL box
      // is shown.
      args.push_back(line);
    }
    args.push_back((t.ssl & STRUST_WARN) ? "checked" : "");
    static const HtmlDialogDescriptor kAuthority = {kHtmlDialogOK | kHtmlDialogCancel, EditAuthorityReply, 600, 400};
    return ShowOrFree(d, 16539, 16224, &kAuthority, args);
  }
  bool allowed = (t.ssl & STRUST_TRUSTED_PEER) != 0;
  static const HtmlDialogDescriptor kSite = {kHtmlDialogOK | kHtmlDialogCancel, EditSiteReply, 600, 400};
  // Fills the "allow" pair, yes before no, then the warning box; EditSiteReply reads them back.
  return ShowOrFree(
      d, 16538, 16216, &kSite,
      {Html(cert, 1, 1), allowed ? "checked" : "", allowed ? "" : "checked", (t.ssl & STRUST_WARN) ? "checked" : ""});
}

// Returns a strdup copy that the caller frees with free. A null certificate is accepted and gets
// the general wording where the bits would be consulted.
char* SUI_VerifyProblemText(SecCertificate* cert, int32_t error) {
  std::string text;
  switch (error) {
    case -8181:
    case -8162: text = TextOf(16963); break;
    case -8102: {
      uint32_t u = cert && cert->keyUsagePresent ? cert->rawKeyUsage : 0;
      // The first matching bit names the usage: 0xA0 holds 0x20 and 0x80 and gives 16973, not
      // 16972.
      XPMessageId what = (u & kKeyEncipherment)    ? 16973
                         : (u & kCertSigning)      ? 16974
                         : (u & kDigitalSignature) ? 16972
                                                   : 16975;
      text = Replace(TextOf(16964), TextOf(what));
      break;
    }
    case -8101: {
      uint32_t ty = cert ? cert->certType : 0;
      // The tests run in order of precedence, not of bit value: type 0x12 matches 0x10 first and
      // gives 16981, though 0x02 is set too.
      XPMessageId what = (ty & 0x10)            ? 16981
                         : (ty & 0x02)          ? 16976
                         : (ty & 0x01)          ? 16978
                         : (ty & 0x04)          ? 16977
                         : (ty & (0x40 | 0x80)) ? 16980
                         : (ty & 0x20)          ? 16979
                                                : 16975;
      text = Replace(TextOf(16964), TextOf(what));
      break;
    }
    case -8171:
    case -8172: text = TextOf(16965); break;
    case -8179: text = TextOf(16966); break;
    case -8182: text = TextOf(16967); break;
    case -8160:
    case -8161: text = TextOf(16968); break;
    case -8180: text = TextOf(16969); break;
    case -8156:
    case -8155: text = TextOf(16970); break;
    case -8178: text = TextOf(17101); break;
    case -8088: text = TextOf(17100); break;
    case -8134: text = TextOf(17104); break;
    case -8133: text = TextOf(17105); break;
    case -8132: text = TextOf(17106); break;
    case -8131: text = TextOf(17107); break;
    case -8130: text = TextOf(17108); break;
    case -12276: text = TextOf(17109); break;
    // Codes without a text of their own share one message, so the result does not depend on the
    // list above being complete.
    default: text = TextOf(16971); break;
  }
  return strdup(text.c_str());
}

int SUI_VerifyCert(SecCertificate* cert, ViewContext* window, int, void* argument) {
  int usage = UsageFor(cert, int(reinterpret_cast<intptr_t>(argument)));
  SecVerifyReport* log = SCERT_NewReport();
  SCERT_Verify(DbOf(cert), cert, 1, usage, SCERT_Now(), window, log);
  static const HtmlDialogDescriptor kVerify = {kHtmlDialogOK, nullptr, 600, 400};
  if (!log || !log->count) {
    SCERT_FreeReport(log);
    return ShowOrFree(New(cert, window), 16956, 16962, &kVerify, {});
  }
  std::string list = "<dl>";
  SecCertificate* current = nullptr;
  for (SecVerifyNode* n = log->first; n; n = n->next) {
    // A heading is written only when the certificate changes from the previous node: problems on
    // A, A, B give two headings, the first with two entries.
    if (n->cert != current) {
      current = n->cert;
      list += "<dt><b>" + SUI_HtmlEscape(CertName(current).c_str()) + "</b>";
      // Anything in the chain other than the certificate being verified is one of its issuers.
      if (!SCERT_SameDer(current, cert)) list += "<b>[Certificate Authority]</b>";
    }
    char* text = SUI_VerifyProblemText(current, n->error);
    list += "<dd>" + SUI_HtmlEscape(text ? text : "");
    free(text);
  }
  list += "</dl>";
  // Freed only after the loop, because the nodes and the certificates they name are read there.
  SCERT_FreeReport(log);
  return ShowOrFree(New(cert, window), 16956, 16955, &kVerify, {list});
}
