// Certificates, revocation answers and revocation lists arriving as
// downloads. A list is outside input: it is stored only when an authority
// of the database signed it (a list from an unknown issuer is refused, not
// stored unchecked), and the stored record keeps the address it came from
// for reloading. A downloaded authority is trusted only as far as the user
// says in the New Certificate Authority assistant.
#include "security/ui/suidownload.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <vector>

#include "net/neturl.h"
#include "prefs/prefapi.h"
#include "runtime/fe_msg.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/fewindows.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_context.h"
#include "security/ssl/cert.h"
#include "security/ssl/keydb.h"
#include "security/ssl/seckey.h"
#include "security/ssl/secname.h"
#include "security/ssl/sslciph.h"
#include "security/token/p11wrap.h"
#include "security/token/secerr.h"
#include "security/token/sechash.h"
#include "security/token/secoid.h"
#include "security/ui/suicertdlg.h"
#include "security/ui/suihtmldlg.h"
#include "security/ui/suistartup.h"

namespace {

// Message numbers that serve both as the alert's text in CompleteAnswer and as the result of
// SUI_RevocationVerdict. Digit 1 means kNotValid, 0 means kValid, no digit means kNoResponse.
constexpr int32_t kNotValid = -8164, kValid = -8165, kNoResponse = -8163;

// One per stream, deleted by whichever of CompleteAnswer and AbortAnswer ends it.
struct RevocationAnswer {
  ViewContext* window;
  int answer = -1;  // the first digit, once seen
};

// Gathers one list until the stream ends. The type is the SCRL_CRL or SCRL_CKL given at
// registration, and url is copied because the record it came from is not kept.
struct CrlDownload {
  ViewContext* window;
  int type;
  std::string bytes;
  std::string url;
};

void Alert(ViewContext* window, const char* text) { FE_ShowAlert(window, text ? text : ""); }

// Skips everything up to the first 0 or 1 and ignores what follows. The answer lives in the
// struct, so it may come in a later block: a blank line and then "10" gives 1.
int PutAnswer(void* data, const char* bytes, int32_t length) {
  auto* a = static_cast<RevocationAnswer*>(data);
  for (int32_t i = 0; i < length && a->answer < 0; i++)
    if (bytes[i] == '0' || bytes[i] == '1') a->answer = bytes[i] - '0';
  return 0;
}

void CompleteAnswer(void* data) {
  auto* a = static_cast<RevocationAnswer*>(data);
  Alert(a->window, FE_MessageText(a->answer == 1 ? kNotValid : a->answer == 0 ? kValid : kNoResponse));
  delete a;
}

void AbortAnswer(void* data, int) { delete static_cast<RevocationAnswer*>(data); }

// The largest signed 32-bit number, so the stream is never held back.
unsigned AlwaysReady(void*) { return 2147483647u; }

// A user certificate waits while the key database rewrites its keys.
unsigned UserCertReady(void*) { return SKEYDB_Reencrypting(SKEYDB_GetDefault()) ? 0u : 2147483647u; }

// Running out of memory becomes an error return here, so the exception does not pass through the
// network code that calls this.
int PutCrl(void* data, const char* bytes, int32_t length) {
  auto* d = static_cast<CrlDownload*>(data);
  try {
    d->bytes.append(bytes, size_t(length));
  } catch (const std::bad_alloc&) {
    return -207;
  }
  return 0;
}

// Imports the gathered list and reports a failure in the window. The datum points into d->bytes,
// so d must live until the import is over.
void CompleteCrl(void* data) {
  auto* d = static_cast<CrlDownload*>(data);
  bool crl = d->type == SCRL_CRL;
  SecCertDB* db = SCERTDB_GetDefault();
  SecDatum der = {0, reinterpret_cast<uint8_t*>(d->bytes.data()), uint32_t(d->bytes.size())};
  // Cleared so that an error left by earlier work is not reported. If it is still 0 after a
  // failure, as with an empty download, the general "invalid" message is used.
  SERR_Set(0);
  SecRevocationList* stored =
      db && !d->bytes.empty() ? SCRL_ImportVerified(db, &der, d->url.c_str(), d->type, d->window) : nullptr;
  if (stored) {
    SCRL_Release(stored);
    // A resumed session skips the certificate check, so sessions made before this list arrived are
    // dropped and the next connection is checked against it.
    SSOCK_FlushSessionCache();
  } else {
    int32_t error = SERR_Get();
    if (error == SECERR_UNKNOWN_ISSUER) {
      if (crl) Alert(d->window, FE_MessageText(SECERR_CRL_INVALID));
      else Alert(d->window, "Couldn't find Root certificate for CKL\n");
    } else if (error == 0 || error == SECERR_CRL_INVALID || error == SECERR_KRL_INVALID || error == SECERR_BAD_DER) {
      Alert(d->window, FE_MessageText(crl ? SECERR_CRL_INVALID : SECERR_KRL_INVALID));
    } else {
      Alert(d->window, FE_MessageText(error));
    }
  }
  delete d;
}

void AbortCrl(void* data, int) { delete static_cast<CrlDownload*>(data); }

// ---- Certificates ----

struct CertDownload {
  // Kind is the number from SUI_RegisterDownloadConverters: 1 authority, 2 server, 3 user, 4
  // e-mail. CompleteCert chooses its path by it.
  ViewContext* window;
  int kind;
  std::string bytes;
};

// The New Certificate Authority assistant's answers.
struct CaAssistantData {
  // Holds one reference to the certificate, released by the destructor. The e-mail dialog uses
  // this struct too, with just cert, ders and window.
  SecCertificate* cert = nullptr;
  // Element 0 is the certificate the user is asked about; the rest came along with it.
  std::vector<std::string> ders;  // the download's certificates
  std::string postwarn;
  bool ssl = false, email = false, objectSigning = false;
  std::string nickname;
  ViewContext* window = nullptr;
  ~CaAssistantData() {
    if (cert) SCERT_Release(cert);
  }
};

// Copies a string that must be given back with SMEM_Free and frees it, so the SNAME_ calls can be
// used within expressions. Null becomes empty.
std::string Owned(char* text) {
  std::string out = text ? text : "";
  if (text) SMEM_Free(text);
  return out;
}

// Null becomes an empty string, since callers build std::string from the result, which null would
// break.
const char* TextOf(XPMessageId id) {
  const char* t = FE_MessageText(id);
  return t ? t : "";
}

// A window can close while a download or dialog that remembers it is still going, so the pointer
// is checked against the registered contexts before use. Null is passed on as "no window".
ViewContext* LiveWindow(ViewContext* window) { return window && XP_IsContextRegistered(window) ? window : nullptr; }

// Copies each certificate's bytes, so the vector does not depend on the package after the walk.
int CollectCerts(void* arg, SecDatum* certs, int count) {
  auto* out = static_cast<std::vector<std::string>*>(arg);
  for (int i = 0; i < count; i++) out->emplace_back(reinterpret_cast<const char*>(certs[i].data), certs[i].len);
  return 0;
}

// Points into the string without copying: the string must outlive the datum and must not change
// meanwhile.
SecDatum Item(std::string& der) { return {0, reinterpret_cast<uint8_t*>(der.data()), uint32_t(der.size())}; }

// The other certificates of a package as authorities for usage.
void ImportRest(std::vector<std::string>& ders, int usage) {
  // Starts at 1 because element 0 is handled by the caller. The pointers are taken in a second
  // loop, once items has stopped growing; growth would move the elements and leave them dangling.
  std::vector<SecDatum> items;
  for (size_t i = 1; i < ders.size(); i++) items.push_back(Item(ders[i]));
  std::vector<SecDatum*> ptrs;
  for (SecDatum& d : items) ptrs.push_back(&d);
  if (!ptrs.empty()) SCERTDB_ImportAuthorityChain(ptrs.data(), int(ptrs.size()), usage);
}

// Which of the three authority uses to offer. A certificate that declares none of them gets all
// three, so the page with the checkboxes always has at least one; one that declares just mail gets
// just mail.
uint32_t AuthorityKinds(SecCertificate* cert) {
  uint32_t kinds = 0;
  SCERT_IsAuthority(cert, &kinds);
  kinds &= SCERT_TYPE_SSL_CA | SCERT_TYPE_SMIME_CA | SCERT_TYPE_OBJECT_SIGNING_CA;
  return kinds ? kinds : SCERT_TYPE_SSL_CA | SCERT_TYPE_SMIME_CA | SCERT_TYPE_OBJECT_SIGNING_CA;
}

// The first name part that is not empty, organization before common name, unit and e-mail. A
// single blank comes back when there is none.
std::string AuthorityName(const SecName* name) {
  for (char* (*get)(const SecName*) : {SNAME_GetOrg, SNAME_GetCommonName, SNAME_GetOrgUnit, SNAME_GetEmail}) {
    std::string text = Owned(get(name));
    if (!text.empty()) return text;
  }
  return " ";
}

CaAssistantData* Ca(HtmlPanelState* p) { return static_cast<CaAssistantData*>(HDLG_PanelCallerData(p)); }

// Argument 0 is the same on every page; the pages put their own arguments from 1 on. Null when the
// template could not be made.
HtmlDialogTemplate* CaTemplate(XPMessageId id) {
  HtmlDialogTemplate* t = HDLG_CreateTemplate(id);
  if (t) HDLG_SetArg(t, 0, TextOf(16545));
  return t;
}

HtmlDialogTemplate* CaPage0(HtmlPanelState*) { return CaTemplate(16239); }
HtmlDialogTemplate* CaPage1(HtmlPanelState*) { return CaTemplate(16252); }
// The names come out of the downloaded certificate and go into HTML, so they are escaped.
HtmlDialogTemplate* CaPage2(HtmlPanelState* p) {
  HtmlDialogTemplate* t = CaTemplate(16261);
  if (!t) return nullptr;
  HDLG_SetArg(t, 1, SUI_HtmlEscape(AuthorityName(&Ca(p)->cert->subject).c_str()).c_str());
  HDLG_SetArg(t, 2, SUI_HtmlEscape(AuthorityName(&Ca(p)->cert->issuer).c_str()).c_str());
  return t;
}
HtmlDialogTemplate* CaPage3(HtmlPanelState* p) {
  CaAssistantData* d = Ca(p);
  HtmlDialogTemplate* t = CaTemplate(16266);
  if (!t) return nullptr;
  uint32_t kinds = AuthorityKinds(d->cert);
  struct Box {
    uint32_t kind;
    const char* name;
    bool on;
    XPMessageId label;
    const char* end;
  } boxes[] = {{SCERT_TYPE_SSL_CA, "acceptssl", d->ssl, 16875, "<br>"},
               {SCERT_TYPE_SMIME_CA, "acceptsmime", d->email, 16876, "<br>"},
               {SCERT_TYPE_OBJECT_SIGNING_CA, "acceptobjectsigning", d->objectSigning, 16877, ""}};
  // A use that is not offered still sets its argument, to an empty string, so each box keeps its
  // place. With mail alone, arguments 1 and 3 are empty and 2 holds the box.
  int arg = 1;
  for (const Box& b : boxes) {
    std::string line;
    if (kinds & b.kind)
      line = std::string("<input type=checkbox name=") + b.name + " value=yes " + (b.on ? "checked" : "") + ">" +
             TextOf(b.label) + b.end;
    HDLG_SetArg(t, arg++, line.c_str());
  }
  return t;
}
HtmlDialogTemplate* CaPage4(HtmlPanelState* p) {
  HtmlDialogTemplate* t = CaTemplate(16275);
  if (t) HDLG_SetArg(t, 1, Ca(p)->postwarn == "yes" ? "checked" : "");
  return t;
}
HtmlDialogTemplate* CaPage5(HtmlPanelState*) { return CaTemplate(16279); }
HtmlDialogTemplate* CaPage6(HtmlPanelState*) { return CaTemplate(16282); }

// A reply of 0 lets the button act as usual; another number is the page to show, counted from 1.
// So 3 shows page 2 again, and the assistant stays open behind the certificate window.
int32_t CaReply2(HtmlPanelState* p, char**, int32_t, int32_t button) {
  if (button == kHtmlDialogMoreInfo) SUI_ShowCertificate(HDLG_PanelWindow(p), Ca(p)->cert);
  return button == kHtmlDialogMoreInfo ? 3 : 0;
}

// The boxes are stored for every button, so going back and forth keeps the ticks. A box that was
// not offered has no value and reads as not ticked.
int32_t CaReply3(HtmlPanelState* p, char** reply, int32_t count, int32_t button) {
  CaAssistantData* d = Ca(p);
  auto yes = [&](const char* name) {
    const char* v = HDLG_ReplyValue(name, reply, count);
    return v && strcmp(v, "yes") == 0;
  };
  d->ssl = yes("acceptssl");
  d->email = yes("acceptsmime");
  d->objectSigning = yes("acceptobjectsigning");
  // With nothing accepted there is no warning or nickname to ask for: 7 jumps to page 6, the last
  // one, and Back there returns 4, which is page 3 with the boxes.
  if (button == kHtmlDialogNext && !d->ssl && !d->email && !d->objectSigning) return 7;
  return 0;
}

int32_t CaReply4(HtmlPanelState* p, char** reply, int32_t count, int32_t) {
  const char* v = HDLG_ReplyValue("postwarn", reply, count);
  Ca(p)->postwarn = v ? v : "";
  return 0;
}

// An empty field does not wipe a nickname entered earlier, but Finish is judged by what the field
// holds now.
int32_t CaReply5(HtmlPanelState* p, char** reply, int32_t count, int32_t button) {
  char* v = HDLG_ReplyValueCopy("nickname", reply, count);
  if (v && *v) Ca(p)->nickname = v;
  bool empty = !v || !*v;
  HDLG_FreeText(v);
  // Finish without a nickname stays on the page.
  return button == kHtmlDialogFinish && empty ? 6 : 0;
}

int32_t CaReply6(HtmlPanelState*, char**, int32_t, int32_t button) { return button == kHtmlDialogBack ? 4 : 0; }

// Stores the authority when the assistant ends. Cancelling, or finishing with no use accepted,
// stores nothing; the certificate is then just released with the assistant's data.
void CaFinish(HtmlPanelState* p, int cancelled) {
  CaAssistantData* d = Ca(p);
  if (cancelled || !(d->ssl || d->email || d->objectSigning)) return;
  // Starts from zero, so a use the user did not tick gets no trust bits. The warning before
  // sending applies to SSL alone.
  SecTrustWords trust = {};
  if (d->ssl) trust.ssl = STRUST_VALID_CA | STRUST_TRUSTED_CA | (d->postwarn == "yes" ? uint32_t(STRUST_WARN) : 0u);
  if (d->email) trust.email = STRUST_VALID_CA | STRUST_TRUSTED_CA;
  if (d->objectSigning) trust.objectSigning = STRUST_VALID_CA | STRUST_TRUSTED_CA;
  // The nickname can still be empty here, and the subject's common name is then used.
  std::string nickname = d->nickname.empty() ? Owned(SNAME_GetCommonName(&d->cert->subject)) : d->nickname;
  if (SCERTDB_MakePermanent(d->cert, nickname.c_str(), &trust) != 0) {
    FE_ShowAlert(LiveWindow(d->window), TextOf(SERR_Get()));
    return;
  }
  // Reached after the authority itself was stored, so the rest of the package is not imported when
  // that failed.
  ImportRest(d->ders, SCERT_USAGE_SSL_CA);
}

// The finish step needs the page that Finish was pressed on; a Finish on
// page 5 with a nickname, or on page 6, counts.
const HtmlPanelPage kCaPages[] = {
    {nullptr, CaPage0, kPanelNext},
    {nullptr, CaPage1, 0},
    {CaReply2, CaPage2, 0},
    {CaReply3, CaPage3, 0},
    {CaReply4, CaPage4, 0},
    {CaReply5, CaPage5, kPanelBackFinish},
    {CaReply6, CaPage6, kPanelBackFinish},
};
// The count must match kCaPages, and the page numbers in the replies depend on the order there:
// moving a page means changing them too.
const HtmlPanelDescriptor kCaAssistant = {kCaPages, 7, CaFinish, 550, 350};

// Runs after the assistant or the e-mail dialog has closed, since their handlers use the data
// until then.
void FreeAssistant(void* arg) { delete static_cast<CaAssistantData*>(arg); }

// Takes over the certificate reference and the vector's contents; the caller must not release
// cert. The data goes at once if the panels cannot be shown, else after they close.
void StartCaAssistant(ViewContext* window, SecCertificate* cert, std::vector<std::string>& ders) {
  auto* d = new CaAssistantData;
  d->cert = cert;
  d->ders.swap(ders);
  d->window = window;
  HtmlPanelState* p = HDLG_ShowPanels(LiveWindow(window), &kCaAssistant, 16545, d);
  if (!p) {
    delete d;
    return;
  }
  HDLG_SetPanelAfterClose(p, FreeAssistant, d);
}

// "%s's %s ID" of the subject's common name and organization, blanks
// collapsed, made unique among the other subjects' nicknames.
std::string UserNickname(SecCertificate* cert, SecCertDB* db) {
  // A subject already in the database keeps its nickname, so a renewed certificate goes under the
  // same name as the old one.
  if (SecCertificate* same = SCERTDB_LookupBySubject(db, &cert->derSubject)) {
    std::string have = same->nickname ? same->nickname : "";
    SCERT_Release(same);
    if (!have.empty()) return have;
  }
  // Drops leading and trailing blanks and turns runs of them into one. With no organization, "Ann
  // Lee's  ID" becomes "Ann Lee's ID".
  auto collapse = [](const std::string& text) {
    std::string out;
    for (char c : text) {
      if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
      out += c;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
  };
  std::string cn = Owned(SNAME_GetCommonName(&cert->subject)), org = Owned(SNAME_GetOrg(&cert->subject));
  std::string base = collapse(cn + "'s " + org + " ID");
  std::string name = base;
  // Tries "#2", "#3" and so on up to "#999". After that the name can come back still taken, which
  // is why ImportUserCert tests it again.
  for (int n = 2; n < 1000 && SCERTDB_NicknameTaken(name.c_str(), &cert->derSubject, db); n++)
    name = collapse(cn + "'s " + org + " ID #" + std::to_string(n));
  return name;
}

// The token holding the private key of a certificate that is on no token
// yet, found by the key's identifier: SHA-1 of its public value, which a
// token may have taken with or without the integer's leading zero byte.
struct KeyId {
  // 20 bytes is the length of a SHA-1 digest.
  uint8_t id[20];
};

// One or two candidate identifiers, the plain form first; empty when the public key cannot be
// read.
std::vector<KeyId> KeyIdsOf(SecCertificate* cert) {
  std::vector<KeyId> ids;
  SecPublicKey* pub = SKEY_PublicKeyOfCert(cert);
  if (!pub) return ids;
  const SecDatum& v = pub->keyType == SKEY_RSA_KEY ? pub->u.rsa.modulus : pub->u.dsa.publicValue;
  // Leading zero bytes are skipped, but the last byte is kept even if zero.
  uint32_t skip = 0;
  while (skip + 1 < v.len && v.data[skip] == 0) skip++;
  // A copy, because v refers into the key that is freed next.
  std::string bare(reinterpret_cast<const char*>(v.data + skip), v.len - skip);
  SKEY_FreePublicKey(pub);
  // A DER integer has a zero byte in front when its top bit is set. Bytes 00 C1 ... give
  // identifiers for C1 ... and for 00 C1 ...; a value starting with 5A has no such byte and gives
  // one.
  for (const std::string& form : {bare, std::string(1, '\0') + bare}) {
    KeyId k;
    SCRY_Sha1Buffer(k.id, reinterpret_cast<const uint8_t*>(form.data()), uint32_t(form.size()));
    ids.push_back(k);
    if (bare.empty() || !(uint8_t(bare[0]) & 0x80)) break;  // no zero byte in front
  }
  return ids;
}

// Searches the tokens able to make RSA keys, then those for DSA, and stops at the first that has a
// key with one of the identifiers. The caller releases the returned slot; found is written only
// when there is one.
SecSlot* KeySlotOf(const std::vector<KeyId>& ids, ViewContext* window, KeyId* found) {
  SecSlot* slot = nullptr;
  for (CK_MECHANISM_TYPE m : {CKM_RSA_PKCS_KEY_PAIR_GEN, CKM_DSA_KEY_PAIR_GEN}) {
    SecSlotList* list = P11W_SlotsForMechanism(m, 0, 0);
    for (SecSlotListElement* e = list ? list->head : nullptr; e && !slot; e = e->next) {
      // Private keys on a token are commonly visible only after login, so it comes before the
      // search. A token whose login fails or is refused is passed over.
      if (P11W_EnsureLogin(e->slot, 0, window) != 0) continue;
      for (const KeyId& k : ids) {
        SecDatum key = {0, const_cast<uint8_t*>(k.id), 20};
        if (P11W_FindPrivateKeyById(e->slot, &key)) {
          // The slot is used after the list has been freed, so it needs a reference of its own.
          slot = P11W_AddRefSlot(e->slot);
          *found = k;
          break;
        }
      }
    }
    if (list) P11W_FreeSlotList(list);
    if (slot) break;
  }
  return slot;
}

// Puts the certificate on the token that holds its private key. The key is looked for first, so a
// certificate without one is refused before anything is stored. cert is borrowed: CompleteCert
// releases it on every outcome.
void ImportUserCert(CertDownload* d, SecCertificate* cert, std::vector<std::string>& ders) {
  ViewContext* window = LiveWindow(d->window);
  SecCertDB* db = SCERTDB_GetDefault();
  KeyId key;
  SecSlot* slot = KeySlotOf(KeyIdsOf(cert), window, &key);
  if (!slot) {
    FE_ShowAlert(window, TextOf(SECERR_NO_KEY));
    return;
  }
  std::string nickname = UserNickname(cert, db);
  if (nickname.empty() || SCERTDB_NicknameTaken(nickname.c_str(), &cert->derSubject, db)) {
    P11W_ReleaseSlot(slot);
    FE_ShowAlert(window, TextOf(SECERR_BAD_NICKNAME));
    return;
  }
  CK_OBJECT_CLASS cls = CKO_CERTIFICATE;
  CK_CERTIFICATE_TYPE type = CKC_X_509;
  CK_BBOOL yes = CK_TRUE;
  // The entries point at local variables and into the certificate, which must all last until the
  // object has been created. CKA_ID carries the identifier the key was found under, which is how a
  // certificate and its key are matched on a token.
  CK_ATTRIBUTE tmpl[] = {{CKA_CLASS, &cls, sizeof cls},
                         {CKA_CERTIFICATE_TYPE, &type, sizeof type},
                         {CKA_TOKEN, &yes, 1},
                         {CKA_VALUE, cert->derCert.data, cert->derCert.len},
                         {CKA_SUBJECT, cert->derSubject.data, cert->derSubject.len},
                         {CKA_ID, key.id, sizeof key.id},
                         {CKA_LABEL, nickname.data(), nickname.size()}};
  CK_OBJECT_HANDLE object = 0;
  // The count must follow the number of entries in tmpl.
  int rc = P11W_CreateObject(slot, tmpl, 7, &object);
  P11W_ReleaseSlot(slot);
  if (rc != 0) {
    FE_ShowAlert(window, TextOf(SERR_Get()));
    return;
  }
  ImportRest(ders, SCERT_USAGE_USER_IMPORT);
  // The first certificate for mail becomes the one mail goes out under.
  if (cert->emailAddress && *cert->emailAddress && SUI_CheckDefaultMailCert() != 0) {
    PREF_WriteString("security.default_mail_cert", nickname.c_str());
    PREF_SaveUserFile();
  }
}

// Returning 1 keeps the dialog open and 0 lets it close. More Info shows the certificate and
// stays; Cancel stores nothing.
int32_t EmailReply(HtmlDialogState* state, char**, int32_t, int32_t button) {
  auto* d = static_cast<CaAssistantData*>(HDLG_CallerData(state));
  if (button == kHtmlDialogMoreInfo) {
    SUI_ShowCertificate(HDLG_DialogWindow(state), d->cert);
    return 1;
  }
  if (button != kHtmlDialogOK) return 0;
  // All certificates of the download are imported, with the one that was shown first, so out[0] is
  // the correspondent's.
  std::vector<SecDatum> items;
  for (std::string& der : d->ders) items.push_back(Item(der));
  std::vector<SecDatum*> ptrs;
  for (SecDatum& i : items) ptrs.push_back(&i);
  SecCertificate** out = nullptr;
  if (SCERTDB_ImportCerts(SCERTDB_GetDefault(), SCERT_USAGE_EMAIL_SIGNER, int(ptrs.size()), ptrs.data(), &out, 1, 0,
                          nullptr) == 0 &&
      out && out[0]) {
    // A certificate that is already permanent keeps its record. A new one is stored with the trust
    // it has now, or zero trust bits if none is recorded; nothing is added on the user's behalf.
    if (!out[0]->permanent) {
      SecTrustWords t = {};
      SCERT_GetTrust(out[0], &t);
      SCERTDB_MakePermanent(out[0], nullptr, &t);
    }
    SCERT_SaveSmimeProfile(out[0], nullptr, nullptr);
  } else {
    FE_ShowAlert(LiveWindow(d->window), TextOf(SERR_Get()));
  }
  // The same count as was passed to the import.
  if (out) SCERT_FreeArray(out, int(ptrs.size()));
  return 0;
}

// Takes over the certificate reference on every path: released when there is no address, else
// owned by data. Without an address nothing is shown, as mail could not be matched to it.
void ShowEmailCert(CertDownload* d, SecCertificate* cert, std::vector<std::string>& ders) {
  std::string email = cert->emailAddress ? cert->emailAddress : "";
  if (email.empty()) {
    SCERT_Release(cert);
    return;
  }
  auto* data = new CaAssistantData;
  data->cert = cert;
  data->ders.swap(ders);
  data->window = d->window;
  // The issuer's organization is preferred, its common name is the substitute.
  std::string issuer = Owned(SNAME_GetOrg(&cert->issuer));
  if (issuer.empty()) issuer = Owned(SNAME_GetCommonName(&cert->issuer));
  HtmlDialogTemplate* t = HDLG_CreateTemplate(16864);
  HtmlDialogState* state = nullptr;
  if (t) {
    HDLG_SetArg(t, 0, TextOf(16874));
    HDLG_SetArg(t, 1, SUI_HtmlEscape(Owned(SNAME_GetCommonName(&cert->subject)).c_str()).c_str());
    HDLG_SetArg(t, 2, SUI_HtmlEscape(email.c_str()).c_str());
    HDLG_SetArg(t, 3, SUI_HtmlEscape(issuer.c_str()).c_str());
    static const HtmlDialogDescriptor kEmail = {kHtmlDialogMoreInfo | kHtmlDialogOK | kHtmlDialogCancel, EmailReply,
                                                512, 330};
    state = HDLG_OpenDialog(LiveWindow(d->window), &kEmail, 16874, t, data);
    HDLG_DeleteTemplate(t);
  }
  // Also reached when the template could not be made. Deleting data releases the certificate.
  if (!state) {
    delete data;
    return;
  }
  HDLG_SetAfterClose(state, FreeAssistant, data);
}

// The package is gathered whole, since it is taken apart only in CompleteCert.
int PutCert(void* data, const char* bytes, int32_t length) {
  auto* d = static_cast<CertDownload*>(data);
  try {
    d->bytes.append(bytes, size_t(length));
  } catch (const std::bad_alloc&) {
    return -207;
  }
  return 0;
}

// Splits the package, deals with a certificate already stored, imports the first one as temporary
// and hands it on by kind. d is deleted on every way out.
void CompleteCert(void* data) {
  auto* d = static_cast<CertDownload*>(data);
  std::vector<std::string> ders;
  SecCertDB* db = SCERTDB_GetDefault();
  SERR_Set(0);
  if (!db || d->bytes.empty() ||
      SCERT_WalkPackage(reinterpret_cast<const uint8_t*>(d->bytes.data()), uint32_t(d->bytes.size()), CollectCerts,
                        &ders) != 0 ||
      ders.empty()) {
    // When no error was set, as with an empty download, it is reported as bad DER.
    FE_ShowAlert(LiveWindow(d->window), TextOf(SERR_Get() ? SERR_Get() : SECERR_BAD_DER));
    delete d;
    return;
  }
  SecDatum first = Item(ders[0]);
  // Decoded once just to get issuer and serial number, which identify a certificate. The pair is
  // allocated from decoded's pool, so the look-up must come before the release.
  if (SecCertificate* decoded = SCERT_DecodeDer(&first, 0, nullptr)) {
    SecIssuerAndSerial* is = SCERT_IssuerAndSerial(decoded->pool, decoded);
    SecCertificate* have = is ? SCERTDB_LookupByIssuerSerial(db, is) : nullptr;
    SCERT_Release(decoded);
    if (have && have->permanent) {
      // A stored certificate with a nickname or an address is a true duplicate and is refused. One
      // with neither is deleted, so that the import below can store it anew.
      if ((have->nickname && *have->nickname) || (have->emailAddress && *have->emailAddress)) {
        SCERT_Release(have);
        FE_ShowAlert(LiveWindow(d->window), TextOf(SECERR_DUPLICATE_CERT));
        delete d;
        return;
      }
      SCERTDB_DeletePermanent(have);
    }
    if (have) SCERT_Release(have);
  }
  SecCertificate* cert = SCERTDB_ImportTempCert(db, &first, nullptr, 0, 1);
  if (!cert) {
    FE_ShowAlert(LiveWindow(d->window), TextOf(SERR_Get() ? SERR_Get() : SECERR_BAD_DER));
    delete d;
    return;
  }
  // Kinds 1 and 4 hand the reference over and must not release it here, while 3 only lends it.
  // Kind 2 has no case of its own: its certificate is released without being stored permanently.
  switch (d->kind) {
    case 1: StartCaAssistant(d->window, cert, ders); break;
    case 3:
      ImportUserCert(d, cert, ders);
      SCERT_Release(cert);
      break;
    case 4: ShowEmailCert(d, cert, ders); break;
    default: SCERT_Release(cert); break;
  }
  // The dialogs may still be open at this point. They have taken what they need from d, so none of
  // them may keep a pointer to it.
  delete d;
}

void AbortCert(void* data, int) { delete static_cast<CertDownload*>(data); }

// ---- The page of stored revocation lists ----

struct CrlPage {
  // The nodes belong to the listing and go with it, so the page must live as long as its dialog. A
  // node's position in the vector is the number shown in its option.
  ViewContext* window = nullptr;
  SecCrlListing* listing = nullptr;
  std::vector<SecCrlListNode*> nodes;
  ~CrlPage() { SCRL_FreeListing(listing); }
};

// Holds a reference to the list, released by FreeEdit.
struct CrlEdit {
  SecRevocationList* list;
};

// Falls back to the issuer's full text when it has no common name.
std::string IssuerName(const SecRevocationList* l) {
  std::string cn = Owned(SNAME_GetCommonName(&l->crl.issuer));
  return cn.empty() ? Owned(SNAME_ToText(&l->crl.issuer)) : cn;
}

// The day in local time; a missing or unreadable date gives an empty string. Decoded times are in
// microseconds: 86,400,000,000 becomes 86,400 seconds, the second of January 1970 in UTC.
std::string Day(const SecDatum& time) {
  int64_t t = 0;
  if (!time.len || SDER_DecodeUTCTime(&t, &time) != 0) return "";
  time_t tt = time_t(t / 1000000);  // microseconds
  struct tm tm;
  localtime_r(&tt, &tm);
  char buf[64];
  strftime(buf, sizeof buf, "%a %b %d, %Y", &tm);
  return buf;
}

// Does nothing without a window. The reference taken by the allocation is given back once the
// window has been told to load.
void LoadInto(ViewContext* window, const char* address) {
  URLRecord* r = window ? NET_AllocURLRecord(address, 0) : nullptr;
  if (!r) return;
  FE_OpenURLInContext(window, r);
  NET_ReleaseURLRecord(r);
}

int32_t EditCrlReply(HtmlDialogState* state, char** reply, int32_t count, int32_t button) {
  auto* e = static_cast<CrlEdit*>(HDLG_CallerData(state));
  if (button != kHtmlDialogOK) return 0;
  char* url = HDLG_ReplyValueCopy("url", reply, count);
  // The cache is flushed only when the new address was really recorded.
  if (url && SCRL_SetUrl(e->list, url) == 0) SSOCK_FlushSessionCache();
  HDLG_FreeText(url);
  return 0;
}

void FreeEdit(void* arg) {
  auto* e = static_cast<CrlEdit*>(arg);
  SCRL_Release(e->list);
  delete e;
}

void ShowCrlEdit(HtmlDialogState* page, SecRevocationList* l) {
  HtmlDialogTemplate* t = HDLG_CreateTemplate(18590);
  if (!t) return;
  HDLG_SetArg(t, 0, TextOf(18595));
  HDLG_SetArg(t, 1, SUI_HtmlEscape(IssuerName(l).c_str()).c_str());
  HDLG_SetArg(t, 2, SUI_HtmlEscape(l->url ? l->url : "").c_str());
  static const HtmlDialogDescriptor kEdit = {kHtmlDialogOK | kHtmlDialogCancel, EditCrlReply, 500, 200};
  auto* e = new CrlEdit{l};
  // The edit dialog can outlast the page whose listing holds this list, so it takes its own
  // reference before opening. FreeEdit drops it after closing, or at once if the dialog did not
  // open.
  l->refCount++;
  HtmlDialogState* state = HDLG_OpenDialog(HDLG_DialogWindow(page), &kEdit, 18595, t, e);
  HDLG_DeleteTemplate(t);
  if (state) HDLG_SetAfterClose(state, FreeEdit, e);
  else FreeEdit(e);
}

// Everything shown is copied into the template first, so unlike the edit dialog this one needs no
// reference to the list.
void ShowCrlInfo(HtmlDialogState* page, SecRevocationList* l) {
  HtmlDialogTemplate* t = HDLG_CreateTemplate(18588);
  if (!t) return;
  int dates = SCRL_CheckDates(l, SCERT_Now());
  int64_t thisUpdate = 0;
  // Tells the two reasons for a failed date check apart: a list whose first date is still to come
  // gets another message than the rest.
  bool notYet = SDER_DecodeUTCTime(&thisUpdate, &l->crl.thisUpdate) == 0 && thisUpdate > SCERT_Now();
  std::string entries;
  for (SecCrlEntry** e = l->crl.entries; e && *e; e++) {
    std::string serial;
    // Room for two hex digits and the terminator. Serial bytes 01 A0 come out as "01: a0".
    char hex[4];
    for (uint32_t i = 0; i < (*e)->serialNumber.len; i++) {
      snprintf(hex, sizeof hex, "%02x", (*e)->serialNumber.data[i]);
      if (!serial.empty()) serial += ": ";
      serial += hex;
    }
    entries += "<option>" + serial + " " + Day((*e)->revocationDate) + "\n";
  }
  std::string args[] = {IssuerName(l),
                        l->url ? l->url : "",
                        Day(l->crl.thisUpdate),
                        Day(l->crl.nextUpdate),
                        dates == 0 ? ""
                        : notYet   ? TextOf(18597)
                                   : TextOf(18593),
                        Owned(SNAME_ToText(&l->crl.issuer))};
  HDLG_SetArg(t, 0, TextOf(18596));
  // Arguments 1 to 6 are plain text and are escaped. The entries are markup made here from hex
  // digits and dates, so they go in as they are.
  for (int i = 0; i < 6; i++) HDLG_SetArg(t, i + 1, SUI_HtmlEscape(args[i].c_str()).c_str());
  HDLG_SetArg(t, 7, entries.c_str());
  static const HtmlDialogDescriptor kInfo = {kHtmlDialogOK, nullptr, 400, 400};
  HDLG_OpenDialog(HDLG_DialogWindow(page), &kInfo, 18596, t, nullptr);
  HDLG_DeleteTemplate(t);
}

// Returns 1 to keep the page open and 0 to close it. Alerts and sub-dialogs go over the page,
// while lists are loaded in the window it was opened from, if that still exists.
int32_t CrlPageReply(HtmlDialogState* state, char** reply, int32_t count, int32_t button) {
  auto* page = static_cast<CrlPage*>(HDLG_CallerData(state));
  // The standard buttons close the page; "More Info..." is one of the
  // page's own.
  if (button && button != kHtmlDialogMoreInfo) return 0;
  const char* label = HDLG_ReplyValue("button", reply, count);
  const char* chosen = HDLG_ReplyValue("crl", reply, count);
  ViewContext* window = LiveWindow(page->window);
  ViewContext* over = HDLG_DialogWindow(state);
  // The page's own buttons are told apart by their label, so the messages compared here must be
  // the ones SUI_ShowCrlList puts on them.
  std::string which = label ? label : "";
  bool edit = which == TextOf(16715), reload = which == TextOf(16716), info = which == TextOf(16498),
       remove = which == TextOf(16717);
  info = info || button == kHtmlDialogMoreInfo;
  // Edit with nothing chosen means a new list: the user is asked for an address and it is loaded.
  // The other buttons need a choice.
  if (!chosen) {
    if (!edit) {
      FE_ShowAlert(over, TextOf(18591));
      return 1;
    }
    char* address =
        window && window->ops && window->ops->askText ? window->ops->askText(window, TextOf(18589), "") : nullptr;
    if (!address || !*address) FE_ShowAlert(over, TextOf(18594));
    else LoadInto(window, address);
    free(address);
    return 1;
  }
  // The value is the option's text, led by its number: strtoul stops at the blank, so "007 Some
  // Issuer" gives 7. Too short a text or a number past the end is treated as no choice.
  size_t index = size_t(strtoul(chosen, nullptr, 10));
  if (strlen(chosen) < 3 || index >= page->nodes.size()) {
    FE_ShowAlert(over, TextOf(18591));
    return 1;
  }
  SecRevocationList* l = page->nodes[index]->list;
  if (edit) {
    ShowCrlEdit(state, l);
  } else if (reload) {
    if (l->url && *l->url) LoadInto(window, l->url);
    else FE_ShowAlert(over, TextOf(18592));
  } else if (info) {
    ShowCrlInfo(state, l);
  } else if (remove) {
    // After a deletion the page closes, as its options would still offer the deleted list. Cached
    // sessions are flushed because the lists they were checked against have changed.
    SCRL_Delete(l);
    SSOCK_FlushSessionCache();
    return 0;
  }
  return 1;
}

void FreeCrlPage(void* arg) { delete static_cast<CrlPage*>(arg); }

}  // namespace

// Returns 0 when at least one list is stored, and -1 when there is none or the database cannot be
// read.
int SUI_HaveCrls() {
  SecCertDB* db = SCERTDB_GetDefault();
  SecCrlListing* listing = nullptr;
  if (!db || SCRL_ListAll(db, &listing, -1) != 0) return -1;
  bool any = listing->first != nullptr;
  SCRL_FreeListing(listing);
  return any ? 0 : -1;
}

// Returns -2 when the page was opened and -1 when it was not. The page data then belongs to the
// dialog until it closes.
int SUI_ShowCrlList(ViewContext* window) {
  SecCertDB* db = SCERTDB_GetDefault();
  auto* page = new CrlPage;
  page->window = window;
  if (!db || SCRL_ListAll(db, &page->listing, -1) != 0) {
    delete page;
    return -1;
  }
  std::string options;
  char index[8];
  for (SecCrlListNode* n = page->listing->first; n; n = n->next) {
    // The number is taken before the node is added, so it equals the node's index. CrlPageReply
    // relies on the at least three digits this gives.
    snprintf(index, sizeof index, "%03zu", page->nodes.size());
    page->nodes.push_back(n);
    options += std::string("<option>") + index + " " + SUI_HtmlEscape(IssuerName(n->list).c_str()) + "\n";
  }
  HtmlDialogTemplate* t = HDLG_CreateTemplate(16709);
  HtmlDialogState* state = nullptr;
  if (t) {
    HDLG_SetArg(t, 0, TextOf(18587));
    HDLG_SetArg(t, 1, options.c_str());
    int arg = 2;
    // The order fixes which template argument, 2 to 5, each button label fills.
    for (XPMessageId id : {16715, 16716, 16498, 16717}) HDLG_SetArg(t, arg++, SUI_HtmlEscape(TextOf(id)).c_str());
    static const HtmlDialogDescriptor kPage = {kHtmlDialogOK, CrlPageReply, 400, 400};
    state = HDLG_OpenDialog(window, &kPage, 18587, t, page);
    HDLG_DeleteTemplate(t);
  }
  if (!state) {
    delete page;
    return -1;
  }
  HDLG_SetAfterClose(state, FreeCrlPage, page);
  return -2;
}

// The converter's data pointer carries the kind as a number, not an address. Once the stream
// exists, CompleteCert or AbortCert deletes d; it is deleted here only if no stream was made.
NetStream* SUI_NewCertStream(OutputFormat, void* kind, URLRecord*, ViewContext* window) {
  auto* d = new CertDownload{window, int(reinterpret_cast<intptr_t>(kind)), {}};
  NetStream* s = NET_MakeStream("certificate stream", PutCert, CompleteCert, AbortCert,
                                d->kind == 3 ? UserCertReady : AlwaysReady, d, window);
  if (!s) delete d;
  return s;
}

// The same reading of an answer as for a download, for bytes already at hand. No window is needed
// because nothing is shown.
int32_t SUI_RevocationVerdict(const char* bytes, int32_t length) {
  RevocationAnswer a{nullptr};
  PutAnswer(&a, bytes, length);
  return a.answer == 1 ? kNotValid : a.answer == 0 ? kValid : kNoResponse;
}

NetStream* SUI_NewRevocationStream(OutputFormat, void*, URLRecord*, ViewContext* window) {
  auto* a = new RevocationAnswer{window};
  NetStream* s = NET_MakeStream("revocation stream", PutAnswer, CompleteAnswer, AbortAnswer, AlwaysReady, a, window);
  if (!s) delete a;
  return s;
}

// The address is copied now and later stored with the list, so that Reload on the page of lists
// knows where to go. Without a record it is empty.
NetStream* SUI_NewCrlStream(OutputFormat, void* kind, URLRecord* url, ViewContext* window) {
  auto* d = new CrlDownload{window, int(reinterpret_cast<intptr_t>(kind)), {}, url && url->address ? url->address : ""};
  NetStream* s = NET_MakeStream("crl stream", PutCrl, CompleteCrl, AbortCrl, AlwaysReady, d, window);
  if (!s) delete d;
  return s;
}

void SUI_RegisterDownloadConverters() {
  // The position in this array decides the kind: the first type is 1, the last 4. The order must
  // stay in step with the switch in CompleteCert and with the test for 3 in SUI_NewCertStream.
  const char* const kCertTypes[] = {"application/x-x509-ca-cert", "application/x-x509-server-cert",
                                    "application/x-x509-user-cert", "application/x-x509-email-cert"};
  for (intptr_t kind = 1; kind <= 4; kind++)
    NET_AddContentConverter(kCertTypes[kind - 1], FO_PRESENT, reinterpret_cast<void*>(kind), SUI_NewCertStream);
  NET_AddContentConverter("application/x-corvanis-revocation", FO_PRESENT, nullptr, SUI_NewRevocationStream);
  NET_AddContentConverter("application/x-pkcs7-crl", FO_PRESENT, reinterpret_cast<void*>(intptr_t(SCRL_CRL)),
                          SUI_NewCrlStream);
  // Both types are handled as SCRL_CKL, which also selects the wording of CompleteCrl's error
  // messages.
  for (const char* type : {"application/x-fortezza-krl", "application/x-fortezza-ckl"})
    NET_AddContentConverter(type, FO_PRESENT, reinterpret_cast<void*>(intptr_t(SCRL_CKL)), SUI_NewCrlStream);
}
