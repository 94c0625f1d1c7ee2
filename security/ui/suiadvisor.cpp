// The security advisor. Its page is a raw HTML dialog: the handle, a block
// of script variables (preferences, certificate lists, what the window
// shows), the label block and the page script, which draws the index and
// the current page and posts a plain form (so the answer needs no more of
// scripting than document.write). Every text that goes into the script is
// quoted with "<" and ">" as \x3C and \x3E, so no certificate name can end
// the script element.
#include "security/ui/suiadvisor.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "java/bjprivilege.h"
#include "mail/compose/msgcompfields.h"
#include "mail/compose/msgcompose.h"
#include "mail/folders/msgfinfo.h"
#include "mail/folders/msgnewsfolder.h"
#include "mail/folders/msgnewshost.h"
#include "mail/panes/msgiface.h"
#include "mail/panes/msgpane.h"
#include "mail/store/msgaddr.h"
#include "mime/mimedisp.h"
#include "net/neterror.h"
#include "net/netload.h"
#include "net/netstream.h"
#include "net/neturl.h"
#include "net/neturlutil.h"
#include "prefs/prefapi.h"
#include "runtime/fe_msg.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/fecomposewin.h"
#include "runtime/frontend/fewindows.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_context.h"
#include "runtime/xp_msg.h"
#include "runtime/xp_str.h"
#include "security/ssl/cert.h"
#include "security/ssl/pkcs7.h"
#include "security/ssl/seckey.h"
#include "security/ssl/secname.h"
#include "security/ssl/sslciph.h"
#include "security/ssl/sslsock.h"
#include "security/token/p11wrap.h"
#include "security/token/secerr.h"
#include "security/token/secoid.h"
#include "security/token/tokenlock.h"
#include "security/ui/suicapages.h"
#include "security/ui/suicertdlg.h"
#include "security/ui/suicertldap.h"
#include "security/ui/suicertmgr.h"
#include "security/ui/suicipher.h"
#include "security/ui/suiclientauth.h"
#include "security/ui/suidownload.h"
#include "security/ui/suihtmldlg.h"
#include "security/ui/suimodule.h"
#include "security/ui/suipassword.h"
#include "security/ui/suipkcs12.h"
#include "security/ui/suiprivilege.h"
#include "security/ui/suistatus.h"

