// Text, password and user-and-password prompts: message boxes of the
// dialog builder with one or two fields. A password is typed into a field
// that shows "*" and keeps the characters apart; every copy of one is
// zeroed before it is freed, and none is shown or logged.
#include <cstdlib>
#include <cstring>
#include <string>

#include <X11/Intrinsic.h>
#include <Xm/TextF.h>
#include <Xm/Xm.h>

#include "runtime/frontend/fealerts.h"
#include "runtime/viewcontext.h"
#include "xdialogs/dialogs.h"
#include "xdialogs/xdcalls.h"

namespace {

// Only the address matters: no caller's variable can share it, so a pointer to it can be told from
// a real place for an answer.
char g_passwordOnlyTag;
char* g_passwordOnlySlot = &g_passwordOnlyTag;

struct Secret {
  std::string typed;
  // The most characters the kept text may have; Masked refuses a change that would go beyond it.
  int limit;
};

void Wipe(std::string& s) {
  // Written through a volatile pointer, since the compiler could otherwise drop stores to memory
  // that is not read again.
  volatile char* p = s.data();
  for (size_t i = 0; i < s.size(); ++i) p[i] = 0;
  s.clear();
}

Secret* SecretOf(Widget w) {
  XtPointer data = nullptr;
  XtVaGetValues(w, XmNuserData, &data, nullptr);
  return static_cast<Secret*>(data);
}

// Every change of the shown text is applied to the kept text, and the
// field shows one "*" per character.
void Masked(Widget w, XtPointer closure, XtPointer call) {
  auto* secret = static_cast<Secret*>(closure);
  auto* cbs = static_cast<XmTextVerifyCallbackStruct*>(call);
  if (!cbs || !secret) return;
  // The positions are cut to the kept text's length and end is not let below start, so the replace
  // below can't go out of range.
  size_t start = static_cast<size_t>(cbs->startPos), end = static_cast<size_t>(cbs->endPos);
  if (start > secret->typed.size()) start = secret->typed.size();
  if (end > secret->typed.size()) end = secret->typed.size();
  if (end < start) end = start;
  int added = cbs->text && cbs->text->ptr ? cbs->text->length : 0;
  // Counts the length after the change, so replacing a selection at the limit works. With a limit
  // of 8 and 7 kept, 3 characters over a selection of 2 make 8 and pass; 4 make 9 and are refused.
  if (static_cast<int>(secret->typed.size() - (end - start)) + added > secret->limit) {
    // The field drops the change, and the kept text has not been touched yet, so the two stay in
    // step.
    cbs->doit = False;
    return;
  }
  // The real characters have to be copied before the loop below turns them into "*" in the field's
  // own buffer.
  secret->typed.replace(start, end - start, added ? std::string(cbs->text->ptr, static_cast<size_t>(added)) : "");
  for (int i = 0; i < added; ++i) cbs->text->ptr[i] = '*';
  (void)w;
}

void SecretGone(Widget, XtPointer closure, XtPointer) {
  auto* secret = static_cast<Secret*>(closure);
  Wipe(secret->typed);
  delete secret;
}

}  // namespace

char** const kPasswordOnly = &g_passwordOnlySlot;

// The Secret belongs to the widget: the user data is how fe_SecretFieldValue finds it, and the
// destroy callback wipes and deletes it. Call it once for a field; a second Masked would keep the
// stars left by the first.
void fe_MakeSecretField(Widget text, int limit) {
  auto* secret = new Secret{std::string(), limit};
  XtVaSetValues(text, XmNuserData, secret, XmNmaxLength, limit, nullptr);
  XtAddCallback(text, XmNmodifyVerifyCallback, Masked, secret);
  XtAddCallback(text, XmNdestroyCallback, SecretGone, secret);
}

// The caller owns the copy and gives it back through fe_FreeSecret. A null widget, or one whose
// user data is null, gives an empty string.
char* fe_SecretFieldValue(Widget text) {
  Secret* secret = text ? SecretOf(text) : nullptr;
  return strdup(secret ? secret->typed.c_str() : "");
}

