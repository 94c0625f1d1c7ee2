// Certificate look-up and publication in LDAP directories.
#include "security/ui/suicertldap.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "addrbook/containers/ldirattr.h"
#include "addrbook/containers/ldirserver.h"
#include "ldap/ldap.h"
#include "net/netload.h"
#include "net/netstream.h"
#include "net/neturl.h"
#include "prefs/prefapi.h"
#include "runtime/fe_msg.h"
#include "runtime/frontend/feevents.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_context.h"
#include "runtime/xp_list.h"
#include "security/ssl/cert.h"
#include "security/ssl/pkcs7.h"
#include "security/token/secerr.h"
#include "security/token/sechash.h"
#include "security/ui/suihtmldlg.h"
#include "security/ui/suipassword.h"
#include "security/ui/suiprogress.h"

namespace {

// Servers that follow RFC 4522 refuse the binary option on the S/MIME
// attribute (its syntax is not a certificate's) and send it plain: both
// names are asked for, and a change goes to the plain one.
const char kSmimeAttribute[] = "userSMIMECertificate;binary";
const char kPlainSmimeAttribute[] = "userSMIMECertificate";
const char kCertAttribute[] = "userCertificate;binary";
const char kPlainCertAttribute[] = "userCertificate";
constexpr int32_t kMailAttributeId = 3;

// Overwrites the bytes before clearing, because clear alone may leave them in the buffer. The
// volatile pointer keeps the compiler from dropping writes that nothing reads afterwards.
void Wipe(std::string* s) {
  volatile char* p = s->data();
  for (size_t i = 0; i < s->size(); i++) p[i] = 0;
  s->clear();
}

// The directories of the address book's list.
std::vector<LDIR_ServerRec*> Directories() {
  std::vector<LDIR_ServerRec*> out;
  XPObjectList* list = fe_DirectoryServerList();
  if (!list) return out;
  for (XPObjectList* n = list->next; n; n = n->next)
    if (n->object) out.push_back(static_cast<LDIR_ServerRec*>(n->object));
  // Frees the list nodes alone; the records belong to the address book, so the pointers collected
  // above stay usable.
  XP_ListFree(list);
  return out;
}

// The text a directory goes by in the dialogs: its description, or the server name when the
// description is null or empty. SUI_DirectoryOptions prints it and DirectoryNamed looks it up
// again, so the two must keep using the same function.
const char* Label(const LDIR_ServerRec* s) {
  if (s->description && *s->description) return s->description;
  return s->serverName ? s->serverName : "";
}

// Turns the menu's reply back into a record. The label or the plain server name matches, case
// counts, and the first match in list order wins when two directories share a label. Null when the
// reply had no such field or the directory has left the list.
LDIR_ServerRec* DirectoryNamed(const char* name) {
  if (!name) return nullptr;
  for (LDIR_ServerRec* s : Directories())
    if (!strcmp(Label(s), name) || (s->serverName && !strcmp(s->serverName, name))) return s;
  return nullptr;
}

// The window serves both as the context for password prompts and as the parent of the dialogs. The
// server's own mail attribute is used when its record names one, "mail" otherwise.
CertLookupRequest* RequestFor(ViewContext* window, const LDIR_ServerRec* s, int fetch) {
  const char* attr = LDIR_PrimaryAttributeName(s, kMailAttributeId);
  return SUI_NewCertLookupRequest(window, window, s->serverName, s->port, s->searchBase, attr ? attr : "mail",
                                  s->isSecure != 0, fetch);
}

// Marks the request failed and reports it. The status is set before the callback, since
// ShowFoundCerts, ProgressClosed and SUI_CertLookupFinish decide by it. The connection is left
// alone; Failed closes it as well.
void Fail(CertLookupRequest* r) {
  r->status = kLookupFailed;
  r->state = kLookupStateFailed;
  if (r->done) r->done(r, -1);
}

void FreeMessage(LdcMessage* m) {
  if (m) LDC_FreeMessage(m);
}

// Sends the search below the base once the bind has succeeded. A publishing request needs just the
// entry's name, so it asks for the mail attribute and no certificates.
int Search(CertLookupRequest* r) {
  std::string filter = SUI_CertLookupFilter(r->mailAttribute, r->names);
  std::vector<char*> attrs;
  // The attribute array takes writable pointers, hence local copies of the constant names; they
  // must stay alive until LDC_Search returns.
  std::string mail = r->mailAttribute;
  std::string smime = kSmimeAttribute, plainSmime = kPlainSmimeAttribute, cert = kCertAttribute;
  attrs.push_back(mail.data());
  if (r->fetch) {
    attrs.push_back(cert.data());
    attrs.push_back(smime.data());
    attrs.push_back(plainSmime.data());
  }
  attrs.push_back(nullptr);
  r->messageId = LDC_Search(r->ld, r->base.c_str(), LDC_SCOPE_SUBTREE, filter.c_str(), attrs.data(), 0);
  if (r->messageId < 0) return -1;
  r->state = kLookupSearching;
  return 0;
}

// Writes the message into the entry found by the search. This can run twice for one request: first
// with the anonymous bind, then again after Rebind, so certMessage has to stay intact until the
// lookup is over.
int Modify(CertLookupRequest* r) {
  BerValue value = {r->certMessage.size(), r->certMessage.data()};
  BerValue* values[] = {&value, nullptr};
  std::string type = kPlainSmimeAttribute;
  LdcMod mod = {};
  // Replace makes a repeated publication leave one value instead of adding another. The value goes
  // by length and not as a C string because the encoded message may contain zero bytes.
  mod.mod_op = LDC_MOD_REPLACE | LDC_MOD_BVALUES;
  mod.mod_type = type.data();
  mod.mod_vals.modv_bvals = values;
  LdcMod* mods[] = {&mod, nullptr};
  r->messageId = LDC_Modify(r->ld, r->entryDn.c_str(), mods);
  if (r->messageId < 0) return -1;
  r->state = kLookupModifying;
  return 0;
}

// The directory refused the anonymous change: the entry's password.
int Rebind(CertLookupRequest* r) {
  ViewContext* c = r->context;
  char* password = c && c->ops && c->ops->askPassword
                       ? c->ops->askPassword(c, FE_MessageText(kMsgDirectoryPasswordPrompt))
                       : nullptr;
  // No password, whether the user cancelled or the context cannot ask, ends the attempt;
  // SUI_CertLookupProcess then fails the request.
  if (!password) return -1;
  r->messageId = LDC_SimpleBind(r->ld, r->entryDn.c_str(), password);
  SUI_FreePassword(password);
  if (r->messageId < 0) return -1;
  // This state makes the bind's successful answer lead back to Modify. Another refusal in it asks
  // for the password again, until the user gives none.
  r->state = kLookupRebound;
  return 0;
}

bool MatchName(const std::string& name, const char* mail) {
  std::string bare = name;
  if (!bare.empty() && bare.back() == '*') bare.pop_back();
  return strcasecmp(bare.c_str(), mail) == 0;
}

void TakeEntry(CertLookupRequest* r, LdcMessage* entry) {
  if (!r->fetch) {
    // Publishing keeps the name of the first entry that arrives; later entries are ignored, so the
    // change goes to a single entry.
    if (r->entryDn.empty())
      if (char* dn = LDC_EntryDN(r->ld, entry)) {
        r->entryDn = dn;
        LDC_Free(dn);
      }
    return;
  }
  // The attributes are tried in order and the first one with a value wins, so an S/MIME message is
  // preferred to a bare certificate. An array that came back without values is freed before the
  // next attempt.
  BerValue** certs = nullptr;
  for (const char* a : {kSmimeAttribute, kPlainSmimeAttribute, kCertAttribute, kPlainCertAttribute})
    if ((certs = LDC_GetBinaryValues(r->ld, entry, a)) && certs[0]) break;
    else if (certs) LDC_FreeBinaryValues(certs), certs = nullptr;
  // The server does not say which of the searched names an entry answers, so the entry's mail
  // value is compared with them. A name that already has a result keeps it, and one entry can fill
  // several equal names.
  char** mails = LDC_GetValues(r->ld, entry, r->mailAttribute.c_str());
  if (certs && mails && mails[0])
    for (size_t i = 0; i < r->names.size(); i++)
      if (r->results[i].empty() && MatchName(r->names[i], mails[0]))
        r->results[i].assign(certs[0]->bv_val, certs[0]->bv_len);
  if (certs) LDC_FreeBinaryValues(certs);
  if (mails) LDC_FreeValues(mails);
}

// Closes the connection before reporting success, so what follows finds ld null and
// SUI_CertLookupFinish has nothing left to interrupt.
void Finished(CertLookupRequest* r) {
  LDC_Unbind(r->ld);
  r->ld = nullptr;
  r->status = kLookupDone;
  r->state = kLookupStateDone;
  if (r->done) r->done(r, 0);
}

// Abandons the outstanding operation and closes the connection. Clearing ld makes a second call
// harmless, which matters because a failure, the network library and SUI_CertLookupFinish can each
// get here.
int Interrupt(CertLookupRequest* r) {
  if (!r->ld) return 0;
  if (r->messageId >= 0) LDC_Abandon(r->ld, r->messageId);
  int rc = LDC_Unbind(r->ld);
  r->ld = nullptr;
  return rc == LDC_SUCCESS ? 0 : -1;
}

// Reporting first and closing afterwards works because LookupDone just sets a timer: the request
// is not freed until control is back in the event loop. A done callback that deleted the request
// at once would break the Interrupt call.
int Failed(CertLookupRequest* r) {
  Fail(r);
  Interrupt(r);
  return -1;
}

// ---- the end of a load ----

void LoadEnded(URLRecord* record, int32_t, ViewContext*) {
  auto* r = static_cast<CertLookupRequest*>(record->ownerData);
  // The request outlives its record: the timer set by LookupDone still needs it, so the link is
  // cut before the record is released.
  record->ownerData = nullptr;
  NET_ReleaseURLRecord(record);
  if (!r) return;
  // SUI_StartCertLookup reads this flag after a failed start to learn whether this routine has
  // already released the record.
  r->started = false;
  // Still running here means the load ended without an answer from the lookup, for example when it
  // was interrupted. Reporting a failure keeps the request from being left behind with nobody to
  // free it.
  if (r->status == kLookupRunning) Fail(r);
}

// Hands the request on. A search goes to ShowFoundCerts, which takes over freeing it; publishing
// sets no follow-up and a cancelled lookup skips it, so both end in SUI_CertLookupFinish.
void AfterLoad(void* arg) {
  auto* r = static_cast<CertLookupRequest*>(arg);
  if (r->after && !r->cancelled) r->after(r);
  else SUI_CertLookupFinish(r);
}

// The request lives until both the lookup and its progress dialog are
// over: the dialog's close callback always comes, so whichever of the two
// ends last goes on.
void CloseProgress(void* arg) {
  auto* r = static_cast<CertLookupRequest*>(arg);
  // Cleared before the dialog is asked to close, because ProgressClosed goes on only when no timer
  // is pending. If the user closed the dialog while the timer was pending, progress is already
  // null and this function goes on instead. Either way AfterLoad runs once.
  r->closing = false;
  if (!r->progress) AfterLoad(r);
  // Its close callback goes on; a window already going has its callback on
  // the way, and a dialog the script cannot close waits for the user's
  // Cancel.
  else if (XP_IsContextRegistered(r->progress)) SUI_CloseScriptedDialog(r->progress);
}

// The progress dialog is gone: after the lookup's end what follows runs;
// the user's Cancel before it lets the lookup end unseen.
void ProgressClosed(void* arg) {
  auto* r = static_cast<CertLookupRequest*>(arg);
  r->progress = nullptr;
  if (r->status == kLookupRunning) r->cancelled = true;
  else if (!r->closing) AfterLoad(r);
}

// The load's completion: what follows runs once the load has let go of
// the request, and once the progress dialog has shown the end a moment.
void LookupDone(CertLookupRequest* r, int) {
  r->closing = r->progress != nullptr;
  FE_TimerAdd(r->progress ? CloseProgress : AfterLoad, r, r->progress ? 1000 : 0);
}

// ---- results ----

int32_t SaveReply(HtmlDialogState* state, char**, int32_t, int32_t button) {
  auto* r = static_cast<CertLookupRequest*>(HDLG_CallerData(state));
  if (button == kHtmlDialogOK) {
    // Saving and refreshing must come before SUI_CertLookupFinish, which frees the request
    // together with the results and the advisor pointer.
    SUI_SaveFoundCerts(r);
    if (r->refresh) r->refresh(r->advisor);
  }
  SUI_CertLookupFinish(r);
  return 0;
}

void ShowFoundCerts(CertLookupRequest* r) {
  // A failed lookup has no results worth listing; finishing it shows the error message instead.
  if (r->status != kLookupDone) return SUI_CertLookupFinish(r);
  std::string found, missing;
  for (size_t i = 0; i < r->names.size(); i++)
    (r->results[i].empty() ? missing : found) += SUI_HtmlEscape(r->names[i].c_str()) + "<br>";
  static const HtmlDialogDescriptor kResults = {kHtmlDialogOK | kHtmlDialogCancel, SaveReply, 500, 300};
  HtmlDialogTemplate* t = HDLG_CreateTemplate(17016);
  HtmlDialogState* state = nullptr;
  if (t) {
    HDLG_SetArg(t, 0, found.c_str());
    if (!missing.empty()) {
      HDLG_SetArg(t, 1, FE_MessageText(kMsgPeopleNotFoundInDirectory));
      HDLG_SetArg(t, 2, missing.c_str());
    }
    state = HDLG_OpenDialog(r->window, &kResults, 17015, t, r);
    HDLG_DeleteTemplate(t);
  }
  // Once the dialog is open, SaveReply frees the request whichever button was pressed. Without a
  // dialog no reply will come, so it is freed here.
  if (!state) SUI_CertLookupFinish(r);
}

// Runs after the asking dialog has closed. The result can be ignored, since a failed start still
// leads to SUI_CertLookupFinish through the done callback.
void StartAfterClose(void* arg) { SUI_StartCertLookup(static_cast<CertLookupRequest*>(arg)); }

int32_t SearchReply(HtmlDialogState* state, char** reply, int32_t count, int32_t button) {
  // The dialog's own record holds who refreshes afterwards.
  auto* seed = static_cast<CertLookupRequest*>(HDLG_CallerData(state));
  LDIR_ServerRec* s = button == kHtmlDialogSearch ? DirectoryNamed(HDLG_ReplyValue("dirmenu", reply, count)) : nullptr;
  CertLookupRequest* r = s ? RequestFor(HDLG_ParentWindow(state), s, 1) : nullptr;
  if (r) {
    r->advisor = seed ? seed->advisor : nullptr;
    r->refresh = seed ? seed->refresh : nullptr;
    r->after = ShowFoundCerts;
    bool named;
    // Names in the seed mean the recipients were fixed when the dialog opened; an empty list means
    // the user typed them into the "searchfor" field.
    if (seed && !seed->names.empty()) {
      r->names = seed->names;
      r->results.assign(r->names.size(), std::string());
      named = true;
    } else {
      named = SUI_SplitSearchNames(r, HDLG_ReplyValue("searchfor", reply, count), 0) == 0;
    }
    // From here the pending start owns the new request. One without names was never started, so a
    // plain delete is enough.
    if (named) HDLG_SetAfterClose(state, StartAfterClose, r);
    else delete r;
  }
  // The seed just carries data through the dialog. Its names and refresh callback have been
  // copied, and it goes on Cancel too.
  delete seed;
  return 0;
}

// The certificate the preference names, as a reference the caller releases, or null when the
// preference is unset or empty or nothing matches.
SecCertificate* DefaultMailCert() {
  char* nickname = nullptr;
  if (PREF_ReadStringCopy("security.default_mail_cert", &nickname) != 0 || !nickname || !*nickname) {
    free(nickname);
    return nullptr;
  }
  SecCertDB* db = SCERTDB_GetDefault();
  SecCertificate* cert = db ? SCERTDB_LookupByNicknameOrEmail(db, nickname) : nullptr;
  free(nickname);
  return cert;
}

// The encoder delivers its output in pieces; appending them in order builds the whole message in
// certMessage.
void Collect(void* arg, const uint8_t* data, uint32_t len) {
  static_cast<std::string*>(arg)->append(reinterpret_cast<const char*>(data), len);
}

int32_t PublishReply(HtmlDialogState* state, char** reply, int32_t count, int32_t button) {
  if (button != kHtmlDialogOK) return 0;
  LDIR_ServerRec* s = DirectoryNamed(HDLG_ReplyValue("dirmenu", reply, count));
  SecCertificate* cert = s ? DefaultMailCert() : nullptr;
  if (!cert || !cert->emailAddress) {
    if (cert) SCERT_Release(cert);
    return 0;
  }
  // A fetch of 0 turns the lookup into a publication: it searches for the entry with the
  // certificate's mail address, then changes that entry.
  CertLookupRequest* r = RequestFor(HDLG_ParentWindow(state), s, 0);
  SecPkcs7Info* info = r ? SPKCS7_NewCertsOnly(cert, 1, 0) : nullptr;
  bool ok = info && SPKCS7_Encode(info, Collect, &r->certMessage, nullptr, nullptr, nullptr) == 0;
  if (info) SPKCS7_Release(info);
  if (ok) {
    // The certificate's address becomes the one search name. It is copied into the request, so the
    // certificate can be released below before the lookup starts.
    r->names = {cert->emailAddress};
    r->results.assign(1, std::string());
    HDLG_SetAfterClose(state, StartAfterClose, r);
  } else {
    delete r;
  }
  SCERT_Release(cert);
  return 0;
}

}  // namespace