namespace {

struct PageRow {
  const char* name;
  const char* label;
};
// The index, in order: page names and their index labels.
const PageRow kPages[] = {
    {"secinfo", "Security Info"},
    {"passwords", "Passwords"},
    {"skeinwalk", "Navigator"},
    {"postwright", "Messenger"},
    {"applets", "Java/JavaScript"},
    {"certs", "Certificates"},
    {"yours", "Yours"},
    {"people", "People"},
    {"sites", "Web Sites"},
    {"signers", "Signers"},
    {"modules", "Cryptographic Modules"},
};

struct Advisor {
  ViewContext* window = nullptr;
  URLRecord* record = nullptr;
  HtmlDialogState* dialog = nullptr;
  std::string page = "secinfo";
  std::string sslCert, proxyCert, mailCert, sslCertAtOpen;
  bool warnEnter = true, warnLeave = true, warnMixed = true, warnSend = true, ssl2 = true, ssl3 = true;
  int32_t askType = 0, askInterval = 30;
  bool encryptAlways = false, signMail = false, signNews = false;
  // A composition's own options, and the texts its findings come from.
  bool encryptThis = false, signThis = false, encryptAtOpen = false, signAtOpen = false;
  std::string recipients, newsgroups;
  std::string variables, labels;
  std::string deleting;  // the module a Delete is about
};

bool Bool(const char* name, bool fallback) {
  bool v = fallback;
  if (PREF_ReadBool(name, &v) != 0) v = fallback;
  return v;
}

std::string String(const char* name) {
  char* v = nullptr;
  std::string s;
  if (PREF_ReadStringCopy(name, &v) == 0 && v) s = v;
  free(v);
  return s;
}

void ReadPrefs(Advisor* a) {
  a->warnEnter = Bool("security.warn_entering_secure", true);
  a->warnLeave = Bool("security.warn_leaving_secure", true);
  a->warnMixed = Bool("security.warn_viewing_mixed", true);
  a->warnSend = Bool("security.warn_submit_insecure", true);
  a->ssl2 = Bool("security.enable_ssl2", true);
  a->ssl3 = Bool("security.enable_ssl3", true);
  if (PREF_ReadInt("security.ask_for_password", &a->askType) != 0) a->askType = 0;
  if (PREF_ReadInt("security.password_lifetime", &a->askInterval) != 0) a->askInterval = 30;
  a->encryptAlways = Bool("mail.encrypt_outgoing_mail", false);
  a->signMail = Bool("mail.crypto_sign_outgoing_mail", false);
  a->signNews = Bool("mail.crypto_sign_outgoing_news", false);
  a->sslCert = a->sslCertAtOpen = String("security.default_personal_cert");
  a->proxyCert = String("security.default_proxy_cert");
  a->mailCert = String("security.default_mail_cert");
}

void ReadComposition(Advisor* a) {
  char *from = nullptr, *to = nullptr, *groups = nullptr;
  uint8_t encrypt = 0, sign = 0;
  int32_t count = 0;
  MSG_ComposeSecurityInfo(a->window, &from, &to, &groups, &encrypt, &sign, &count);
  a->recipients = to ? to : "";
  a->newsgroups = groups ? groups : "";
  a->encryptThis = a->encryptAtOpen = encrypt != 0;
  a->signThis = a->signAtOpen = sign != 0;
  free(from);
  free(to);
  free(groups);
}

// ---- Certificate lists ----

struct Lists {
  std::set<std::string> yours, proxies, sites, signers, people;
  std::vector<std::string> yourSsl, yourMail;
};

int Validity(SecCertificate* c) { return SCERT_CheckValidity(c, SCERT_Now(), 0); }

int Collect(SecCertificate* c, void* arg) {
  auto* l = static_cast<Lists*>(arg);
  if (!c || !c->trust) return 0;
  const SecTrustWords& t = *c->trust;
  bool user = ((t.ssl | t.email | t.objectSigning) & STRUST_USER) != 0;
  if (c->nickname) {
    if (user) {
      l->yours.insert(c->nickname);
      // Proxies sign their challenges with DSA or KEA keys.
      if (SecPublicKey* key = SKEY_PublicKeyOfCert(c)) {
        if (key->keyType == SKEY_DSA_KEY || key->keyType == SKEY_KEA_KEY) l->proxies.insert(c->nickname);
        SKEY_FreePublicKey(key);
      }
      std::string shown = SUI_NicknameWithValidity(c->nickname, Validity(c));
      if (t.ssl & STRUST_USER) l->yourSsl.push_back(shown);
      if (t.email & STRUST_USER) l->yourMail.push_back(shown);
    }
    if (t.ssl & STRUST_VALID_PEER) l->sites.insert(c->nickname);
    bool hidden = ((t.ssl | t.email | t.objectSigning) & STRUST_HIDDEN_CA) != 0;
    if (((t.ssl | t.email | t.objectSigning) & STRUST_VALID_CA) && !hidden) l->signers.insert(c->nickname);
  }
  if (c->emailAddress && !user && (t.email & STRUST_VALID_PEER)) l->people.insert(c->emailAddress);
  return 0;
}

Lists CertLists() {
  Lists l;
  if (SecCertDB* db = SCERTDB_GetDefault()) SCERTDB_ForEachCert(db, Collect, &l);
  std::sort(l.yourSsl.begin(), l.yourSsl.end());
  l.yourSsl.erase(std::unique(l.yourSsl.begin(), l.yourSsl.end()), l.yourSsl.end());
  std::sort(l.yourMail.begin(), l.yourMail.end());
  l.yourMail.erase(std::unique(l.yourMail.begin(), l.yourMail.end()), l.yourMail.end());
  return l;
}

template <typename C>
std::string SortedArray(const C& items) {
  std::string s = "sa_init_sorted_array(";
  bool first = true;
  for (const std::string& i : items) {
    if (!first) s += ",";
    s += SUI_QuoteScriptString(i.c_str());
    first = false;
  }
  return s + ")";
}

// The selected certificate text in its listed (suffixed) form.
std::string Listed(const std::string& selected, const std::vector<std::string>& list) {
  for (const std::string& l : list)
    if (SUI_StripValidity(l.c_str()) == selected) return l;
  return selected;
}

std::string HostOf(const char* address) {
  if (!address) return "";
  std::string s = address;
  size_t scheme = s.find("://");
  if (scheme == std::string::npos) return "";
  s = s.substr(scheme + 3);
  s = s.substr(0, s.find('/'));
  size_t at = s.rfind('@');
  if (at != std::string::npos) s = s.substr(at + 1);
  return s.substr(0, s.find(':'));
}

// ---- What the window shows ----

struct Findings {
  std::vector<int> encryptErrors;
  std::string encryptErrorStr, algorithm;
  int signError = 0;
  std::string signErrorStr, signingTime, signerName, signerAddr, senderAddr;
  std::vector<std::string> destNames;
};

std::string TakeSecText(char* text) {
  std::string s = text ? text : "";
  if (text) SMEM_Free(text);
  return s;
}

std::string ErrorText(int32_t code) {
  const char* t = code < 0 ? FE_MessageText(code) : nullptr;
  return t ? t : "";
}

// A recipient's certificate for e-mail: 0 usable, 2 none, else the number
// of what is wrong with the best one there is.
int RecipientStatus(const std::string& mailbox) {
  SecCertDB* db = SCERTDB_GetDefault();
  if (!db) return 2;
  if (SecCertRing* list = SCERTDB_ListByEmail(nullptr, db, mailbox.c_str(), SCERT_Now(), 1)) {
    auto* head = reinterpret_cast<SecCertRingNode*>(list);
    bool usable = SCERT_FilterListByUsage(list, SCERT_USAGE_EMAIL_RECIPIENT, 0) == 0 && list->next != head;
    SCERT_FreeList(list);
    if (usable) return 0;
  }
  SecCertificate* c = SCERTDB_LookupByEmail(db, mailbox.c_str());
  if (!c) return 2;
  SERR_Set(0);
  int rv = SCERT_VerifyNow(db, c, 1, SCERT_USAGE_EMAIL_RECIPIENT, nullptr);
  int32_t error = SERR_Get();
  SCERT_Release(c);
  if (rv == 0) return 0;
  switch (error) {
    case SECERR_EXPIRED_CERTIFICATE: return 3;
    case SECERR_REVOKED_CERTIFICATE: return 4;
    case SECERR_UNKNOWN_ISSUER: return 7;
    case SECERR_UNTRUSTED_ISSUER: return 8;
    case SECERR_UNTRUSTED_CERT: return 9;
    case SECERR_EXPIRED_ISSUER_CERTIFICATE: return 10;
    default: return 11;
  }
}

void CompositionFindings(const Advisor& a, Findings* f) {
  char* boxes = nullptr;
  int n = MSG_SplitAddressList(a.recipients.c_str(), nullptr, &boxes);
  std::vector<std::string> seen;
  for (const char* p = boxes; p && n > 0; p += strlen(p) + 1, n--) {
    std::string box = p;
    if (box.empty() || std::find(seen.begin(), seen.end(), box) != seen.end()) continue;
    seen.push_back(box);
    f->destNames.push_back(box);
    f->encryptErrors.push_back(RecipientStatus(box));
  }
  free(boxes);
  // Newsgroups cannot be encrypted to.
  std::string groups = a.newsgroups;
  for (size_t at = 0; at < groups.size();) {
    size_t end = groups.find(',', at);
    if (end == std::string::npos) end = groups.size();
    std::string g = groups.substr(at, end - at);
    g.erase(0, g.find_first_not_of(" \t"));
    g.erase(g.find_last_not_of(" \t") + 1);
    if (!g.empty() && std::find(f->destNames.begin(), f->destNames.end(), g) == f->destNames.end()) {
      f->destNames.push_back(g);
      f->encryptErrors.push_back(6);
    }
    at = end + 1;
  }
  if (f->destNames.empty()) f->encryptErrors.push_back(a.recipients.empty() && groups.empty() ? 1 : 0);
}

// The MIME library answers for a part: the whole message is its first.
std::string MessagePartUrl(const char* address) {
  std::string url = address ? address : "";
  if (url.find("?part=") != std::string::npos || url.find("&part=") != std::string::npos) return url;
  return url + (url.find('?') == std::string::npos ? "?part=1" : "&part=1");
}

void MessageFindings(const Advisor& a, int context, Findings* f) {
  void* encryptedInfo = nullptr;
  void* signedInfo = nullptr;
  char* sender = nullptr;
  int32_t decoded = 0, verified = 0;
  std::string url = MessagePartUrl(a.record ? a.record->address : nullptr);
  MIME_SecurityOfPartUrl(a.window, url.c_str(), &encryptedInfo, &signedInfo, &sender, &decoded, &verified);
  auto* encrypted = static_cast<SecPkcs7Info*>(encryptedInfo);
  auto* signedLayer = static_cast<SecPkcs7Info*>(signedInfo);
  f->senderAddr = sender ? sender : "";
  free(sender);
  int status = 1;
  if (context == 3 || context == 4) {
    int state = a.window ? XP_ContextTreeSecurity(a.window) : 0;
    status = state == 1 || state == 2 ? 0 : 1;
  } else if (decoded == SECERR_NOT_A_RECIPIENT) {
    status = 2;
  } else if (decoded < 0) {
    status = 3;
    f->encryptErrorStr = ErrorText(decoded);
  } else if (encrypted) {
    status = 0;
  }
  f->encryptErrors.push_back(status);
  if (encrypted) f->algorithm = SUI_AlgorithmOfContent(encrypted);
  if (!signedLayer) {
    f->signError = 1;
  } else {
    f->signerName = TakeSecText(SPKCS7_SignerCommonName(signedLayer));
    f->signerAddr = TakeSecText(SPKCS7_SignerEmailAddress(signedLayer));
    if (SecDatum* when = SPKCS7_SigningTime(signedLayer)) f->signingTime = TakeSecText(SDER_TimeToText(when));
    if (verified >= 0 && decoded >= 0) f->signError = 0;
    else if (verified == SECERR_PKCS7_BAD_SIGNATURE || verified == SECERR_BAD_SIGNATURE) f->signError = 3;
    else if (verified == SECERR_CERT_ADDR_MISMATCH) f->signError = 4;
    else {
      f->signError = 2;
      f->signErrorStr = ErrorText(verified < 0 ? verified : decoded);
    }
  }
}

Findings FindingsFor(const Advisor& a, int context) {
  Findings f;
  if (context == 1) CompositionFindings(a, &f);
  else if (context >= 2 && context <= 4) MessageFindings(a, context, &f);
  return f;
}

template <typename C>
std::string Array(const C& items) {
  std::string s = "sa_init_array(";
  bool first = true;
  for (const auto& i : items) {
    if (!first) s += ",";
    if constexpr (std::is_same_v<std::decay_t<decltype(i)>, std::string>) s += SUI_QuoteScriptString(i.c_str());
    else s += std::to_string(i);
    first = false;
  }
  return s + ")";
}

std::string Q(const std::string& text) { return SUI_QuoteScriptString(text.c_str()); }

// The news host of the newsgroup a window lists, or null.
MSG_NewsHost* ListedNewsHost(ViewContext* window) {
  MSG_Pane* list = window ? MSG_LocatePaneStrict(window, MSG_THREADPANE) : nullptr;
  auto* group = list ? dynamic_cast<MSG_FolderInfoNews*>(MSG_GetPaneFolder(list)) : nullptr;
  return group ? group->Host() : nullptr;
}

void Var(std::string& out, const char* name, const std::string& value) {
  out += "var ";
  out += name;
  out += "=";
  out += value;
  out += ";\n";
}
std::string B(bool v) { return v ? "true" : "false"; }

std::string Variables(const Advisor& a, int context) {
  Lists l = CertLists();
  std::string v = "';\n";
  Var(v, "sa_curpage", SUI_QuoteScriptString(a.page.c_str()));
  Var(v, "sa_selected_ssl_cert", SUI_QuoteScriptString(Listed(a.sslCert, l.yourSsl).c_str()));
  Var(v, "sa_selected_proxy_cert", SUI_QuoteScriptString(a.proxyCert.c_str()));
  Var(v, "sa_selected_mail_cert", SUI_QuoteScriptString(Listed(a.mailCert, l.yourMail).c_str()));
  Var(v, "sa_i_am_tessmor", "false");
  Var(v, "sa_warn_enter_secure", B(a.warnEnter));
  Var(v, "sa_warn_leave_secure", B(a.warnLeave));
  Var(v, "sa_warn_mixed", B(a.warnMixed));
  Var(v, "sa_warn_send_clear", B(a.warnSend));
  Var(v, "sa_enable_ssl2", B(a.ssl2));
  Var(v, "sa_enable_ssl3", B(a.ssl3));
  bool passwordSet = false;
  if (SecSlot* slot = P11W_InternalKeySlot()) {
    passwordSet = !P11W_NeedsUserInit(slot);
    P11W_ReleaseSlot(slot);
  }
  Var(v, "sa_password_set", B(passwordSet));
  Var(v, "sa_password_ask_type", std::to_string(a.askType));
  Var(v, "sa_password_ask_interval", std::to_string(a.askInterval));
  Var(v, "sa_encrypt_always", B(a.encryptAlways));
  Var(v, "sa_sign_mail_always", B(a.signMail));
  Var(v, "sa_sign_news_always", B(a.signNews));
  Var(v, "sa_encrypt_this", B(a.encryptThis));
  Var(v, "sa_sign_this", B(a.signThis));
  Var(v, "sa_crls_present", B(SUI_HaveCrls() == 0));
  Var(v, "sa_fortezza_installed", "false");
  Var(v, "sa_info_context", std::to_string(context));
  Findings f = FindingsFor(a, context);
  Var(v, "sa_encrypt_errors", Array(f.encryptErrors));
  Var(v, "sa_encrypt_error_str", Q(f.encryptErrorStr));
  Var(v, "sa_encryption_algorithm", Q(f.algorithm));
  Var(v, "sa_sign_error", std::to_string(f.signError));
  Var(v, "sa_sign_error_str", Q(f.signErrorStr));
  Var(v, "sa_signing_time", Q(f.signingTime));
  Var(v, "sa_signer_name", Q(f.signerName));
  Var(v, "sa_signer_addr", Q(f.signerAddr));
  Var(v, "sa_sender_addr", Q(f.senderAddr));
  Var(v, "sa_dest_names", Array(f.destNames));
  Var(v, "sa_your_certs", SortedArray(l.yours));
  // The privilege manager writes its principals as quoted script strings.
  char* principals = PM_AllPrincipalsText();
  Var(v, "sa_principals", std::string("sa_init_sorted_array(") + (principals ? principals : "") + ")");
  free(principals);
  Var(v, "sa_your_ssl_certs", SortedArray(l.yourSsl));
  Var(v, "sa_your_proxy_certs", SortedArray(l.proxies));
  Var(v, "sa_your_mail_certs", SortedArray(l.yourMail));
  Var(v, "sa_people_certs", SortedArray(l.people));
  Var(v, "sa_site_certs", SortedArray(l.sites));
  Var(v, "sa_signers_certs", SortedArray(l.signers));
  std::vector<std::string> modules;
  {
    SecLockGuard held(*P11W_ModuleListLock());
    for (SecModuleListElement* e = P11W_ModuleList(); e; e = e->next)
      if (e->module->commonName) modules.push_back(e->module->commonName);
  }
  Var(v, "sa_cr_modules", SortedArray(modules));
  bool encrypted = false;
  std::string certText;
  if (context == 5 && a.record && a.record->securityInfo) {
    if (SecCertificate* c = SUI_StatusBlobCert(a.record->securityInfo)) {
      encrypted = a.record->securityStatus != 0;
      if (char* t = SNAME_ToText(&c->subject)) {
        certText = t;
        SMEM_Free(t);
      }
      SCERT_Release(c);
    }
  }
  if (context == 7) encrypted = MSG_HostUsesSSL(ListedNewsHost(a.window));
  Var(v, "sa_nav_info_encrypted", B(encrypted));
  Var(v, "sa_nav_info_mixed", "false");
  for (const char* n : {"sa_nav_info_chrome_missing", "sa_nav_info_missing_menubar", "sa_nav_info_missing_toolbar",
                        "sa_nav_info_missing_personalbar", "sa_nav_info_missing_location", "sa_nav_info_missing_status",
                        "sa_nav_info_java", "sa_nav_info_js"})
    Var(v, n, "false");
  Var(v, "sa_nav_info_site_name", SUI_QuoteScriptString(HostOf(a.record ? a.record->address : nullptr).c_str()));
  Var(v, "sa_nav_info_creator_name", "\"\"");
  Var(v, "sa_nav_info_cert_subject", SUI_QuoteScriptString(certText.c_str()));
  return v;
}

// The page script: draws the index and the current page into one form that
// posts back to the dialog engine.
const char kScript[] =
    // What each recipient's number means, and the two findings pages.
    "var sa_dest_status=['can receive encrypted mail','','has no certificate: the message cannot be encrypted to "
    "this recipient','has a certificate that has expired','has a certificate that was revoked','','is a newsgroup: "
    "messages to newsgroups cannot be encrypted','has a certificate from an unknown issuer','has a certificate from "
    "an issuer you do not trust','has a certificate you do not trust','has a certificate whose issuer has expired',"
    "'has a certificate that cannot be used for mail'];\n"
    "function sa_compose_info(){var s='',missing=false;\n"
    " if(sa_dest_names.length==0)s+=(sa_encrypt_errors[0]==1?'This message has no recipients yet.':'')+'<p>';\n"
    " else{s+='<table>';for(var i=0;i<sa_dest_names.length;i++){var e=sa_encrypt_errors[i];if(e!=0&&e!=6)"
    "missing=true;s+='<tr><td><b>'+sa_esc(sa_dest_names[i])+'</b></td><td>'+(sa_dest_status[e]||'')+'</td></tr>';}"
    "s+='</table><p>';}\n"
    " s+=sa_hidden('submit_this_shown','true')+'<input type=checkbox name=submit_encrypt_this value=true'+"
    "(sa_encrypt_this?' checked':'')+'> Encrypt this message<br><input type=checkbox name=submit_sign_this "
    "value=true'+(sa_sign_this?' checked':'')+'> Sign this message<p>';\n"
    " if(missing)s+='Certificates you do not have may be found in a directory.<br>';\n"
    " return s+sa_button('Get Certificates...');}\n"
    "function sa_message_info(){var s='',e=sa_encrypt_errors[0];\n"
    " if(e==0)s+='This message was encrypted'+(sa_encryption_algorithm?' with '+sa_esc(sa_encryption_algorithm):'')+"
    "'.';else if(e==2)s+='This message was encrypted for someone else: you cannot read it.';"
    "else if(e==3)s+='This message could not be decrypted: '+sa_esc(sa_encrypt_error_str);"
    "else s+='This message was not encrypted.';\n"
    " s+='<p>';var who='<b>'+sa_esc(sa_signer_name)+'</b>'+(sa_signer_addr?' &lt;'+sa_esc(sa_signer_addr)+'&gt;':'');"
    "\n"
    " if(sa_sign_error==1)return s+'This message was not signed.';\n"
    " s+='This message was signed by '+who+(sa_signing_time?' on '+sa_esc(sa_signing_time):'')+'.<br>';\n"
    " if(sa_sign_error==0)s+='The signature is valid.';else if(sa_sign_error==3)s+='The message was changed after "
    "it was signed.';else if(sa_sign_error==4)s+='The signer is not the sender ('+sa_esc(sa_sender_addr)+').';"
    "else s+='The signature is not valid: '+sa_esc(sa_sign_error_str);\n"
    " return s+(sa_signer_addr?'<p>'+sa_button('View Certificate')+sa_button('View/Edit'):'');}\n"
    "function sa_init_array(){var a=new Array();for(var i=0;i<arguments.length;i++)a[i]=arguments[i];return a;}\n"
    "function sa_init_sorted_array(){return sa_init_array.apply(null,arguments);}\n"
    "function sa_esc(t){var s='';for(var i=0;i<t.length;i++){var c=t.charAt(i);"
    "s+=c=='<'?'&lt;':c=='>'?'&gt;':c=='&'?'&amp;':c=='\"'?'&quot;':c;}return s;}\n"
    "function sa_button(l){return '<input type=submit name=button value=\"'+sa_esc(l)+'\"> ';}\n"
    "function sa_hidden(n,v){return '<input type=hidden name='+n+' value=\"'+sa_esc(''+v)+'\">';}\n"
    "function sa_choice(n,v,yes,no){return '<select name='+n+'><option value=true'+(v?' selected':'')+'>'+yes+"
    "'<option value=false'+(v?'':' selected')+'>'+no+'</select>';}\n"
    "function sa_list(a,sel){var s='<select name=certs size=8>';for(var i=0;i<a.length;i++)"
    "s+='<option'+(a[i]==sel?' selected':'')+'>'+sa_esc(a[i]);return s+'</select><br>';}\n"
    "function sa_certs_page(t,a,b){var s='<h3>'+t+'</h3>'+sa_list(a,'');for(var i=0;i<b.length;i++)"
    "s+=sa_button(b[i]);return s;}\n"
    "function sa_make_page(p){\n"
    " if(p=='secinfo'){var h='<h3>Security Information</h3>';\n"
    "  if(sa_info_context==1)return h+sa_compose_info();\n"
    "  if(sa_info_context>=2&&sa_info_context<=4)return h+sa_message_info();\n"
    "  if(sa_info_context==6)return h+'This window lists a mail folder.';\n"
    "  if(sa_info_context==7)return h+'This window lists a newsgroup'+(sa_nav_info_encrypted?' from a server "
    "reached over an encrypted connection.':'.');\n"
    "  if(sa_info_context==5){if(sa_nav_info_encrypted)return h+"
    "'This page from '+sa_esc(sa_nav_info_site_name)+' was encrypted.<p>Its certificate belongs to:<br><b>'+"
    "sa_esc(sa_nav_info_cert_subject)+'</b><p>'+sa_button('View Certificate')+sa_button('Open Page Info');"
    "return h+'This page is not encrypted.<p>'+sa_button('Open Page Info');}"
    "return h+'There is no document in this window.';}\n"
    " if(p=='yours')return sa_certs_page('Your Certificates',sa_your_certs,['View','Verify','Delete','Export'])+"
    "'<p>'+sa_button('Get a Certificate...')+sa_button('Import a Certificate...');\n"
    " if(p=='people')return sa_certs_page('Other People\\'s Certificates',sa_people_certs,['View/Edit','Verify',"
    "'Delete','Search Directory']);\n"
    " if(p=='sites')return sa_certs_page('Web Site Certificates',sa_site_certs,['Edit','Verify','Delete'])+"
    "(sa_crls_present?'<p>'+sa_button('View/Edit CRL\\'s'):'');\n"
    " if(p=='signers')return sa_certs_page('Certificate Signers\\' Certificates',sa_signers_certs,['Edit',"
    "'Verify','Delete'])+(sa_crls_present?'<p>'+sa_button('View/Edit CRL\\'s'):'');\n"
    " if(p=='skeinwalk')return '<h3>Navigator</h3>'+sa_choice('submit_enter',sa_warn_enter_secure,'Warn','Do not "
    "warn')+' when entering a secure site<br>'+sa_choice('submit_leave',sa_warn_leave_secure,'Warn','Do not warn')+"
    "' when leaving a secure site<br>'+sa_choice('submit_mixed',sa_warn_mixed,'Warn','Do not warn')+' when viewing a "
    "page with an insecure item<br>'+sa_choice('submit_send',sa_warn_send_clear,'Warn','Do not warn')+' when "
    "sending insecure information<p>'+sa_choice('submit_ssl2',sa_enable_ssl2,'Enable','Disable')+' SSL v2 '+"
    "sa_button('Configure SSL v2')+'<br>'+sa_choice('submit_ssl3',sa_enable_ssl3,'Enable','Disable')+' SSL v3 '+"
    "sa_button('Configure SSL v3');\n"
    " if(p=='applets')return sa_certs_page('Java/JavaScript',sa_principals,['View Certificate','Edit "
    "Privileges','Remove']);\n"
    " if(p=='postwright')return '<h3>Messenger</h3>'+sa_button('Select S/MIME Ciphers')+"
    "sa_button('Send Certificate To Directory');\n"
    " if(p=='passwords')return '<h3>Passwords</h3>'+(sa_password_set?'Your certificates are protected by a "
    "password.<p>'+sa_button('Change Password'):'You have not set a password.<p>'+sa_button('Set Password'));\n"
    " if(p=='modules'){var s='<h3>Cryptographic Modules</h3><select name=sa_cr_modules size=6>';"
    "for(var i=0;i<sa_cr_modules.length;i++)s+='<option>'+sa_esc(sa_cr_modules[i]);"
    "return s+'</select><br>'+sa_button('View/Edit')+sa_button('Add')+sa_button('Delete')+sa_button('Logout All');}\n"
    " return '<h3>'+sa_esc(sa_title_string(p))+'</h3>';}\n"
    "var sa_index=[['secinfo','Security Info'],['passwords','Passwords'],['skeinwalk','Navigator'],"
    "['postwright','Messenger'],['applets','Java/JavaScript'],['certs','Certificates'],['yours','Yours'],"
    "['people','People'],['sites','Web Sites'],['signers','Signers'],['modules','Cryptographic Modules']];\n"
    "function sa_title_string(p){for(var i=0;i<sa_index.length;i++)if(sa_index[i][0]==p)return sa_index[i][1];"
    "return p;}\n"
    "function sa_make_dialog(){var s='<form name=saform action=internal-dialog-handler method=post>'+"
    "sa_hidden('handle',sa_handle)+sa_hidden('submit_current_page',sa_curpage);\n"
    " var keep=[['submit_enter',sa_warn_enter_secure],['submit_leave',sa_warn_leave_secure],['submit_mixed',"
    "sa_warn_mixed],['submit_send',sa_warn_send_clear],['submit_ssl2',sa_enable_ssl2],['submit_ssl3',"
    "sa_enable_ssl3]];\n"
    " if(sa_curpage!='skeinwalk')for(var i=0;i<keep.length;i++)s+=sa_hidden(keep[i][0],keep[i][1]);\n"
    " if(sa_curpage!='secinfo'||sa_info_context!=1)s+=sa_hidden('submit_encrypt_this',sa_encrypt_this)+"
    "sa_hidden('submit_sign_this',sa_sign_this);\n"
    " s+=sa_hidden('submit_ssl_cert',sa_selected_ssl_cert)+sa_hidden('submit_mail_cert',sa_selected_mail_cert)+"
    "sa_hidden('submit_proxy_cert',sa_selected_proxy_cert)+sa_hidden('submit_password_ask_type',"
    "sa_password_ask_type)+sa_hidden('submit_password_ask_interval',sa_password_ask_interval);\n"
    // OK and Cancel first: the index is taller than the smallest window.
    " s+='<table width=100% cellpadding=4><tr><td colspan=2 align=right>'+sa_button(sa_ok_label)+"
    "sa_button(sa_cancel_label)+'</td></tr><tr><td valign=top width=30% bgcolor=#cccccc>';\n"
    " for(var i=0;i<sa_index.length;i++)s+=sa_button(sa_index[i][1])+'<br>';\n"
    " s+='</td><td valign=top>'+sa_make_page(sa_curpage)+'</td></tr></table></form>';\n"
    " return s;}\n"
    "var sa_ok_label='OK',sa_cancel_label='Cancel';\n"
    // The raw dialog leaves its window untitled: the page gives the title.
    "</SCRIPT><TITLE>Security Info</TITLE></HEAD><BODY BGCOLOR=\"#bbbbbb\"><SCRIPT LANGUAGE=\"JavaScript\">\n"
    "document.write(sa_make_dialog());\n"
    "</SCRIPT></BODY></HTML>\n";

int32_t g_width = 0, g_height = 0;

// Template 16758: 0 the page head, 1 the handle (the engine sets it), 2 the
// variables, 3 the labels, 4 the script. The texts live in the advisor
// until the page is written.
HtmlDialogTemplate* PageTemplate(Advisor* a) {
  HtmlDialogTemplate* t = HDLG_CreateTemplate(16758);
  if (!t) return nullptr;
  a->variables = Variables(*a, SUI_AdvisorContext(a->window, a->record));
  HDLG_SetTemplateArgRef(t, 0, "<HTML> \n<HEAD>\n<SCRIPT LANGUAGE=\"JavaScript\">\nvar sa_handle = '");
  HDLG_SetTemplateArgRef(t, 2, a->variables.c_str());
  a->labels = SUI_AdvisorLabelVars();
  HDLG_SetTemplateArgRef(t, 3, a->labels.c_str());
  HDLG_SetTemplateArgRef(t, 4, kScript);
  return t;
}

int WritePage(Advisor* a) {
  HtmlDialogTemplate* t = PageTemplate(a);
  if (!t) return -1;
  int rc = HDLG_WriteRawPage(a->dialog, t, 1);
  HDLG_DeleteTemplate(t);
  return rc;
}

// Advisors whose window is open: work that finishes later (a confirmation
// of another dialog) refreshes only one of these.
std::set<Advisor*>& Live() {
  static std::set<Advisor*> live;
  return live;
}

void Free(void* arg) {
  auto* a = static_cast<Advisor*>(arg);
  Live().erase(a);
  if (a->record) NET_ReleaseURLRecord(a->record);
  delete a;
}

void SavePrefs(Advisor* a) {
  PREF_WriteBool("security.enable_ssl2", a->ssl2);
  PREF_WriteBool("security.enable_ssl3", a->ssl3);
  SSOCK_SetDefaultOption(SSOCK_OPT_ENABLE_SSL2, a->ssl2);
  SSOCK_SetDefaultOption(SSOCK_OPT_ENABLE_SSL3, a->ssl3);
  PREF_WriteBool("security.warn_entering_secure", a->warnEnter);
  PREF_WriteBool("security.warn_leaving_secure", a->warnLeave);
  PREF_WriteBool("security.warn_viewing_mixed", a->warnMixed);
  PREF_WriteBool("security.warn_submit_insecure", a->warnSend);
  PREF_WriteString("security.default_personal_cert", a->sslCert.c_str());
  SUI_SetDefaultPersonalCert(a->sslCert.c_str());
  if (a->sslCert != a->sslCertAtOpen) SSOCK_FlushSessionCache();
  PREF_WriteString("security.default_proxy_cert", a->proxyCert.c_str());
  PREF_WriteString("security.default_mail_cert", a->mailCert.c_str());
  PREF_WriteInt("security.ask_for_password", a->askType);
  PREF_WriteInt("security.password_lifetime", a->askInterval);
  PREF_WriteBool("mail.encrypt_outgoing_mail", a->encryptAlways);
  PREF_WriteBool("mail.crypto_sign_outgoing_mail", a->signMail);
  PREF_WriteBool("mail.crypto_sign_outgoing_news", a->signNews);
  PREF_SaveUserFile();
  if (SUI_AdvisorContext(a->window, a->record) != 1) return;
  MSG_Pane* pane = MSG_LocatePaneStrict(a->window, MSG_COMPOSITIONPANE);
  if (!pane) return;
  bool changed = false;
  if (a->encryptThis != a->encryptAtOpen) changed = MSG_SetComposeOption(pane, MSG_OptEncrypt, a->encryptThis) == 0;
  if (a->signThis != a->signAtOpen) changed = MSG_SetComposeOption(pane, MSG_OptSign, a->signThis) == 0 || changed;
  if (changed) FE_UpdateComposeSecurityOption(a->window);
}

void ReadForm(Advisor* a, char** reply, int32_t count) {
  auto text = [&](const char* name, std::string* out, bool strip) {
    if (const char* v = HDLG_ReplyValue(name, reply, count)) *out = strip ? SUI_StripValidity(v) : v;
  };
  auto flag = [&](const char* name, bool* out) {
    if (const char* v = HDLG_ReplyValue(name, reply, count)) *out = v[0] == 't';
  };
  auto number = [&](const char* name, int32_t* out) {
    if (const char* v = HDLG_ReplyValue(name, reply, count)) *out = int32_t(strtol(v, nullptr, 10));
  };
  text("submit_current_page", &a->page, false);
  text("submit_ssl_cert", &a->sslCert, true);
  text("submit_proxy_cert", &a->proxyCert, true);
  text("submit_mail_cert", &a->mailCert, true);
  flag("submit_enter", &a->warnEnter);
  flag("submit_leave", &a->warnLeave);
  flag("submit_mixed", &a->warnMixed);
  flag("submit_send", &a->warnSend);
  flag("submit_ssl2", &a->ssl2);
  flag("submit_ssl3", &a->ssl3);
  flag("submit_encrypt_always", &a->encryptAlways);
  flag("submit_sign_mail_always", &a->signMail);
  flag("submit_sign_news_always", &a->signNews);
  number("submit_password_ask_type", &a->askType);
  number("submit_password_ask_interval", &a->askInterval);
  // The boxes of a composition's page post nothing when clear; elsewhere the
  // page keeps the values in hidden fields.
  if (HDLG_ReplyValue("submit_this_shown", reply, count)) a->encryptThis = a->signThis = false;
  flag("submit_encrypt_this", &a->encryptThis);
  flag("submit_sign_this", &a->signThis);
}

void ShowSelected(Advisor* a, const char* selected) {
  if (!selected || !*selected) return;
  SecCertDB* db = SCERTDB_GetDefault();
  std::string name = SUI_StripValidity(selected);
  SecCertificate* c = db ? SCERTDB_LookupByNicknameOrEmail(db, name.c_str()) : nullptr;
  if (!c) return;
  SUI_ShowCertificate(a->window, c);
  SCERT_Release(c);
}

void Refresh(void* arg) {
  auto* open = static_cast<Advisor*>(arg);
  if (Live().count(open)) WritePage(open);
}

void RefreshDone(void* arg, int) { Refresh(arg); }

// The caller deletes an outside module; a switched built-in one is gone
// already (deleting it again finds nothing).
void DeleteModuleDone(void* arg) {
  auto* a = static_cast<Advisor*>(arg);
  if (a->deleting.empty()) return;
  int kind = 0;
  P11W_DeleteModule(a->deleting.c_str(), &kind);
  Refresh(a);
}

// The certificate pages' buttons: the action on the selected certificate
// (chosen among those of its subject when there are several).
bool CertificateAction(Advisor* a, const char* label, const char* selected) {
  struct Row {
    const char* page;
    const char* label;
    SuiCertAction action;
    const char* prompt;
    intptr_t usage;  // -1: the action takes a done callback (a refresh)
  };
  static const Row kRows[] = {
      {"yours", "View", SUI_ViewPersonalCert, "Please select a certificate to view:<p>", 0},
      {"yours", "Verify", SUI_VerifyCert, "Please select a certificate to verify:<p>", SCERT_USAGE_SSL_CLIENT},
      {"yours", "Delete", SUI_DeletePersonalCert, "Please select a certificate to delete:<p>", -1},
      {"people", "View/Edit", SUI_ViewEditMailCert, "Please select a certificate to view:<p>",
       SCERT_USAGE_EMAIL_RECIPIENT},
      {"people", "Verify", SUI_VerifyCert, "Please select a certificate to verify:<p>", SCERT_USAGE_EMAIL_RECIPIENT},
      {"people", "Delete", SUI_DeleteMailCert, "Please select a certificate to delete:<p>", -1},
      {"sites", "Edit", SUI_EditCertTrust, "Please select a certificate to edit:<p>", 0},
      {"sites", "Verify", SUI_VerifyCert, "Please select a certificate to verify:<p>", SCERT_USAGE_SSL_SERVER},
      {"sites", "Delete", SUI_DeleteCert, "Please select a certificate to delete:<p>", -1},
      {"signers", "Edit", SUI_EditCertTrust, "Please select a certificate to edit:<p>", 0},
      {"signers", "Verify", SUI_VerifyCert, "Please select a certificate to verify:<p>", SCERT_USAGE_ANY_CA},
      {"signers", "Delete", SUI_DeleteCert, "Please select a certificate to delete:<p>", -1},
  };
  for (const Row& r : kRows) {
    if (a->page != r.page || strcmp(label, r.label) != 0) continue;
    std::string name = SUI_StripValidity(selected ? selected : "");
    if (name.empty()) return true;
    void* argument =
        r.usage < 0 ? static_cast<void*>(SUI_NewDoneCallback(Refresh, a)) : reinterpret_cast<void*>(r.usage);
    if (SUI_WithCertByNickname(SCERTDB_GetDefault(), name.c_str(), r.prompt, a->window, r.action, argument) != 0 &&
        r.usage < 0)
      delete static_cast<SuiDoneCallback*>(argument);
    return true;
  }
  return false;
}

int32_t Reply(HtmlDialogState* state, char** reply, int32_t count, int32_t button) {
  auto* a = static_cast<Advisor*>(HDLG_CallerData(state));
  ReadForm(a, reply, count);
  if (button == kHtmlDialogOK) {
    SavePrefs(a);
    return 0;
  }
  if (button != 0) return 0;
  const char* label = HDLG_ReplyValue("button", reply, count);
  if (!label) return 1;
  for (const PageRow& p : kPages) {
    if (strcmp(label, p.label) == 0) {
      a->page = p.name;
      WritePage(a);
      return 1;
    }
  }
  static const struct {
    const char* label;
    int family;
  } kCipherButtons[] = {{"Configure SSL v2", kCipherFamilySSL2},
                        {"Configure SSL v3", kCipherFamilySSL3},
                        {"Select S/MIME Ciphers", kCipherFamilySMIME}};
  for (const auto& b : kCipherButtons)
    if (strcmp(label, b.label) == 0) {
      SUI_ShowCipherDialog(a->window, b.family);
      return 1;
    }
  const char* selected = HDLG_ReplyValue("certs", reply, count);
  if (a->page == "applets" && selected && *selected) {
    if (!strcmp(label, "View Certificate")) {
      if (SUI_CheckPrincipalCert(a->window, selected) == 0) ShowSelected(a, selected);
    } else if (!strcmp(label, "Edit Privileges")) {
      SUI_EditPrivileges(a->window, selected);
    } else if (!strcmp(label, "Remove")) {
      SUI_ConfirmForgetPrincipal(
          a->window, selected,
          [](void* arg) {
            auto* open = static_cast<Advisor*>(arg);
            if (Live().count(open)) WritePage(open);
          },
          a);
    }
    return 1;
  }
  if (a->page == "yours" && !strcmp(label, "Import a Certificate...")) {
    SUI_Pkcs12ImportCommand(a->window, a, [](void* arg) {
      auto* open = static_cast<Advisor*>(arg);
      if (Live().count(open)) WritePage(open);
    });
    return 1;
  }
  if (a->page == "people" && !strcmp(label, "Search Directory")) {
    SUI_SearchDirectoryDialog(a->window, nullptr, nullptr, a, [](void* arg) {
      auto* open = static_cast<Advisor*>(arg);
      if (Live().count(open)) WritePage(open);
    });
    return 1;
  }
  if (a->page == "postwright" && !strcmp(label, "Send Certificate To Directory")) {
    SUI_PublishCertDialog(a->window);
    return 1;
  }
  if (a->page == "yours" && !strcmp(label, "Get a Certificate...")) {
    SUI_OpenCAPage(a->window);
    return 1;
  }
  if (a->page == "yours" && !strcmp(label, "Export")) {
    SecCertDB* db = SCERTDB_GetDefault();
    std::string name = SUI_StripValidity(selected ? selected : "");
    SecCertificate* c = db && !name.empty() ? SCERTDB_LookupByNicknameOrEmail(db, name.c_str()) : nullptr;
    if (c) {
      SUI_ExportPkcs12(c, a->window);
      SCERT_Release(c);
    }
    return 1;
  }
  if (CertificateAction(a, label, selected)) return 1;
  if (a->page == "modules") {
    const char* module = HDLG_ReplyValue("sa_cr_modules", reply, count);
    if (!strcmp(label, "Add")) SUI_NewModuleDialog(a->window, Refresh, a);
    else if (!strcmp(label, "Logout All")) SUI_LogoutAll();
    else if (module && !strcmp(label, "View/Edit")) SUI_ShowModule(a->window, module);
    else if (module && !strcmp(label, "Delete")) {
      a->deleting = module;
      SUI_DeleteModule(a->window, module, DeleteModuleDone, a);
      a->deleting.clear();
    }
    return 1;
  }
  if ((a->page == "sites" || a->page == "signers") && !strcmp(label, "View/Edit CRL's")) {
    SUI_ShowCrlList(a->window);
    return 1;
  }
  if (a->page == "passwords" && (!strcmp(label, "Set Password") || !strcmp(label, "Change Password"))) {
    if (SecSlot* slot = P11W_InternalKeySlot()) {
      if (SUI_TokenNeedsPasswordSetup(slot) || P11W_KeySlotHasNoPassword())
        SUI_SetupPassword(a->window, nullptr, RefreshDone, slot, a);
      else SUI_ChangePassword(a->window, slot);
      P11W_ReleaseSlot(slot);
    }
    return 1;
  }
  if (a->page == "secinfo" && !strcmp(label, "Get Certificates...")) {
    SUI_SearchDirectoryDialog(a->window, nullptr, a->recipients.c_str(), a, [](void* arg) {
      auto* open = static_cast<Advisor*>(arg);
      if (Live().count(open)) WritePage(open);
    });
    return 1;
  }
  if (a->page == "secinfo" && !strcmp(label, "Open Page Info")) {
    if (URLRecord* info = NET_AllocURLRecord("about:document", 0)) {
      // The information page names the window it describes.
      char pointer[32];
      snprintf(pointer, sizeof pointer, "%p", static_cast<void*>(a->window));
      free(info->postData);
      info->postData = strdup(pointer);
      info->postDataLength = info->postData ? int32_t(strlen(info->postData)) : 0;
      FE_OpenURLInContext(a->window, info);
      NET_ReleaseURLRecord(info);
    }
    return 1;
  }
  const int context = SUI_AdvisorContext(a->window, a->record);
  if (a->page == "secinfo" && context >= 2 && context <= 4 &&
      (!strcmp(label, "View Certificate") || !strcmp(label, "View") || !strcmp(label, "View/Edit"))) {
    // The signer's certificate, as the message's signature found it.
    Findings f = FindingsFor(*a, context);
    SecCertDB* db = SCERTDB_GetDefault();
    if (SecCertificate* c = db && !f.signerAddr.empty() ? SCERTDB_LookupByEmail(db, f.signerAddr.c_str()) : nullptr) {
      const SecTrustWords t = c->trust ? *c->trust : SecTrustWords{};
      const bool mailCert = (t.email & STRUST_VALID_PEER) && !((t.ssl | t.email | t.objectSigning) & STRUST_USER);
      if (!strcmp(label, "View/Edit") && mailCert) {
        // Takes the reference.
        SUI_ViewMessageCert(c, a->window, 1, reinterpret_cast<void*>(intptr_t(SCERT_USAGE_EMAIL_RECIPIENT)));
      } else {
        SUI_ShowCertificate(a->window, c);
        SCERT_Release(c);
      }
    }
    return 1;
  }
  if (a->page == "secinfo" && (!strcmp(label, "View Certificate") || !strcmp(label, "View"))) {
    if (a->record && a->record->securityInfo) {
      if (SecCertificate* c = SUI_StatusBlobCert(a->record->securityInfo)) {
        SUI_ShowCertificate(a->window, c);
        SCERT_Release(c);
      }
    }
  } else if (!strcmp(label, "View") || !strcmp(label, "View/Edit")) {
    ShowSelected(a, selected);
  } else {
    std::string text = "\"" + std::string(label) + "\" is not available in this version.";
    HDLG_Alert(a->window, text.c_str());
  }
  return 1;
}

const HtmlDialogDescriptor& Descriptor(ViewContext* window) {
  static HtmlDialogDescriptor d = {0, Reply, 0, 0};
  if (!g_width) {
    int32_t sw = 0, sh = 0;
    FE_ScreenDimensions(window, &sw, &sh);
    SUI_AdvisorSize(sw, sh, &g_width, &g_height);
    d.width = g_width;
    d.height = g_height;
  }
  return d;
}

// ---- about:security ----

int AboutLoad(ConnectionEntry* e) {
  URLRecord* r = e->record;
  const char* address = r && r->address ? r->address : "";
  const char* q = strchr(address, '?');
  const char* query = q ? q + 1 : "";
  const char* type = SUI_SecurityPageType(query);
  if (type && !strcmp(type, "advisor")) {
    SUI_OpenAdvisorFromURL(e->context, query);
    e->status = NET_INTERRUPTED;
    return -1;
  }
  if (!type) {
    e->status = NET_UNRECOGNIZED_URL;
    return -1;
  }
  free(r->contentType);
  r->contentType = strdup(type);
  NetStream* s = NET_ConverterStreamFor(e->format & ~FO_CACHE_AND, r, e->context);
  if (!s) {
    e->status = NET_NO_DATA_CONVERTER;
    return -1;
  }
  int status = SUI_WriteSecurityImage(query, s, e->context);
  if (status < 0) s->abort(s->data, status);
  else s->complete(s->data);
  free(s);
  e->status = status < 0 ? status : 0;
  return -1;
}
int OnlyEnd(ConnectionEntry*) { return -1; }
void NoInterrupt(ConnectionEntry*, bool) {}
const NetProtocolModule kAboutSecurity = {AboutLoad, OnlyEnd, NoInterrupt, nullptr};

bool KeyIs(const char* query, const char* key) {
  size_t n = strlen(key);
  return strncasecmp(query, key, n) == 0 && (query[n] == '\0' || query[n] == '=');
}

}  // namespace

