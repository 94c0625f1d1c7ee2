// Privilege dialogs. Every name that reaches a page (origin, principal,
// target) comes from a page or a signer, so it is HTML-escaped before it
// goes into a template; the option lists come from the privilege manager
// already in HTML. A pending dialog keeps copies of its texts in a record
// its reply frees when the dialog ends.
#include "security/ui/suiprivilege.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "charset/csconv.h"
#include "charset/csid.h"
#include "java/bjprivilege.h"
#include "runtime/fe_msg.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/fecharset.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_context.h"
#include "runtime/xp_list.h"
#include "security/ssl/cert.h"
#include "security/ui/suicertdlg.h"
#include "security/ui/suihtmldlg.h"

namespace {

// Asks the user whether code signed or sent by some origin may use a privilege, and lets them
// inspect or withdraw privileges given earlier. Each opening function fills a template, hands a
// heap record to the dialog, and leaves the outcome to a reply handler. A handler that returns 1
// keeps its record for the next button press; one that returns 0 has deleted it. The request
// dialog must end in exactly one PM_SetUserAnswer, even when it can't be opened, because a thread
// waits for the answer.
constexpr int kAlwaysGrant = 1, kSessionGrant = 2, kAlwaysDeny = 3, kDenyOnce = 4;
constexpr XPMessageId kTitle = 16780, kTitleDelete = 16781, kTitleEdit = 16782;

// One dialog owns one record. The strings are copies, but window and arg are borrowed pointers
// that must stay valid until the dialog ends. In a confirmation, an empty target means the whole
// principal is to be removed.
struct Pending {
  std::string principal;
  std::string target;
  ViewContext* window = nullptr;
  SuiAfterConfirm after = nullptr;
  void* arg = nullptr;
};

int32_t ConfirmReply(HtmlDialogState* state, char** reply, int32_t count, int32_t button);

const HtmlDialogDescriptor kRequestDialog = {kHtmlDialogOK | kHtmlDialogCancel, SUI_PrivilegeRequestReply, 600, 400};
const HtmlDialogDescriptor kEditDialog = {kHtmlDialogOK | kHtmlDialogCancel, SUI_EditPrivilegesReply, 600, 400};
const HtmlDialogDescriptor kConfirmDialog = {kHtmlDialogOK | kHtmlDialogCancel, ConfirmReply, 600, 400};
// This dialog carries no record, so it needs no reply handler to free one.
const HtmlDialogDescriptor kDetailsDialog = {kHtmlDialogOK | kHtmlDialogCancel, nullptr, 600, 400};

// A text of the privilege manager (UTF-8) in the locale charset.
std::string ToLocale(const char* text) {
  if (!text) return "";
  int locale = FE_LocaleCharsetID(1);
  // The comparison ignores bit 0x800 of the charset ID. Text already in UTF-8, or with no known
  // locale charset, goes back unchanged.
  if (locale == 0 || (locale & ~0x800) == CS_UTF8) return text;
  unsigned char* out = nullptr;
  int32_t n =
      I18N_ConvertCopy(CS_UTF8, locale, reinterpret_cast<const unsigned char*>(text), int32_t(strlen(text)), &out);
  // A failed conversion falls back to the UTF-8 bytes rather than losing the text.
  if (!out) return text;
  std::string converted(reinterpret_cast<char*>(out), size_t(n > 0 ? n : 0));
  free(out);
  return converted;
}

// Takes the heap text the privilege manager gave and answers it converted.
std::string TakeLocale(char* text) {
  std::string out = ToLocale(text);
  free(text);
  return out;
}

// Shows template id with the arguments; the record is the caller data
// (freed here when the dialog cannot be shown).
void Show(ViewContext* window, const HtmlDialogDescriptor* d, XPMessageId title, XPMessageId id,
          std::initializer_list<std::string> args, Pending* record) {
  HtmlDialogTemplate* t = HDLG_CreateTemplate(id);
  HtmlDialogState* state = nullptr;
  if (t) {
    int n = 0;
    // Arguments are numbered from 0 in list order, so a caller's list must follow the order its
    // template expects.
    for (const std::string& a : args) HDLG_SetArg(t, n++, a.c_str());
    state = HDLG_OpenDialog(window, d, title, t, record);
    HDLG_DeleteTemplate(t);
  }
  // Once the dialog is open the record belongs to it, so it is deleted only on failure. A null
  // record is harmless here.
  if (!state) delete record;
}

void ShowDetails(ViewContext* window, const char* target) {
  if (!target || !*target) return;
  char* parts = nullptr;
  char* risk = nullptr;
  PM_TargetDetails(target, &parts, &risk);
  // The risk text is argument 1 and the parts are argument 2, the reverse of the order
  // PM_TargetDetails returns them in.
  Show(window, &kDetailsDialog, kTitle, 16805, {SUI_HtmlEscape(target), TakeLocale(risk), TakeLocale(parts)}, nullptr);
}

// Tries the principal as a nickname first, then as an email address. The caller must release a
// certificate it gets; null means no database, no name or no match.
SecCertificate* PrincipalCert(const char* principal) {
  SecCertDB* db = SCERTDB_GetDefault();
  if (!db || !principal || !*principal) return nullptr;
  SecCertificate* cert = SCERTDB_LookupByNickname(db, principal);
  return cert ? cert : SCERTDB_LookupByEmail(db, principal);
}

// A pressed button is recognised by its label, so the text in the page must come from the same
// message as the one compared here.
bool Is(const char* value, XPMessageId label) { return value && strcmp(value, FE_MessageText(label)) == 0; }

int32_t ConfirmReply(HtmlDialogState* state, char**, int32_t, int32_t button) {
  auto* p = static_cast<Pending*>(HDLG_CallerData(state));
  if (!p) return 0;
  if (button == kHtmlDialogOK) {
    bool removed = p->target.empty() ? PM_RemovePrincipal(p->principal.c_str())
                                     : PM_RemovePrincipalPrivilege(p->principal.c_str(), p->target.c_str());
    if (!removed) FE_ShowAlert(p->window, FE_MessageText(p->target.empty() ? -8120 : -8119));
    // The callback runs after OK even if the removal failed, and does not run on Cancel.
    if (p->after) p->after(p->arg);
  }
  delete p;
  return 0;
}

}  // namespace