void fe_FreeSecret(char* text) {
  if (!text) return;
  volatile char* p = text;
  for (size_t i = 0; text[i]; ++i) p[i] = 0;
  free(text);
}

void fe_ClearTextCallback(Widget, XtPointer closure, XtPointer) {
  auto field = static_cast<Widget>(closure);
  XmTextFieldSetString(field, const_cast<char*>(""));
  XmProcessTraversal(field, XmTRAVERSE_CURRENT);
}

// Takes the text while the widget still exists and copies it from Xt's allocation to one made with
// strdup, so that the answer can be released with free.
void fe_KeepTextOnDestroy(Widget w, XtPointer closure, XtPointer) {
  auto* a = static_cast<DialogAnswer*>(closure);
  char* value = XmTextFieldGetString(w);
  free(a->text);
  a->text = strdup(value ? value : "");
  XtFree(value);
}

// Has to be added to the field before fe_MakeSecretField is called: destroy callbacks run in the
// order they were added, and SecretGone deletes the text read here.
void fe_KeepPasswordOnDestroy(Widget w, XtPointer closure, XtPointer) {
  auto* a = static_cast<DialogAnswer*>(closure);
  fe_FreeSecret(a->text);
  a->text = fe_SecretFieldValue(w);
}

void fe_KeepSecondPasswordOnDestroy(Widget w, XtPointer closure, XtPointer) {
  auto* a = static_cast<DialogAnswer*>(closure);
  fe_FreeSecret(a->password);
  a->password = fe_SecretFieldValue(w);
}

namespace {
// Climbs from a grid cell to the outermost context, so the prompt belongs to the window itself.
Widget TopWidget(ViewContext* context) {
  while (context && context->gridParent) context = context->gridParent;
  return context && context->feData ? context->feData->shell : nullptr;
}
}  // namespace

static char* SlotAskPassword(ViewContext* context, const char* message) {
  return reinterpret_cast<char*>(
      fe_BuildMessageDialog(TopWidget(context), "password", message, true, "", true, false, kPasswordOnly));
}

// The texts given in *user and *password are the caller's copies, handed
// over: they are replaced by the answer (or null), so they are freed here.
static bool SlotAskUserAndPassword(ViewContext* context, const char* message, char** user, char** password) {
  char* typed = nullptr;
  char* givenUser = user ? *user : nullptr;
  char* givenPassword = password ? *password : nullptr;
  char* name = reinterpret_cast<char*>(fe_BuildMessageDialog(TopWidget(context), "password", message, true,
                                                             givenUser ? givenUser : "", true, false, &typed));
  // The given name served as the field's first text, so it is freed only once the dialog has
  // returned. The given password is not shown, only wiped.
  free(givenUser);
  fe_FreeSecret(givenPassword);
  // No name means the prompt was cancelled: whatever was typed is wiped, and both of the caller's
  // pointers become null.
  if (!name) {
    fe_FreeSecret(typed);
    if (user) *user = nullptr;
    if (password) *password = nullptr;
    return false;
  }
  if (user) *user = name;
  else free(name);
  // An accepted prompt gives a password that is not null, empty if none was typed.
  if (password) *password = typed ? typed : strdup("");
  else fe_FreeSecret(typed);
  return true;
}

static char* SlotAskText(ViewContext* context, const char* name, const char* message, const char* defaultText) {
  return reinterpret_cast<char*>(fe_BuildMessageDialog(TopWidget(context), name ? name : "prompt", message, true,
                                                       defaultText ? defaultText : "", true, true, nullptr));
}

void fe_InstallPromptSlots() {
  FE_AlertOps ops = {};
  ops.askPassword = SlotAskPassword;
  ops.askUserAndPassword = SlotAskUserAndPassword;
  ops.askText = SlotAskText;
  FE_InstallAlertOps(ops);
}