void SUI_AdvisorSize(int32_t sw, int32_t sh, int32_t* width, int32_t* height) {
  *width = std::clamp(sw * 3 / 4, 640, 800);
  *height = std::clamp(sh * 3 / 4, 400, 600);
}

std::string SUI_QuoteScriptString(const char* text) {
  std::string out = "\"";
  for (const char* p = text ? text : ""; *p; p++) {
    switch (*p) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '<': out += "\\x3C"; break;
      case '>': out += "\\x3E"; break;
      case '\n': out += "\\n\\\n"; break;
      case '\r':
        if (p[1] == '\n') {
          out += "\\n\\\r\n";
          p++;
        } else {
          out += "\\n\\\r";
        }
        break;
      default: out += *p;
    }
  }
  return out + "\"";
}

std::string SUI_AdvisorLabelVars() {
  static std::string block;
  if (!block.empty()) return block;
  for (int i = 1; i <= 188; i++) {
    if (!XP_HasBuiltinString(kMsgAdvisorLabelNameBase + i) || !XP_HasBuiltinString(kMsgAdvisorLabelTextBase + i))
      continue;
    block += "var ";
    block += FE_MessageText(kMsgAdvisorLabelNameBase + i);
    block += " = \"";
    for (const char* p = FE_MessageText(kMsgAdvisorLabelTextBase + i); *p; p++) {
      if (*p == '\t' || *p == '\n' || *p == '\r' || *p == '"' || *p == '<' || *p == '>' || *p == '\\') {
        char oct[8];
        snprintf(oct, sizeof oct, "\\%03o", unsigned(static_cast<unsigned char>(*p)));
        block += oct;
      } else {
        block += *p;
      }
    }
    block += "\";\n";
  }
  return block;
}

