// Filled in the program by xmail/xmfront.cpp, xmail/xmchild.cpp,
// xmail/xmfiles.cpp, xmail/xmnewmail.cpp, xcompose/xccompose.cpp,
// xmail/xmsubupgrade.cpp and xmail/xmsubscribe.cpp.
// What the mail and news libraries tell the mail windows, and the few
// things they ask of them: pane change notices, the new-mail indicator,
// the delivery hook, disk space, the remembered password, composition
// windows and temporary files. The mail windows (xmail/, xcompose/)
// install it; see runtime/frontend/feservice.h for the pattern.
#pragma once

#include <cstdint>

struct ViewContext;
class MSG_Pane;

struct FE_MailOps {
  void (*notifyPaneChange)(MSG_Pane* pane, bool asynchronous, int32_t code, uintptr_t value);
  void (*listChangeStarting)(MSG_Pane* pane, bool asynchronous, int32_t code, int32_t first, int32_t count);
  void (*listChangeFinished)(MSG_Pane* pane, bool asynchronous, int32_t code, int32_t first, int32_t count);
  void (*biffStateChanged)(int32_t state);
  int (*runDeliveryHook)(ViewContext* context, const char* messageFile);
  int64_t (*bytesFreeOnDisk)(ViewContext* context, const char* path);
  void (*rememberMailPassword)(ViewContext* context, const char* obscuredPassword);
  char* (*makeTempMailFileName)(ViewContext* context, const char* name, int fileKind, int* outFileKind);
  void* (*openComposeWindow)(ViewContext* context, void* fields, const char* initialText, int formatFlag);
  void (*composeFieldsChanged)(MSG_Pane* pane);
  void (*composePaneDestroyed)(MSG_Pane* pane);
  int (*promptSubscribeUpgrade)(ViewContext* context, const char* hostName);
  int (*openSubscribeOnHost)(void* mailRoot, ViewContext* context, const char* hostName);
};

// Installs the non-null slots of ops (start-up only).
void FE_InstallMailOps(const FE_MailOps& ops, const char* by = __builtin_FILE());
// Every slot back to its default.
void FE_ResetMailOps();

// ---- Pane changes -----------------------------------------------------------
// Change notices of a mail pane, forwarded to the pane's front-end view;
// asynchronous is false while a user command of the pane makes the change.
void FE_NotifyPaneChange(MSG_Pane* pane, bool asynchronous, int32_t code, uintptr_t value);
void FE_ListChangeStarting(MSG_Pane* pane, bool asynchronous, int32_t code, int32_t first, int32_t count);
void FE_ListChangeFinished(MSG_Pane* pane, bool asynchronous, int32_t code, int32_t first, int32_t count);

// ---- Mail jobs --------------------------------------------------------------
// The new-mail indicator's state: 0 new mail, 1 none, 2 unknown.
void FE_BiffStateChanged(int32_t state);
// Runs the program ZQ_MSG_DELIVERY_HOOK names (read once) with the message
// file as its only argument: 0 when no hook is set, 1 when it exited 0 (it
// delivered the message), -1 after an alert otherwise.
int FE_RunDeliveryHook(ViewContext* context, const char* messageFile);
// Free bytes of the file system holding the path, in 64 bits; 1 GiB when
// it cannot be asked.
int64_t FE_BytesFreeOnDisk(ViewContext* context, const char* path);
// Keeps a POP3 password the user typed and the server accepted, obscured as
// given, when "mail.remember_password" or "mail.password_protect_local_cache"
// is on (the empty text otherwise), and saves the preference file.
void FE_RememberMailPassword(ViewContext* context, const char* obscuredPassword);
// A new temporary name "<path>.<pid>.<n>" beside the name's path for the file
// kind (n counts up from 0 for the run); the out kind becomes 26, the kind
// whose path is the name itself. Null, the out kind untouched, on failure.
char* FE_MakeTempMailFileName(ViewContext* context, const char* name, int fileKind, int* outFileKind);

// ---- Composition windows ------------------------------------------------------
// A composition window over the context's window once the user's address
// passes its check; its composition pane, or null. formatFlag 2 forces
// HTML, 1 plain text, 0 follows "mail.html_compose".
void* FE_OpenComposeWindow(ViewContext* context, void* fields, const char* initialText, int formatFlag);
// A composition pane's fields changed: its view hears it and its window's
// chrome is refreshed.
void FE_ComposeFieldsChanged(MSG_Pane* pane);
// A composition pane is being destroyed (after a successful send, or by its
// window): the front end closes the composition frame that showed it.
void FE_ComposePaneDestroyed(MSG_Pane* pane);

// ---- The IMAP subscription upgrade ------------------------------------------
// Asks how the mail server switches to folder subscriptions: 0 subscribe to
// every folder, 1 let the user choose now, 2 cancel; -1 when nothing could
// ask.
int FE_PromptSubscribeUpgrade(ViewContext* context, const char* hostName);
// Opens the subscription window for the host in the context's frame: 1 when
// it opened, 0 when it did not.
int FE_OpenSubscribeOnHost(void* mailRoot, ViewContext* context, const char* hostName);