// Turns the form into one of the four answers. For example, perm "yes" without remember gives 2,
// and with remember "on" gives 1. A missing perm counts as a refusal: 4, or 3 when remembered.
// Cancel gives 4 whatever the form holds.
int SUI_PrivilegeAnswer(char** reply, int32_t count, int32_t button) {
  if (button == kHtmlDialogCancel) return kDenyOnce;
  const char* perm = HDLG_ReplyValue("perm", reply, count);
  const char* remember = HDLG_ReplyValue("remember", reply, count);
  bool yes = perm && strcasecmp(perm, "yes") == 0;
  bool keep = remember && strcasecmp(remember, "on") == 0;
  if (yes) return keep ? kAlwaysGrant : kSessionGrant;
  return keep ? kAlwaysDeny : kDenyOnce;
}

void SUI_ShowPrivilegeRequest(ViewContext* context, const char* origin, const char* targetDetails,
                              const char* targetName, int isSigned) {
  // Show isn't used here because it would only free the record on failure, while this path must
  // also send an answer.
  auto* p = new (std::nothrow) Pending;
  if (!p) {
    PM_SetUserAnswer(kDenyOnce);
    return;
  }
  p->principal = origin ? origin : "";
  p->target = targetName ? targetName : "";
  p->window = context;
  HtmlDialogTemplate* t = HDLG_CreateTemplate(isSigned ? 16806 : 16824);
  HtmlDialogState* state = nullptr;
  if (t) {
    HDLG_SetArg(t, 0, SUI_HtmlEscape(origin).c_str());
    HDLG_SetArg(t, 1, SUI_HtmlEscape(targetName).c_str());
    HDLG_SetArg(t, 2, targetDetails ? targetDetails : "");
    // Only the signed template takes a fourth argument, the label of the certificate button.
    if (isSigned) HDLG_SetArg(t, 3, FE_MessageText(kMsgShowCertificate));
    state = HDLG_OpenDialog(context, &kRequestDialog, kTitle, t, p);
    HDLG_DeleteTemplate(t);
  }
  if (!state) {
    // The thread that asked must not wait for a dialog that never came.
    delete p;
    PM_SetUserAnswer(kDenyOnce);
  }
}

// Returns the first browser window in the context list that isn't a grid cell, or null when there
// is none.
ViewContext* SUI_FrontBrowserWindow() {
  XPObjectList* cursor = XP_AllContextsList();
  while (void* obj = XP_ListStepObject(&cursor)) {
    auto* c = static_cast<ViewContext*>(obj);
    if (c->type == VC_Browser && !c->isGridCell) return c;
  }
  return nullptr;
}

