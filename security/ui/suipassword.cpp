// The token password prompt, the logout calls, and the set-up and change
// dialogs of token passwords. A sequence of dialogs keeps one record; each
// step that needs the next dialog runs after the current window has closed.
#include "security/ui/suipassword.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/fe_msg.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_context.h"
#include "security/ssl/sslciph.h"
#include "security/token/p11wrap.h"
#include "security/token/secerr.h"
#include "security/ui/suihtmldlg.h"

namespace {
char g_marker;
}  // namespace

void* SUI_NoPromptMarker() { return &g_marker; }

char* SUI_TokenPasswordPrompt(SecSlot* slot, int retry, void* wincx) {
  if (wincx == &g_marker) return nullptr;
  auto* window = static_cast<ViewContext*>(wincx);
  if (!window || !window->ops || !window->ops->askPassword) return nullptr;
  const char* name = slot ? P11W_TokenName(slot) : nullptr;
  const char* format = FE_MessageText(retry ? kMsgPasswordIncorrectTryAgain : kMsgEnterPasswordOrPin);
  std::string prompt;
  // The message holds one %s for the token's name.
  if (const char* at = strstr(format, "%s")) {
    prompt.assign(format, size_t(at - format));
    prompt += name ? name : "";
    prompt += at + 2;
  } else {
    prompt = format;
  }
  // A prompt while loads run would leave the window's busy cursor over it.
  bool busy = window->ops->lowerNetBusy && window->ops->raiseNetBusy && window->feData;
  if (busy) window->ops->lowerNetBusy(window);
  char* answer = window->ops->askPassword(window, prompt.c_str());
  if (busy) window->ops->raiseNetBusy(window);
  return answer;
}

char* SUI_WipeText(char* text) {
  if (text) {
    volatile char* p = text;
    while (*p) *p++ = '\0';
  }
  return text;
}

void SUI_FreePassword(char* text) { free(SUI_WipeText(text)); }

void SUI_LogoutAll() { P11W_LogoutAll(); }

void SUI_LogoutAllTokens() {
  P11W_LogoutAll();
  SSOCK_FlushSessionCache();
}

