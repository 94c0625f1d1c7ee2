// HTML dialogs: a dialog is an HTML page built from message-text templates
// and streamed into a small window of its own; the page's form posts its
// answer to "internal-dialog-handler" (one-page) or "internal-panel-handler"
// (multi-page), which comes back here as a load and becomes a call of the
// dialog's reply callback. Main thread only. The template, show and free
// calls other layers reach through runtime/frontend/fesecurity.h; the rest
// is for the security user interface and the front end.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/frontend/fesecurity.h"
#include "runtime/frontend/fewindows.h"

struct URLRecord;
struct HtmlPanelState;

using HtmlAfterClose = void (*)(void* arg);

// ---- Templates ----
// The security interface's own template calls, which the other layers
// reach as HDLG_NewTemplate, HDLG_SetTemplateArg and HDLG_FreeTemplate: the
// template of message id (with its continuations) or null; argument n set
// to a copy of text (ignored out of range); the template freed.
HtmlDialogTemplate* HDLG_CreateTemplate(XPMessageId id);
void HDLG_SetArg(HtmlDialogTemplate* dialogTemplate, int n, const char* text);
void HDLG_DeleteTemplate(HtmlDialogTemplate* dialogTemplate);
// The caller's text is kept, not copied: it must outlive the writing.
void HDLG_SetTemplateArgRef(HtmlDialogTemplate* dialogTemplate, int n, const char* text);
int32_t HDLG_TemplateArgCount(const HtmlDialogTemplate* dialogTemplate);
const char* HDLG_TemplateText(const HtmlDialogTemplate* dialogTemplate);

// ---- Showing ----
// The security interface's own opening of a one-page dialog, which the
// other layers reach as HDLG_Show.
HtmlDialogState* HDLG_OpenDialog(ViewContext* parent, const HtmlDialogDescriptor* descriptor, XPMessageId title,
                                 HtmlDialogTemplate* body, void* callerData);
HtmlDialogState* HDLG_ShowWithChrome(ViewContext* parent, const HtmlDialogDescriptor* descriptor, XPMessageId title,
                                     HtmlDialogTemplate* body, WindowChrome* chrome, void* callerData);
ViewContext* HDLG_NewDialogWindow(ViewContext* parent, const HtmlDialogDescriptor* descriptor);
HtmlDialogState* HDLG_ShowInWindow(ViewContext* parent, ViewContext* dialog, const HtmlDialogDescriptor* descriptor,
                                   XPMessageId title, HtmlDialogTemplate* body, void* callerData);
// The whole page is the template, the dialog's handle its argument
// handleArg; the window is exactly the descriptor's size.
HtmlDialogState* HDLG_ShowRaw(ViewContext* parent, const HtmlDialogDescriptor* descriptor, XPMessageId title,
                              HtmlDialogTemplate* page, int handleArg, void* callerData);
int HDLG_WriteRawPage(HtmlDialogState* state, HtmlDialogTemplate* page, int handleArg);
// Template 16294 with the text, OK only.
void HDLG_Alert(ViewContext* context, const char* text);
// Closes any window on a 0 ms timer.
void HDLG_CloseWindowLater(ViewContext* context);

// The state's fields its callbacks read and set.
void* HDLG_CallerData(const HtmlDialogState* state);
ViewContext* HDLG_DialogWindow(const HtmlDialogState* state);
ViewContext* HDLG_ParentWindow(const HtmlDialogState* state);
// Runs after the window has closed (the dialog's work that must not run
// inside the answer's load).
void HDLG_SetAfterClose(HtmlDialogState* state, HtmlAfterClose fn, void* arg);
// The dialog's handle text (32 hex digits of a random 128-bit token).
const char* HDLG_HandleText(const HtmlDialogState* state);

// ---- Multi-page dialogs ----
using HtmlPageBuilder = HtmlDialogTemplate* (*)(HtmlPanelState* state);
using HtmlPageReply = int32_t (*)(HtmlPanelState* state, char** reply, int32_t count, int32_t button);
using HtmlPanelFinish = void (*)(HtmlPanelState* state, int cancelled);

inline constexpr int32_t kPanelBackFinish = 1;
inline constexpr int32_t kPanelNext = 2;
inline constexpr int32_t kPanelFinish = 4;

struct HtmlPanelPage {
  HtmlPageReply reply;
  HtmlPageBuilder build;
  int32_t buttons;  // kPanel* flags, 0 for the standard row
};

struct HtmlPanelDescriptor {
  const HtmlPanelPage* pages;
  int32_t pageCount;
  HtmlPanelFinish finish;
  int32_t width;
  int32_t height;
};

HtmlPanelState* HDLG_ShowPanels(ViewContext* parent, const HtmlPanelDescriptor* descriptor, XPMessageId title,
                                void* callerData);
void* HDLG_PanelCallerData(const HtmlPanelState* state);
ViewContext* HDLG_PanelWindow(const HtmlPanelState* state);
int32_t HDLG_PanelCurrentPage(const HtmlPanelState* state);
void HDLG_SetPanelAfterClose(HtmlPanelState* state, HtmlAfterClose fn, void* arg);
const char* HDLG_PanelHandleText(const HtmlPanelState* state);

// ---- Answers ----
// Called for a load of internal-dialog-handler / internal-panel-handler in
// the window context `from`: only a post from the dialog's own window (or a
// frame of it) with the handle of an open dialog counts.
void HDLG_HandleDialogReply(URLRecord* record, ViewContext* from);
void HDLG_HandlePanelReply(URLRecord* record, ViewContext* from);
// Decodes form post data: an array of count strings in one heap block
// (free() it), or null.
char** HDLG_ParseReply(const char* data, int32_t length, int32_t* count);
const char* HDLG_ReplyValue(const char* name, char** reply, int32_t count);
// A copy of the value converted from the locale's display charset to the
// locale charset (HDLG_FreeText), or null when there is no such field.
char* HDLG_ReplyValueCopy(const char* name, char** reply, int32_t count);
// A copy of text in the locale charset (free()); text as it is when the
// display charset is the locale's own or the conversion gives nothing.
char* HDLG_ToLocaleCharset(const char* text);
void HDLG_FreeText(char* text);

// ---- Pieces for tests and the front end ----
// The chrome a dialog of that size gets over parent.
void HDLG_ComputeChrome(ViewContext* parent, int32_t width, int32_t height, WindowChrome* chrome);
// Text escaped for a single-quoted script string.
std::string HDLG_EscapeScript(const char* text);
// Writes the template's expansion to out (escaped or not); what the page
// writer sends for it.
std::string HDLG_ExpandTemplate(const HtmlDialogTemplate* dialogTemplate, bool escape);
// HTML-escapes &, <, >, " and ' for text placed in a page.
std::string SUI_HtmlEscape(const char* text);
// The engine's protocol modules for the two answer addresses (start-up).
void HDLG_RegisterModules();
// Number of dialogs open (tests).
int HDLG_OpenDialogCount();

void HDLG_InstallServices(FE_SecurityOps* ops);