int32_t SUI_PrivilegeRequestReply(HtmlDialogState* state, char** reply, int32_t count, int32_t button) {
  auto* p = static_cast<Pending*>(HDLG_CallerData(state));
  int answer = SUI_PrivilegeAnswer(reply, count, button);
  // Details and certificate presses open a second window and return 1, so the question stays open
  // and unanswered.
  if (button == 0 || button == kHtmlDialogMoreInfo) {
    const char* pressed = HDLG_ReplyValue("button", reply, count);
    ViewContext* window = p ? p->window : nullptr;
    if (Is(pressed, 16498)) {
      ShowDetails(window, HDLG_ReplyValue("target", reply, count));
      return 1;
    }
    if (Is(pressed, 16499)) {
      if (SecCertificate* cert = PrincipalCert(p ? p->principal.c_str() : nullptr)) {
        SUI_ShowCertificate(window, cert);
        SCERT_Release(cert);
      }
      return 1;
    }
  }
  // Only OK and Cancel settle the request; another button leaves both the dialog and the record in
  // place.
  if (button != kHtmlDialogCancel && button != kHtmlDialogOK) return 1;
  PM_SetUserAnswer(answer);
  delete p;
  return 0;
}

void SUI_EditPrivileges(ViewContext* context, const char* principal) {
  if (!principal) return;
  char *always = nullptr, *session = nullptr, *never = nullptr;
  PM_TargetsWithPrivileges(principal, &always, &session, &never);
  auto* p = new (std::nothrow) Pending;
  // The three lists are taken over before the record is checked, so their heap texts are freed
  // even when its allocation failed.
  std::string lists[3] = {TakeLocale(always), TakeLocale(session), TakeLocale(never)};
  if (!p) return;
  p->principal = principal;
  p->window = context;
  Show(context, &kEditDialog, kTitleEdit, 16784, {SUI_HtmlEscape(principal), lists[0], lists[1], lists[2]}, p);
}

int32_t SUI_EditPrivilegesReply(HtmlDialogState* state, char** reply, int32_t count, int32_t button) {
  auto* p = static_cast<Pending*>(HDLG_CallerData(state));
  const char* target = HDLG_ReplyValue("target", reply, count);
  if (p && (button == 0 || button == kHtmlDialogMoreInfo) && target && *target) {
    const char* pressed = HDLG_ReplyValue("button", reply, count);
    if (Is(pressed, 16498)) {
      ShowDetails(p->window, target);
      return 1;
    }
    if (Is(pressed, 16717)) {
      // The confirmation copies the principal and target into its own record, so it doesn't depend
      // on this dialog staying open.
      SUI_ConfirmForgetPrivilege(p->window, p->principal.c_str(), target, nullptr, nullptr);
      return 1;
    }
  }
  delete p;
  return 0;
}

void SUI_ConfirmForgetPrincipal(ViewContext* context, const char* principal, SuiAfterConfirm after, void* arg) {
  if (!principal) return;
  // The initialisers follow the field order of Pending. The empty target makes ConfirmReply remove
  // the principal itself.
  auto* p = new (std::nothrow) Pending{principal, "", context, after, arg};
  if (!p) return;
  Show(context, &kConfirmDialog, kTitle, 16783, {SUI_HtmlEscape(principal)}, p);
}

void SUI_ConfirmForgetPrivilege(ViewContext* context, const char* principal, const char* target, SuiAfterConfirm after,
                                void* arg) {
  // An empty target must be refused here, since ConfirmReply would take it as a request to remove
  // the whole principal.
  if (!principal || !target || !*target) return;
  auto* p = new (std::nothrow) Pending{principal, target, context, after, arg};
  if (!p) return;
  Show(context, &kConfirmDialog, kTitleDelete, 16804, {SUI_HtmlEscape(target), SUI_HtmlEscape(principal)}, p);
}

// Returns 0 when a certificate is found for the principal, otherwise alerts the user and returns
// -1. The certificate is looked up only to prove it exists, so it is released at once.
int SUI_CheckPrincipalCert(ViewContext* context, const char* principal) {
  if (SecCertificate* cert = PrincipalCert(principal)) {
    SCERT_Release(cert);
    return 0;
  }
  FE_ShowAlert(context, FE_MessageText(kMsgPrincipalHasNoCertificate));
  return -1;
}