int SUI_AdvisorContext(ViewContext* context, URLRecord* record) {
  if (context && context->type == VC_Compose) return 1;
  int info = 0;
  if (record && record->address) {
    int kind = NET_SchemeKind(record->address);
    if (kind == URL_NEWS) return (record->address[0] == 's' || record->address[0] == 'S') ? 4 : 3;
    if (kind == URL_MAILBOX || kind == URL_IMAP) return 2;
    info = 5;
    void* encrypted = nullptr;
    void* signedLayer = nullptr;
    std::string url = MessagePartUrl(record->address);
    MIME_SecurityOfPartUrl(context, url.c_str(), &encrypted, &signedLayer, nullptr, nullptr, nullptr);
    if (encrypted || signedLayer) return 2;
  }
  // A window listing a folder describes the folder.
  MSG_Pane* list = context ? MSG_LocatePaneStrict(context, MSG_THREADPANE) : nullptr;
  if (!list) return info;
  return ListedNewsHost(context) ? 7 : 6;
}

std::string SUI_NicknameWithValidity(const char* nickname, int validity) {
  std::string s = nickname ? nickname : "";
  if (validity == SCERT_EXPIRED) s += " (expired)";
  else if (validity == SCERT_NOT_YET_VALID) s += " (not yet valid)";
  return s;
}

