// The alert table, its defaults (the stand-ins until the dialogs install
// theirs) and the thin functions callers reach it by.
#include "runtime/frontend/fealerts.h"

#include <sys/stat.h>

#include <cstdio>

#include "runtime/frontend/feservice.h"
#include "runtime/frontend/feshell.h"
#include "runtime/viewcontext.h"

namespace {

// Routes the program's alerts, confirmations and prompts through one table of function pointers,
// so the code that asks needs no link to the dialogs that answer. The functions after the
// namespace call straight through g_ops without a null test, which holds because the table starts
// as a full copy of kDefaults and installing replaces only the slots it is given. Until a slot is
// replaced, its default reports the slot name and gives the refusing answer. fe_ConfirmOverwrite
// alone has logic of its own: it looks at the disk and may ask through the context before it turns
// to the table.
int DefaultAskStreamingQuery(ViewContext*) {
  FE_ReportMissingSlot("fe_AskStreamingQuery");
  return -1;
}
void DefaultShowAlert(ViewContext*, const char*) { FE_ReportMissingSlot("FE_ShowAlert"); }
void DefaultShowAlertAndWait(ViewContext*, const char*) { FE_ReportMissingSlot("FE_ShowAlertAndWait"); }
bool DefaultConfirm(ViewContext*, const char*) {
  FE_ReportMissingSlot("FE_Confirm");
  return false;
}
bool DefaultAskConfirm(ViewContext*, const char*) {
  FE_ReportMissingSlot("FE_AskConfirm");
  return false;
}
bool DefaultConfirmForProgress(ViewContext*, const char*) {
  FE_ReportMissingSlot("FE_ConfirmForProgress");
  return false;
}
void DefaultShowMessage(ViewContext*, const char*) { FE_ReportMissingSlot("FE_ShowMessage"); }
char* DefaultAskPassword(ViewContext*, const char*) {
  FE_ReportMissingSlot("fe_AskPassword");
  return nullptr;
}
bool DefaultAskUserAndPassword(ViewContext*, const char*, char**, char**) {
  FE_ReportMissingSlot("fe_AskUserAndPassword");
  return false;
}
char* DefaultAskText(ViewContext*, const char*, const char*, const char*) {
  FE_ReportMissingSlot("fe_AskText");
  return nullptr;
}
void DefaultBrowseFileIntoField(ViewContext*, _WidgetRec*, bool) { FE_ReportMissingSlot("fe_BrowseFileIntoField"); }
bool DefaultAskQuestion(_WidgetRec*, const char*) {
  FE_ReportMissingSlot("fe_AskQuestion");
  return false;
}
// Answers 0, meaning stop, and leaves the caller's showAgain flag as it was.
int DefaultSecurityTransitionDialog(ViewContext*, int, unsigned char*) {
  FE_ReportMissingSlot("FE_SecurityTransitionDialog");
  return 0;
}

// Filled by position, so the order must be that of FE_AlertOps. The compiler won't catch every
// swap: confirm, askConfirm and confirmForProgress share one signature, as do showAlert,
// showAlertAndWait and showMessage.
constexpr FE_AlertOps kDefaults = {
    DefaultAskStreamingQuery,
    DefaultShowAlert,
    DefaultShowAlertAndWait,
    DefaultConfirm,
    DefaultAskConfirm,
    DefaultConfirmForProgress,
    DefaultShowMessage,
    DefaultAskPassword,
    DefaultAskUserAndPassword,
    DefaultAskText,
    DefaultBrowseFileIntoField,
    DefaultAskQuestion,
    DefaultSecurityTransitionDialog,
};
// In slot order.
constexpr const char* kSlotNames[] = {
    "fe_AskStreamingQuery",
    "FE_ShowAlert",
    "FE_ShowAlertAndWait",
    "FE_Confirm",
    "FE_AskConfirm",
    "FE_ConfirmForProgress",
    "FE_ShowMessage",
    "fe_AskPassword",
    "fe_AskUserAndPassword",
    "fe_AskText",
    "fe_BrowseFileIntoField",
    "fe_AskQuestion",
    "FE_SecurityTransitionDialog",
};

// Initialized at compile time, so the table is usable before the dynamic initializers of other
// source files run, and no later initialization can overwrite a slot they set.
constinit FE_AlertOps g_ops = kDefaults;
FE_ServiceRecord g_record("FE_AlertOps", "runtime/frontend/fealerts.cpp", &g_ops, &kDefaults, kSlotNames);

}  // namespace

// Slots that are null in ops keep their present function, which lets several dialog sources each
// install their own part.
void FE_InstallAlertOps(const FE_AlertOps& ops, const char* by) { FE_InstallSlots(g_ops, ops, by); }
void FE_ResetAlertOps() { g_ops = kDefaults; }

int fe_AskStreamingQuery(ViewContext* context) { return g_ops.askStreamingQuery(context); }
void FE_ShowAlert(ViewContext* context, const char* text) { g_ops.showAlert(context, text); }
void FE_ShowAlertAndWait(ViewContext* context, const char* text) { g_ops.showAlertAndWait(context, text); }
bool FE_Confirm(ViewContext* context, const char* text) { return g_ops.confirm(context, text); }
bool FE_AskConfirm(ViewContext* context, const char* text) { return g_ops.askConfirm(context, text); }
bool FE_ConfirmForProgress(ViewContext* context, const char* text) { return g_ops.confirmForProgress(context, text); }
bool fe_ConfirmOverwrite(ViewContext* context, const char* path) {
  struct stat st {};
  // A null path or a failed stat counts as nothing to overwrite, so the answer is yes and no
  // question is shown.
  if (!path || stat(path, &st) != 0) return true;
  const char* question = fe_GlobalText("overwriteFileMessage");
  // Room for 2047 characters and the terminator; snprintf cuts a longer question short.
  char text[2048];
  snprintf(text, sizeof text, question && *question ? question : "Overwrite existing file %s?", path);
  // The context's own askConfirm comes first. A null context, a context without ops, or an empty
  // askConfirm slot falls back to the table's confirm slot.
  return context && context->ops && context->ops->askConfirm ? context->ops->askConfirm(context, text) != 0
                                                             : FE_Confirm(context, text);
}
void FE_ShowMessage(ViewContext* context, const char* text) { g_ops.showMessage(context, text); }
bool fe_AskQuestion(_WidgetRec* widget, const char* text) { return g_ops.askQuestion(widget, text); }
int FE_SecurityTransitionDialog(ViewContext* context, int kind, unsigned char* showAgain) {
  return g_ops.securityTransitionDialog(context, kind, showAgain);
}
char* fe_AskPassword(ViewContext* context, const char* message) { return g_ops.askPassword(context, message); }
bool fe_AskUserAndPassword(ViewContext* context, const char* message, char** user, char** password) {
  return g_ops.askUserAndPassword(context, message, user, password);
}
char* fe_AskText(ViewContext* context, const char* name, const char* message, const char* defaultText) {
  return g_ops.askText(context, name, message, defaultText);
}
void fe_BrowseFileIntoField(ViewContext* context, _WidgetRec* text, bool directoriesOnly) {
  g_ops.browseFileIntoField(context, text, directoriesOnly);
}