namespace {

const char* TextOf(XPMessageId id) {
  const char* t = FE_MessageText(id);
  return t ? t : "";
}

// What runs once the current dialog's window has closed.
enum class Next { End, Done, DoneCancelled, Setup, Sso, SsoError, NoPassword, Change, Failed, Error };

struct PasswordSetup {
  ViewContext* window = nullptr;
  std::string remembered;  // the security officer's password, while needed
  SecSlot* slot = nullptr;
  SuiPasswordWork work = nullptr;
  SuiPasswordDone done = nullptr;
  void* argument = nullptr;
  int32_t error = 0;  // shown over the next dialog
  int32_t lastButton = 0;
  XPMessageId ssoTemplate = 16743;
  bool change = false;
  Next next = Next::End;
  ~PasswordSetup() {
    SUI_WipeText(remembered.data());
    if (slot) P11W_ReleaseSlot(slot);
  }
};

ViewContext* Parent(PasswordSetup* p) { return p->window && XP_IsContextRegistered(p->window) ? p->window : nullptr; }

// A reply field as a heap copy that is wiped when it goes.
struct Secret {
  char* text;
  explicit Secret(char* t) : text(t) {}
  ~Secret() {
    SUI_WipeText(text);
    HDLG_FreeText(text);
  }
  Secret(const Secret&) = delete;
  Secret& operator=(const Secret&) = delete;
};

bool ShowSetup(PasswordSetup* p);
bool ShowSso(PasswordSetup* p);
bool ShowChange(PasswordSetup* p);
void AfterClose(void* arg);

const HtmlDialogDescriptor kOk = {kHtmlDialogOK, nullptr, 512, 330};
const HtmlDialogDescriptor kEitherCloses = {kHtmlDialogOK | kHtmlDialogCancel, nullptr, 600, 400};

void ShowPlain(PasswordSetup* p, XPMessageId title, XPMessageId id, const HtmlDialogDescriptor* d,
               std::initializer_list<std::string> args, Next then) {
  HtmlDialogTemplate* t = HDLG_CreateTemplate(id);
  HtmlDialogState* state = nullptr;
  if (t) {
    HDLG_SetArg(t, 0, TextOf(title));
    int i = 1;
    for (const std::string& a : args) HDLG_SetArg(t, i++, SUI_HtmlEscape(a.c_str()).c_str());
    state = HDLG_OpenDialog(Parent(p), d, title, t, p);
    HDLG_DeleteTemplate(t);
  }
  p->next = then;
  if (state) HDLG_SetAfterClose(state, AfterClose, p);
  else AfterClose(p);
}

void Finish(PasswordSetup* p, int cancelled) {
  if (p->done) p->done(p->argument, cancelled);
  delete p;
}

void AfterClose(void* arg) {
  auto* p = static_cast<PasswordSetup*>(arg);
  Next next = p->next;
  p->next = Next::End;
  bool shown = true;
  switch (next) {
    case Next::End: delete p; return;
    case Next::Done: Finish(p, p->lastButton == kHtmlDialogCancel); return;
    case Next::DoneCancelled: Finish(p, 1); return;
    case Next::Failed: {
      ViewContext* window = Parent(p);
      int32_t error = p->error;
      Finish(p, 1);
      FE_ShowAlert(window, TextOf(error));
      return;
    }
    case Next::NoPassword: ShowPlain(p, p->change ? 16553 : 16552, 16128, &kOk, {}, Next::Done); return;
    case Next::Sso: shown = ShowSso(p); break;
    case Next::SsoError:
      ShowPlain(p, 16552, 16754, &kEitherCloses, {P11W_TokenName(p->slot), TextOf(p->error)}, Next::End);
      return;
    case Next::Setup: shown = ShowSetup(p); break;
    case Next::Change: shown = ShowChange(p); break;
    case Next::Error: ShowPlain(p, 16555, 16140, &kOk, {}, Next::End); return;
  }
  if (!shown) {
    if (p->change) delete p;
    else Finish(p, 1);
  }
}

// The set-up or change dialog again, with the error over it.
void Retry(PasswordSetup* p, int32_t error) {
  p->error = error;
  SERR_Set(error);
  p->next = p->change ? Next::Change : Next::Setup;
}

int32_t InfoReply(HtmlDialogState*, char**, int32_t, int32_t) { return 0; }

void ShowInfo(HtmlDialogState* state, XPMessageId title) {
  static const HtmlDialogDescriptor kInfo = {kHtmlDialogOK, InfoReply, 512, 330};
  if (HtmlDialogTemplate* t = HDLG_CreateTemplate(17090)) {
    HDLG_SetArg(t, 0, TextOf(title));
    HDLG_OpenDialog(HDLG_DialogWindow(state), &kInfo, title, t, nullptr);
    HDLG_DeleteTemplate(t);
  }
}

int32_t SetupReply(HtmlDialogState* state, char** reply, int32_t count, int32_t button) {
  auto* p = static_cast<PasswordSetup*>(HDLG_CallerData(state));
  p->lastButton = button;
  if (button == kHtmlDialogCancel) {
    if (p->work) p->work(p->argument, 1);
    p->next = Next::DoneCancelled;
    return 0;
  }
  if (button == kHtmlDialogMoreInfo) {
    ShowInfo(state, 16394);
    return 1;
  }
  Secret first(HDLG_ReplyValueCopy("password1", reply, count));
  Secret second(HDLG_ReplyValueCopy("password2", reply, count));
  if (!first.text || !second.text) {
    p->next = Next::End;
    return 0;
  }
  if (strcmp(first.text, second.text) != 0) {
    Retry(p, SECERR_RETRY_PASSWORD);
    return 0;
  }
  if (P11W_CheckPasswordLength(p->slot, first.text) != 0) {
    Retry(p, SECERR_INVALID_PASSWORD);
    return 0;
  }
  int rc = P11W_NeedsUserInit(p->slot) ? P11W_InitUserPassword(p->slot, p->remembered.c_str(), first.text)
                                       : P11W_ChangePassword(p->slot, "", first.text);
  SUI_WipeText(p->remembered.data());
  p->remembered.clear();
  // A password the token did not take is no success for the caller.
  if (rc != 0 || (p->work && p->work(p->argument, 0) != 0)) {
    p->error = SERR_Get();
    p->next = Next::Failed;
    return 0;
  }
  p->next = *first.text ? Next::Done : Next::NoPassword;
  return 0;
}

int32_t SsoReply(HtmlDialogState* state, char** reply, int32_t count, int32_t button) {
  auto* p = static_cast<PasswordSetup*>(HDLG_CallerData(state));
  if (button == kHtmlDialogCancel) {
    if (p->work) p->work(p->argument, 1);
    p->next = Next::DoneCancelled;
    return 0;
  }
  Secret sso(HDLG_ReplyValueCopy("ssopassword", reply, count));
  if (!sso.text) return 1;
  int rc = P11W_CheckSecurityOfficerPassword(p->slot, sso.text);
  if (rc == 0) {
    SUI_WipeText(p->remembered.data());
    p->remembered = sso.text;
    p->next = Next::Setup;
  } else if (rc == -2) {
    p->ssoTemplate = 16751;
    p->next = Next::Sso;
  } else {
    p->error = SERR_Get();
    p->next = Next::SsoError;
  }
  return 0;
}

int32_t ChangeReply(HtmlDialogState* state, char** reply, int32_t count, int32_t button) {
  auto* p = static_cast<PasswordSetup*>(HDLG_CallerData(state));
  p->next = Next::End;
  if (button == kHtmlDialogMoreInfo) {
    ShowInfo(state, 16553);
    return 1;
  }
  Secret old(HDLG_ReplyValueCopy("password", reply, count));
  if (button == kHtmlDialogCancel || !old.text) return 0;
  // A logged-in token would take any text for a login.
  if (P11W_Relogin(p->slot, old.text) != 0) {
    Retry(p, SECERR_RETRY_OLD_PASSWORD);
    return 0;
  }
  Secret first(HDLG_ReplyValueCopy("password1", reply, count));
  Secret second(HDLG_ReplyValueCopy("password2", reply, count));
  if (!first.text || !second.text) return 0;
  if (strcmp(first.text, second.text) != 0) {
    Retry(p, SECERR_RETRY_PASSWORD);
    return 0;
  }
  if (P11W_CheckPasswordLength(p->slot, first.text) != 0) {
    Retry(p, SECERR_INVALID_PASSWORD);
    return 0;
  }
  if (P11W_ChangePassword(p->slot, old.text, first.text) != 0) p->next = Next::Error;
  else if (!*first.text) p->next = Next::NoPassword;
  return 0;
}

// Shows the pending error over the dialog that was just opened.
void AlertOver(PasswordSetup* p, HtmlDialogState* state) {
  if (!p->error) return;
  FE_ShowAlert(HDLG_DialogWindow(state), TextOf(p->error));
  p->error = 0;
}

bool ShowSetup(PasswordSetup* p) {
  static const HtmlDialogDescriptor kSetup = {kHtmlDialogMoreInfo | kHtmlDialogOK | kHtmlDialogCancel, SetupReply, 512,
                                              330};
  HtmlDialogTemplate* t = HDLG_CreateTemplate(16112);
  if (!t) return false;
  HDLG_SetArg(t, 0, TextOf(16552));
  HDLG_SetArg(t, 1, SUI_HtmlEscape(P11W_TokenName(p->slot)).c_str());
  HtmlDialogState* state = HDLG_OpenDialog(Parent(p), &kSetup, 16552, t, p);
  HDLG_DeleteTemplate(t);
  if (!state) return false;
  p->next = Next::End;
  HDLG_SetAfterClose(state, AfterClose, p);
  AlertOver(p, state);
  return true;
}

bool ShowSso(PasswordSetup* p) {
  static const HtmlDialogDescriptor kSso = {kHtmlDialogOK | kHtmlDialogCancel, SsoReply, 600, 400};
  HtmlDialogTemplate* t = HDLG_CreateTemplate(p->ssoTemplate);
  if (!t) return false;
  std::string name = SUI_HtmlEscape(P11W_TokenName(p->slot));
  HDLG_SetArg(t, 0, TextOf(16552));
  HDLG_SetArg(t, 1, name.c_str());
  HDLG_SetArg(t, 2, name.c_str());
  HtmlDialogState* state = HDLG_OpenDialog(Parent(p), &kSso, 16552, t, p);
  HDLG_DeleteTemplate(t);
  if (!state) return false;
  p->next = Next::End;
  HDLG_SetAfterClose(state, AfterClose, p);
  return true;
}

bool ShowChange(PasswordSetup* p) {
  static const HtmlDialogDescriptor kChange = {kHtmlDialogMoreInfo | kHtmlDialogOK | kHtmlDialogCancel, ChangeReply,
                                               512, 330};
  HtmlDialogTemplate* t = HDLG_CreateTemplate(16130);
  if (!t) return false;
  HDLG_SetArg(t, 0, TextOf(16553));
  HDLG_SetArg(t, 1, SUI_HtmlEscape(P11W_TokenName(p->slot)).c_str());
  HDLG_SetArg(t, 2, "");  // the old password is never filled in
  HtmlDialogState* state = HDLG_OpenDialog(Parent(p), &kChange, 16553, t, p);
  HDLG_DeleteTemplate(t);
  if (!state) return false;
  p->next = Next::End;
  HDLG_SetAfterClose(state, AfterClose, p);
  AlertOver(p, state);
  return true;
}

}  // namespace

bool SUI_TokenNeedsPasswordSetup(SecSlot* slot) { return slot && P11W_NeedsLogin(slot) && P11W_NeedsUserInit(slot); }

int SUI_SetupPassword(ViewContext* window, SuiPasswordWork work, SuiPasswordDone done, SecSlot* slot, void* argument) {
  if (!slot) return -1;
  auto* p = new PasswordSetup;
  p->window = window;
  p->slot = P11W_AddRefSlot(slot);
  p->work = work;
  p->done = done;
  p->argument = argument;
  bool shown = P11W_IsInternal(slot) || !P11W_NeedsUserInit(slot) ? ShowSetup(p) : ShowSso(p);
  if (!shown) {
    delete p;
    return -1;
  }
  return 0;
}

int SUI_ChangePassword(ViewContext* window, SecSlot* slot) {
  if (!slot) return -1;
  auto* p = new PasswordSetup;
  p->window = window;
  p->slot = P11W_AddRefSlot(slot);
  p->change = true;
  if (!ShowChange(p)) {
    delete p;
    return -1;
  }
  return 0;
}