std::string SUI_StripValidity(const char* text) {
  std::string s = text ? text : "";
  for (const char* suffix : {" (expired)", " (not yet valid)"}) {
    size_t n = strlen(suffix);
    if (s.size() >= n && s.compare(s.size() - n, n, suffix) == 0) return s.substr(0, s.size() - n);
  }
  return s;
}

std::string SUI_AlgorithmOfContent(SecPkcs7Info* info) {
  SecAlgorithmIdentifier* bulk = info ? SPKCS7_GetBulkAlgorithm(info) : nullptr;
  const char* name = bulk ? SOID_DescriptionOf(SOID_AlgorithmTag(bulk)) : nullptr;
  if (!name) return "";
  std::string text = name;
  if (int bits = SPKCS7_GetKeyLength(info); bits > 0) text += " with a " + std::to_string(bits) + "-bit key";
  return text;
}

std::string SUI_AdvisorVariablesFor(ViewContext* context, URLRecord* record) {
  Advisor a;
  a.window = context;
  a.record = record;
  ReadPrefs(&a);
  if (SUI_AdvisorContext(context, record) == 1) ReadComposition(&a);
  return Variables(a, SUI_AdvisorContext(context, record));
}

int SUI_ShowSecurityAdvisor(ViewContext* context, URLRecord* record) {
  auto* a = new Advisor;
  a->window = context;
  a->record = record ? NET_RetainURLRecord(record) : nullptr;
  ReadPrefs(a);
  if (SUI_AdvisorContext(context, a->record) == 1) ReadComposition(a);
  HtmlDialogTemplate* t = PageTemplate(a);
  if (!t) {
    Free(a);
    return -1;
  }
  a->dialog = HDLG_ShowRaw(context, &Descriptor(context), 16759, t, 1, a);
  HDLG_DeleteTemplate(t);
  if (!a->dialog) {
    Free(a);
    return -1;
  }
  HDLG_SetAfterClose(a->dialog, Free, a);
  Live().insert(a);
  return 0;
}