XPObjectList* fe_DirectoryServerList() {
  XPObjectList* all = LDIR_ServerList();
  XPObjectList* list = all ? XP_ListMake() : nullptr;
  if (list && LDIR_DirectoryServers(all, list) != 0) {
    XP_ListFree(list);
    return nullptr;
  }
  return list;
}

CertLookupRequest* SUI_NewCertLookupRequest(ViewContext* context, ViewContext* window, const char* host, int port,
                                            const char* base, const char* mailAttribute, bool ssl, int fetch) {
  auto* r = new (std::nothrow) CertLookupRequest;
  if (!r) return nullptr;
  r->context = context;
  r->window = window;
  r->host = host ? host : "";
  // A port of zero or less selects the usual one for the kind of connection: port 0 with ssl set
  // gives LDC_SSL_PORT, without it LDC_PORT.
  r->port = port > 0 ? port : (ssl ? LDC_SSL_PORT : LDC_PORT);
  r->base = base ? base : "";
  if (mailAttribute && *mailAttribute) r->mailAttribute = mailAttribute;
  r->ssl = ssl;
  r->fetch = fetch;
  r->done = LookupDone;
  return r;
}

int SUI_SplitSearchNames(CertLookupRequest* r, const char* text, int mode) {
  if (!r || !text) return -1;
  r->mode = mode;
  r->names.clear();
  std::string part;
  for (const char* p = text;; p++) {
    bool split = *p == 0 || *p == ',' || (mode == 0 && (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n'));
    if (!split) {
      part += *p;
      continue;
    }
    if (!part.empty()) r->names.push_back(part);
    part.clear();
    if (!*p) break;
  }
  // TakeEntry and ShowFoundCerts index results by the position of the name, so both vectors must
  // have the same length whenever names changes.
  r->results.assign(r->names.size(), std::string());
  return r->names.empty() ? -1 : 0;
}

std::string SUI_CertLookupFilter(const std::string& attribute, const std::vector<std::string>& names) {
  auto one = [&](const std::string& name) {
    // The wildcard a caller puts at the end stays one; everything else in
    // an address is data.
    bool star = !name.empty() && name.back() == '*';
    std::string bare = star ? name.substr(0, name.size() - 1) : name;
    return "(" + attribute + "=" + LDIR_EscapeFilterValue(bare.data(), bare.size()) + (star ? "*" : "") + ")";
  };
  if (names.size() == 1) return one(names[0]);
  std::string filter = "(|";
  for (const std::string& n : names) filter += one(n);
  return filter + ")";
}

void* SUI_CertLookupStart(URLRecord* record, ViewContext*) {
  auto* r = record ? static_cast<CertLookupRequest*>(record->ownerData) : nullptr;
  if (!r) return SERR_Set(SECERR_INVALID_ARGS), nullptr;
  r->ld = LDC_NewConnection(r->host.c_str(), r->port);
  if (!r->ld) {
    SERR_Set(SECERR_NO_MEMORY);
    Fail(r);
    return nullptr;
  }
  // Version 3: current servers refuse the version 2 bind.
  int version = 3;
  LDC_SetOption(r->ld, LDC_OPT_PROTOCOL_VERSION, &version);
  if (LDIR_ServerRec* s = LDIR_FindServer(r->host.c_str(), r->port, r->base.c_str())) {
    // Bit 2 is set when the directory's record has a bind name or a password, bit 1 for SSL: an
    // SSL server with a stored bind name gives 3. With neither, no hooks are installed.
    uint32_t mask = ((s->bindDN && *s->bindDN) || (s->password && *s->password) ? 2u : 0u) | (r->ssl ? 1u : 0u);
    if (mask) LDIR_InstallConnectionHooks(s, r->ld, nullptr, mask);
  }
  // The state names the answer being waited for, so it is set along with the request that is sent.
  // Null name and password make this an anonymous bind.
  r->state = kLookupBound;
  r->messageId = LDC_SimpleBind(r->ld, nullptr, nullptr);
  if (r->messageId < 0) {
    SERR_Set(SECERR_IO);
    LDC_Release(r->ld, 0);
    r->ld = nullptr;
    Fail(r);
    return nullptr;
  }
  LDC_GetOption(r->ld, LDC_OPT_DESCRIPTOR, &r->socket);
  return r;
}

int SUI_CertLookupProcess(void* state) {
  auto* r = static_cast<CertLookupRequest*>(state);
  if (!r || !r->ld) return -1;
  // Handles the answers that have already arrived and returns 0 as soon as none is left. The zero
  // timeout keeps the main thread from blocking; the network library calls again later.
  for (;;) {
    LdcMessage* m = nullptr;
    LdcTimeout now = {0, 0};
    int type = LDC_GetResult(r->ld, r->messageId, 0, &now, &m);
    if (type == 0) return 0;
    if (type < 0) return Failed(r);
    if (type != LDC_RES_SEARCH_ENTRY) {
      // Search entries carry no result code, so just the closing answer of an operation is
      // checked. The last argument leaves the message to this function, which is why each path
      // below frees it.
      int code = LDC_ResultCode(r->ld, m, 0);
      if (code != LDC_SUCCESS) {
        FreeMessage(m);
        // Bad credentials, insufficient access, or (from servers that keep
        // anonymous users from any change) authentication required.
        bool refused = code == LDC_INVALID_CREDENTIALS || code == 50 || code == 8;
        // A password can help just with the change. A refused bind at the start or a refused
        // search fails at once. After a successful Rebind the loop waits for the new bind's answer
        // under the new messageId.
        if ((r->state == kLookupModifying || r->state == kLookupRebound) && refused && Rebind(r) == 0) continue;
        return Failed(r);
      }
    }
    int rc = 0;
    switch (r->state) {
      case kLookupBound: rc = Search(r); break;
      case kLookupSearching:
        if (type == LDC_RES_SEARCH_ENTRY) {
          TakeEntry(r, m);
        } else if (type == LDC_RES_SEARCH_RESULT) {
          if (r->fetch) {
            // The message is freed before Finished closes the connection, and the return skips the
            // common release below, so it is not freed twice.
            FreeMessage(m);
            Finished(r);
            return 1;
          }
          // The search for publishing is complete: without a matching entry there is nothing to
          // change and the lookup fails.
          rc = r->entryDn.empty() ? -1 : Modify(r);
        }
        break;
      case kLookupModifying:
        FreeMessage(m);
        Finished(r);
        return 1;
      case kLookupRebound: rc = Modify(r); break;
      default: rc = -1; break;
    }
    FreeMessage(m);
    if (rc != 0) return Failed(r);
  }
}

int SUI_CertLookupInterrupt(void* state) {
  auto* r = static_cast<CertLookupRequest*>(state);
  return r ? Interrupt(r) : -1;
}

// Takes over the request. Even after -1 the caller must not delete it, because Fail has already
// set the timer that leads to SUI_CertLookupFinish.
int SUI_StartCertLookup(CertLookupRequest* r) {
  if (!r) return -1;
  // Open before the load starts, so that a load ending at once already
  // finds the dialog to close.
  if (HtmlDialogState* progress = SUI_ShowSearchProgress(
          FE_MessageText(r->fetch ? kMsgSearchingDirectory : kMsgSendingToDirectory), r->window, ProgressClosed, r))
    r->progress = HDLG_DialogWindow(progress);
  URLRecord* record = NET_AllocURLRecord("internal-certldap", 0);
  if (!record) {
    Fail(r);
    return -1;
  }
  // Both must be set before the load begins, since LoadEnded can run inside NET_BeginURLLoad; it
  // finds the request through ownerData and clears started.
  record->ownerData = r;
  r->started = true;
  if (NET_BeginURLLoad(record, FO_PRESENT, r->window, LoadEnded) < 0 && r->started) {
    // The exit routine did not run: nothing holds the request.
    r->started = false;
    record->ownerData = nullptr;
    NET_ReleaseURLRecord(record);
    if (r->status == kLookupRunning) Fail(r);
    return -1;
  }
  return 0;
}

void SUI_CertLookupFinish(CertLookupRequest* r) {
  if (!r) return;
  if (r->ld) Interrupt(r);
  // The user's own Cancel is no failure to report, so a cancelled lookup ends without the alert.
  if (r->status != kLookupDone && !r->cancelled)
    HDLG_Alert(r->window, SUI_HtmlEscape(FE_MessageText(kMsgDirectoryCommunicationError)).c_str());
  Wipe(&r->certMessage);
  delete r;
}

std::string SUI_DirectoryOptions() {
  std::string options;
  for (LDIR_ServerRec* s : Directories()) options += "<OPTION>" + SUI_HtmlEscape(Label(s));
  return options;
}

void SUI_SearchDirectoryDialog(ViewContext* window, SecCertificate*, const char* recipients, void* advisor,
                               void (*refresh)(void* advisor)) {
  std::string options = SUI_DirectoryOptions();
  // With no directory configured there is nothing to choose from, and no dialog opens.
  if (options.empty()) return;
  static const HtmlDialogDescriptor kSearch = {kHtmlDialogSearch | kHtmlDialogCancel, SearchReply, 600, 300};
  auto* seed = new (std::nothrow) CertLookupRequest;
  if (!seed) return;
  seed->advisor = advisor;
  seed->refresh = refresh;
  bool fixed = recipients && *recipients && SUI_SplitSearchNames(seed, recipients, 1) == 0;
  HtmlDialogTemplate* t = HDLG_CreateTemplate(fixed ? 17022 : 17005);
  if (!t) {
    delete seed;
    return;
  }
  if (fixed) {
    // Recipients' names may hold blanks: only commas split them.
    std::string lines;
    for (std::string& name : seed->names) {
      while (!name.empty() && name.front() == ' ') name.erase(name.begin());
      lines += SUI_HtmlEscape(name.c_str()) + "<br>";
    }
    HDLG_SetArg(t, 0, SUI_HtmlEscape(recipients).c_str());
    HDLG_SetArg(t, 1, options.c_str());
    HDLG_SetArg(t, 2, lines.c_str());
  } else {
    // An empty list tells SearchReply to read the names from the dialog's own field.
    seed->names.clear();
    HDLG_SetArg(t, 0, options.c_str());
  }
  // An open dialog passes the seed to SearchReply, which deletes it; if none opened, it is still
  // owned here.
  if (!HDLG_OpenDialog(window, &kSearch, 16998, t, seed)) delete seed;
  HDLG_DeleteTemplate(t);
}

void SUI_PublishCertDialog(ViewContext* window) {
  std::string options = SUI_DirectoryOptions();
  if (options.empty()) return;
  static const HtmlDialogDescriptor kPublish = {kHtmlDialogOK | kHtmlDialogCancel, PublishReply, 400, 300};
  HtmlDialogTemplate* t = HDLG_CreateTemplate(17019);
  if (!t) return;
  HDLG_SetArg(t, 0, options.c_str());
  HDLG_OpenDialog(window, &kPublish, 17018, t, nullptr);
  HDLG_DeleteTemplate(t);
}

int SUI_SaveFoundCerts(CertLookupRequest* r) {
  SecCertDB* db = SCERTDB_GetDefault();
  if (!r || !db) return 0;
  int stored = 0;
  for (std::string& found : r->results) {
    if (found.empty()) continue;
    // The item points into the request's own string without copying it, so results must not change
    // while it is in use.
    SecDatum item = {0, reinterpret_cast<uint8_t*>(found.data()), uint32_t(found.size())}, inner = {};
    // A directory value may be a bare certificate or a signed message, depending on the attribute
    // TakeEntry took it from, so the content decides how it is stored.
    switch (SCERT_PackageKind(&item, &inner)) {
      case SCERT_PACKAGE_CERT: {
        SecDatum* ders[] = {&item};
        SecCertificate** out = nullptr;
        if (SCERTDB_ImportCerts(db, SCERT_USAGE_EMAIL_RECIPIENT, 1, ders, &out, 1, 0, nullptr) == 0 && out && out[0]) {
          // A certificate not yet permanent is stored with the trust it already has. The words
          // start out zero, so one without a trust record gains none. It counts as stored even if
          // the check below fails; that decides just about the S/MIME profile.
          if (!out[0]->permanent) {
            SecTrustWords t = {};
            SCERT_GetTrust(out[0], &t);
            SCERTDB_MakePermanent(out[0], nullptr, &t);
          }
          stored++;
          if (SCERT_VerifyNow(db, out[0], 1, SCERT_USAGE_EMAIL_RECIPIENT, r->window) == 0)
            SCERT_SaveSmimeProfile(out[0], nullptr, nullptr);
        }
        if (out) SCERT_FreeArray(out, 1);
        break;
      }
      case SCERT_PACKAGE_PKCS7: {
        SecPkcs7Info* info = SPKCS7_DecodeItem(&item, nullptr, nullptr, nullptr, r->window, nullptr, nullptr, nullptr);
        if (info && SPKCS7_ContentType(info) == SPKCS7_SIGNED) {
          uint8_t digest[20];
          // The published message carries certificates and no content, so the signature is checked
          // against the SHA-1 digest of zero bytes.
          SCRY_Sha1Buffer(digest, nullptr, 0);
          SecDatum d = {0, digest, sizeof digest};
          if (SPKCS7_VerifyDetachedSignature(info, SCERT_USAGE_EMAIL_RECIPIENT, &d, SPKCS7_DIGEST_SHA1, 1)) stored++;
        }
        if (info) SPKCS7_Release(info);
        break;
      }
      default: break;
    }
  }
  return stored;
}