namespace {

// Kept shifted by +23 so that neither reads as text in the program file.
constexpr unsigned char kShiftedWord[14] = {0x8a, 0x7c, 0x7a, 0x8c, 0x89, 0x80, 0x8b,
                                            0x90, 0x78, 0x7b, 0x8d, 0x80, 0x7a, 0x7c};
constexpr unsigned char kShiftedSaying[] = {0x6b, 0x89, 0x8c, 0x8a, 0x8b, 0x37, 0x80, 0x8a, 0x37, 0x78, 0x37,
                                            0x7a, 0x7c, 0x89, 0x8b, 0x80, 0x7d, 0x80, 0x7a, 0x78, 0x8b, 0x7c,
                                            0x37, 0x90, 0x86, 0x8c, 0x37, 0x7e, 0x89, 0x78, 0x85, 0x8b, 0x37,
                                            0x90, 0x86, 0x8c, 0x89, 0x8a, 0x7c, 0x83, 0x7d, 0x45};

bool IsStoredWord(const std::string& value) {
  if (value.size() != sizeof kShiftedWord) return false;
  for (size_t i = 0; i < value.size(); i++)
    if (static_cast<unsigned char>(value[i] + 23) != kShiftedWord[i]) return false;
  return true;
}

}  // namespace

void SUI_OpenAdvisorFromURL(ViewContext* context, const char* query) {
  // A message's stamp names the message part it describes.
  const char* equals = query ? strchr(query, '=') : nullptr;
  URLRecord* shown = nullptr;
  if (equals && equals[1]) {
    std::string address = equals + 1;
    NET_DecodePercentInPlace(address.data());
    address.resize(strlen(address.c_str()));
    if (IsStoredWord(address)) {
      std::string saying;
      for (unsigned char c : kShiftedSaying) saying += static_cast<char>(c - 23);
      FE_ShowAlert(context, saying.c_str());
      return;
    }
    shown = NET_AllocURLRecord(address.c_str(), 0);
  }
  SUI_ShowSecurityAdvisor(context, shown);
  if (shown) NET_ReleaseURLRecord(shown);
}

const char* SUI_SecurityPageType(const char* query) {
  if (!query) return nullptr;
  for (const char* k : {"banner-secure", "banner-insecure", "banner-mixed", "issuer-logo", "subject-logo"})
    if (KeyIs(query, k)) return "image/gif";
  if (KeyIs(query, "advisor")) return "advisor";
  return nullptr;
}

int SUI_WriteSecurityImage(const char* query, NetStream* stream, ViewContext*) {
  const unsigned char* image = nullptr;
  size_t size = 0;
  if (KeyIs(query, "banner-secure")) image = kBanner_secure, size = sizeof kBanner_secure;
  else if (KeyIs(query, "banner-insecure")) image = kBanner_insecure, size = sizeof kBanner_insecure;
  else if (KeyIs(query, "banner-mixed")) image = kBanner_mixed, size = sizeof kBanner_mixed;
  // Logos ride in certificate extensions this library does not decode yet.
  if (!image) return NET_UNRECOGNIZED_URL;
  return stream->putBlock(stream->data, reinterpret_cast<const char*>(image), int32_t(size));
}

void SUI_RegisterSecurityAboutModule() { NET_SetProtocolModule(URL_SECURITY_ABOUT, &kAboutSecurity); }
